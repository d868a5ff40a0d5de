#pragma once
// POST "/sweep-deposit": opens the sweep's trace and has the intent execution service check
// the deposit and queue its sweep. No limit: a repeat is judged by the deposit's state.
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "http/message.hpp"
#include "models/sweep_deposit/request.hpp"
#include "services/intent_execution_service.hpp"

namespace services {
struct ServiceRegister;
}

namespace controllers {

/// 200 {"sseTraceUrl"}; 400 for an address that does not parse; 500 "InternalServerError"
/// with the failure text of the sweep.
boost::asio::awaitable<http_server::Response> sweep_deposit_from_deposit_address(
    models::sweep_deposit::SweepDepositRequest body, std::shared_ptr<const services::ServiceRegister> registry);

/// The same over the service it uses.
boost::asio::awaitable<http_server::Response> sweep_deposit_with(const models::sweep_deposit::SweepDepositRequest& body,
                                                                 const services::IntentExecutionService& intents);

}  // namespace controllers
