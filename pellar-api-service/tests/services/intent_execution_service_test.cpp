// Landing swap and withdrawal requests against loopback Tarvo nodes on a manual clock: the
// landing, the read-back of the created account, the histogram, the events and the queue.
#include "services/intent_execution_service.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/string.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/transaction_execution_struct.hpp"
#include "http/prometheus.hpp"
#include "models/intent_execution/request_transactions.hpp"
#include "pellar_runtime/base64.hpp"
#include "test_support/fake_rpc_node.hpp"
#include "test_support/log_capture.hpp"
#include "test_support/manual_clock.hpp"
#include "test_support/request_accounts.hpp"
#include "test_support/run.hpp"

namespace {

using namespace std::chrono_literals;
namespace rt = request_transactions;
namespace execution = common::transaction_execution_struct;
using services::intent_execution_service::IntentExecutionService;
using test_support::FakeRpcNode;
using test_support::RpcAnswer;
using test_support::RpcCall;

// Drives IntentExecutionService end to end against two FakeRpcNode servers. The sending node
// answers simulateTransaction and sendTransaction. The reading node answers getTransaction and the
// scripted getAccountInfo reads of the request account. Each test builds a World, takes a service
// from it and runs send_swap or send_withdrawal to completion with test_support::run. It then
// checks the wire the sending node saw, the item pushed on the intent queue, the checkpoint event
// batches, the landing histogram, captured log lines and the sleeps the ManualClock recorded.
// account_reply wraps raw account bytes in a getAccountInfo reply, base64 encoded, owned by
// p_bridge::ID, with space set to the byte count.
std::string account_reply(const std::vector<std::uint8_t>& data) {
  return R"({"context":{"slot":5},"value":{"lamports":1000,"data":[")" + pellar_runtime::base64_encode(data) +
         R"(","base64"],"owner":")" + p_bridge::ID.to_string() + R"(","executable":false,"rentEpoch":0,"space":)" +
         std::to_string(data.size()) + "}}";
}

// Builds a 592-byte account with byte 8 at 0 and the chain id little-endian at offset 44. The swap
// test reads that chain back as external_chain_id. The read-back test treats 591 bytes, 593 bytes
// or byte 8 set to 4 as undecodable, so these exact values are what let the account decode.
std::vector<std::uint8_t> swap_account(std::uint32_t chain = 900) {
  return test_support::request_accounts::Account(592, 1).byte(8, 0).le<std::uint32_t>(44, chain).data();
}
// Same layout at 672 bytes. The read-back test shows a swap decode rejects it, while the queue
// test reads its default 8453 back through a withdrawal.
std::vector<std::uint8_t> withdrawal_account(std::uint32_t chain = 8453) {
  return test_support::request_accounts::Account(672, 2).byte(8, 0).le<std::uint32_t>(44, chain).data();
}

// The sending node takes every transaction and answers its first signature; the reading
// node confirms it at once; the request account's reads follow the test's script.
struct World {
  // Simulation succeeds by default; a test that wants a failing simulation overwrites this result
  // with set_result before calling the service.
  World() {
    sending.set_result("simulateTransaction",
                       boost::json::parse(R"({"context":{"slot":3},"value":{"err":null,"logs":[],"unitsConsumed":1}})"));
    // Decodes the submitted base64 wire and answers with the transaction's first signature, which
    // the swap test compares to landed->signature.
    sending.set_handler("sendTransaction", [this](const RpcCall& call) -> RpcAnswer {
      const std::string wire(call.params.as_array().at(0).as_string());
      auto tx = tarvo_sdk::read_tarvo_transaction_bytes(*pellar_runtime::base64_decode(wire));
      // sent_wire is written here and read in the getTransaction handler, so both take the same
      // mutex.
      std::lock_guard lock(mutex);
      sent_wire = wire;
      return RpcAnswer(boost::json::value(boost::json::string(tx->signature()->to_string())));
    });
    // Echoes the stored wire back as the confirmed transaction. This relies on sendTransaction
    // having run first; otherwise the echoed transaction is empty.
    reading.set_handler("getTransaction", [this](const RpcCall&) -> RpcAnswer {
      std::lock_guard lock(mutex);
      return boost::json::parse(R"({"slot":9,"transaction":[")" + sent_wire +
                                R"(","base64"],"meta":{"err":null,"status":{"Ok":null},"fee":5000,"preBalances":[],)"
                                R"("postBalances":[],"computeUnitsConsumed":4100},"blockTime":1700000000})");
    });
  }

  // Each call builds a fresh repository and service over the same nodes, clock, metrics and queue
  // senders, so within one World their counts, events and queue items accumulate.
  IntentExecutionService service() {
    auto repository = repositories::tarvo_repository::TarvoRepository::from_clients(
        std::make_shared<tarvo_rpc_client::RpcClient>(tarvo_rpc_client::RpcClient::new_client(sending.url())),
        std::make_shared<tarvo_rpc_client::RpcClient>(tarvo_rpc_client::RpcClient::new_client(reading.url())),
        std::string(test_support::kKeeperKeypairBase58), "https://explorer.example", clock);
    config::AppConfig config;
    config.sse_traces_base_url = "https://traces.example";
    // The same clock goes to repository and service, so read-back retry sleeps are expected to
    // appear in clock.sleeps().
    return IntentExecutionService(config, *repository, metrics, intents.first, checkpoints.first, clock);
  }

  // Drains up to 100 batches only when the channel holds something, so an empty channel gives an
  // empty vector without calling receive_many.
  std::vector<queues::CheckpointEventBatch> events() {
    if (checkpoints.second.size() == 0) return {};
    return test_support::run(checkpoints.second.receive_many(100));
  }
  std::vector<queues::IntentExecutionItem> queued() {
    if (intents.second.size() == 0) return {};
    return test_support::run(intents.second.receive_many(100));
  }

  test_support::ManualClock clock;
  FakeRpcNode sending;
  FakeRpcNode reading;
  models::PromMetrics metrics;
  std::pair<queues::IntentExecutionSender, queues::IntentExecutionReceiver> intents =
      queues::unbounded_channel<queues::IntentExecutionItem>();
  std::pair<queues::CheckpointEventSender, queues::CheckpointEventReceiver> checkpoints =
      queues::unbounded_channel<queues::CheckpointEventBatch>();
  std::mutex mutex;
  std::string sent_wire;
};

// Withdrawal calls pass this same address too; what the reading node returns decides what gets
// decoded.
const std::string kAddress = rt::swap_request_account().to_string();

// The first account read decodes, so there is no retry: no warnings, no sleeps, and one event
// batch per step.
TEST(IntentExecutionServiceSwap, LandsReadsBackAndQueuesTheRequestWithTheSlippage) {
  World world;
  world.reading.set_result("getAccountInfo", boost::json::parse(account_reply(swap_account(900))));
  test_support::LogCapture logs;
  const auto signed_tx = rt::signed_by(rt::cached_swap());
  auto landed = test_support::run(
      world.service().send_swap(signed_tx, kAddress, "job-span", 1'699'999'999'000, 50));
  ASSERT_TRUE(landed) << landed.error();

  // The keeper's slot was signed over the user's message; the user's slot is kept.
  auto sent = tarvo_sdk::read_tarvo_transaction_bytes(*pellar_runtime::base64_decode(world.sent_wire));
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->message, signed_tx.message);
  EXPECT_EQ(sent->signatures[1], signed_tx.signatures[1]);
  // Checks the keeper's signature against the exact message bytes that went out, so a signature
  // made over any other message would fail here.
  EXPECT_TRUE(tarvo_sdk::verify_signature(rt::keeper().pubkey(), sent->message_data(), *sent->signature()));
  EXPECT_EQ(landed->signature, sent->signature()->to_string());
  EXPECT_EQ(landed->account.external_chain_id, 900u);

  // The queued pair's first element is the chain id decoded from the account data read back.
  const auto queued = world.queued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].first, 900u);
  const auto& request = queued[0].second;
  EXPECT_EQ(request.type, execution::TransactionExecutionRequestType::Swap);
  EXPECT_EQ(request.request_account_data, swap_account(900));
  EXPECT_EQ(request.request_account_address, kAddress);
  EXPECT_EQ(request.user_slippage_settings, std::optional<std::int16_t>(50));
  EXPECT_EQ(request.tarvo_tx_hash, landed->signature);
  // The start time passed to send_swap reaches the queued request unchanged.
  EXPECT_EQ(request.absolute_start_time_ms, 1'699'999'999'000);
  EXPECT_TRUE(request.deserialized_execution_data.has_value());

  // One batch per step, landing first and account read second, each under the caller's span id.
  const auto events = world.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].at(0).name, "Send Tarvo transaction");
  EXPECT_EQ(events[0].at(0).parent_span_id, "job-span");
  EXPECT_FALSE(events[0].at(0).error.has_value());
  EXPECT_EQ(events[1].at(0).name, "Get Tarvo PDA account data");
  EXPECT_THAT(events[1].at(0).serialize(), ::testing::HasSubstr(R"("external_chain_id":900)"));
  // One successful landing adds exactly one sample to the landing histogram.
  EXPECT_EQ(world.metrics.tarvo_tx_landing_duration_millis->snapshot().count, 1u);
  EXPECT_TRUE(logs.lines_at("warning").empty());
  EXPECT_TRUE(world.clock.sleeps().empty());
}

// Each bad read costs one 200 ms sleep and one warning, and eleven reads are tried in all. So ten
// bad replies then a good one succeed, while eleven bad ones fail with the after-10-retries error.
// Worked: the last case has five bad replies (four undecodable, one RPC error), giving 5 sleeps, 5
// warnings and 6 getAccountInfo calls.
TEST(IntentExecutionServiceReadBack, RetriesEveryUnreadableOrUndecodableAccount) {
  struct Case {
    const char* what;
    std::vector<std::string> before;  // replies before a good one; empty strings: a read error
    bool good_at_end;
    bool withdrawal = false;
  };
  // One byte short of swap_account's 592, so it never decodes.
  auto bad = account_reply(std::vector<std::uint8_t>(591, 1));
  std::vector<std::string> ten_bad(10, bad);
  std::vector<std::string> eleven_bad(11, bad);
  std::vector<std::uint8_t> status_4 = swap_account();
  status_4[8] = 4;
  const std::vector<Case> cases = {
      {"decodable at the 11th read", ten_bad, true},
      {"never decodable", eleven_bad, false},
      {"withdrawal never decodable", eleven_bad, false, true},
      {"593 bytes, empty data, a withdrawal's kind, status 4, a read error, then good",
       {account_reply(std::vector<std::uint8_t>(593, 1)), account_reply({}), account_reply(withdrawal_account()),
        account_reply(status_4), ""},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    for (const auto& reply : c.before) {
      if (reply.empty()) {
        // An RPC error counts as a failed read, the same as an undecodable reply.
        world.reading.push_error("getAccountInfo", -32603, "Internal error");
      } else {
        world.reading.push_result("getAccountInfo", boost::json::parse(reply));
      }
    }
    // Once the pushed replies are used up, this reply answers every later read; without
    // good_at_end it keeps answering the bad one.
    world.reading.set_result("getAccountInfo", boost::json::parse(c.good_at_end ? account_reply(swap_account()) : bad));
    test_support::LogCapture logs;
    auto service = world.service();
    auto landed = c.withdrawal
                      ? test_support::run(service.send_withdrawal(rt::signed_by(rt::cached_withdrawal()), kAddress, "job", 7))
                      : test_support::run(service.send_swap(rt::signed_by(rt::cached_swap()), kAddress, "job", 7, 0));
    const std::string word = c.withdrawal ? "withdrawal" : "swap";
    // Without a good reply, reading stops at 11 failures. For example, eleven_bad gives 11 calls
    // and 11 sleeps, while ten_bad then good gives 11 calls and 10 sleeps.
    const std::size_t failures = c.good_at_end ? c.before.size() : 11;
    EXPECT_EQ(world.reading.calls("getAccountInfo").size(), failures + (c.good_at_end ? 1 : 0));
    EXPECT_EQ(world.clock.sleeps(), std::vector<std::chrono::milliseconds>(failures, 200ms));
    EXPECT_EQ(logs.lines_at("warning").size(), failures);
    // The landing succeeded in every case, so the histogram has one sample even when the read-back
    // fails.
    EXPECT_EQ(world.metrics.tarvo_tx_landing_duration_millis->snapshot().count, 1u);
    const auto events = world.events();
    // Two batches even on failure: the read-back event is still sent, carrying the error text.
    ASSERT_EQ(events.size(), 2u);
    if (c.good_at_end) {
      ASSERT_TRUE(landed) << landed.error();
      EXPECT_EQ(world.queued().size(), 1u);
      continue;
    }
    const std::string error = "Failed to retrieve " + word + " request account data after 10 retries";
    ASSERT_FALSE(landed);
    EXPECT_EQ(landed.error(), error);
    EXPECT_EQ(events[1].at(0).error, error);
    // The first reply has the wrong length, so the first warning names InvalidAccountData.
    EXPECT_THAT(logs.lines_at("warning").front(),
                ::testing::StartsWith("Failed to deserialize " + word + " request account data due to: InvalidAccountData"));
    EXPECT_TRUE(world.queued().empty());
  }
}

// A p_bridge program error in simulation stops the flow before sendTransaction, so no account
// read, queue item or histogram sample follows. Only the landing event is emitted; it carries the
// bare simulation error, while the returned error adds the swap prefix.
TEST(IntentExecutionServiceLanding, ABridgeErrorInSimulationFailsBeforeAnythingIsSentOrRead) {
  World world;
  world.sending.set_result(
      "simulateTransaction",
      boost::json::parse(R"({"context":{"slot":3},"value":{"err":{"InstructionError":[3,{"Custom":14}]},"logs":[]}})"));
  auto landed = test_support::run(world.service().send_swap(rt::signed_by(rt::cached_swap()), kAddress, "job", 7, 0));
  ASSERT_FALSE(landed);
  EXPECT_EQ(landed.error(),
            "Failed to sign and send tarvo swap request transaction due to: Tarvo transaction simulation resulted in an "
            "error in p_bridge program, error: [MismatchChainId]");
  EXPECT_TRUE(world.sending.calls("sendTransaction").empty());
  EXPECT_TRUE(world.reading.calls("getAccountInfo").empty());
  EXPECT_TRUE(world.queued().empty());
  EXPECT_EQ(world.metrics.tarvo_tx_landing_duration_millis->snapshot().count, 0u);
  const auto events = world.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].at(0).name, "Send Tarvo transaction");
  EXPECT_EQ(events[0].at(0).error,
            "Tarvo transaction simulation resulted in an error in p_bridge program, error: [MismatchChainId]");
}

// Both receivers are gone before the call, so every send reports channel closed. The service logs
// each one at error level, in the order execution event, account-data event, queue broadcast, and
// still returns the landed withdrawal.
TEST(IntentExecutionServiceQueues, GoneReceiversAreLoggedAndTheCallStillSucceeds) {
  World world;
  world.reading.set_result("getAccountInfo", boost::json::parse(account_reply(withdrawal_account())));
  auto service = world.service();
  { auto drop_intents = std::move(world.intents.second); auto drop_events = std::move(world.checkpoints.second); }
  test_support::LogCapture logs;
  auto landed = test_support::run(service.send_withdrawal(rt::signed_by(rt::cached_withdrawal()), kAddress, "job", 7));
  ASSERT_TRUE(landed) << landed.error();
  // 8453 is withdrawal_account's default chain, showing the withdrawal decode succeeded.
  EXPECT_EQ(landed->account.external_chain_id, 8453u);
  EXPECT_THAT(logs.lines_at("error"),
              ::testing::ElementsAre(
                  "[Event] Failed to send successful tarvo transaction execution due to: channel closed",
                  "[Event] Failed to send get withdrawal request account data event due to: channel closed",
                  "Failed to broadcast successful withdrawal request creation to unbounded channel due to: channel "
                  "closed"));
}

}  // namespace
