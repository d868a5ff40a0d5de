/*
 * Checks parse_hash32_hex on lower-case and upper-case digits, each with and without the prefix,
 * and the exact messages for bad lengths and bad characters.
 */
#include "omnichain_ledger_common/hex_hash.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using omnichain_ledger_common::hex_hash::parse_hash32_hex;

// The Keccak-256 digest of the empty input (a well-known vector), as a 32-byte hex text.
constexpr const char* kEmptyKeccak = "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470";

TEST(ParseHash32Hex, ReadsSixtyFourDigitsWithOrWithoutOnePrefix) {
  const std::string digits = kEmptyKeccak;
  std::string upper = digits;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The four forms must all give the same bytes.
  for (const std::string& text : {digits, "0x" + digits, upper, "0x" + upper}) {
    SCOPED_TRACE(text);
    auto hash = parse_hash32_hex(text);
    ASSERT_TRUE(hash) << hash.error().message();
    // The first, second and last bytes come from "c5", "d2" and the final "70" of the text.
    EXPECT_EQ((*hash)[0], 0xc5);
    EXPECT_EQ((*hash)[1], 0xd2);
    EXPECT_EQ((*hash)[31], 0x70);
  }
}

TEST(ParseHash32Hex, RefusalsNameTheLengthOrTheFirstBadCharacter) {
  const std::string digits = kEmptyKeccak;
  struct Case {
    std::string text;
    const char* message;
  };
  // Length is judged before any character. So "0X" plus 64 digits (66 bytes) reports length, not
  // 'X', while "0x0x" plus 62 digits leaves 64 bytes and reports 'x' at position 1. Positions
  // count from after the prefix, which is why the space case reports 10.
  const Case cases[] = {
      {"", "Invalid input length"},
      {"0x", "Invalid input length"},
      {digits.substr(1), "Invalid input length"},
      {digits + "0", "Invalid input length"},
      {"0x0x" + digits, "Invalid input length"},  // only one prefix is removed
      {"0X" + digits, "Invalid input length"},    // "0X" is no prefix
      {"0x0x" + digits.substr(2), "Invalid character 'x' at position 1"},
      {"g" + digits.substr(1), "Invalid character 'g' at position 0"},
      {digits.substr(0, 63) + "z", "Invalid character 'z' at position 63"},
      {"0x" + digits.substr(0, 10) + " " + digits.substr(11), "Invalid character ' ' at position 10"},
      {digits.substr(0, 5) + "\n" + digits.substr(6), "Invalid character '\\n' at position 5"},
      {digits.substr(0, 5) + "'" + digits.substr(6), "Invalid character '\\'' at position 5"},
      // A two-byte character counts as two positions of the 64.
      {"\xC3\xA9" + digits.substr(2), "Invalid character '\xC3\xA9' at position 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto hash = parse_hash32_hex(c.text);
    // ASSERT stops before error() is read from a successful result.
    ASSERT_FALSE(hash);
    EXPECT_EQ(hash.error().message(), c.message);
  }
}

}  // namespace
