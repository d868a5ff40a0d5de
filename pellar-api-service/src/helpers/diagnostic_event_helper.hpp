#pragma once
// The checkpoint events of an intent call, in three levels: the root event of a request
// account and intent (the whole intent, no parent), the job event of one endpoint call
// (parent: the root) and the micro-step events of the service's steps (parent: the job).
// These only build records; the callers set the attributes and send them.
#include <cstdint>
#include <optional>
#include <string>

#include "common/shared_structs/checkpoint_event_struct.hpp"
#include "pellar_runtime/clock.hpp"

namespace helpers::diagnostic_event_helper {

using common::shared_structs::checkpoint_event_struct::EventIntent;
using common::shared_structs::checkpoint_event_struct::GenericOtelEventPayload;
using common::shared_structs::checkpoint_event_struct::MinimalIntentEngineEventAttributes;

/// The employee id this service signs its events with.
inline constexpr std::uint32_t kEmployeeId = 2;

/// The root span id: the account text directly followed by the intent's lower-case text
/// ("{address}claim"), the same on every call for one account and intent.
std::string root_span_id(const std::string& request_account_address, EventIntent intent);

/// A fresh span id for a job or a step: a random version-4 UUID, hyphenated, lower case.
std::string generate_span_id();

/// The root event: span `root_span_id`, no parent, started at `started_at_ms`, not ended.
GenericOtelEventPayload get_root_otel_event_payload(const std::string& request_account_address,
                                                    std::int64_t started_at_ms, const std::string& name,
                                                    EventIntent intent);

/// The job event `span_id` under the root of the account and intent, started now.
GenericOtelEventPayload get_job_otel_event_payload(const std::string& request_account_address,
                                                   const std::string& span_id, const std::string& name,
                                                   EventIntent intent, const pellar_runtime::Clock& clock);

/// A step that has just ended (now), under `parent_span_id`, with a fresh span id; `error`
/// is the step's failure text, none when it succeeded.
GenericOtelEventPayload get_micro_step_otel_event_payload(const std::string& parent_span_id,
                                                          std::int64_t started_at_ms, const std::string& name,
                                                          const std::optional<std::string>& error,
                                                          const pellar_runtime::Clock& clock);

/// The attributes of this service's events: done by "pellar-api-service", employee 2, no
/// external transaction; `external_chain_id` 0 where the caller does not know it yet.
MinimalIntentEngineEventAttributes get_minimal_intent_engine_event_attributes(
    const std::string& request_account_address, EventIntent intent, const std::optional<std::string>& tarvo_tx_hash,
    std::uint32_t external_chain_id);

/// Whole milliseconds since the Unix epoch of the clock's wall time.
std::int64_t now_ms(const pellar_runtime::Clock& clock);

}  // namespace helpers::diagnostic_event_helper
