/*
 * For each of the nine chain numbers, checks the round trip through from_u32 and to_u32, the debug
 * name, the display text and the served flag. Also checks that NotSupported has a name but a
 * failing text, and that numbers outside the nine are refused.
 */
#include "omnichain_ledger_common/chain_id.hpp"

#include <gtest/gtest.h>

namespace {

using omnichain_ledger_common::ChainId;
namespace chain_id = omnichain_ledger_common::chain_id;

TEST(ChainId, NumbersNamesAndTexts) {
  struct Row {
    std::uint32_t number;
    const char* debug;
    const char* text;
    bool served;
  } rows[] = {
      {1, "Ethereum", "ethereum", false}, {10, "Optimism", "optimism", false}, {56, "Bsc", "bsc", false},
      {101, "Sui", "sui", true},          {137, "Polygon", "polygon", false},  {900, "Solana", "solana", true},
      {8453, "Base", "base", true},       {42161, "Arbitrum", "arbitrum", true},
      {43114, "Avalanche", "avalanche", false},
  };
  for (const auto& r : rows) {
    const auto id = chain_id::from_u32(r.number);
    // ASSERT ends this check before *id could be read on an empty optional.
    ASSERT_TRUE(id) << r.number;
    EXPECT_EQ(chain_id::to_u32(*id), r.number);
    EXPECT_EQ(chain_id::debug_name(*id), r.debug);
    EXPECT_EQ(chain_id::to_string(*id).value(), r.text);
    EXPECT_EQ(chain_id::is_served(*id), r.served);
  }
}

TEST(ChainId, NotSupportedHasANameButNoText) {
  EXPECT_EQ(chain_id::debug_name(ChainId::NotSupported), "NotSupported");
  auto text = chain_id::to_string(ChainId::NotSupported);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "Unsupported chain ID");
}

TEST(ChainId, OnlyTheNineNumbersConvert) {
  // 8454 sits next to Base. 42161 + 65536 = 107697 shares Arbitrum's low 16 bits, so a truncated
  // comparison would accept it.
  for (std::uint32_t n : {0u, 2u, 100u, 8454u, 42161u + 65536u, 0xffffffffu}) EXPECT_FALSE(chain_id::from_u32(n)) << n;
}

}  // namespace
