// The two AMQP publisher jobs against the real RabbitMQ of ./scripts/test, with queues bound
// by the test. The jobs run on an io_context driven by the test thread, so the test can act
// between two steps of a job; the publisher's retry pauses go to a manual clock.
#include "background/amqp_publishers.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/shared_structs/checkpoint_event_struct.hpp"
#include "common/transaction_execution_struct.hpp"
#include "test_support/broker_fixture.hpp"
#include "test_support/log_capture.hpp"
#include "test_support/manual_clock.hpp"
#include "test_support/run.hpp"
#include "test_support/services.hpp"

namespace {

namespace checkpoint = common::shared_structs::checkpoint_event_struct;
namespace execution = common::transaction_execution_struct;
using background::amqp_publishers::start_checkpoint_events_publisher;
using background::amqp_publishers::start_intent_execution_payload_publisher;
using common::amqp::ExchangeKind;
using common::amqp::FieldTable;
using common::clients::amqp_publisher::AmqpPublisher;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

FieldTable intent_arguments() {
  FieldTable t;
  (void)t.insert("x-message-deduplication", true);
  (void)t.insert("x-cache-size", std::int64_t{10000});
  (void)t.insert("x-cache-ttl", std::int64_t{60000});
  return t;
}

// Every field is fixed except the type and the account address, so `serialize()` gives a body the
// test can rebuild; the tests expect those two fields to form the deduplication header as
// "address:type", e.g. "lost-1" with Swap gives "lost-1:swap".
execution::TransactionExecutionRequest request(execution::TransactionExecutionRequestType type,
                                               std::string address) {
  execution::TransactionExecutionRequest r;
  r.type = type;
  r.request_account_data = {7, 0, 255, 1};
  r.request_account_address = std::move(address);
  r.user_slippage_settings = -50;
  r.tarvo_tx_hash = "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnb";
  r.absolute_start_time_ms = 1'700'000'000'123;
  auto view = json_record::Value::object();
  view.push_member("amount", json_record::Value("1000"));
  r.deserialized_execution_data = std::move(view);
  return r;
}

// Only the span id varies, so the checkpoint messages can be told apart and matched, in order,
// against `event(span).serialize()`.
checkpoint::GenericOtelEventPayload event(std::string span_id) {
  checkpoint::GenericOtelEventPayload e;
  e.span_id = std::move(span_id);
  e.parent_span_id = "parent";
  e.started_at_ms = 1;
  e.ended_at_ms = 2;
  e.name = "Swap Requested";
  return e;
}

// The fixture's own io_context is run only by the test thread, through `step_until` and
// `io_.run()`, so nothing in a spawned job moves unless the test drives it.
class PublisherJobTest : public test_support::BrokerTest {
 protected:
  // Creation runs to completion through `test_support::run` with the fixture's manual clock, so
  // the publisher's retry pauses are recorded in `clock_` rather than slept. A failed creation
  // becomes a `std::runtime_error` carrying the error message, which fails the test where the
  // publisher is made.
  AmqpPublisher publisher(ExchangeKind kind, const std::string& name, FieldTable arguments) {
    auto created = test_support::run(AmqpPublisher::create(clock_, kind, url_, name, std::move(arguments)));
    if (!created) throw std::runtime_error(created.error().message);
    return std::move(*created);
  }

  // Spawns `job` on the test's io_context; `done_` is set when it completes.
  void spawn(boost::asio::awaitable<void> job) {
    // A job that throws has its exception rethrown out of the `io_` run call, which fails the
    // test; `done_` is set only when the job returns normally.
    boost::asio::co_spawn(io_, std::move(job), [this](std::exception_ptr error) {
      if (error) std::rethrow_exception(error);
      done_ = true;
    });
  }
  // Runs the io_context one handler at a time until `ready` holds; false when nothing
  // happened for a long while.
  bool step_until(const std::function<bool()>& ready) {
    // The predicate is checked before each handler, so a condition that already holds returns true
    // without running anything.
    while (!ready()) {
      // `run_one_for` returns 0 when no handler ran within 20 seconds; the caller's ASSERT then
      // fails instead of the test hanging.
      if (io_.run_one_for(std::chrono::seconds(20)) == 0) return false;
    }
    return true;
  }

  boost::asio::io_context io_;
  bool done_ = false;
};

// Routing key, body, the one header and nothing else: each element reaches the queue bound
// with its chain id, and only that one; a chain no queue is bound for loses its message
// without an error.
TEST_F(PublisherJobTest, EachRequestReachesTheQueueOfItsChainWithTheDeduplicationHeader) {
  using Type = execution::TransactionExecutionRequestType;
  const auto name = exchange("intent");
  auto job_publisher = publisher(ExchangeKind::Direct, name, intent_arguments());
  // Only chain ids 101 and 8453 get a queue, so the 42161 message has nowhere to go.
  const auto sui = queue_bound_to(name, "101");
  const auto base = queue_bound_to(name, "8453");

  // An empty `queue` marks an element that must reach no queue; its `header` is then never read.
  struct Case {
    std::uint32_t chain_id;
    execution::TransactionExecutionRequest request;
    std::optional<std::string> queue;
    std::string header;
  } cases[] = {
      {101, request(Type::Withdrawal, "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin"), sui,
       "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin:withdrawal"},
      {8453, request(Type::Swap, "So11111111111111111111111111111111111111112"), base,
       "So11111111111111111111111111111111111111112:swap"},
      {42161, request(Type::Claim, "ClaimAcct1111111111111111111111111111111111"), std::nullopt, ""},
      {101, request(Type::Sweep, "SweepAcct111111111111111111111111111111111111"), sui,
       "SweepAcct111111111111111111111111111111111111:sweep"},
  };
  // All four items are queued before the job starts, and the sender is moved into a variable that
  // dies at the end of its block. That closes the queue, so the job ends once it has drained it
  // and `test_support::run` can return.
  auto [sender, receiver] = queues::unbounded_channel<queues::IntentExecutionItem>();
  for (const auto& c : cases) ASSERT_TRUE(sender.send({c.chain_id, c.request}));
  { auto closing = std::move(sender); }

  test_support::LogCapture logs;
  test_support::run(start_intent_execution_payload_publisher(std::move(receiver), std::move(job_publisher)));
  // The unroutable 42161 message must not produce an error line.
  EXPECT_TRUE(logs.lines_at("error").empty()) << logs.text();

  auto sui_messages = client_->drain(sui);
  auto base_messages = client_->drain(base);
  // The sui queue gets two messages, from cases 1 and 4, in sending order; base gets one, so its
  // index is always 0.
  std::size_t next_sui = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.chain_id) + " " + c.request.request_account_address);
    if (!c.queue) continue;
    const auto& messages = *c.queue == sui ? sui_messages : base_messages;
    // Case 1 takes sui index 0 and case 4 takes sui index 1; case 2 takes base index 0.
    const std::size_t index = *c.queue == sui ? next_sui++ : 0;
    ASSERT_LT(index, messages.size());
    const auto& got = messages[index];
    EXPECT_EQ(got.body, c.request.serialize());
    EXPECT_EQ(got.exchange, name);
    EXPECT_EQ(got.routing_key, std::to_string(c.chain_id));
    // Exactly one header, with field type 'S' and the "address:type" value; no other header may be
    // present.
    EXPECT_EQ(got.headers, (std::vector<std::tuple<std::string, char, std::string>>{
                               {"x-deduplication-header", 'S', c.header}}));
    // Only the headers and delivery_mode properties may be set, and delivery_mode must be 2, the
    // AMQP persistent mode.
    EXPECT_EQ(got.properties, (std::vector<std::string>{"headers", "delivery_mode"}));
    EXPECT_EQ(got.delivery_mode, std::optional<std::uint8_t>(2));
  }
  // These counts show that the 42161 message reached neither queue.
  EXPECT_EQ(sui_messages.size(), 2u);
  EXPECT_EQ(base_messages.size(), 1u);
}

// 250 elements queued before the job starts are taken 100, 100 and 50 at a time and arrive
// in queue order.
TEST_F(PublisherJobTest, QueuedElementsAreTakenInBatchesOfAHundredAndArriveInOrder) {
  const auto name = exchange("batches");
  auto job_publisher = publisher(ExchangeKind::Direct, name, intent_arguments());
  const auto queue = queue_bound_to(name, "900");

  auto [sender, receiver] = queues::unbounded_channel<queues::IntentExecutionItem>();
  std::vector<std::string> addresses;
  for (int i = 0; i < 250; ++i) {
    addresses.push_back("acct-" + std::to_string(1000 + i));
    ASSERT_TRUE(sender.send({900, request(execution::TransactionExecutionRequestType::Swap, addresses.back())}));
  }
  // Holding the sender in an optional keeps the queue open while the job runs, so the job waits
  // rather than ends when the queue is empty; `reset()` later closes it.
  std::optional<queues::IntentExecutionSender> keep(std::move(sender));

  spawn(start_intent_execution_payload_publisher(std::move(receiver), std::move(job_publisher)));
  std::vector<std::size_t> left_after_each_receive;
  // Because handlers run one at a time, each batch taken from the queue shows up as its own drop
  // in `queued()`. The starting 250 is not recorded, so the expected record is 250 -> 150 -> 50 ->
  // 0.
  ASSERT_TRUE(step_until([&] {
    const std::size_t left = keep->queued();
    if (left != 250 && (left_after_each_receive.empty() || left_after_each_receive.back() != left)) {
      left_after_each_receive.push_back(left);
    }
    return left == 0;
  }));
  keep.reset();  // the queue closes once drained
  // With the sender gone and the queue empty, this run lets the job see the closed queue and
  // return.
  io_.run();
  EXPECT_TRUE(done_);
  EXPECT_EQ(left_after_each_receive, (std::vector<std::size_t>{150, 50, 0}));

  std::vector<std::string> arrived;
  // The third element of a header tuple is its value, "address:swap"; comparing this list with the
  // sending order checks arrival order.
  for (auto& message : client_->drain(queue)) arrived.push_back(std::get<2>(message.headers.at(0)));
  std::vector<std::string> expected;
  for (auto& address : addresses) expected.push_back(address + ":swap");
  EXPECT_EQ(arrived, expected);
}

// Lists are flattened in batch order, one message per event; an empty list gives nothing.
// Checkpoint messages carry no routing key and no header table.
TEST_F(PublisherJobTest, CheckpointListsGiveOneMessagePerEventListAfterList) {
  const auto name = exchange("checkpoint");
  // A fanout exchange with no arguments, unlike the intent publisher's deduplication table.
  auto job_publisher = publisher(ExchangeKind::Fanout, name, FieldTable{});
  // A fanout exchange ignores the routing key, so binding with an empty key still receives every
  // message.
  const auto queue = queue_bound_to(name, "");

  const queues::CheckpointEventBatch lists[] = {
      {event("a1"), event("a2"), event("a3")},
      {},
      {event("b1"), event("b2")},
  };
  auto [sender, receiver] = queues::unbounded_channel<queues::CheckpointEventBatch>();
  for (const auto& list : lists) ASSERT_TRUE(sender.send(list));
  { auto closing = std::move(sender); }

  test_support::LogCapture logs;
  test_support::run(start_checkpoint_events_publisher(std::move(receiver), std::move(job_publisher)));
  EXPECT_TRUE(logs.lines_at("error").empty()) << logs.text();

  auto messages = client_->drain(queue);
  // The empty middle list adds nothing, so the five spans run a1..a3 and then b1..b2.
  const std::vector<std::string> spans = {"a1", "a2", "a3", "b1", "b2"};
  ASSERT_EQ(messages.size(), spans.size());
  for (std::size_t i = 0; i < spans.size(); ++i) {
    SCOPED_TRACE(spans[i]);
    EXPECT_EQ(messages[i].body, event(spans[i]).serialize());
    EXPECT_EQ(messages[i].routing_key, "");
    EXPECT_TRUE(messages[i].headers.empty());
    // Checkpoint messages set delivery_mode as their only property: no headers property at all.
    EXPECT_EQ(messages[i].properties, (std::vector<std::string>{"delivery_mode"}));
  }
}

// With its exchange gone, every element gives the publisher's error line and then the job's
// line, and is dropped; once the exchange is back, the next element arrives.
TEST_F(PublisherJobTest, ElementsThatCannotBePublishedAreLoggedAndDroppedAndTheJobGoesOn) {
  const auto name = exchange("deleted");
  auto job_publisher = publisher(ExchangeKind::Direct, name, intent_arguments());
  // The exchange is deleted after the publisher was created, so every publish is refused by the
  // broker with 404 NOT_FOUND.
  client_->delete_exchange(name);

  auto [sender, receiver] = queues::unbounded_channel<queues::IntentExecutionItem>();
  // The sender is kept so the job goes on waiting after the two failures instead of ending.
  std::optional<queues::IntentExecutionSender> keep(std::move(sender));
  test_support::LogCapture logs;
  spawn(start_intent_execution_payload_publisher(std::move(receiver), std::move(job_publisher)));
  ASSERT_TRUE(keep->send({101, request(execution::TransactionExecutionRequestType::Swap, "lost-1")}));
  ASSERT_TRUE(keep->send({101, request(execution::TransactionExecutionRequestType::Withdrawal, "lost-2")}));
  // Each failing element gives two error lines, one from the publisher and one from the job, so
  // two elements give 4.
  ASSERT_TRUE(step_until([&] { return logs.lines_at("error").size() >= 4; }));

  const auto errors = logs.lines_at("error");
  ASSERT_EQ(errors.size(), 4u) << logs.text();
  const std::string publisher_line =
      "[AmqpPublisherClient] Failed to publish message to amqp due to: the broker closed the channel: 404 NOT_FOUND";
  for (std::size_t element = 0; element < 2; ++element) {
    SCOPED_TRACE(element);
    EXPECT_THAT(errors[2 * element], StartsWith(publisher_line));
    // The job's line embeds the publisher's line unchanged after its own prefix.
    EXPECT_EQ(errors[2 * element + 1], "Failed to publish intent execution payload to rabbitmq due to: " + errors[2 * element]);
  }
  // The manual clock saw 8 pauses for the two failed elements.
  EXPECT_EQ(clock_.sleeps().size(), 8u) << "each element keeps the publisher's bounded retry";
  // The broker URL must not appear anywhere in the captured log.
  EXPECT_THAT(logs.text(), Not(HasSubstr(url_)));

  // Re-declaring the exchange and binding a queue lets the third element through.
  client_->declare_exchange(name, "direct");
  const auto queue = queue_bound_to(name, "101");
  ASSERT_TRUE(keep->send({101, request(execution::TransactionExecutionRequestType::Claim, "arrives-3")}));
  keep.reset();
  io_.run();
  EXPECT_TRUE(done_);
  auto messages = client_->drain(queue);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(std::get<2>(messages[0].headers.at(0)), "arrives-3:claim");
  // Still 4 error lines: the successful third publish logged no error.
  EXPECT_EQ(logs.lines_at("error").size(), 4u) << logs.text();
}

// The one list of two events fails event by event, and each event gets its own pair of publisher
// and job lines.
TEST_F(PublisherJobTest, CheckpointEventsThatCannotBePublishedAreLoggedOneByOne) {
  const auto name = exchange("deleted-fanout");
  auto job_publisher = publisher(ExchangeKind::Fanout, name, FieldTable{});
  client_->delete_exchange(name);

  auto [sender, receiver] = queues::unbounded_channel<queues::CheckpointEventBatch>();
  ASSERT_TRUE(sender.send({event("x1"), event("x2")}));
  { auto closing = std::move(sender); }
  test_support::LogCapture logs;
  // The queue is already closed, so this returns once both events have failed and been logged.
  test_support::run(start_checkpoint_events_publisher(std::move(receiver), std::move(job_publisher)));

  const auto errors = logs.lines_at("error");
  ASSERT_EQ(errors.size(), 4u) << logs.text();
  for (std::size_t element = 0; element < 2; ++element) {
    SCOPED_TRACE(element);
    EXPECT_THAT(errors[2 * element], StartsWith("[AmqpPublisherClient] Failed to publish message to amqp due to: "));
    EXPECT_EQ(errors[2 * element + 1], "Failed to publish checkpoint events payload to rabbitmq due to: " + errors[2 * element]);
  }
}

// A job ends once every sender is gone and its queue is empty: at once when that is so
// before it starts, and from its wait when the last sender goes while it waits.
TEST_F(PublisherJobTest, AJobEndsWhenItsQueueIsClosedAndDrained) {
  // Two passes: the senders are closed before the jobs are spawned, or later from a posted handler
  // while the jobs wait.
  for (const bool close_while_waiting : {false, true}) {
    SCOPED_TRACE(close_while_waiting ? "closed while the jobs wait" : "closed before the jobs start");
    auto intent = queues::unbounded_channel<queues::IntentExecutionItem>();
    auto checkpoints = queues::unbounded_channel<queues::CheckpointEventBatch>();
    // Senders held in optionals so they can be dropped either before spawning or from the posted
    // handler.
    std::optional<queues::IntentExecutionSender> intent_sender(std::move(intent.first));
    std::optional<queues::CheckpointEventSender> checkpoint_sender(std::move(checkpoints.first));
    if (!close_while_waiting) {
      intent_sender.reset();
      checkpoint_sender.reset();
    }
    int finished = 0;
    // Counts normal completions and rethrows any job exception so that it fails the test.
    auto count = [&](std::exception_ptr error) {
      if (error) std::rethrow_exception(error);
      ++finished;
    };
    // Each job gets its own publisher on its own exchange, built before the spawn.
    boost::asio::co_spawn(io_,
                          start_intent_execution_payload_publisher(
                              std::move(intent.second), publisher(ExchangeKind::Direct, exchange("idle"), FieldTable{})),
                          count);
    boost::asio::co_spawn(io_,
                          start_checkpoint_events_publisher(std::move(checkpoints.second),
                                                            publisher(ExchangeKind::Fanout, exchange("idle"), FieldTable{})),
                          count);
    // Runs after both jobs have begun to wait.
    boost::asio::post(io_, [&] {
      // In the closed-before-start pass these resets find empty optionals and do nothing.
      intent_sender.reset();
      checkpoint_sender.reset();
    });
    // After the previous pass's `run()` returned, the io_context is stopped and a further `run()`
    // would return at once; `restart()` is needed for the second pass to run anything.
    io_.restart();
    io_.run();
    // Both completion handlers must have run, meaning both jobs returned after their queues
    // closed.
    EXPECT_EQ(finished, 2);
  }
}

}  // namespace
