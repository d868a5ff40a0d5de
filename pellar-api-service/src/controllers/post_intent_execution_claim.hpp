#pragma once
// POST "/claim": counts the claim against the address's limit, opens the claim's trace and
// has the intent execution service validate and queue it.
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "http/message.hpp"
#include "models/intent_execution/request.hpp"
#include "services/claim_rate_limit_service.hpp"
#include "services/intent_execution_service.hpp"

namespace services {
struct ServiceRegister;
}

namespace controllers {

/// 200 {"sseTraceUrl"}; 400 for an address that does not parse or a claim over the limit;
/// 500 with the bridge error name of the failure text, else "InternalServerError".
boost::asio::awaitable<http_server::Response> execute_claim(
    models::intent_execution::ClaimIntentExecutionRequest body,
    std::shared_ptr<const services::ServiceRegister> registry);

/// The same over the two services it uses.
boost::asio::awaitable<http_server::Response> execute_claim_with(
    const models::intent_execution::ClaimIntentExecutionRequest& body,
    const services::claim_rate_limit_service::ClaimRateLimitService& claim_rate_limit,
    const services::IntentExecutionService& intents);

}  // namespace controllers
