#pragma once
// The Tarvo mint that stands for a token of an external chain: the minter's program address
// of "mint", the chain id (u32 little-endian) and the SHA-256 of the token's address text.
// USDC of every chain is one unified token, mapped to the Solana USDC mint under chain 900.
#include <cstdint>
#include <string_view>

#include "omnichain_ledger_common/error.hpp"
#include "tarvo_pubkey/pubkey.hpp"

namespace omnichain_ledger_common::mint {

inline constexpr std::string_view BASE_USDC = "0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913";
inline constexpr std::string_view ARBITRUM_USDC = "0xaf88d065e77c8cC2239327C5EDb3A432268e5831";
inline constexpr std::string_view SUI_USDC =
    "0xdba34672e30cb065b1f93e3ab55318768fd6fef66c15942c9f7cb846e2f900e7::usdc::USDC";
inline constexpr std::string_view SOLANA_USDC = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
inline constexpr std::string_view WRAPPED_SOL = "So11111111111111111111111111111111111111112";
inline constexpr std::string_view NATIVE_SOL = "SOL";

/// The seed text and seed chain that `get_tarvo_mint` derives a mint from.
struct MintSeed {
  std::string_view token_address;
  std::uint32_t chain_id;

  friend bool operator==(const MintSeed&, const MintSeed&) = default;
};

/// On chains 8453 and 42161 the text must be an EVM address (it is compared in its EIP-55
/// form); the USDC texts of Base, Arbitrum and Sui become the Solana USDC text under chain
/// 900 on any chain; "SOL" becomes the wrapped SOL text under the given chain; any other
/// text is used as given, under 900 for the Solana USDC text and the given chain otherwise.
/// The returned view points into `token_address` or into the constants above.
Result<MintSeed> tarvo_mint_seed(std::string_view token_address, std::uint32_t chain_id);

/// The Tarvo mint of a token. Fails only for a text that is not an EVM address on 8453 or
/// 42161.
Result<tarvo_pubkey::Pubkey> get_tarvo_mint(std::string_view token_address, std::uint32_t chain_id);

}  // namespace omnichain_ledger_common::mint
