/*
 * Tests of the helpers that build the diagnostic event payloads of one request's trace. A root
 * event's span id is the account address followed by the intent's lowercase name. A job event
 * finds that root from the same address and intent, and takes its start from the clock. Micro-step
 * events get a fresh UUID v4 span id, hang under a job id and end at the clock's time. The
 * fixture's manual clock starts at a fixed millisecond, and each test advances it so that every
 * started or ended value can be pinned exactly.
 */
#include "helpers/diagnostic_event_helper.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "json_record/json_record.hpp"
#include "test_support/manual_clock.hpp"

namespace {

namespace events = common::shared_structs::checkpoint_event_struct;
namespace helper = helpers::diagnostic_event_helper;
using events::EventIntent;

constexpr const char* kAccount = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";

// True only for the canonical 36-character lowercase form: hyphens at offsets 8, 13, 18 and 23,
// hex digits elsewhere, the version digit '4' at offset 14, and one of 8, 9, a or b at offset 19.
// Uppercase hex is refused.
bool is_uuid_v4_text(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return text[14] == '4' && std::string("89ab").find(text[19]) != std::string::npos;
}

class DiagnosticEventHelper : public ::testing::Test {
 protected:
  // 1,734,000,000,123 ms since the epoch; advancing it by 250 ms gives the 1,734,000,000,373
  // expected of the job event.
  test_support::ManualClock clock{std::chrono::system_clock::time_point(std::chrono::milliseconds(1'734'000'000'123))};
};

TEST_F(DiagnosticEventHelper, RootEventIsTheAccountAndIntentWithoutParentOrEnd) {
  struct Case {
    EventIntent intent;
    const char* suffix;
  };
  const Case cases[] = {{EventIntent::Swap, "swap"},
                        {EventIntent::Withdrawal, "withdrawal"},
                        {EventIntent::Claim, "claim"},
                        {EventIntent::Sweep, "sweep"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix);
    // The name is passed through as given, so "Swap Requested" appears for the other intents too,
    // and the start is the caller's 42, not the clock's.
    auto root = helper::get_root_otel_event_payload(kAccount, 42, "Swap Requested", c.intent);
    EXPECT_EQ(root.span_id, std::string(kAccount) + c.suffix);
    EXPECT_EQ(root.serialize(),
              std::string(R"({"event_payload_publishing_source":"IntentEngine","span_id":")") + kAccount + c.suffix +
                  R"(","parent_span_id":null,"started_at_ms":42,"ended_at_ms":0,"name":"Swap Requested",)"
                  R"("error":null,"is_trace_terminating":false,"attributes":null})");
  }
  // The address is used exactly as given.
  EXPECT_EQ(helper::get_root_otel_event_payload(" a", 0, "n", EventIntent::Claim).span_id, " aclaim");
}

TEST_F(DiagnosticEventHelper, JobEventHangsUnderTheRootAndStartsWhenItIsMade) {
  const auto root = helper::get_root_otel_event_payload(kAccount, 5, "Claim Requested", EventIntent::Claim);
  clock.advance(std::chrono::milliseconds(250));
  const std::string span = helper::generate_span_id();
  EXPECT_TRUE(is_uuid_v4_text(span)) << span;
  // The root is not passed in: its id is rebuilt from kAccount and Claim, which is why
  // parent_span_id equals root.span_id. The job's start is the clock's, not the root's 5.
  auto job = helper::get_job_otel_event_payload(kAccount, span, "Send claim request to queue", EventIntent::Claim, clock);
  EXPECT_EQ(job.span_id, span);
  EXPECT_EQ(job.parent_span_id, root.span_id);
  EXPECT_EQ(job.started_at_ms, 1'734'000'000'373);
  EXPECT_EQ(job.ended_at_ms, 0);
  EXPECT_EQ(job.name, "Send claim request to queue");
  EXPECT_FALSE(job.error);
  EXPECT_FALSE(job.is_trace_terminating);
  EXPECT_FALSE(job.attributes);
}

TEST_F(DiagnosticEventHelper, MicroStepsEndNowWithFreshIdsUnderTheirJob) {
  const std::string job = helper::generate_span_id();
  clock.advance(std::chrono::milliseconds(1000));
  // Its end is the clock after 1000 ms: 1,734,000,000,123 + 1000 = 1,734,000,001,123. The next
  // step, 1 ms later, ends at 1,734,000,001,124.
  auto ok = helper::get_micro_step_otel_event_payload(job, 7, "Send Tarvo transaction", std::nullopt, clock);
  clock.advance(std::chrono::milliseconds(1));
  auto failed = helper::get_micro_step_otel_event_payload(job, 9'000'000'000'000, "Send Tarvo transaction",
                                                          std::string("Failed to send \"tx\""), clock);
  for (const auto* step : {&ok, &failed}) {
    EXPECT_TRUE(is_uuid_v4_text(step->span_id)) << step->span_id;
    EXPECT_EQ(step->parent_span_id, job);
    EXPECT_FALSE(step->is_trace_terminating);
    EXPECT_FALSE(step->attributes);
  }
  // Each call draws a new id, so two steps under the same job never share one and neither takes
  // the job's id.
  EXPECT_NE(ok.span_id, failed.span_id);
  EXPECT_NE(ok.span_id, job);
  EXPECT_EQ(ok.started_at_ms, 7);
  EXPECT_EQ(ok.ended_at_ms, 1'734'000'001'123);
  EXPECT_FALSE(ok.error);
  // The start is the caller's, even when it lies after the end.
  EXPECT_EQ(failed.started_at_ms, 9'000'000'000'000);
  EXPECT_EQ(failed.ended_at_ms, 1'734'000'001'124);
  EXPECT_EQ(failed.error, "Failed to send \"tx\"");
}

TEST_F(DiagnosticEventHelper, AttributesOfThisService) {
  // done_by and employee_id are fixed whatever the arguments. An absent Tarvo hash becomes null,
  // external_chain_tx_hash is null in both cases, and the chain id is passed through as given.
  auto claim = helper::get_minimal_intent_engine_event_attributes("A", EventIntent::Claim, std::nullopt, 0);
  EXPECT_EQ(json_record::write_json(claim.serialize()),
            R"({"request_account_address":"A","intent":"Claim","done_by":"pellar-api-service","employee_id":2,)"
            R"("tarvo_tx_hash":null,"external_chain_tx_hash":null,"external_chain_id":0})");
  auto swap = helper::get_minimal_intent_engine_event_attributes("B", EventIntent::Swap, std::string("Sig"), 8453);
  EXPECT_EQ(json_record::write_json(swap.serialize()),
            R"({"request_account_address":"B","intent":"Swap","done_by":"pellar-api-service","employee_id":2,)"
            R"("tarvo_tx_hash":"Sig","external_chain_tx_hash":null,"external_chain_id":8453})");

  // Completed as the callers do: the attributes become the event's JSON value.
  auto root = helper::get_root_otel_event_payload("A", 1, "Claim Requested", EventIntent::Claim);
  root.attributes = claim.serialize();
  EXPECT_NE(root.serialize().find(R"("attributes":{"request_account_address":"A","intent":"Claim")"),
            std::string::npos);
}

}  // namespace
