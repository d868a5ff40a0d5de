/*
 * Checks the BCS encoding of transaction data against the recorded SDK vectors: exact bytes,
 * digests and decode-encode round trips. Hand-mutated copies of the good bytes must fail to
 * decode. Further tests check that type tags round-trip and that the ULEB128 reader refuses
 * lengths that are not in shortest form or do not fit in 31 bits.
 */
#include "sui_types/transaction.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk_vectors.hpp"

namespace {

using namespace sui_types::transaction;
using sui_types::type_tag::TypeTag;

// For each builder, the encoding must equal the recorded bytes and the digest must equal the
// recorded digest. Decoding those bytes must then give back data equal to what the builder made.
TEST(TransactionBcs, BuiltAndSponsoredDataEncodeToTheSdkBytesAndDigest) {
  struct Case {
    const char* name;
    TransactionData data;
  };
  const Case cases[] = {{"built", sdk_vectors::built()}, {"sponsored", sdk_vectors::sponsored()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto expected = sdk_vectors::base64({c.name, "bcs_base64"});
    EXPECT_EQ(c.data.to_bcs(), expected);
    EXPECT_EQ(c.data.digest().to_string(), sdk_vectors::text({c.name, "digest"}));
    auto decoded = TransactionData::from_bcs(expected);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, c.data);
  }
}

// This vector is only decoded, with no builder on our side. The check then rests on the decoded
// fields and on re-encoding to identical bytes.
TEST(TransactionBcs, OwnedObjectGasCoinAndEpochExpirationRoundTrip) {
  const auto bytes = sdk_vectors::base64({"owned", "bcs_base64"});
  auto decoded = TransactionData::from_bcs(bytes);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->expiration, std::optional<std::uint64_t>(42));
  ASSERT_EQ(decoded->kind.inputs.size(), 2u);
  const auto& object = std::get<ObjectArg>(decoded->kind.inputs[0]);
  EXPECT_EQ(std::get<ObjectRef>(object).version, 3u);
  EXPECT_EQ(std::get<ObjectRef>(object).object_id.to_string(), "0x" + std::string(63, '0') + "5");
  // A pure u64 input of 7 is stored as 8 little-endian bytes.
  EXPECT_EQ(std::get<Pure>(decoded->kind.inputs[1]).bytes, (std::vector<std::uint8_t>{7, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(decoded->kind.commands.size(), 1u);
  const auto& call = decoded->kind.commands[0];
  ASSERT_EQ(call.type_arguments.size(), 3u);
  EXPECT_EQ(call.type_arguments[0], *TypeTag::parse("vector<u8>"));
  EXPECT_EQ(call.type_arguments[1], *TypeTag::parse("0x2::coin::Coin<0x2::sui::SUI>"));
  EXPECT_EQ(call.type_arguments[2], TypeTag(TypeTag::Kind::U256));
  EXPECT_EQ(call.arguments.back(), Argument::gas_coin());
  EXPECT_TRUE(decoded->gas_data.payment.empty());
  EXPECT_EQ(decoded->to_bcs(), bytes);
  EXPECT_EQ(decoded->digest().to_string(), sdk_vectors::text({"owned", "digest"}));
}

// The mutations below rely on the first bytes of the good encoding. Byte 0 is the data variant,
// byte 1 the kind variant, byte 2 the input count and byte 3 the first input's tag.
TEST(TransactionBcs, MalformedBytesAreDecodeErrors) {
  const auto good = sdk_vectors::base64({"built", "bcs_base64"});
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  // Cuts at 1, 3, 40 bytes, half the length and one byte short.
  for (std::size_t cut : {std::size_t{1}, std::size_t{3}, std::size_t{40}, good.size() / 2, good.size() - 1}) {
    cases.push_back({"truncated to " + std::to_string(cut), {good.begin(), good.begin() + static_cast<long>(cut)}});
  }
  // The decoder must consume every byte, so a single extra zero is refused.
  auto trailing = good;
  trailing.push_back(0);
  cases.push_back({"trailing byte", trailing});
  auto version = good;
  version[0] = 1;
  cases.push_back({"transaction data V2", version});
  auto kind = good;
  kind[1] = 1;
  cases.push_back({"another transaction kind", kind});
  auto huge = good;
  huge[2] = 0xff;  // input count: a length far past the end
  // The count bytes become ff ff ff 07, which encode 2^24 - 1 = 16777215 inputs.
  huge.insert(huge.begin() + 3, {0xff, 0xff, 0x07});
  cases.push_back({"huge length", huge});
  auto overlong = good;
  overlong[2] = 0x82;  // 2 written in two bytes
  overlong.insert(overlong.begin() + 3, 0x00);
  cases.push_back({"non-canonical length", overlong});
  auto input_variant = good;
  input_variant[3] = 2;  // the first input: neither Pure nor Object
  cases.push_back({"unknown input variant", input_variant});
  auto expiration = good;
  // The last byte is the expiration tag, and 2 is not a known variant.
  expiration.back() = 2;
  cases.push_back({"unknown expiration variant", expiration});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = TransactionData::from_bcs(c.bytes);
    EXPECT_FALSE(decoded);
  }
}

// `finish()` checks that the reader consumed every byte the writer produced. Tag byte 11 is not a
// known variant.
TEST(TypeTagBcs, RoundTripsAndRefusesUnknownVariants) {
  for (const std::string text : {"u8", "u16", "u32", "u64", "u128", "u256", "bool", "address", "signer",
                                 "vector<vector<u8>>", "0x2::coin::Coin<0x2::sui::SUI>"}) {
    SCOPED_TRACE(text);
    auto tag = TypeTag::parse(text);
    ASSERT_TRUE(tag);
    sui_types::bcs::Writer w;
    write_type_tag(w, *tag);
    sui_types::bcs::Reader r(w.data());
    auto back = read_type_tag(r);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, *tag);
    EXPECT_TRUE(r.finish());
  }
  const std::vector<std::uint8_t> unknown{11};
  sui_types::bcs::Reader r(unknown);
  EXPECT_FALSE(read_type_tag(r));
  // The 200 bytes of 6 open nested vector tags, and the final 1 closes them with an inner tag.
  std::vector<std::uint8_t> deep(200, 6);  // vector<vector<…>> past the nesting bound
  deep.push_back(1);
  sui_types::bcs::Reader deep_reader(deep);
  EXPECT_FALSE(read_type_tag(deep_reader));
}

// Reading 0x7fffffff in five bytes succeeds, and 2^31 is refused. Zero written in two bytes is
// refused because it is not in shortest form. A lone continuation byte is refused as cut short,
// and a six-byte value is refused as too long.
TEST(BcsReader, Uleb128IsShortestFormWithinThirtyOneBits) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    bool ok;
    std::uint32_t value;
  };
  const Case cases[] = {
      {{0x00}, true, 0},
      {{0x7f}, true, 127},
      {{0x80, 0x01}, true, 128},
      {{0xff, 0xff, 0xff, 0xff, 0x07}, true, 0x7fffffff},
      {{0x80, 0x80, 0x80, 0x80, 0x08}, false, 0},  // 2^31
      {{0x80, 0x00}, false, 0},                    // 0 in two bytes
      {{0x80}, false, 0},                          // cut short
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, false, 0},
  };
  for (const auto& c : cases) {
    // Prints the input bytes as the trace label, so a failing case shows which bytes it was
    // reading.
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    sui_types::bcs::Reader r(c.bytes);
    auto v = r.uleb128();
    ASSERT_EQ(static_cast<bool>(v), c.ok);
    if (c.ok) {
      EXPECT_EQ(*v, c.value);
    }
  }
}

}  // namespace
