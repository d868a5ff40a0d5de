#pragma once
// POST "/swap" and POST "/withdraw": the second calls of swaps and withdrawals. Each decodes
// the user-signed request transaction, finds the cached one the first call built, checks
// the two against each other, opens the intent's trace, has the intent execution service
// land the transaction and queue the execution request, and answers with the landed
// transaction, the request account and the trace URL.
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "http/message.hpp"
#include "models/intent_execution/request.hpp"

namespace services {
struct ServiceRegister;
}

namespace controllers::post_intent_execution {

boost::asio::awaitable<http_server::Response> execute_swap(
    models::intent_execution::SwapIntentExecutionRequest body,
    std::shared_ptr<const services::ServiceRegister> registry);

boost::asio::awaitable<http_server::Response> execute_withdrawal(
    models::intent_execution::WithdrawalIntentExecutionRequest body,
    std::shared_ptr<const services::ServiceRegister> registry);

}  // namespace controllers::post_intent_execution
