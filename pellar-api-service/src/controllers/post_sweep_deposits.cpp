/*
 * Handles a sweep like a claim but without a rate limit: parse the deposit request address, open a
 * root and a job trace event, and hand the sweep to the intent execution service. A failure is
 * logged, closes both events with the error and ends the trace at the root. Success closes only
 * the job event and answers with the trace stream URL for the address.
 */
#include "controllers/post_sweep_deposits.hpp"

#include <spdlog/spdlog.h>
#include <tarvo_pubkey/pubkey.hpp>

#include "helpers/diagnostic_event_helper.hpp"
#include "json_record/write.hpp"
#include "models/error.hpp"
#include "models/sweep_deposit/response.hpp"
#include "services/service_register.hpp"

namespace controllers {

namespace events = common::shared_structs::checkpoint_event_struct;
namespace diagnostics = helpers::diagnostic_event_helper;

boost::asio::awaitable<http_server::Response> sweep_deposit_from_deposit_address(
    models::sweep_deposit::SweepDepositRequest body, std::shared_ptr<const services::ServiceRegister> registry) {
  // Delegates with the registry's intent execution service, so the same logic can run against a
  // service given directly.
  co_return co_await sweep_deposit_with(body, registry->intent_execution_service);
}

boost::asio::awaitable<http_server::Response> sweep_deposit_with(const models::sweep_deposit::SweepDepositRequest& body,
                                                                 const services::IntentExecutionService& intents) {
  const std::string& address = body.deposit_request_pda;
  // An address that does not parse as a public key never reaches the service or the trace events.
  if (auto key = tarvo_pubkey::Pubkey::from_str(address); !key) {
    co_return models::invalid_input("Invalid request body: Invalid tarvo deposit request pda: " +
                                    std::string(tarvo_pubkey::message(key.error())));
  }

  const pellar_runtime::Clock& clock = *intents.clock;
  const std::int64_t started_at_ms = diagnostics::now_ms(clock);
  auto root = diagnostics::get_root_otel_event_payload(address, started_at_ms,
                                                       events::to_string(events::EventName::SweepRequested),
                                                       events::EventIntent::Sweep);
  const std::string job_span_id = diagnostics::generate_span_id();
  auto job = diagnostics::get_job_otel_event_payload(address, job_span_id,
                                                     events::to_string(events::EventName::SendSweepRequestToQueue),
                                                     events::EventIntent::Sweep, clock);

  // The job's span id and the root's start time travel with the request.
  auto swept = co_await intents.send_sweep_deposit(address, job_span_id, started_at_ms);
  if (!swept) {
    spdlog::error("Failed to send sweep deposit request for execution due to: {}", swept.error());
    const auto attributes =
        diagnostics::get_minimal_intent_engine_event_attributes(address, events::EventIntent::Sweep, std::nullopt, 0)
            .serialize();
    job.attributes = attributes;
    job.ended_at_ms = diagnostics::now_ms(clock);
    job.error = swept.error();
    root.attributes = attributes;
    root.ended_at_ms = diagnostics::now_ms(clock);
    root.error = swept.error();
    // The root event is sent only here, marked as ending the trace.
    root.is_trace_terminating = true;
    intents.send_checkpoint_events({std::move(job), std::move(root)}, "failed sweep request initiation");
    // Sweep failures carry no bridge error code, whatever names their text brackets.
    co_return models::internal_server_error(std::move(swept).error());
  }

  // The sweep's result fills the fourth attribute argument, which the failure path sets to 0.
  job.attributes = diagnostics::get_minimal_intent_engine_event_attributes(address, events::EventIntent::Sweep,
                                                                           std::nullopt, *swept)
                       .serialize();
  job.ended_at_ms = diagnostics::now_ms(clock);
  intents.send_checkpoint_events({std::move(job)}, "successful sweep request initiation");
  // The URL ends in the deposit request address, the same id the trace events were built with.
  models::sweep_deposit::SweepDepositResponse reply{intents.sse_traces_base_url + "/streams/request/" + address};
  co_return http_server::Response::json(200, json_record::write_json(reply));
}

}  // namespace controllers
