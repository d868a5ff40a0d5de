#pragma once
// The pure steps of the deposit-address operations: reading a user's deposit-addresses
// account into its three address texts, the binding and receiver transactions' instructions,
// the receiver account of a destination, and the per-chain statuses of the reply.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/system/result.hpp>

#include <omnichain_ledger_common/chain_id.hpp>
#include <p_multichain_deposit_forwarder/instructions/builder.hpp>
#include <tarvo_pubkey/pubkey.hpp>
#include <tarvo_sdk/instruction.hpp>

#include "config.hpp"
#include "helpers/text_result.hpp"
#include "models/deposit_addresses/response.hpp"
#include "repositories/quillan_client_repository.hpp"

namespace services::deposit_addresses {

using helpers::text_result::Result;

using models::deposit_addresses::MultichainDepositAddressesWithStatusResponse;
using models::deposit_addresses::UserDepositAddressesResponse;
using repositories::quillan_client_repository::ChainStatuses;
using tarvo_pubkey::Pubkey;

/// The compute-unit limit of the binding and receiver transactions.
inline constexpr std::uint32_t kKeeperTransactionComputeUnits = 300000;
/// The longest destination a receiver stands for: its field on chain holds 128 bytes.
inline constexpr std::size_t kMaxDestinationBytes = 128;

/// A deposit-addresses account as the operation uses it: the three address texts and the
/// bound sweep account id (all zero while none is bound).
struct DepositAddressesRead {
  UserDepositAddressesResponse addresses;
  std::array<std::uint8_t, 32> sweep_account{};
  bool evm_is_zero = false;
  bool svm_is_zero = false;
  bool sweep_account_is_zero() const;
};

/// Reads account data: exactly 3304 bytes with type byte 0, else an error naming `account`.
Result<DepositAddressesRead> read_deposit_addresses_account(const Pubkey& account, std::span<const std::uint8_t> data);

/// The addresses of a read, refused when any of them is all zero: funds sent there are lost.
Result<UserDepositAddressesResponse> usable_addresses(const Pubkey& account, DepositAddressesRead read);

/// The binding: compute-unit limit 300000, then the deposit-addresses initialisation of
/// `user` with the sweep account id, paid by `keeper`.
Result<std::vector<tarvo_instruction::Instruction>> binding_instructions(const Pubkey& keeper, const Pubkey& user,
                                                                         const std::array<std::uint8_t, 32>& sweep);

/// The receiver of a destination on a chain; a destination longer than 128 bytes is refused,
/// since two sharing their first 128 bytes would share one receiver.
Result<p_multichain_deposit_forwarder::instructions::MultichainReceiver> receiver_of(std::string_view destination,
                                                                                     std::uint32_t chain_id);
/// Its account: seeds "multichain", SHA-256 of the 128-byte field, the chain id LE.
Result<Pubkey> receiver_address(const p_multichain_deposit_forwarder::instructions::MultichainReceiver& receiver);

/// The receiver initialisation: compute-unit limit 300000, then the receiver instruction.
Result<std::vector<tarvo_instruction::Instruction>> receiver_instructions(
    const Pubkey& keeper, const p_multichain_deposit_forwarder::instructions::MultichainReceiver& receiver);

/// The operator's status of each served chain (0 healthy, 1 degraded, 2 down).
struct ChainStatusOptions {
  std::uint8_t base = 0;
  std::uint8_t arbitrum = 0;
  std::uint8_t solana = 0;
  std::uint8_t sui = 0;
  static ChainStatusOptions from(const config::AppConfig& config);
};

/// The chain's display text with its first letter in upper case ("Base"); empty for a chain
/// without one.
std::string capitalize_chain_name(omnichain_ledger_common::chain_id::ChainId chain);

/// The reply: "evm" with 8453 and 42161, "svm" with 900, "sui" with 101. A configured healthy
/// chain with a non-zero liquidity code becomes degraded; nothing else changes a status.
MultichainDepositAddressesWithStatusResponse build_status_response(UserDepositAddressesResponse addresses,
                                                                   const ChainStatuses& liquidity,
                                                                   const ChainStatusOptions& options);

/// Puts the destination in place of the address of its own chain family (900 "svm", 101
/// "sui", 8453 and 42161 "evm"); the statuses stay as built.
void substitute_destination(MultichainDepositAddressesWithStatusResponse& reply, std::uint32_t chain_id,
                            std::string destination);

}  // namespace services::deposit_addresses
