/*
 * Turns each balance change of one Sui transaction block into at most one deposit. A change counts
 * when its owner's address maps to a user, its coin type is a struct type, its amount is not
 * negative, its canonical mint is whitelisted and the amount passes above_minimum; the deposit
 * carries the canonical coin type text and the block's digest.
 */
#include "services/deposit_verification/sui_deposits.hpp"

#include <spdlog/spdlog.h>

namespace services::deposit_verification {

namespace {
constexpr std::uint32_t kSuiChainId = 101;
}

Result<Deposits> verify_sui_deposit_request(const sui_sdk::rpc_types::SuiTransactionBlockResponse& response,
                                            const TextDepositAccounts& sui_deposit_accounts,
                                            const WhitelistedMints& whitelisted_mints,
                                            const UnifiedMints& unified_mints) {
  Deposits deposits;
  // No balance changes gives an empty list, not an error.
  if (!response.balance_changes) return deposits;
  const std::string digest = response.digest.to_string();
  for (const auto& change : *response.balance_changes) {
    const auto owner = change.owner.get_owner_address();
    if (!owner) {
      spdlog::warn("Failed to get owner address for balance change: {}", owner.error());
      continue;
    }
    const auto user = sui_deposit_accounts.get(owner->to_string());
    if (!user) continue;
    if (change.coin_type.kind() != sui_types::type_tag::TypeTag::Kind::Struct) continue;
    const std::string coin_type = change.coin_type.to_canonical_string();
    // Negative changes are outflows and are skipped; zero reaches above_minimum.
    if (change.amount < 0) continue;
    // Only a canonical_mint failure ends the call with an error; every other rejection skips the
    // change silently.
    auto canonical = canonical_mint(coin_type, kSuiChainId, unified_mints);
    if (!canonical) return canonical.error();
    const auto entry = whitelisted_mints.get(*canonical);
    if (!entry) continue;
    // A non-negative signed 128-bit amount widens to 256 bits without loss.
    const U256 amount = U256(change.amount);
    if (!above_minimum(amount, minimum_deposit(*entry))) continue;
    deposits.push_back({kSuiChainId, digest, user->to_string(), coin_type, amount});
  }
  return deposits;
}

}  // namespace services::deposit_verification
