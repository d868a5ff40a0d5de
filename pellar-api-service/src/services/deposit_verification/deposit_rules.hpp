#pragma once
// The rules every chain's deposit verification shares: the maps it reads, the canonical
// mint of a token (through the minter's unified-mint account) and the whitelist-and-minimum
// rule. All pure over the maps; nothing here suspends.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/system/result.hpp>
#include <p_minter/state/pda/unified_mint_map.hpp>
#include <p_minter/state/pda/whitelisted_deposit_mint.hpp>
#include <spdlog/common.h>
#include <tarvo_cross_chain_primitives/types/u256.hpp>
#include <tarvo_pubkey/pubkey.hpp>

#include "helpers/text_result.hpp"
#include "models/tarvo_deposit_tx.hpp"
#include "pellar_runtime/concurrent_map.hpp"

namespace services::deposit_verification {

using helpers::text_result::Result;

using models::tarvo_deposit_tx::TarvoCrossChainDepositRequest;
using p_minter::state::pda::unified_mint_map::UnifiedMintMap;
using p_minter::state::pda::whitelisted_deposit_mint::WhitelistedDepositMint;
using tarvo_cross_chain_primitives::U256;
using tarvo_pubkey::Pubkey;

/// The Tarvo repository's maps that the verifications read (filled by the sync jobs).
using WhitelistedMints = pellar_runtime::ConcurrentMap<std::string, WhitelistedDepositMint>;
using UnifiedMints = pellar_runtime::ConcurrentMap<std::string, UnifiedMintMap>;
using TextDepositAccounts = pellar_runtime::ConcurrentMap<std::string, Pubkey>;
using SolanaDepositAccounts = pellar_runtime::ConcurrentMap<Pubkey, Pubkey>;

/// The verified deposits of one transaction.
using Deposits = std::vector<TarvoCrossChainDepositRequest>;

/// The text under which the token is whitelisted on `chain_id`: the canonical mint field of
/// its unified-mint account (seeds "unified", the chain id little-endian and the SHA-256 of
/// the token text, under the minter), or the token text itself when there is no such
/// account. A field that is not UTF-8 fails with "Invalid String".
Result<std::string> canonical_mint(std::string_view token, std::uint32_t chain_id, const UnifiedMints& unified_mints);

/// The least deposit of a whitelist entry, in base units.
U256 minimum_deposit(const WhitelistedDepositMint& entry);

/// Whether a deposit of `amount` passes the minimum: strictly greater, so zero never does.
inline bool above_minimum(const U256& amount, const U256& minimum) { return amount > minimum; }

/// A line a parallel check wants logged; the caller logs them in candidate order, so the
/// log does not depend on scheduling.
struct LogLine {
  spdlog::level::level_enum level = spdlog::level::warn;
  std::string text;
};

}  // namespace services::deposit_verification
