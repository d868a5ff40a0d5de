/*
 * Checks U256 decimal parsing, checked arithmetic and the AlignedU256 byte conversion. kMaxDigits,
 * the decimal form of the largest value, is the boundary case for both parsing and the byte form.
 */
#include "p_shared_lib/account.hpp"
#include "tarvo_cross_chain_primitives/types/u256.hpp"

#include <gtest/gtest.h>

namespace {

using p_shared_lib::account::AlignedU256;
using tarvo_cross_chain_primitives::U256;
namespace u256 = tarvo_cross_chain_primitives::types::u256;

// The decimal form of 2^256 - 1, 78 digits long, which 32 bytes of 0xff must yield.
constexpr const char* kMaxDigits =
    "115792089237316195423570985008687907853269984665640564039457584007913129639935";

TEST(AlignedU256, BytesAreTheLittleEndianNumber) {
  AlignedU256 all_ff;
  all_ff.bytes.fill(0xff);
  EXPECT_EQ(u256::to_string(all_ff.to_u256()), kMaxDigits);
  EXPECT_EQ(std::string(kMaxDigits).size(), 78u);
  EXPECT_EQ(u256::to_string(AlignedU256{}.to_u256()), "0");

  AlignedU256 one;
  one.bytes[0] = 1;
  EXPECT_EQ(one.to_u256(), U256(1));
  EXPECT_EQ(AlignedU256::from_u256(U256(1)), one);

  // The high half carries weight 2^128: byte 16 alone is 2^128.
  AlignedU256 high;
  high.bytes[16] = 1;
  EXPECT_EQ(high.to_u256(), U256(1) << 128);

  // A value above 2^64, so that several bytes are non-zero in the round trip.
  const U256 mixed = u256::parse_decimal("10000000000000000000123456789").value();
  EXPECT_EQ(AlignedU256::from_u256(mixed).to_u256(), mixed);
}

TEST(U256, ParseDecimal) {
  struct Case {
    const char* text;
    const char* value;  // nullptr: fails
    u256::ParseU256Error error;
  } cases[] = {
      {"0", "0", {}},
      {"+42", "42", {}},
      {"000123", "123", {}},
      {kMaxDigits, kMaxDigits, {}},
      {"", nullptr, u256::ParseU256Error::Empty},
      {"+", nullptr, u256::ParseU256Error::InvalidDigit},
      {"-1", nullptr, u256::ParseU256Error::InvalidDigit},
      {"12a", nullptr, u256::ParseU256Error::InvalidDigit},
      {" 1", nullptr, u256::ParseU256Error::InvalidDigit},
      {"++1", nullptr, u256::ParseU256Error::InvalidDigit},
      {"115792089237316195423570985008687907853269984665640564039457584007913129639936", nullptr,
       u256::ParseU256Error::PosOverflow},
      {"99999999999999999999999999999999999999999999999999999999999999999999999999999999999x", nullptr,
       u256::ParseU256Error::InvalidDigit},
  };
  // The overflow case is kMaxDigits plus one. The last case overflows long before its 'x', yet it
  // reports InvalidDigit because the parser keeps scanning after overflow.
  for (const auto& c : cases) {
    const auto r = u256::parse_decimal(c.text);
    if (c.value) {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(u256::to_string(*r), c.value);
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }
  EXPECT_EQ(u256::message(u256::ParseU256Error::Empty), "cannot parse integer from empty string");
  EXPECT_EQ(u256::message(u256::ParseU256Error::PosOverflow), "number too large to fit in target type");
  EXPECT_EQ(u256::message(u256::ParseU256Error::InvalidDigit), "invalid digit found in string");
}

TEST(U256, CheckedArithmeticSeesOverflow) {
  const U256 max = u256::max_value();
  EXPECT_FALSE(u256::checked_mul(max, 2));
  EXPECT_EQ(u256::checked_mul(max, 1), max);
  // 2^128 times 2^128 is 2^256, one past the maximum, while 2^127 times 2^128 = 2^255 fits.
  EXPECT_FALSE(u256::checked_mul(U256(1) << 128, U256(1) << 128));
  EXPECT_EQ(u256::checked_mul(U256(1) << 127, U256(1) << 128), U256(1) << 255);
  EXPECT_FALSE(u256::checked_add(max, 1));
  // max - 1 plus 1 reaches the maximum exactly, while max plus 1 does not fit.
  EXPECT_EQ(u256::checked_add(max - 1, 1), max);
}

}  // namespace
