#include "common/shared_structs/checkpoint_event_struct.hpp"

#include <set>

#include <gtest/gtest.h>

namespace {

using namespace common::shared_structs::checkpoint_event_struct;

TEST(CheckpointEventNames, FixedTextsKeepTheirCapitalisation) {
  struct Case {
    EventName name;
    std::uint8_t value;
    const char* text;
  } cases[] = {
      {EventName::ExecuteSwapOnExternalChain, 0, "Execute swap on external chain"},
      {EventName::WithdrawalRequested, 3, "Withdrawal Requested"},
      {EventName::SendSwapRequestToTarvo, 5, "Send swap request to Tarvo"},
      {EventName::ClaimValidation, 7, "Claim validation"},
      {EventName::SwapRequested, 8, "Swap Requested"},
      {EventName::ClaimRequested, 9, "Claim Requested"},
      {EventName::GetBlsSignature, 11, "Get BLS signature"},
      {EventName::SendTarvoTransaction, 23, "Send Tarvo transaction"},
      {EventName::GetTarvoPdaAccountData, 24, "Get Tarvo PDA account data"},
      {EventName::GetTarvoMintAccountData, 25, "Get Tarvo mint account data"},
      {EventName::SweepRequested, 38, "Sweep requested"},
      {EventName::SendSweepRequestToQueue, 39, "Send sweep request to queue"},
      {EventName::DepositCompleted, 45, "Deposit completed"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(static_cast<std::uint8_t>(c.name), c.value);
    EXPECT_EQ(to_string(c.name), c.text);
  }
  std::set<std::string> texts;
  for (std::size_t i = 0; i < kEventNameCount; ++i) {
    auto text = to_string(static_cast<EventName>(i));
    EXPECT_FALSE(text.empty()) << i;
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), kEventNameCount);

  EXPECT_EQ(to_string(MicroserviceName::PellarApiService), "pellar-api-service");
  EXPECT_EQ(to_string(MicroserviceName::DepositIndexerService), "deposit-indexer-service");
  EXPECT_EQ(to_string(MicroserviceName::TarvoProgramIndexer), "tarvo-program-indexer");
  EXPECT_EQ(static_cast<int>(MicroserviceName::TarvoProgramIndexer), 10);

  EXPECT_EQ(name(EventIntent::Withdrawal), "Withdrawal");
  EXPECT_EQ(to_string(EventIntent::Withdrawal), "withdrawal");
  EXPECT_EQ(to_string(EventIntent::Sweep), "sweep");
  EXPECT_EQ(to_string(EventIntent::Swap), "swap");
  EXPECT_EQ(to_string(EventIntent::Claim), "claim");
}

TEST(CheckpointEventJson, GoldenTexts) {
  GenericOtelEventPayload root;
  root.span_id = "swap-Req1";
  root.started_at_ms = 1700000000000;
  root.ended_at_ms = 1700000000042;
  root.name = to_string(EventName::SwapRequested);

  MinimalIntentEngineEventAttributes attrs;
  attrs.request_account_address = "Req1";
  attrs.intent = EventIntent::Withdrawal;
  attrs.done_by = to_string(MicroserviceName::PellarApiService);
  attrs.employee_id = 2;
  attrs.external_chain_id = 42161;
  GenericOtelEventPayload child;
  child.span_id = "withdrawal-send";
  child.parent_span_id = "withdrawal-Req1";
  child.started_at_ms = -1;
  child.ended_at_ms = 0;
  child.name = to_string(EventName::SendTarvoTransaction);
  child.error = "simulation failed: \"Custom\"\n";
  child.is_trace_terminating = true;
  child.attributes = attrs.serialize();

  MinimalIntentEngineEventAttributes with_hash = attrs;
  with_hash.intent = EventIntent::Claim;
  with_hash.tarvo_tx_hash = "5sig";
  GenericOtelEventPayload claim = root;
  claim.event_payload_publishing_source = EventPayloadPublishingSource::TarvoProgramIndexer;
  claim.attributes = with_hash.serialize();

  struct Case {
    const GenericOtelEventPayload* event;
    const char* json;
  } cases[] = {
      {&root,
       R"({"event_payload_publishing_source":"IntentEngine","span_id":"swap-Req1","parent_span_id":null,)"
       R"("started_at_ms":1700000000000,"ended_at_ms":1700000000042,"name":"Swap Requested","error":null,)"
       R"("is_trace_terminating":false,"attributes":null})"},
      {&child,
       R"({"event_payload_publishing_source":"IntentEngine","span_id":"withdrawal-send",)"
       R"("parent_span_id":"withdrawal-Req1","started_at_ms":-1,"ended_at_ms":0,"name":"Send Tarvo transaction",)"
       R"("error":"simulation failed: \"Custom\"\n","is_trace_terminating":true,"attributes":{)"
       R"("request_account_address":"Req1","intent":"Withdrawal","done_by":"pellar-api-service","employee_id":2,)"
       R"("tarvo_tx_hash":null,"external_chain_tx_hash":null,"external_chain_id":42161}})"},
      {&claim,
       R"({"event_payload_publishing_source":"TarvoProgramIndexer","span_id":"swap-Req1","parent_span_id":null,)"
       R"("started_at_ms":1700000000000,"ended_at_ms":1700000000042,"name":"Swap Requested","error":null,)"
       R"("is_trace_terminating":false,"attributes":{"request_account_address":"Req1","intent":"Claim",)"
       R"("done_by":"pellar-api-service","employee_id":2,"tarvo_tx_hash":"5sig","external_chain_tx_hash":null,)"
       R"("external_chain_id":42161}})"},
  };
  for (auto& c : cases) EXPECT_EQ(c.event->serialize(), c.json);
}

}  // namespace
