#pragma once
// Deposits of one confirmed Solana transaction: native SOL when the lamport balance of a
// deposit address grows, and tokens when a token account owned by a deposit address grows.
// Each account gives at most one deposit; nothing is summed. The per-account checks run as
// parallel maps on the worker pool that keep the candidates' order.
#include <string_view>

#include "chain_rpc/solana.hpp"
#include "services/deposit_verification/deposit_rules.hpp"

namespace services::deposit_verification {

/// The whitelist key and deposit mint of native SOL.
inline constexpr std::string_view kNativeSolMint = "So11111111111111111111111111111111111111112";

/// How the per-account checks run: on the worker pool, or one after the other on the
/// caller's thread (same results, same log lines).
enum class Execution { parallel, sequential };

/// The native deposits in account-key order, then the token deposits in the order of
/// "postTokenBalances". Fails with "Transaction error" (no metadata, failed on chain, no
/// signature), "Transaction is not in json encoding format", or the key parser's text for
/// an account key or token owner that is no key.
Result<Deposits> verify_solana_deposit_request(const chain_rpc::solana::ConfirmedTransaction& transaction,
                                               const SolanaDepositAccounts& solana_deposit_accounts,
                                               const WhitelistedMints& whitelisted_mints,
                                               const UnifiedMints& unified_mints,
                                               Execution execution = Execution::parallel);

}  // namespace services::deposit_verification
