#pragma once
// The token-metadata extension record of a mint, in Borsh.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "borsh/borsh.hpp"
#include "tarvo_pubkey/pubkey.hpp"

namespace vimkel_token_metadata_interface::state {

struct TokenMetadata {
  tarvo_pubkey::Pubkey update_authority;
  tarvo_pubkey::Pubkey mint;
  std::string name;
  std::string symbol;
  std::string uri;
  /// Key and value pairs in order. On the Tarvo chain: "derived_from" with the origin chain
  /// id, and that chain id with the token's address on that chain.
  std::vector<std::pair<std::string, std::string>> additional_metadata;

  friend bool operator==(const TokenMetadata&, const TokenMetadata&) = default;
};

/// Most pairs reserved before they are read, whatever the count field claims.
inline constexpr std::size_t kMaxReservedPairs = 85;

/// Reads a record that must fill `data` exactly: running out of bytes gives "Unexpected
/// length of input", bytes left over "Not all bytes read", bad UTF-8 the decoder's text.
borsh::Result<TokenMetadata> read_token_metadata_record(std::span<const std::uint8_t> data);

/// The Borsh bytes of a record (the inverse of the reader).
borsh::Result<std::vector<std::uint8_t>> write_token_metadata_record(const TokenMetadata& record);

}  // namespace vimkel_token_metadata_interface::state
