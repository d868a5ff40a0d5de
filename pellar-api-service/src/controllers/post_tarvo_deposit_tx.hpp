#pragma once
// POST "/verify-deposit": the manual claim of a deposit made on Sui, Solana, Base or
// Arbitrum.
#include <memory>

#include "http/message.hpp"
#include "models/tarvo_deposit_tx/verify_request.hpp"

namespace services {
struct ServiceRegister;
}

namespace controllers::post_tarvo_deposit_tx {

/// 200 with an empty body once the transaction yielded deposits and they were submitted;
/// 400 "InvalidInputParams" for a body its validator refuses, 400 "GeneralError" for a
/// claim that cannot be credited, 500 "InternalServerError" when nothing was accepted
/// because the Tarvo chain could not be reached. Logs nothing itself.
boost::asio::awaitable<http_server::Response> create_tarvo_deposit(
    models::tarvo_deposit_tx::VerifyTarvoDepositTxRequest body,
    std::shared_ptr<const services::ServiceRegister> registry);

}  // namespace controllers::post_tarvo_deposit_tx
