#pragma once
// Deposits of one EVM transaction (Base, Arbitrum) to users' deposit addresses: ERC-20
// transfer events to a deposit address, native-received events emitted by a deposit
// address, and, without such an event, native coin sent directly by a transaction that was
// mined and succeeded. Deposits of one user in one token are summed before the minimum.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chain_rpc/evm.hpp"
#include "services/deposit_verification/deposit_rules.hpp"

namespace services::deposit_verification {

/// The two event topics as configured: 64 hexadecimal digits, "0x" in front optional;
/// parsed each time a log with topics is examined.
struct EvmTopics {
  std::string transfer;
  std::string native_received;
};

/// The wrapped native coin under which native deposits on the chain are filed; none for a
/// chain without one.
std::optional<std::string_view> wrapped_native_token(std::uint32_t chain_id);

/// The verified deposits of the transaction read from `chain_id`, in the order their
/// (user, token) pairs first appear. Fails on a topic that is not 32 bytes of hexadecimal,
/// a canonical mint field that is not UTF-8, or a sum past 2^256 - 1; nothing found is an
/// empty list. Logs WARN for tokens not whitelisted and sums not above the minimum.
Result<Deposits> verify_evm_deposit_request(const EvmTopics& topics, const chain_rpc::evm::Transaction& transaction,
                                            const std::optional<chain_rpc::evm::Receipt>& receipt,
                                            const TextDepositAccounts& evm_deposit_accounts,
                                            const WhitelistedMints& whitelisted_mints,
                                            const UnifiedMints& unified_mints, std::uint32_t chain_id);

}  // namespace services::deposit_verification
