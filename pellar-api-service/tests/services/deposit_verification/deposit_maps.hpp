#pragma once
// The shared maps as the sync jobs fill them, for the deposit verification suites.
#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include <p_minter/instructions/builder.hpp>
#include <p_shared_lib/account.hpp>
#include <tarvo_sha256_hasher/sha256_hasher.hpp>

#include "services/deposit_verification/deposit_rules.hpp"

namespace models::tarvo_deposit_tx {
inline void PrintTo(const TarvoCrossChainDepositRequest& r, std::ostream* os) {
  *os << "[" << r.chain_id << ", " << r.tx_hash << ", " << r.user << ", " << r.mint << ", "
      << tarvo_cross_chain_primitives::types::u256::to_string(r.amount) << "]";
}
}  // namespace models::tarvo_deposit_tx

namespace deposit_maps {

using namespace services::deposit_verification;

inline Pubkey key(std::uint8_t fill) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(fill);
  return Pubkey(bytes);
}

/// A whitelisted deposit-mint account of `origin` with the minimum.
inline WhitelistedDepositMint whitelist_entry(std::string_view origin, const U256& minimum) {
  WhitelistedDepositMint entry;
  entry.data[0] = WhitelistedDepositMint::KIND;
  std::copy(origin.begin(), origin.end(), entry.data.begin() + 8);
  const auto aligned = p_shared_lib::account::AlignedU256::from_u256(minimum);
  std::copy(aligned.bytes.begin(), aligned.bytes.end(), entry.data.begin() + 136);
  return entry;
}

/// The deposit records one read transaction credits: all of its chain and hash.
struct DepositRecords {
  std::uint32_t chain_id;
  std::string tx_hash;

  TarvoCrossChainDepositRequest operator()(const Pubkey& user, std::string mint, const U256& amount) const {
    return {chain_id, tx_hash, user.to_string(), std::move(mint), amount};
  }
};

/// Files `canonical` as the canonical mint of `token` on `chain_id`.
inline void add_unified_mint(UnifiedMints& map, std::string_view token, std::uint32_t chain_id,
                             std::string_view canonical) {
  UnifiedMintMap account;
  account.data[0] = UnifiedMintMap::KIND;
  std::copy(canonical.begin(), canonical.end(), account.data.begin() + 48);
  const auto digest = tarvo_sha256_hasher::hash(tarvo_sha256_hasher::bytes_of(token));
  const auto address = p_minter::pda::unified_mint_address(p_minter::ID, chain_id, digest.as_bytes());
  map.insert_or_assign(address.value().to_string(), account);
}

}  // namespace deposit_maps
