/*
 * Handles the two deposit-address routes as coroutines that check the query, ask the shared
 * register's tarvo service for addresses, and turn every failure into a 400 or 500 reply. The user
 * route parses the account key, then fetches or initialises the addresses and builds the status
 * reply from them. The multichain route validates the query, derives a receiver and its address,
 * initialises that receiver's PDA, then asks for the addresses with their statuses. Each step runs
 * only after the previous one succeeded, so a failure returns before any later service call is
 * made.
 */
#include "controllers/deposit_addresses.hpp"

#include <string>
#include <utility>

#include <spdlog/spdlog.h>

#include "json_record/write.hpp"
#include "models/error.hpp"
#include "services/deposit_addresses.hpp"
#include "services/service_register.hpp"

namespace controllers {
namespace {

namespace deposit_addresses = services::deposit_addresses;

// Shared prefix of every 400 text from both routes; the specific reason is appended after it, such
// as the pubkey parse message or the text from validate().
constexpr std::string_view kValidationFailure = "Failed to validate input params due to: ";

}  // namespace

boost::asio::awaitable<http_server::Response> get_or_initialise_user_deposit_addresses(
    models::deposit_addresses::GetUserDepositAddressesRequest query,
    std::shared_ptr<const services::ServiceRegister> registry) {
  // The parsed key is only a check and is then dropped: the service receives the original string
  // from the query.
  if (auto key = tarvo_pubkey::Pubkey::from_str(query.tarvo_account_address); !key) {
    co_return models::invalid_input(std::string(kValidationFailure) + "Invalid pubkey for tarvoAccountAddress field: " +
                                    std::string(tarvo_pubkey::message(key.error())));
  }
  // A reference into the register, kept valid across the co_await below because the shared_ptr
  // parameter lives in the coroutine frame.
  const auto& tarvo = registry->tarvo_service;
  auto addresses = co_await tarvo.get_or_initialise_user_deposit_addresses(query.tarvo_account_address);
  if (!addresses) {
    co_return models::internal_server_error("Failed to retrieve or initialise user deposit addresses due to: " +
                                            addresses.error());
  }
  // The addresses are moved into the reply builder with {} as its second argument, and the result
  // is serialised as the 200 JSON body.
  auto reply = tarvo.build_status_response(std::move(*addresses), {});
  co_return http_server::Response::json(200, json_record::write_json(reply));
}

boost::asio::awaitable<http_server::Response> get_multichain_receiver_deposit_addresses(
    models::deposit_addresses::GetMultichainDepositAddressesRequest query,
    std::shared_ptr<const services::ServiceRegister> registry) {
  // A failed validate() is a 400 carrying its own reason; no receiver is derived and no service is
  // contacted.
  if (auto valid = query.validate(); !valid) co_return models::invalid_input(std::string(kValidationFailure) + valid.error());
  // Refused before anything is derived: two destinations sharing their first 128 bytes would
  // share one receiver, recorded with the first one's destination.
  auto receiver = deposit_addresses::receiver_of(query.destination_address, query.chain_id);
  // A receiver that cannot be derived from this destination and chain is a 400, while an address
  // that cannot be computed from a derived receiver is a 500 that is also logged.
  if (!receiver) co_return models::invalid_input(std::string(kValidationFailure) + receiver.error());
  auto address = deposit_addresses::receiver_address(*receiver);
  if (!address) {
    spdlog::error("Failed to initialise multichain receiver PDA due to: {}", address.error());
    co_return models::internal_server_error("Failed to initialise multichain receiver PDA account due to: " +
                                            address.error());
  }

  const auto& tarvo = registry->tarvo_service;
  // The PDA is initialised before the addresses are read, so the status lookup below runs only for
  // a receiver that was initialised.
  auto initialised = co_await tarvo.initialise_multichain_receiver_pda(query.destination_address, query.chain_id, *address);
  if (!initialised) {
    spdlog::error("Failed to initialise multichain receiver PDA due to: {}", initialised.error());
    co_return models::internal_server_error("Failed to initialise multichain receiver PDA account due to: " +
                                            initialised.error());
  }
  // The destination is moved here, at its last use, and the receiver's address is passed as text.
  auto reply = co_await tarvo.get_multichain_deposit_addresses_with_status(
      address->to_string(), std::move(query.destination_address), query.chain_id);
  if (!reply) {
    co_return models::internal_server_error("Failed to retrieve or initialise multichain deposit addresses due to: " +
                                            reply.error());
  }
  // Unlike the user route, the service returns the finished reply, so it is serialised directly.
  co_return http_server::Response::json(200, json_record::write_json(*reply));
}

}  // namespace controllers
