/*
 * Tests the text and byte forms of Sui addresses, object ids and digests. Each address case is
 * parsed both as SuiAddress and as ObjectID. Both must accept the same inputs, print the same
 * 0x-prefixed, 64-digit, lower-case form and hold the same bytes, and refusals must start with
 * each type's own error prefix. Digest cases check base58 round trips and the refusal of other
 * lengths and characters.
 */
#include "sui_types/base_types.hpp"

#include <string>

#include <gtest/gtest.h>

#include "sui_types/digests.hpp"

namespace {

using sui_types::base_types::ObjectID;
using sui_types::base_types::SuiAddress;
using sui_types::digests::Digest;

const std::string kTwo = "0x0000000000000000000000000000000000000000000000000000000000000002";

TEST(SuiAddressText, ReadsEveryAcceptedFormAndWritesTheLongLowerCaseOne) {
  struct Case {
    std::string text;
    std::string written;
  };
  // Accepted inputs include texts with or without 0x or 0X, mixed case, and fewer than 64 digits,
  // which are zero-padded on the left.
  const Case cases[] = {
      {"0x2", kTwo},
      {"2", kTwo},
      {"0X2", kTwo},
      {"0x02", kTwo},
      {"0xABCdef", "0x0000000000000000000000000000000000000000000000000000000000abcdef"},
      {"0x123", "0x0000000000000000000000000000000000000000000000000000000000000123"},
      {"0x" + std::string(64, 'F'), "0x" + std::string(64, 'f')},
      {"0x0101010101010101010101010101010101010101010101010101010101010101",
       "0x0101010101010101010101010101010101010101010101010101010101010101"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto address = SuiAddress::parse(c.text);
    ASSERT_TRUE(address) << address.error();
    EXPECT_EQ(address->to_string(), c.written);
    auto id = ObjectID::parse(c.text);
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(id->to_string(), c.written);
    EXPECT_EQ(id->bytes(), address->bytes());
  }
}

// The three digits of "abc" end up as the bytes 0x0a and 0xbc at the end. The odd first digit
// fills the low nibble of byte 30, and byte 29 stays zero.
TEST(SuiAddressText, OddDigitCountsPadTheHighNibble) {
  auto id = ObjectID::parse("0xabc");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->bytes()[30], 0x0a);
  EXPECT_EQ(id->bytes()[31], 0xbc);
  EXPECT_EQ(id->bytes()[29], 0x00);
}

TEST(SuiAddressText, RefusesTextsThatAreNotOneToSixtyFourHexDigits) {
  // Every text is refused: no digits, 65 digits with or without the prefix, a non-hex digit, a
  // surrounding space, a sign and a repeated prefix.
  const std::string cases[] = {
      "", "0x", "0x" + std::string(65, '1'), std::string(65, '1'), "0xg1", "0x12 ", " 0x12", "0x-1", "xx12", "0x0x1",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    auto address = SuiAddress::parse(text);
    ASSERT_FALSE(address);
    // rfind(..., 0) == 0 checks that the error starts with the prefix quoting the input.
    EXPECT_EQ(address.error().rfind("Invalid Sui address \"" + text + "\": ", 0), 0u) << address.error();
    auto id = ObjectID::parse(text);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().rfind("Invalid Sui object id \"" + text + "\": ", 0), 0u) << id.error();
  }
}

// The slice must be exactly 32 bytes long: 31 and 33 are refused, even though the buffer holds 33
// bytes.
TEST(SuiAddressBytes, TakeExactlyThirtyTwoBytes) {
  std::uint8_t bytes[33] = {};
  bytes[31] = 7;
  EXPECT_EQ(ObjectID::from_bytes({bytes, 32})->to_string(), "0x" + std::string(63, '0') + "7");
  EXPECT_FALSE(ObjectID::from_bytes({bytes, 31}));
  EXPECT_FALSE(SuiAddress::from_bytes({bytes, 33}));
}

// The all-zero and all-ones 32-byte values are the edge cases of the base58 form.
TEST(DigestText, RoundTripsBase58OfThirtyTwoBytes) {
  sui_types::digests::DigestBytes zeros{};
  EXPECT_EQ(Digest(zeros).to_string(), std::string(32, '1'));
  auto parsed = Digest::parse(std::string(32, '1'));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->bytes(), zeros);

  sui_types::digests::DigestBytes ones;
  ones.fill(0xff);
  const std::string ones_text = Digest(ones).to_string();
  EXPECT_EQ(ones_text, "JEKNVnkbo3jma5nREBBJCDoXFVeKkD56V3xKrvRmWxFG");
  // Parsing the encoded text gives back the same bytes, so encoding and decoding agree.
  EXPECT_EQ(Digest::parse(ones_text)->bytes(), ones);
}

TEST(DigestText, RefusesOtherLengthsAndCharacters) {
  // Each text either decodes to something other than 32 bytes or holds a character outside the
  // base58 alphabet. Only the error prefix is checked.
  const std::string cases[] = {
      "",
      std::string(31, '1'),                            // 31 bytes
      std::string(33, '1'),                            // 33 bytes
      "JEKNVnkbo3jma5nREBBJCDoXFVeKkD56V3xKrvRmWxFH",  // more than 32 bytes
      "0OIl" + std::string(28, '1'),                   // characters outside the alphabet
      std::string(45, '2'),
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    auto parsed = Digest::parse(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().rfind("Invalid digest \"", 0), 0u) << parsed.error();
  }
}

}  // namespace
