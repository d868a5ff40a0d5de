#pragma once
// Chain helpers: the USDC address of each served chain, fixed-width text fields of
// on-chain accounts, and the token metadata of a Tarvo mint account. All pure.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <boost/system/result.hpp>

#include "common/shared_structs/token.hpp"

namespace common::helpers::tarvo_helper {

/// A helper failure; `message` is the whole text (no cause is attached).
struct TarvoHelperError {
  std::string message;
  friend bool operator==(const TarvoHelperError&, const TarvoHelperError&) = default;
};

inline constexpr std::string_view kInvalidString = "Invalid String";

/// USDC token address of chain 101 (Sui coin type), 900 (Solana mint), 8453 (Base) or
/// 42161 (Arbitrum); any other id gives "Invalid chain id supplied: {chain_id}".
boost::system::result<std::string, TarvoHelperError> get_chain_usdc_mint(std::uint32_t chain_id);

/// The bytes as UTF-8 text with every NUL character removed, wherever it stands; bytes
/// that are not valid UTF-8 give "Invalid String".
boost::system::result<std::string, TarvoHelperError> bytes_to_string_without_padding(
    std::span<const std::uint8_t> bytes);

/// Reads a Tarvo token mint account with its token-metadata extension. Failures:
/// "Failed to unpack mint data", "Invalid metadata extension data", "Failed to get
/// metadata", "Missing 'derived_from' in metadata", "Invalid 'derived_from' value in
/// metadata", "Missing '{origin_chain_id}' in metadata".
boost::system::result<common::shared_structs::token::TokenMetadata, TarvoHelperError> deserialize_token_metadata(
    std::span<const std::uint8_t> data, std::string_view mint_address);

}  // namespace common::helpers::tarvo_helper
