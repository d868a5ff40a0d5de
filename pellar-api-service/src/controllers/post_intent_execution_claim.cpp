/*
 * Handles a claim in a fixed order: parse the request account address, charge the rate limit, open
 * a root and a job trace event, then hand the claim to the intent execution service. A failed
 * hand-off closes both events with the error and marks the root as ending the trace. A successful
 * one closes only the job event. The reply carries the trace stream URL, built from the service's
 * base URL and the address.
 */
#include "controllers/post_intent_execution_claim.hpp"

#include <spdlog/spdlog.h>
#include <tarvo_pubkey/pubkey.hpp>

#include "helpers/diagnostic_event_helper.hpp"
#include "json_record/write.hpp"
#include "models/error.hpp"
#include "models/intent_execution/response.hpp"
#include "services/service_register.hpp"

namespace controllers {

namespace events = common::shared_structs::checkpoint_event_struct;
namespace diagnostics = helpers::diagnostic_event_helper;

boost::asio::awaitable<http_server::Response> execute_claim(
    models::intent_execution::ClaimIntentExecutionRequest body,
    std::shared_ptr<const services::ServiceRegister> registry) {
  // Pulls the two services out of the registry and delegates, so the same logic can run against
  // services given directly.
  co_return co_await execute_claim_with(body, registry->claim_rate_limit_service, registry->intent_execution_service);
}

boost::asio::awaitable<http_server::Response> execute_claim_with(
    const models::intent_execution::ClaimIntentExecutionRequest& body,
    const services::claim_rate_limit_service::ClaimRateLimitService& claim_rate_limit,
    const services::IntentExecutionService& intents) {
  const std::string& address = body.request_account_address;
  // Parsing comes before the rate-limit call, so a malformed address is refused without counting
  // against any limit.
  if (auto key = tarvo_pubkey::Pubkey::from_str(address); !key) {
    co_return models::invalid_input("Failed to parse request account address: " +
                                    std::string(tarvo_pubkey::message(key.error())));
  }
  if (auto allowed = co_await claim_rate_limit.check_and_increment(address); !allowed) {
    spdlog::warn("Rate limit exceeded for claim request: {}", address);
    // The limiter's error text becomes the reply message unchanged.
    co_return models::error::error_reply(models::ErrorCode::Kind::RateLimitExceeded, std::move(allowed).error());
  }

  // Every timestamp below comes from the intent service's own clock.
  const pellar_runtime::Clock& clock = *intents.clock;
  const std::int64_t started_at_ms = diagnostics::now_ms(clock);
  auto root = diagnostics::get_root_otel_event_payload(address, started_at_ms,
                                                       events::to_string(events::EventName::ClaimRequested),
                                                       events::EventIntent::Claim);
  const std::string job_span_id = diagnostics::generate_span_id();
  auto job = diagnostics::get_job_otel_event_payload(address, job_span_id,
                                                     events::to_string(events::EventName::SendClaimRequestToQueue),
                                                     events::EventIntent::Claim, clock);

  // The job's span id and the root's start time go along with the claim.
  auto claimed = co_await intents.send_claim(address, job_span_id, started_at_ms);
  if (!claimed) {
    const auto attributes =
        diagnostics::get_minimal_intent_engine_event_attributes(address, events::EventIntent::Claim, std::nullopt, 0)
            .serialize();
    job.attributes = attributes;
    job.ended_at_ms = diagnostics::now_ms(clock);
    job.error = claimed.error();
    root.attributes = attributes;
    root.ended_at_ms = diagnostics::now_ms(clock);
    root.error = claimed.error();
    // The root event is sent only on this failure path, flagged as the end of the trace; on
    // success it is not sent here.
    root.is_trace_terminating = true;
    intents.send_checkpoint_events({std::move(job), std::move(root)}, "failed claim request initiation");
    co_return models::service_failure(std::move(claimed).error());
  }

  // On success the claim's result fills the fourth argument, where the failure path passes 0.
  job.attributes = diagnostics::get_minimal_intent_engine_event_attributes(address, events::EventIntent::Claim,
                                                                           std::nullopt, *claimed)
                       .serialize();
  job.ended_at_ms = diagnostics::now_ms(clock);
  intents.send_checkpoint_events({std::move(job)}, "successful claim request initiation");
  models::intent_execution::ClaimIntentExecutionResponse reply{intents.sse_traces_base_url + "/streams/request/" +
                                                               address};
  co_return http_server::Response::json(200, json_record::write_json(reply));
}

}  // namespace controllers
