/*
 * Names and JSON encodings for checkpoint events that services publish to trace a request's
 * progress. Event and service names come from constant tables indexed by enum value, and
 * static_asserts tie each table's length to the enum's last member. Publishing sources and intents
 * get their names from switches. MinimalIntentEngineEventAttributes builds a json_record::Value
 * tree. GenericOtelEventPayload::serialize can embed such a tree as its attributes while streaming
 * its own fields through a Writer.
 */
#include "common/shared_structs/checkpoint_event_struct.hpp"

#include <array>

#include "json_record/write.hpp"

namespace common::shared_structs::checkpoint_event_struct {

namespace {

// Indexed by the numeric EventName value, so entries must follow the enum's order; inserting a
// name in the middle shifts the text of every later event.
constexpr std::array<std::string_view, kEventNameCount> kEventNames = {
    "Execute swap on external chain",
    "Execute withdrawal on external chain",
    "Execute invalidation on external chain",
    "Withdrawal Requested",
    "Send withdrawal request to Tarvo",
    "Send swap request to Tarvo",
    "Send claim request to queue",
    "Claim validation",
    "Swap Requested",
    "Claim Requested",
    "Get quote",
    "Get BLS signature",
    "Get merkle root",
    "Craft initiate deferred request transaction",
    "Craft withdrawal transaction",
    "Craft invalidate request transaction",
    "Craft create or append merkle proof hashes buffer transaction",
    "Craft swap transaction",
    "Send transaction",
    "Simulate Jito bundle",
    "Fanned out jito bundle submission",
    "Fanned out solana transaction submission",
    "Jito bundle id submission verification",
    "Send Tarvo transaction",
    "Get Tarvo PDA account data",
    "Get Tarvo mint account data",
    "Send withdrawal job",
    "Check and complete request",
    "Check transaction status",
    "Fill complete data",
    "Send complete data to Tarvo",
    "Requeue poller message",
    "Deserializing request account data",
    "Verify if token has transfer tax extension",
    "Getting transaction from external chain",
    "Checking transaction status on external chain",
    "Get request data from Tarvo",
    "Deposit sighted",
    "Sweep requested",
    "Send sweep request to queue",
    "Execute sweep on external chain",
    "Craft sweep transaction",
    "Get latest Tarvo blockhash",
    "Simulate Tarvo transaction",
    "Get transaction status from Tarvo",
    "Deposit completed",
};
// Fails to compile when the enum's last member and the table length disagree, catching an event
// added without a name; it cannot catch reordering.
static_assert(static_cast<std::size_t>(EventName::DepositCompleted) + 1 == kEventNameCount);

constexpr std::array<std::string_view, 11> kServiceNames = {
    "pellar-api-service",      "base-strategy-service",   "arbitrum-strategy-service", "sui-strategy-service",
    "solana-strategy-service", "arbitrum-poller-service", "base-poller-service",       "sui-poller-service",
    "solana-poller-service",   "deposit-indexer-service", "tarvo-program-indexer",
};
// The same check for services: TarvoProgramIndexer must be index 10, the last of the 11 names.
static_assert(static_cast<std::size_t>(MicroserviceName::TarvoProgramIndexer) + 1 == kServiceNames.size());

// An absent optional becomes JSON null rather than an omitted key, so every payload has the same
// keys.
void optional_string(json_record::Writer& w, const std::optional<std::string>& v) {
  if (v) {
    w.string(*v);
  } else {
    w.null();
  }
}

json_record::Value optional_value(const std::optional<std::string>& v) {
  return v ? json_record::Value(*v) : json_record::Value(nullptr);
}

}  // namespace

// Every enumerator is covered; the return after the switch only handles values outside the enum,
// such as one cast from an unchecked integer.
std::string_view name(EventPayloadPublishingSource source) {
  switch (source) {
    case EventPayloadPublishingSource::IntentEngine:
      return "IntentEngine";
    case EventPayloadPublishingSource::DepositIndexer:
      return "DepositIndexer";
    case EventPayloadPublishingSource::TarvoProgramIndexer:
      return "TarvoProgramIndexer";
  }
  return "IntentEngine";
}

std::string_view name(EventIntent intent) {
  switch (intent) {
    case EventIntent::Swap:
      return "Swap";
    case EventIntent::Withdrawal:
      return "Withdrawal";
    case EventIntent::Claim:
      return "Claim";
    case EventIntent::Sweep:
      return "Sweep";
  }
  return "Swap";
}

// The lower-case form of the name, as queues and logs spell it.
std::string to_string(EventIntent intent) {
  std::string out(name(intent));
  // ASCII-only lowering, so "Withdrawal" becomes "withdrawal".
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string to_string(MicroserviceName service) {
  const auto i = static_cast<std::size_t>(service);
  // An out-of-range value falls back to the first name, "pellar-api-service".
  return std::string(i < kServiceNames.size() ? kServiceNames[i] : kServiceNames[0]);
}

std::string to_string(EventName event) {
  const auto i = static_cast<std::size_t>(event);
  // An out-of-range value gives an empty string instead of reading past the table.
  return std::string(i < kEventNames.size() ? kEventNames[i] : std::string_view());
}

json_record::Value MinimalIntentEngineEventAttributes::serialize() const {
  auto out = json_record::Value::object();
  out.push_member("request_account_address", json_record::Value(request_account_address));
  // Uses the capitalised name, e.g. "Swap", not the lower-case to_string form.
  out.push_member("intent", json_record::Value(name(intent)));
  out.push_member("done_by", json_record::Value(done_by));
  out.push_member("employee_id", json_record::Value::from_uint64(employee_id));
  // Missing hashes are written as null.
  out.push_member("tarvo_tx_hash", optional_value(tarvo_tx_hash));
  out.push_member("external_chain_tx_hash", optional_value(external_chain_tx_hash));
  out.push_member("external_chain_id", json_record::Value::from_uint64(external_chain_id));
  return out;
}

std::string GenericOtelEventPayload::serialize() const {
  json_record::Writer w;
  w.begin_object();
  w.key("event_payload_publishing_source");
  // Qualified because inside this method the member field name hides the free function name.
  w.string(checkpoint_event_struct::name(event_payload_publishing_source));
  w.key("span_id");
  w.string(span_id);
  w.key("parent_span_id");
  optional_string(w, parent_span_id);
  w.key("started_at_ms");
  w.int64(started_at_ms);
  w.key("ended_at_ms");
  w.int64(ended_at_ms);
  w.key("name");
  w.string(name);
  w.key("error");
  optional_string(w, error);
  w.key("is_trace_terminating");
  w.boolean(is_trace_terminating);
  w.key("attributes");
  // Attributes are an already built Value written whole, or null when absent.
  if (attributes) {
    w.value(*attributes);
  } else {
    w.null();
  }
  w.end_object();
  // Moves the finished buffer out of the writer instead of copying it.
  return std::move(w).take();
}

}  // namespace common::shared_structs::checkpoint_event_struct
