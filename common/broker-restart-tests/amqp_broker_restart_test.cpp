// The publisher while the test broker goes away and comes back. These cases stop the
// shared broker, so they run alone (see common/CMakeLists.txt).
#include "common/clients/amqp_publisher.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/amqp_test_support.hpp"
#include "test_support/broker_publisher.hpp"
#include "test_support/manual_clock.hpp"
#include "test_support/services.hpp"

namespace {

using common::amqp::BasicProperties;
using common::amqp::ExchangeKind;
using common::amqp::FieldTable;
using common::amqp::LongString;
using common::clients::amqp_publisher::AmqpPublisher;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A manual clock that, once armed, brings the broker back during the first pause the
// publisher asks for: the retry after that pause then meets a running broker.
class RestartingClock final : public pellar_runtime::Clock {
 public:
  // Keeps the shell command that starts the broker; it runs only at the first pause taken after
  // arm().
  explicit RestartingClock(std::string start_command) : start_command_(std::move(start_command)) {}
  std::chrono::system_clock::time_point now() const override { return manual_.now(); }
  std::chrono::steady_clock::time_point steady_now() const override { return manual_.steady_now(); }
  // Clears the flag before running the command, so a publisher that pauses several times restarts
  // the broker only once. The start command finishes before the pause is handed to the manual
  // clock, so the publisher's next try meets a running broker. Its result is stored for the test
  // to check after the publish returns.
  boost::asio::awaitable<void> sleep(std::chrono::milliseconds d) override {
    if (armed_) {
      armed_ = false;
      auto [ok, out] = test_support::shell(start_command_);
      start_ok_ = ok;
      start_output_ = out;
    }
    co_await manual_.sleep(d);
  }
  // Called only after the lost-message case, so that case's pauses all happen with the broker
  // still down.
  void arm() { armed_ = true; }
  bool start_ok() const { return start_ok_; }
  const std::string& start_output() const { return start_output_; }
  std::vector<std::chrono::milliseconds> sleeps() const { return manual_.sleeps(); }

 private:
  test_support::ManualClock manual_;
  std::string start_command_;
  bool armed_ = false;
  bool start_ok_ = false;
  std::string start_output_;
};

// Properties whose only header is x-deduplication-header as a long string; the insert result is
// discarded because this key is far below the 255-byte limit.
BasicProperties dedup_header(const std::string& value) {
  FieldTable headers;
  (void)headers.insert("x-deduplication-header", LongString{value});
  BasicProperties p;
  p.headers = std::move(headers);
  return p;
}

// Skips unless the broker URL and both the stop and start commands are configured.
TEST(AmqpBrokerRestartTest, MessageSentWhileBrokerIsDownIsLoggedOrDeliveredOnceItIsBack) {
  std::string url;
  PELLAR_REQUIRE_SERVICE(url, test_support::kAmqpUrlVar);
  auto stop = test_support::service_env("PELLAR_TEST_RABBITMQ_STOP");
  auto start = test_support::service_env("PELLAR_TEST_RABBITMQ_START");
  if (!stop || !start) GTEST_SKIP() << "PELLAR_TEST_RABBITMQ_STOP/START are not set: the broker cannot be restarted";

  // The publisher's retry pauses go through this clock, which is how the broker gets restarted
  // mid-retry.
  RestartingClock clock(*start);
  const auto exchange = test_support::unique_name("restart");
  const auto queue = test_support::unique_name("restart-queue");
  auto created = amqp_test::run(AmqpPublisher::create(clock, ExchangeKind::Direct, url, exchange, test_support::intent_exchange_arguments()));
  ASSERT_TRUE(created) << created.error().message;
  auto& publisher = *created;
  {
    // Durable, so that it and its binding outlive the broker's stop.
    test_support::BrokerClient setup(url);
    setup.declare_queue(queue, true);
    setup.bind(queue, exchange, "101");
  }
  // Published while the broker is up; it must survive the restart in the durable queue.
  ASSERT_TRUE(amqp_test::run(publisher.publish_message(std::string_view("before"), std::string("101"), dedup_header("A:swap"))));

  auto [stopped, stop_out] = test_support::shell(*stop);
  ASSERT_TRUE(stopped) << stop_out;

  // Broker down for the whole retry budget: one error line, the message is reported lost.
  {
    amqp_test::LogCapture logs;
    // The clock is not armed, so every try in the retry budget fails and the message is reported
    // lost.
    auto sent = amqp_test::run(publisher.publish_message(std::string_view("lost"), std::string("101"), dedup_header("B:swap")));
    ASSERT_FALSE(sent);
    EXPECT_THAT(sent.error().message, StartsWith("[AmqpPublisherClient] Failed to publish message to amqp due to: "));
    ASSERT_EQ(logs.lines_at("error").size(), 1u) << logs.text();
    EXPECT_EQ(logs.lines_at("error")[0], sent.error().message);
    // The URL may carry credentials, so no log line may contain it.
    EXPECT_THAT(logs.text(), Not(HasSubstr(url)));
  }

  // Broker back during the first pause: the retry delivers the message.
  clock.arm();
  {
    amqp_test::LogCapture logs;
    auto sent = amqp_test::run(publisher.publish_message(std::string_view("after"), std::string("101"), dedup_header("C:withdrawal")));
    // Checked before the publish result, so a failed start command shows its own output rather
    // than a publish error.
    ASSERT_TRUE(clock.start_ok()) << clock.start_output();
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_TRUE(logs.lines_at("error").empty()) << logs.text();
  }

  test_support::BrokerClient check(url);
  std::vector<std::string> bodies;
  // Drains the queue until get returns nothing; the lost message must not be among the bodies.
  while (auto m = check.get(queue)) {
    bodies.push_back(m->body);
    if (m->body == "after") {
      EXPECT_EQ(m->routing_key, "101");
      EXPECT_EQ(std::get<2>(m->headers.at(0)), "C:withdrawal");
    }
  }
  EXPECT_EQ(bodies, (std::vector<std::string>{"before", "after"}));
  // One connection before the stop and at least one more after the broker came back.
  EXPECT_GE(publisher.connection().connections_opened(), 2u);
  check.delete_queue(queue);
  check.delete_exchange(exchange);
}

TEST(AmqpBrokerRestartTest, ConnectionClosedByTheBrokerIsReplacedOnTheNextPublish) {
  std::string url, rabbitmqctl;
  PELLAR_REQUIRE_SERVICE(url, test_support::kAmqpUrlVar);
  PELLAR_REQUIRE_SERVICE(rabbitmqctl, test_support::kRabbitmqctlVar);
  // A plain manual clock is enough here because the broker is never restarted.
  test_support::ManualClock clock;
  const auto exchange = test_support::unique_name("dropped");
  auto created = amqp_test::run(AmqpPublisher::create(clock, ExchangeKind::Fanout, url, exchange, FieldTable{}));
  ASSERT_TRUE(created) << created.error().message;
  auto& publisher = *created;
  const auto queue = test_support::unique_name("dropped-queue");
  {
    test_support::BrokerClient setup(url);
    setup.declare_queue(queue, true);
    setup.bind(queue, exchange, "");
  }
  // Opens the single pooled connection, which then stays idle until the broker closes it.
  ASSERT_TRUE(amqp_test::run(publisher.publish_message(std::string_view("1"), std::nullopt, BasicProperties{})));

  // The broker drops the publisher's idle pooled connection.
  auto [ok, out] = test_support::shell(rabbitmqctl + " close_all_connections 'closed by test'");
  ASSERT_TRUE(ok) << out;

  amqp_test::LogCapture logs;
  ASSERT_TRUE(amqp_test::run(publisher.publish_message(std::string_view("2"), std::nullopt, BasicProperties{})));
  EXPECT_TRUE(logs.lines_at("error").empty()) << logs.text();
  // Exactly two connections and no error line: the dropped connection was replaced once, without a
  // failed publish being reported.
  EXPECT_EQ(publisher.connection().connections_opened(), 2u);

  test_support::BrokerClient again(url);
  auto first = again.get(queue);
  auto second = again.get(queue);
  ASSERT_TRUE(first && second);
  // Concatenating the bodies checks both messages arrived and in publish order.
  EXPECT_EQ(first->body + second->body, "12");
  // The queue is durable, so it and the exchange are removed explicitly.
  again.delete_queue(queue);
  again.delete_exchange(exchange);
}

}  // namespace
