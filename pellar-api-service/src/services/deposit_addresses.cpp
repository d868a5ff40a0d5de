/*
 * Holds the pure steps behind the deposit-address operations. It parses a deposit-addresses
 * account into address texts and zero flags, and refuses unusable addresses. It also builds the
 * keeper's instruction lists and the receiver of a destination, and assembles the per-chain status
 * reply. Nothing here suspends: every failure is a text result, and builder errors are wrapped by
 * one helper that names what was being built.
 */
#include "services/deposit_addresses.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include <omnichain_ledger_common/address.hpp>
#include <p_deposit_addresses/instructions/builder.hpp>
#include <p_deposit_addresses/state/deposit_addresses_account.hpp>
#include <sui_types/base_types.hpp>
#include <tarvo_sdk/compute_budget.hpp>

namespace services::deposit_addresses {
namespace {

using models::deposit_addresses::ChainStatus;
using models::deposit_addresses::StatusInfo;
using omnichain_ledger_common::chain_id::ChainId;
using p_multichain_deposit_forwarder::instructions::MultichainReceiver;

// Also true for an empty span, since all_of over no elements holds.
bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Prefixes the builder's message with what was being built, for example "Failed to build
// multichain receiver address due to: ...".
template <class T>
Result<T> built(p_tarvo::BuildResult<T> result, std::string_view what) {
  if (!result) return "Failed to build " + std::string(what) + " due to: " + result.error().message;
  return std::move(*result);
}

// Starts from the configured code and changes only a healthy (0) chain, which becomes degraded (1)
// when liquidity has a non-zero code for its id. A configured 2 with liquidity code 1 stays 2, and
// a configured 0 with no liquidity entry stays 0.
ChainStatus chain_status(ChainId chain, std::uint8_t configured, const ChainStatuses& liquidity) {
  const auto id = static_cast<std::uint32_t>(chain);
  StatusInfo status = StatusInfo::from_code(configured);
  if (status.code == 0) {
    if (auto found = liquidity.find(id); found != liquidity.end() && found->second.code != 0) {
      status = StatusInfo::from_code(1);
    }
  }
  return {id, capitalize_chain_name(chain), std::move(status)};
}

}  // namespace

bool DepositAddressesRead::sweep_account_is_zero() const { return all_zero(sweep_account); }

Result<DepositAddressesRead> read_deposit_addresses_account(const Pubkey& account, std::span<const std::uint8_t> data) {
  using p_deposit_addresses::state::DepositAddressesAccount;
  auto parsed = DepositAddressesAccount::from_account_data(data);
  // The error sets the data's length and first byte against the expected length and kind; the
  // first byte is read only when the data is non-empty.
  if (!parsed) {
    return "Failed to read deposit addresses account " + account.to_string() + ": it holds " +
           std::to_string(data.size()) + " bytes" + (data.empty() ? "" : " of type " + std::to_string(data[0])) +
           ", a deposit addresses account holds " + std::to_string(DepositAddressesAccount::LEN) + " bytes of type " +
           std::to_string(DepositAddressesAccount::KIND);
  }
  // The EVM bytes pass through lower-case hex to their checksummed text.
  auto evm = omnichain_ledger_common::address::checksum_address(
      omnichain_ledger_common::address::to_lower_hex(parsed->evm_deposit_address));
  if (!evm) return "Failed to write the EVM deposit address due to: " + evm.error().message;
  DepositAddressesRead read;
  read.addresses.evm_address = std::move(*evm);
  read.addresses.svm_address = parsed->solana_deposit_address.to_string();
  read.addresses.sui_address = sui_types::base_types::write_address_bytes(parsed->sui_deposit_address);
  // The Sui address bytes double as the sweep account id, so sweep_account_is_zero checks the same
  // bytes as the Sui address.
  read.sweep_account = parsed->sui_deposit_address;
  read.evm_is_zero = all_zero(parsed->evm_deposit_address);
  read.svm_is_zero = all_zero(parsed->solana_deposit_address.as_bytes());
  return read;
}

Result<UserDepositAddressesResponse> usable_addresses(const Pubkey& account, DepositAddressesRead read) {
  std::string_view zero;
  // The checks run in the order EVM, Solana, Sui, so only the first all-zero address is named in
  // the error.
  if (read.evm_is_zero) {
    zero = "EVM";
  } else if (read.svm_is_zero) {
    zero = "Solana";
  } else if (read.sweep_account_is_zero()) {
    zero = "Sui";
  }
  if (!zero.empty()) {
    return {boost::system::in_place_error, "Deposit addresses account " + account.to_string() +
                                               " holds an all-zero " + std::string(zero) + " deposit address"};
  }
  return std::move(read.addresses);
}

Result<std::vector<tarvo_instruction::Instruction>> binding_instructions(const Pubkey& keeper, const Pubkey& user,
                                                                         const std::array<std::uint8_t, 32>& sweep) {
  auto bind = built(p_deposit_addresses::instructions::builder::initialize_deposit_addresses(p_deposit_addresses::ID,
                                                                                             keeper, user, sweep),
                    "initialize deposit addresses instruction");
  if (!bind) return bind.error();
  // The compute-unit limit instruction comes before the program's instruction in the list.
  return std::vector<tarvo_instruction::Instruction>{
      tarvo_sdk::compute_budget::ComputeBudgetInstruction::set_compute_unit_limit(kKeeperTransactionComputeUnits),
      std::move(*bind)};
}

Result<MultichainReceiver> receiver_of(std::string_view destination, std::uint32_t chain_id) {
  // Length is counted in bytes, not characters: 128 passes, while 129 is refused before from_text
  // sees it.
  if (destination.size() > kMaxDestinationBytes) {
    return "Destination address is " + std::to_string(destination.size()) + " bytes long, at most " +
           std::to_string(kMaxDestinationBytes) + " are allowed";
  }
  return MultichainReceiver::from_text(destination, chain_id);
}

Result<Pubkey> receiver_address(const MultichainReceiver& receiver) {
  return built(p_multichain_deposit_forwarder::pda::receiver_address(p_multichain_deposit_forwarder::ID,
                                                                      receiver.receiver, receiver.chain_id),
               "multichain receiver address");
}

Result<std::vector<tarvo_instruction::Instruction>> receiver_instructions(const Pubkey& keeper,
                                                                          const MultichainReceiver& receiver) {
  auto init = built(p_multichain_deposit_forwarder::instructions::builder::initialize_multichain_receiver(
                        p_multichain_deposit_forwarder::ID, keeper, receiver),
                    "initialize multichain receiver instruction");
  if (!init) return init.error();
  return std::vector<tarvo_instruction::Instruction>{
      tarvo_sdk::compute_budget::ComputeBudgetInstruction::set_compute_unit_limit(kKeeperTransactionComputeUnits),
      std::move(*init)};
}

// Copies the four configured status codes in field order: base, arbitrum, solana, sui.
ChainStatusOptions ChainStatusOptions::from(const config::AppConfig& config) {
  return {config.chain_status_base, config.chain_status_arbitrum, config.chain_status_solana, config.chain_status_sui};
}

std::string capitalize_chain_name(ChainId chain) {
  auto text = omnichain_ledger_common::chain_id::to_string(chain);
  // A chain with no display text, or an empty one, gives an empty name, which also keeps name[0]
  // in range.
  if (!text || text->empty()) return {};
  // Display texts are lower-case ASCII, whose upper case is one ASCII letter.
  std::string name(*text);
  name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

MultichainDepositAddressesWithStatusResponse build_status_response(UserDepositAddressesResponse addresses,
                                                                   const ChainStatuses& liquidity,
                                                                   const ChainStatusOptions& options) {
  MultichainDepositAddressesWithStatusResponse reply;
  reply.evm.address = std::move(addresses.evm_address);
  // Statuses are pushed in a fixed order, Base then Arbitrum under evm, so the reply's order does
  // not depend on the liquidity map.
  reply.evm.statuses.push_back(chain_status(ChainId::Base, options.base, liquidity));
  reply.evm.statuses.push_back(chain_status(ChainId::Arbitrum, options.arbitrum, liquidity));
  reply.svm.address = std::move(addresses.svm_address);
  reply.svm.statuses.push_back(chain_status(ChainId::Solana, options.solana, liquidity));
  reply.sui.address = std::move(addresses.sui_address);
  reply.sui.statuses.push_back(chain_status(ChainId::Sui, options.sui, liquidity));
  return reply;
}

void substitute_destination(MultichainDepositAddressesWithStatusResponse& reply, std::uint32_t chain_id,
                            std::string destination) {
  switch (chain_id) {
    case 900:
      reply.svm.address = std::move(destination);
      break;
    case 101:
      reply.sui.address = std::move(destination);
      break;
    case 8453:
    case 42161:
      reply.evm.address = std::move(destination);
      break;
    // Any other chain id drops the destination and keeps all three addresses as read from the
    // user's account.
    default:
      break;
  }
}

}  // namespace services::deposit_addresses
