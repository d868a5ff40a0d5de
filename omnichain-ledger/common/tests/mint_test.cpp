/*
 * Checks how get_tarvo_mint turns a token's address text and a chain id into a Tarvo mint. Each
 * USDC text below gives the one shared mint on each listed chain. Other texts derive a mint of
 * their own. Chains 8453 and 42161 refuse text that is not an EVM address, and tarvo_mint_seed
 * keeps the caller's text except for SOL.
 */
#include "omnichain_ledger_common/mint.hpp"

#include <gtest/gtest.h>

namespace {

namespace mint = omnichain_ledger_common::mint;

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  // Casts each char to unsigned char first, as tolower is undefined for negative values other than
  // EOF.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Flattens the result into one string so EXPECT_EQ can compare it; a failure reads "error: " plus
// its message, which never equals an expected mint.
std::string mint_of(std::string_view text, std::uint32_t chain) {
  auto r = mint::get_tarvo_mint(text, chain);
  if (!r) return "error: " + r.error().message;
  return r->to_string();
}

// Expected mints computed independently from the seeds "mint", the chain id as u32 LE and
// the SHA-256 of the seed text under the minter program.
constexpr const char* kUsdcMint = "7Mmzbq3LE4BcyDtC881JkngX3xnZhD3cM6wdfN2ZiL4Z";

// Includes Base USDC lower-cased and without its 0x prefix, and USDC texts on chains not their
// own; all must reach the same mint.
TEST(GetTarvoMint, EveryUsdcIsTheOneUnifiedMint) {
  struct Case {
    std::string text;
    std::uint32_t chain;
  } cases[] = {
      {std::string(mint::SOLANA_USDC), 900},   {std::string(mint::BASE_USDC), 8453},
      {std::string(mint::ARBITRUM_USDC), 42161}, {std::string(mint::SUI_USDC), 101},
      {std::string(mint::SOLANA_USDC), 101},   {std::string(mint::SOLANA_USDC), 0},
      {std::string(mint::SOLANA_USDC), 43114}, {ascii_lower(mint::BASE_USDC), 8453},
      {std::string(mint::BASE_USDC).substr(2), 42161}, {std::string(mint::BASE_USDC), 101},
      {std::string(mint::SUI_USDC), 900},
  };
  for (const auto& c : cases) EXPECT_EQ(mint_of(c.text, c.chain), kUsdcMint) << c.text << " on " << c.chain;
}

TEST(GetTarvoMint, OtherTokensDeriveFromTheirOwnTextAndChain) {
  struct Case {
    std::string text;
    std::uint32_t chain;
    const char* expected;
  } cases[] = {
      // No EVM normalisation off the EVM chains: the lower-case text is its own token.
      {ascii_lower(mint::BASE_USDC), 101, "8trVqp1ihoRaxV7vXCAkDnSw5c7WCCVXB2kFFXQoUZMg"},
      {"SOL", 900, "EA6xLVE2D2nyXpNq8es3BR6eJ4peNq6eKcjstPgushnb"},
      {std::string(mint::WRAPPED_SOL), 900, "EA6xLVE2D2nyXpNq8es3BR6eJ4peNq6eKcjstPgushnb"},
      {"SOL", 101, "5P78yPe9yy5pTui5WCYrakVGEpVG4ECS4BQS3GCaBe6a"},
      {"0x4200000000000000000000000000000000000006", 8453, "EyABiNYPgzsr3Np1deseXiEkhhZZQjAH9Co2JXKvh7K9"},
      {"0x2::sui::SUI", 101, "ZWb22M2VSvDVy2r965pk3dR6YrbzXHFUH7AuiRJoWpv"},
  };
  for (const auto& c : cases) EXPECT_EQ(mint_of(c.text, c.chain), c.expected) << c.text << " on " << c.chain;
  EXPECT_NE(mint_of("sol", 900), mint_of("SOL", 900)) << "only the exact text SOL is native SOL";
}

TEST(GetTarvoMint, EvmChainsNeedAnEvmAddress) {
  for (std::uint32_t chain : {8453u, 42161u}) {
    // The last text is 0x and 39 hex digits, one short of an EVM address's 40, and must still be
    // refused.
    for (std::string_view text : {mint::SOLANA_USDC, std::string_view("SOL"), std::string_view(""),
                                  std::string_view("0x833589fCD6eDb6E08f4c7C32D4f71b54bdA0291")}) {
      auto r = mint::get_tarvo_mint(text, chain);
      ASSERT_FALSE(r) << text;
      EXPECT_EQ(r.error().kind, omnichain_ledger_common::ErrorKind::InvalidAddress);
      // The message must quote the refused text; for the empty text find always succeeds.
      EXPECT_NE(r.error().message.find(text), std::string::npos);
    }
  }
}

TEST(GetTarvoMint, SeedKeepsTheCallersTextOnEvmChains) {
  // Lower-casing the 44-character text and keeping 42 characters leaves 0x and 40 lower-case hex
  // digits.
  const std::string lowered = ascii_lower("0x4200000000000000000000000000000000000006ab").substr(0, 42);
  EXPECT_EQ(mint::tarvo_mint_seed(lowered, 8453).value(), (mint::MintSeed{lowered, 8453}));
  // On chain 7, SOL becomes the WRAPPED_SOL text in the seed.
  EXPECT_EQ(mint::tarvo_mint_seed("SOL", 7).value(), (mint::MintSeed{mint::WRAPPED_SOL, 7}));
}

}  // namespace
