/*
 * Serves the first withdrawal call: validate the body and check that the amount parses as a
 * decimal U256. It then has the Tarvo service build the request transaction, caches it under the
 * request account's string form, and returns it base64-encoded with that key.
 */
#include "controllers/post_request_withdrawal.hpp"

#include <string>
#include <utility>

#include <tarvo_cross_chain_primitives/types/u256.hpp>

#include "json_record/json_record.hpp"
#include "models/error.hpp"
#include "models/withdrawal/response.hpp"
#include "pellar_runtime/base64.hpp"
#include "services/service_register.hpp"

namespace controllers::post_request_withdrawal {

boost::asio::awaitable<http_server::Response> post_request_withdrawal(
    models::withdrawal::RequestWithdrawalBody body, std::shared_ptr<const services::ServiceRegister> registry) {
  if (auto valid = body.validate(); !valid) co_return models::invalid_input("Invalid request body: " + valid.error());
  // An amount that is no number is bad input, refused before anything is priced.
  if (auto amount = tarvo_cross_chain_primitives::types::u256::parse_decimal(body.amount); !amount) {
    co_return models::invalid_input("Invalid request body: Failed to parse amount to U256 integer: " +
                                    std::string(tarvo_cross_chain_primitives::types::u256::message(amount.error())));
  }

  // The parsed amount only serves as a check and is discarded; the whole body, amount still as
  // text, goes to the Tarvo service.
  auto built = co_await registry->tarvo_service.create_request_withdrawal_transaction(std::move(body));
  // A build failure is passed through as a service failure with the service's own text.
  if (!built) co_return models::service_failure(std::move(built).error());

  std::string key = built->request_account.to_string();
  // Only the transaction is cached here; unlike a swap there is no slippage entry.
  co_await registry->request_transaction_caching_service.insert_pre_sign_request_transaction(key, built->transaction);
  auto wire = tarvo_sdk::write_tarvo_transaction_bytes(built->transaction);
  if (!wire) co_return models::internal_server_error("Failed to serialize withdrawal request transaction");
  models::withdrawal::RequestWithdrawalResponse reply{pellar_runtime::base64_encode(*wire), std::move(key)};
  co_return http_server::Response::json(200, json_record::write_json(reply));
}

}  // namespace controllers::post_request_withdrawal
