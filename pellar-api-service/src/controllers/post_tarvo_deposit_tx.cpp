/*
 * Validates a deposit verification body and asks the Tarvo service to verify the deposit named by
 * its transaction id and chain. Only the unreached error kind becomes a server error; every other
 * failure becomes a general error.
 */
#include "controllers/post_tarvo_deposit_tx.hpp"

#include <string>
#include <utility>

#include "models/error.hpp"
#include "services/service_register.hpp"

namespace controllers::post_tarvo_deposit_tx {

boost::asio::awaitable<http_server::Response> create_tarvo_deposit(
    models::tarvo_deposit_tx::VerifyTarvoDepositTxRequest body,
    std::shared_ptr<const services::ServiceRegister> registry) {
  if (auto valid = body.validate(); !valid) co_return models::invalid_input("Invalid request body: " + valid.error());
  auto verified =
      co_await registry->tarvo_service.verify_user_deposit_request(std::move(body.transaction_id), body.chain_id);
  if (!verified) {
    using Kind = services::tarvo_service::DepositVerificationError::Kind;
    // Both failure replies carry the verifier's message behind the same prefix.
    std::string message = "Failed to verify user deposit request due to: " + verified.error().message;
    if (verified.error().kind == Kind::unreached) co_return models::internal_server_error(std::move(message));
    co_return models::error::error_reply(models::ErrorCode::Kind::GeneralError, std::move(message));
  }
  co_return http_server::Response::empty(200);
}

}  // namespace controllers::post_tarvo_deposit_tx
