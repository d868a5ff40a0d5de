#pragma once
// A Tarvo mint's metadata as read from its mint account, with the token's origin chain and
// its address there (both found in the metadata's additional key/value pairs).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace common::shared_structs::token {

struct TokenMetadata {
  std::string name;
  /// The mint address text given by the caller.
  std::string mint;
  std::string symbol;
  std::string uri;
  /// The mint's 256-bit supply in decimal digits.
  std::string supply;
  /// Value of the additional-metadata entry keyed by the decimal text of `origin_chain_id`.
  std::string origin_chain_mint;
  /// Every additional-metadata pair, in stored order.
  std::vector<std::pair<std::string, std::string>> additional_metadata;
  /// Base58 text, absent when the mint has none.
  std::optional<std::string> mint_authority;
  std::optional<std::string> freeze_authority;
  /// Parsed from the entry keyed "derived_from".
  std::uint32_t origin_chain_id = 0;
  std::uint8_t decimals = 0;

  friend bool operator==(const TokenMetadata&, const TokenMetadata&) = default;
};

}  // namespace common::shared_structs::token
