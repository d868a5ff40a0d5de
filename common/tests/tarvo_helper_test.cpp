/*
 * Tests three helpers. The first maps chain ids to a fixed USDC address and fails for every other
 * id. The second drops every zero byte from a fixed-width field and then validates the rest as
 * strict UTF-8. The third reads mint account data with a metadata extension, resolving the origin
 * chain and mint through the "derived_from" entry and the entry keyed by that chain id. Account
 * data comes from the mint fixture helpers.
 */
#include "common/helpers/tarvo_helper.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support/mint_fixture.hpp"

namespace {

namespace th = common::helpers::tarvo_helper;
namespace mint_fixture = test_support::mint_fixture;
using mint_fixture::MintFixture;

// Only chains 101, 900, 8453 and 42161 are served. Every other id fails, and the error message
// includes the id in decimal.
TEST(GetChainUsdcMint, ServedChainsHaveTheirUsdcAddressOthersFail) {
  struct Case {
    std::uint32_t chain;
    const char* expected;
  } served[] = {
      {101, "0xdba34672e30cb065b1f93e3ab55318768fd6fef66c15942c9f7cb846e2f900e7::usdc::USDC"},
      {900, "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v"},
      {8453, "0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913"},
      {42161, "0xaf88d065e77c8cC2239327C5EDb3A432268e5831"},
  };
  for (auto& c : served) {
    auto got = th::get_chain_usdc_mint(c.chain);
    ASSERT_TRUE(got) << c.chain;
    EXPECT_EQ(*got, c.expected);
  }
  // Ids that are common elsewhere, plus 0 and the largest 32-bit value, all fail the same way.
  for (std::uint32_t chain : {0u, 1u, 7u, 10u, 56u, 137u, 43114u, 4294967295u}) {
    auto got = th::get_chain_usdc_mint(chain);
    ASSERT_FALSE(got) << chain;
    EXPECT_EQ(got.error().message, "Invalid chain id supplied: " + std::to_string(chain));
  }
}

// Zero bytes are removed wherever they appear, not just at the end. What remains must be valid
// UTF-8, or the result is "Invalid String". Both empty and all-zero inputs give "".
TEST(BytesToStringWithoutPadding, RemovesEveryZeroAndRefusesBadUtf8) {
  // When width is larger than the list, the result is padded with zeros to that width.
  auto bytes = [](std::initializer_list<int> list, std::size_t width = 0) {
    std::vector<std::uint8_t> out;
    for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
    if (out.size() < width) out.resize(width, 0);
    return out;
  };
  struct Case {
    const char* label;
    std::vector<std::uint8_t> input;
    std::optional<std::string> expected;  // nothing: "Invalid String"
  } cases[] = {
      {"five characters and 123 zero bytes", bytes({'h', 'e', 'l', 'l', 'o'}, 128), "hello"},
      {"zero between two characters", bytes({'a', 0, 'b'}), "ab"},
      {"all zero", bytes({}, 128), ""},
      {"empty", bytes({}), ""},
      {"leading zeros", bytes({0, 0, 'x'}), "x"},
      {"two- and four-byte characters", bytes({0xC3, 0xA9, 0, 0xF0, 0x9F, 0x98, 0x80}, 32), "\xC3\xA9\xF0\x9F\x98\x80"},
      {"byte 0xFF", bytes({'a', 0xFF, 0}, 128), std::nullopt},
      {"overlong NUL", bytes({0xC0, 0x80}), std::nullopt},
      {"UTF-16 surrogate", bytes({0xED, 0xA0, 0x80}), std::nullopt},
      {"above U+10FFFF", bytes({0xF4, 0x90, 0x80, 0x80}), std::nullopt},
      {"sequence cut by the field's end", bytes({'a', 0xE2, 0x82}), std::nullopt},
      {"continuation byte alone", bytes({0x80}), std::nullopt},
      {"zero inside a sequence", bytes({0xC3, 0x00}), std::nullopt},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto got = th::bytes_to_string_without_padding(c.input);
    if (c.expected) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, *c.expected);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, "Invalid String");
    }
  }
}

// The supply is 1 << 200, which is too big for 64 bits. It comes back as exact decimal text. The
// mint field echoes the address argument rather than anything stored in the data.
TEST(DeserializeTokenMetadata, ReadsMintBaseMetadataAndOrigin) {
  MintFixture fixture;
  fixture.supply = tarvo_cross_chain_primitives::U256(1) << 200;
  fixture.freeze_authority = mint_fixture::key_of(5);
  auto data = mint_fixture::mint_with_metadata(fixture);
  auto got = th::deserialize_token_metadata(data, "MintAddr1111");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->name, "USD Coin");
  EXPECT_EQ(got->symbol, "USDC");
  EXPECT_EQ(got->uri, "https://example.org/usdc.json");
  EXPECT_EQ(got->mint, "MintAddr1111");
  EXPECT_EQ(got->supply, "1606938044258990275541962092341162602522202993782792835301376");
  EXPECT_EQ(got->decimals, 6);
  EXPECT_EQ(got->mint_authority, mint_fixture::key_of(7).to_string());
  EXPECT_EQ(got->freeze_authority, mint_fixture::key_of(5).to_string());
  // The origin chain id comes from derived_from in the fixture's extra entries. The origin mint is
  // the value stored under that chain's id.
  EXPECT_EQ(got->origin_chain_id, 8453u);
  EXPECT_EQ(got->origin_chain_mint, "0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913");
  EXPECT_EQ(got->additional_metadata, fixture.additional);
}

// derived_from is read as a 32-bit chain id. A leading '+' and leading zeros are allowed, but a
// minus sign, inner spaces, an empty text or a lone sign are not. The mint is then looked up under
// the canonical decimal key, so "+0101" searches for "101". For each key, only its first entry is
// used. Entries may come in any order, and key names are case-sensitive.
TEST(DeserializeTokenMetadata, OriginLookupAndFailures) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* label;
    Pairs additional;
    // A leading '!' marks an expected error text, which is compared without the '!'.
    std::string expected;  // origin chain mint, or the error text when it starts with '!'
    std::uint32_t chain = 0;
  } cases[] = {
      {"chain entry before derived_from", {{"8453", "0xabc"}, {"derived_from", "8453"}}, "0xabc", 8453},
      {"plus sign looks up the bare key", {{"derived_from", "+900"}, {"+900", "no"}, {"900", "So1ana"}}, "So1ana", 900},
      {"leading zeros look up the bare key", {{"derived_from", "0101"}, {"101", "0x2::sui::SUI"}}, "0x2::sui::SUI", 101},
      {"first derived_from wins", {{"derived_from", "101"}, {"derived_from", "900"}, {"101", "a"}, {"900", "b"}}, "a", 101},
      {"first chain entry wins", {{"derived_from", "101"}, {"101", "a"}, {"101", "b"}}, "a", 101},
      {"no derived_from", {{"Derived_from", "101"}, {"101", "a"}}, "!Missing 'derived_from' in metadata"},
      {"minus sign", {{"derived_from", "-900"}, {"900", "a"}}, "!Invalid 'derived_from' value in metadata"},
      {"inner space", {{"derived_from", "9 00"}, {"900", "a"}}, "!Invalid 'derived_from' value in metadata"},
      {"above 32 bits", {{"derived_from", "4294967296"}}, "!Invalid 'derived_from' value in metadata"},
      {"empty", {{"derived_from", ""}}, "!Invalid 'derived_from' value in metadata"},
      {"lone sign", {{"derived_from", "+"}}, "!Invalid 'derived_from' value in metadata"},
      {"later valid derived_from not tried", {{"derived_from", "x"}, {"derived_from", "101"}, {"101", "a"}},
       "!Invalid 'derived_from' value in metadata"},
      {"no entry for the chain", {{"derived_from", "101"}, {"900", "a"}}, "!Missing '101' in metadata"},
      {"no entry for the canonical chain text", {{"derived_from", "+0101"}, {"+0101", "a"}}, "!Missing '101' in metadata"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    MintFixture fixture;
    fixture.additional = c.additional;
    auto got = th::deserialize_token_metadata(mint_fixture::mint_with_metadata(fixture), "M");
    if (c.expected.front() == '!') {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, c.expected.substr(1));
    } else {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(got->origin_chain_mint, c.expected);
      EXPECT_EQ(got->origin_chain_id, c.chain);
    }
  }
}

// A mint with no mint or freeze authority still reads correctly, and those fields come back empty.
TEST(DeserializeTokenMetadata, MalformedAccountData) {
  MintFixture no_authorities;
  no_authorities.mint_authority.reset();
  no_authorities.freeze_authority.reset();
  auto without = th::deserialize_token_metadata(mint_fixture::mint_with_metadata(no_authorities), "M");
  ASSERT_TRUE(without) << without.error().message;
  EXPECT_FALSE(without->mint_authority);
  EXPECT_FALSE(without->freeze_authority);
  EXPECT_EQ(without->symbol, "USDC");

  MintFixture trailing;
  trailing.trailing = {0};
  MintFixture short_area;
  auto short_data = mint_fixture::mint_with_metadata(short_area);
  // Cutting the data to 214 + 71 bytes leaves an extension area of 71 bytes, as the case label
  // states.
  short_data.resize(214 + 71);
  MintFixture bad_offset;
  // The metadata record is moved to byte 64 of the extension area instead of byte 72.
  bad_offset.metadata_offset = 64;

  struct Case {
    const char* label;
    std::vector<std::uint8_t> data;
    const char* error;
  } cases[] = {
      {"plain 106-byte mint", mint_fixture::mint_base(MintFixture{}), "Invalid metadata extension data"},
      {"extension area of 71 bytes", short_data, "Invalid metadata extension data"},
      {"too short for a mint", std::vector<std::uint8_t>(105, 0), "Failed to unpack mint data"},
      {"empty", {}, "Failed to unpack mint data"},
      {"a token account's length", std::vector<std::uint8_t>(355, 0), "Failed to unpack mint data"},
      {"record with a byte left over", mint_fixture::mint_with_metadata(trailing), "Failed to get metadata"},
      {"record not at byte 72 of the area", mint_fixture::mint_with_metadata(bad_offset), "Failed to get metadata"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto got = th::deserialize_token_metadata(c.data, "M");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.error);
  }
}

}  // namespace
