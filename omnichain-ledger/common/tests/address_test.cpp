/*
 * Checks checksum_address against published EIP-55 and USDC addresses, and against its prefix,
 * position and UTF-8 rules. Checks that parse_evm_address accepts one prefix and skipped
 * whitespace, and refuses other text with a message naming the input.
 */
#include "omnichain_ledger_common/address.hpp"

#include <gtest/gtest.h>

namespace {

using omnichain_ledger_common::address::checksum_address;
using omnichain_ledger_common::address::parse_evm_address;
using omnichain_ledger_common::address::to_lower_hex;

// These case helpers are ASCII-only and work byte by byte.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

constexpr const char* kBaseUsdc = "0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913";
constexpr const char* kArbitrumUsdc = "0xaf88d065e77c8cC2239327C5EDb3A432268e5831";

// The test addresses of the EIP-55 document: all caps, all lower and mixed.
TEST(ChecksumAddress, Eip55DocumentAddresses) {
  for (const char* a : {"0x52908400098527886E0F7030069857D2E4169EE7", "0x8617E340B3D01FA5F11F306F4090FD50E238070D",
                        "0xde709f2102306220921060314715629080e2fb77", "0x27b1fdb04752bbc536007a920d24acb045561c26",
                        "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359",
                        "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB", "0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb"}) {
    // Both the lower-case form and the expected form must checksum to the expected text, so the
    // expected form is also a fixed point.
    EXPECT_EQ(checksum_address(lower(a)).value(), a);
    EXPECT_EQ(checksum_address(a).value(), a);
  }
}

TEST(ChecksumAddress, UsdcAddressesAreChecksummedAsPublished) {
  // The Base inputs cover a prefix, no prefix, and two prefixes with upper-case digits. Every
  // leading "0x" is removed and the case is recomputed from the hash.
  const std::string base_lower = lower(kBaseUsdc);
  struct Case {
    std::string input;
    const char* expected;
  } cases[] = {
      {base_lower, kBaseUsdc},
      {base_lower.substr(2), kBaseUsdc},
      {"0x0x" + upper(base_lower.substr(2)), kBaseUsdc},
      {lower(kArbitrumUsdc), kArbitrumUsdc},
  };
  for (const auto& c : cases) EXPECT_EQ(checksum_address(c.input).value(), c.expected) << c.input;
}

TEST(ChecksumAddress, PrefixAndLengthRules) {
  // No characters leaves only the added "0x", with or without an input prefix.
  EXPECT_EQ(checksum_address("").value(), "0x");
  EXPECT_EQ(checksum_address("0x").value(), "0x");
  // "0X" is no prefix: its X is lower-cased and walked like any other character.
  EXPECT_EQ(checksum_address("0X12").value().substr(0, 3), "0x0");

  const std::string hex64(64, 'a');
  // Positions 64 to 69 are all digits, which are copied without needing a nibble.
  EXPECT_TRUE(checksum_address(hex64 + "123456")) << "digits past position 64 are copied";
  EXPECT_FALSE(checksum_address(hex64 + "12345a")) << "a letter at position 69";
  EXPECT_FALSE(checksum_address(hex64 + "a"));
  // A '-' at position 64 fails just as a letter does.
  EXPECT_FALSE(checksum_address(std::string(64, '1') + "-")) << "any non-digit past 64 fails";
  // 'g' at position 63 still has a digest nibble, so it is cased like a-f.
  EXPECT_TRUE(checksum_address(std::string(63, '1') + "g")) << "non-hex letters are walked, not refused";
  // Byte 0xFF starts no UTF-8 sequence.
  EXPECT_FALSE(checksum_address(std::string("ab\xff"))) << "text that is not UTF-8";
}

TEST(ParseEvmAddress, AcceptsOnePrefixAndSkipsWhitespace) {
  const std::string digits = lower(kBaseUsdc).substr(2);
  EXPECT_EQ(to_lower_hex(parse_evm_address(kBaseUsdc).value()), digits);
  EXPECT_EQ(to_lower_hex(parse_evm_address(digits).value()), digits);
  // A space right after the prefix, a tab between digits and a trailing CR LF are all skipped.
  EXPECT_EQ(to_lower_hex(parse_evm_address("0x 8335 89fcd6edb6e08f4c7c32d4f71b54bda0\t2913\r\n").value()), digits);
  // The refused inputs are: two prefixes, "0X", 39 digits, 41 digits, 39 digits plus 'g', empty
  // text, and a base58 text.
  for (std::string bad : {std::string("0x0x") + digits, "0X" + digits, digits.substr(1), digits + "0",
                          digits.substr(1) + "g", std::string(""), std::string("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v")}) {
    auto r = parse_evm_address(bad);
    ASSERT_FALSE(r) << bad;
    // The message must contain the whole refused input.
    EXPECT_NE(r.error().message.find(bad), std::string::npos);
  }
}

}  // namespace
