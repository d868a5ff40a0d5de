#pragma once
// Deposits of one Sui transaction block: positive balance changes of whitelisted coins
// owned by users' sweep accounts. Each change gives at most one deposit; nothing is summed.
#include "services/deposit_verification/deposit_rules.hpp"
#include "sui_sdk/rpc_types.hpp"

namespace services::deposit_verification {

/// The deposits in the order of the balance changes; `mint` is the canonical coin type
/// text, `tx_hash` the digest in base58. Fails only with "Invalid String" (a unified-mint
/// field that is not UTF-8). Logs WARN for an owner without an address.
Result<Deposits> verify_sui_deposit_request(const sui_sdk::rpc_types::SuiTransactionBlockResponse& response,
                                            const TextDepositAccounts& sui_deposit_accounts,
                                            const WhitelistedMints& whitelisted_mints,
                                            const UnifiedMints& unified_mints);

}  // namespace services::deposit_verification
