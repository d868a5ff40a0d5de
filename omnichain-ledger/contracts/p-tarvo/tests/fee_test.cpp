/*
 * Tests compute_fee_amount: the fee is amount × bps / 10000 rounded down, raised to the minimum,
 * and an Overflow error is returned once the product exceeds the 256-bit range.
 */
#include <gtest/gtest.h>

#include "p_bridge/instructions/request_swap.hpp"

namespace {

using p_bridge::instructions::request_swap::compute_fee_amount;
using p_bridge::instructions::request_swap::FeeError;
using tarvo_cross_chain_primitives::U256;
namespace u256 = tarvo_cross_chain_primitives::types::u256;

TEST(ComputeFeeAmount, BasisPointsWithAMinimum) {
  const U256 max = u256::max_value();
  struct Case {
    U256 amount, bps, minimum;
    U256 expected;
  } cases[] = {
      {1000000, 30, 50000, 50000},             // fee 3000 below the minimum
      {1000000000, 30, 50000, 3000000},        // fee above the minimum
      {3333, 3, 0, 0},                         // 0.9999 rounds down
      {16666666, 30, 50000, 50000},            // fee 49999.998 rounds down to 49999, raised
      {16666667, 30, 50000, 50000},            // fee exactly the minimum
      {max, 1, 0, max / 10000},                // the largest product that fits
      {max / 2, 2, 0, (max - 1) / 10000},      // (2^256 - 2) / 10000
      {0, 10000, 7, 7},
  };
  for (const auto& c : cases) {
    const auto fee = compute_fee_amount(c.amount, c.bps, c.minimum);
    ASSERT_TRUE(fee) << c.amount;
    EXPECT_EQ(*fee, c.expected) << c.amount << " x " << c.bps;
  }
}

TEST(ComputeFeeAmount, ProductPastTwoToThe256Fails) {
  const U256 max = u256::max_value();
  // Each product is at least 2^256: max × 2, (2^255) × 2, and 2^128 × 2^128.
  for (const auto& [amount, bps] : {std::pair<U256, U256>{max, 2}, {max / 2 + 1, 2}, {U256(1) << 128, U256(1) << 128}}) {
    const auto fee = compute_fee_amount(amount, bps, 0);
    ASSERT_FALSE(fee) << amount;
    EXPECT_EQ(fee.error(), FeeError::Overflow);
  }
}

}  // namespace
