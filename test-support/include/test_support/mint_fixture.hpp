#pragma once
// Builds Tarvo mint account data with a token-metadata extension, byte by byte.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarvo_cross_chain_primitives/types/u256.hpp"
#include "tarvo_pubkey/pubkey.hpp"
#include "vimkel_token_metadata_interface/state.hpp"

namespace test_support::mint_fixture {

inline tarvo_pubkey::Pubkey key_of(std::uint8_t fill) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(fill);
  return *tarvo_pubkey::Pubkey::try_from(bytes);
}

struct MintFixture {
  std::optional<tarvo_pubkey::Pubkey> mint_authority = key_of(7);
  tarvo_cross_chain_primitives::U256 supply = 1'000'000;
  std::uint8_t decimals = 6;
  std::optional<tarvo_pubkey::Pubkey> freeze_authority;
  std::string name = "USD Coin";
  std::string symbol = "USDC";
  std::string uri = "https://example.org/usdc.json";
  std::vector<std::pair<std::string, std::string>> additional = {{"derived_from", "8453"},
                                                                 {"8453", "0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913"}};
  /// Bytes of the extension area before the metadata record (type, length, ...).
  std::size_t metadata_offset = 72;
  std::vector<std::uint8_t> trailing;
};

inline void put_option_key(std::vector<std::uint8_t>& out, const std::optional<tarvo_pubkey::Pubkey>& key) {
  const std::uint8_t tag = key ? 1 : 0;
  out.insert(out.end(), {tag, 0, 0, 0});
  std::array<std::uint8_t, 32> bytes{};
  if (key) bytes = key->to_bytes();
  out.insert(out.end(), bytes.begin(), bytes.end());
}

/// The 106-byte mint base alone.
inline std::vector<std::uint8_t> mint_base(const MintFixture& fixture) {
  std::vector<std::uint8_t> out;
  put_option_key(out, fixture.mint_authority);
  for (int i = 0; i < 32; ++i) out.push_back(static_cast<std::uint8_t>((fixture.supply >> (8 * i)) & 0xFF));
  out.push_back(fixture.decimals);
  out.push_back(1);  // initialised
  put_option_key(out, fixture.freeze_authority);
  return out;
}

/// Mint base, padding, account type 1 at byte 213, then the extension area with the
/// metadata record at `metadata_offset`.
inline std::vector<std::uint8_t> mint_with_metadata(const MintFixture& fixture) {
  auto out = mint_base(fixture);
  out.resize(213, 0);
  out.push_back(1);
  for (std::size_t i = 0; i < fixture.metadata_offset; ++i) out.push_back(static_cast<std::uint8_t>(i % 7 + 1));
  vimkel_token_metadata_interface::state::TokenMetadata record;
  record.update_authority = key_of(9);
  record.mint = key_of(3);
  record.name = fixture.name;
  record.symbol = fixture.symbol;
  record.uri = fixture.uri;
  record.additional_metadata = fixture.additional;
  auto bytes = vimkel_token_metadata_interface::state::write_token_metadata_record(record);
  out.insert(out.end(), bytes->begin(), bytes->end());
  out.insert(out.end(), fixture.trailing.begin(), fixture.trailing.end());
  return out;
}

}  // namespace test_support::mint_fixture
