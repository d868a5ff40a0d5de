/*
 * Builds the checkpoint-event records of an intent call. A root payload takes its span id from the
 * account and intent. Job payloads point to that same derived id as their parent, and micro-step
 * payloads get a random span id under a parent the caller gives. Every payload is marked as
 * published by the intent engine. Root and job payloads leave ended_at_ms at 0, while a micro-step
 * carries both start and end. The root id is recomputed rather than stored, so a job built later
 * still links to its root as long as account and intent match.
 */
#include "helpers/diagnostic_event_helper.hpp"

#include <chrono>

#include "helpers/uuid.hpp"

namespace helpers::diagnostic_event_helper {

namespace events = common::shared_structs::checkpoint_event_struct;

std::int64_t now_ms(const pellar_runtime::Clock& clock) {
  // Converts the clock's time point to whole milliseconds since its epoch; duration_cast truncates
  // any sub-millisecond part.
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
}

std::string root_span_id(const std::string& request_account_address, EventIntent intent) {
  // Plain concatenation with no separator: account "abc" and an intent whose text is "claim" give
  // "abcclaim". The job payload relies on this giving the same text the root used.
  return request_account_address + events::to_string(intent);
}

std::string generate_span_id() { return uuid::random_uuid_v4(); }

GenericOtelEventPayload get_root_otel_event_payload(const std::string& request_account_address,
                                                    std::int64_t started_at_ms, const std::string& name,
                                                    EventIntent intent) {
  GenericOtelEventPayload event;
  event.event_payload_publishing_source = events::EventPayloadPublishingSource::IntentEngine;
  event.span_id = root_span_id(request_account_address, intent);
  event.started_at_ms = started_at_ms;
  // 0 marks a span that has not ended yet; the root's end is left to the caller.
  event.ended_at_ms = 0;
  event.name = name;
  return event;
}

GenericOtelEventPayload get_job_otel_event_payload(const std::string& request_account_address,
                                                   const std::string& span_id, const std::string& name,
                                                   EventIntent intent, const pellar_runtime::Clock& clock) {
  GenericOtelEventPayload event;
  event.event_payload_publishing_source = events::EventPayloadPublishingSource::IntentEngine;
  event.span_id = span_id;
  event.parent_span_id = root_span_id(request_account_address, intent);
  // A job starts at the moment it is built, unlike the root, whose start the caller supplies.
  event.started_at_ms = now_ms(clock);
  event.ended_at_ms = 0;
  event.name = name;
  return event;
}

GenericOtelEventPayload get_micro_step_otel_event_payload(const std::string& parent_span_id,
                                                          std::int64_t started_at_ms, const std::string& name,
                                                          const std::optional<std::string>& error,
                                                          const pellar_runtime::Clock& clock) {
  GenericOtelEventPayload event;
  event.event_payload_publishing_source = events::EventPayloadPublishingSource::IntentEngine;
  // Each step gets a new random id, so two steps never share a span even under the same name.
  event.span_id = generate_span_id();
  event.parent_span_id = parent_span_id;
  event.started_at_ms = started_at_ms;
  // A step payload is built after the step finishes: its end is now and its start is the caller's
  // earlier reading.
  event.ended_at_ms = now_ms(clock);
  event.name = name;
  event.error = error;
  return event;
}

MinimalIntentEngineEventAttributes get_minimal_intent_engine_event_attributes(
    const std::string& request_account_address, EventIntent intent, const std::optional<std::string>& tarvo_tx_hash,
    std::uint32_t external_chain_id) {
  MinimalIntentEngineEventAttributes attributes;
  attributes.request_account_address = request_account_address;
  attributes.intent = intent;
  attributes.done_by = events::to_string(events::MicroserviceName::PellarApiService);
  attributes.employee_id = kEmployeeId;
  attributes.tarvo_tx_hash = tarvo_tx_hash;
  // No external-chain transaction is recorded here, whatever the caller passes.
  attributes.external_chain_tx_hash = std::nullopt;
  attributes.external_chain_id = external_chain_id;
  return attributes;
}

}  // namespace helpers::diagnostic_event_helper
