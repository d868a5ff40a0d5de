/*
 * Runs the deposit-address operations as coroutines over borrowed gateways, where a failing step
 * ends the operation with its error text. A user's deposit-addresses account is read from the
 * Tarvo node. When it is absent, or its sweep account is zero or not owned as expected, it is
 * bound to a Sui sweep account with a keeper transaction and read again. A receiver account is
 * created only when the node reports none, and is then recorded in Postgres. The status reply
 * wraps the user's addresses with configured and liquidity statuses.
 */
#include "services/deposit_address_operations.hpp"

#include <optional>
#include <utility>

#include <p_deposit_addresses/instructions/builder.hpp>
#include <spdlog/spdlog.h>

namespace services::deposit_addresses {

using helpers::text_result::failure;

boost::asio::awaitable<Result<UserDepositAddressesResponse>> get_or_initialise_user_deposit_addresses(
    const DepositAddressGateways& gateways, std::string user_text) {
  // The deposit-addresses account is derived from the parsed user key under the program id, so the
  // first read, the binding and the re-read all refer to the same account.
  auto user = Pubkey::from_str(user_text);
  if (!user) co_return failure("Invalid user key: " + user_text + " is not a base58 public key");
  auto account = p_deposit_addresses::pda::deposit_addresses_address(p_deposit_addresses::ID, *user);
  if (!account) co_return failure("Failed to derive deposit addresses account due to: " + account.error().message);

  auto first = co_await gateways.tarvo.read_account_data(*account);
  if (first) {
    auto read = read_deposit_addresses_account(*account, *first);
    if (!read) co_return failure(read.error());
    // A bound sweep account is returned only when Sui confirms its owner. A wrong owner or an
    // all-zero sweep falls through to rebinding, while a Sui error fails the operation.
    if (!read->sweep_account_is_zero()) {
      auto owned = co_await gateways.sui.is_correct_owner_for_sweep_account(read->addresses.sui_address);
      if (!owned) co_return failure(owned.error());
      if (*owned) co_return usable_addresses(*account, std::move(*read));
    }
  } else if (first.error().not_found) {
    spdlog::warn("Failed to get user deposit address due to: {}. Trying to initialize deposit address for user",
                 first.error().text);
  } else {
    // Only an account the node does not have is initialised: a failed read says nothing of it.
    co_return failure(std::move(first.error().text));
  }

  // Bind the user's sweep account: the one in the bank's table, else a new one.
  auto found = co_await gateways.sui.get_user_sweep_account(*user);
  if (!found) {
    std::string text = "Failed to verify if user has a sweep account already initialised on SUI due to: " + found.error();
    spdlog::error("{}", text);
    co_return failure(text);
  }
  // A sweep account already found for the user is reused; only when the lookup returns none is a
  // new one created.
  std::optional<sui_types::base_types::ObjectID> sweep = *found;
  if (!sweep) {
    auto created = co_await gateways.sui.execute_create_sweep_account_for_user(*user);
    if (!created) {
      std::string text = "Failed to execute create sweep account for user due to: " + created.error();
      spdlog::error("{}", text);
      co_return failure(text);
    }
    sweep = *created;
  }

  auto keeper = gateways.tarvo.keeper_pubkey();
  if (!keeper) co_return failure(keeper.error());
  // The binding is built, crafted unsigned, then signed and sent by the keeper, and each stage's
  // error text is returned as it is.
  auto instructions = binding_instructions(*keeper, *user, sweep->bytes());
  if (!instructions) co_return failure(instructions.error());
  auto transaction = co_await gateways.tarvo.craft_unsigned_tarvo_transaction(std::move(*instructions));
  if (!transaction) co_return failure(transaction.error());
  auto signature = co_await gateways.tarvo.sign_and_send_tarvo_transaction(std::move(*transaction));
  if (!signature) co_return failure(signature.error());
  spdlog::info("Successfully binded user sui deposit address to deposit addresses PDA account at this transaction: {}",
               *signature);

  // The re-read uses get_account_data, whose error is plain text, so any failure here ends the
  // operation, not-found included.
  auto second = co_await gateways.tarvo.get_account_data(*account);
  if (!second) {
    std::string text = "Failed to re-fetch user deposit address due to: " + second.error();
    spdlog::warn("{}", text);
    co_return failure(text);
  }
  auto read = read_deposit_addresses_account(*account, *second);
  if (!read) co_return failure(read.error());
  co_return usable_addresses(*account, std::move(*read));
}

boost::asio::awaitable<Result<void>> initialise_multichain_receiver_pda(const DepositAddressGateways& gateways,
                                                                        std::string destination, std::uint32_t chain_id,
                                                                        Pubkey receiver_account) {
  // The destination is checked before any read, so a destination that is too long fails without
  // touching the node.
  auto receiver = receiver_of(destination, chain_id);
  if (!receiver) co_return receiver.error();
  const std::string address = receiver_account.to_string();

  auto existing = co_await gateways.tarvo.read_rpc_client->get_account_data(receiver_account);
  if (!existing) {
    if (!tarvo_rpc_client::nonblocking::rpc_client::is_account_not_found(existing.error())) {
      co_return "Failed to read multichain receiver account " + address + " due to: " + existing.error().text();
    }
    auto keeper = gateways.tarvo.keeper_pubkey();
    if (!keeper) co_return keeper.error();
    auto instructions = receiver_instructions(*keeper, *receiver);
    if (!instructions) co_return instructions.error();
    auto transaction = co_await gateways.tarvo.craft_unsigned_tarvo_transaction(std::move(*instructions));
    if (!transaction) co_return transaction.error();
    auto signature = co_await gateways.tarvo.sign_and_send_tarvo_transaction(std::move(*transaction));
    if (!signature) co_return signature.error();
    spdlog::info("Successfully initialised multichain receiver PDA account at this transaction: {}", *signature);
  }

  // The record is inserted on both paths: after creating the account, and when the account already
  // existed.
  auto stored = co_await gateways.postgres.insert_multichain_receiver_pda_record(address, std::move(destination), chain_id);
  if (!stored) co_return stored.error();
  spdlog::info("Successfully stored multichain receiver PDA {} into database", address);
  co_return Result<void>{};
}

boost::asio::awaitable<Result<MultichainDepositAddressesWithStatusResponse>>
get_multichain_deposit_addresses_with_status(const DepositAddressGateways& gateways, std::string receiver,
                                             std::string destination, std::uint32_t chain_id) {
  auto addresses = co_await get_or_initialise_user_deposit_addresses(gateways, std::move(receiver));
  if (!addresses) co_return addresses.error();
  ChainStatuses liquidity;
  // A failed liquidity fetch is not an error: the reply is built from the configured statuses
  // alone, with an empty liquidity map.
  if (auto fetched = co_await gateways.quillan.get_chain_liquidity_statuses(); fetched) {
    liquidity = std::move(*fetched);
  } else {
    spdlog::warn("Failed to fetch liquidity statuses, falling back to config-only: {}", fetched.error());
  }
  auto reply = build_status_response(std::move(*addresses), liquidity, gateways.statuses);
  // The destination replaces its family's address only after the statuses are built. An unknown
  // chain id leaves the reply unchanged.
  substitute_destination(reply, chain_id, std::move(destination));
  co_return reply;
}

}  // namespace services::deposit_addresses
