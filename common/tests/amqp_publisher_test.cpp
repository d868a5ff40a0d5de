// The publisher against the real RabbitMQ of ./scripts/test.
#include "common/clients/amqp_publisher.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/amqp_test_support.hpp"
#include "test_support/broker_fixture.hpp"

namespace {

using common::amqp::BasicProperties;
using common::amqp::ExchangeKind;
using common::amqp::FieldTable;
using common::amqp::LongString;
using common::clients::amqp_publisher::AmqpPublisher;
using common::clients::amqp_publisher::AmqpPublisherOptions;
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

BasicProperties dedup_header(const std::string& value) {
  FieldTable headers;
  (void)headers.insert("x-deduplication-header", LongString{value});
  BasicProperties p;
  p.headers = std::move(headers);
  return p;
}

class AmqpPublisherTest : public test_support::BrokerTest {
 protected:
  AmqpPublisher make(ExchangeKind kind, const std::string& name, FieldTable args) {
    auto created = amqp_test::run(AmqpPublisher::create(clock_, kind, url_, name, std::move(args)));
    if (!created) throw std::runtime_error(created.error().message);
    return std::move(*created);
  }
};

// What rabbitmqctl shows for the two exchanges the service declares.
TEST_F(AmqpPublisherTest, DeclaresDurableExchangesWithOrderedArguments) {
  std::string rabbitmqctl;
  PELLAR_REQUIRE_SERVICE(rabbitmqctl, test_support::kRabbitmqctlVar);
  struct Case {
    ExchangeKind kind;
    FieldTable args;
    std::string expected_line_tail;
  } cases[] = {
      {ExchangeKind::Fanout, FieldTable{}, "\tfanout\ttrue\t[]"},
      {ExchangeKind::Direct, intent_arguments(),
       "\tdirect\ttrue\t[{\"x-message-deduplication\",true},{\"x-cache-size\",10000},{\"x-cache-ttl\",60000}]"},
  };
  for (auto& c : cases) {
    auto name = exchange("declare");
    make(c.kind, name, c.args);
    auto [ok, out] = test_support::shell(rabbitmqctl + " list_exchanges -q --no-table-headers name type durable arguments");
    ASSERT_TRUE(ok) << out;
    EXPECT_THAT(out, HasSubstr(name + c.expected_line_tail + "\n")) << out;
  }
}

TEST_F(AmqpPublisherTest, DirectMessageArrivesWithBodyHeaderAndRoutingKey) {
  auto name = exchange("intent");
  auto publisher = make(ExchangeKind::Direct, name, intent_arguments());
  auto queue = queue_bound_to(name, "101");
  auto other = queue_bound_to(name, "900");

  const std::string body = R"({"type":"Swap","request_account_data":[1,0]})";
  auto sent = amqp_test::run(publisher.publish_message(body, std::string("101"), dedup_header("Addr111:swap")));
  ASSERT_TRUE(sent) << sent.error().message;
  auto second = amqp_test::run(publisher.publish_message(std::string_view("second"), std::string("101"), dedup_header("Addr222:withdrawal")));
  ASSERT_TRUE(second) << second.error().message;

  auto got = client_->get(queue);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->body, body);
  EXPECT_EQ(got->exchange, name);
  EXPECT_EQ(got->routing_key, "101");
  EXPECT_EQ(got->delivery_mode, std::optional<std::uint8_t>(2));
  ASSERT_EQ(got->headers.size(), 1u);
  EXPECT_EQ(got->headers[0], std::make_tuple(std::string("x-deduplication-header"), 'S', std::string("Addr111:swap")));
  auto next = client_->get(queue);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, "second");
  EXPECT_FALSE(client_->get(queue));
  EXPECT_FALSE(client_->get(other)) << "routing key 900 must not receive a message for 101";
  // The declaration's connection served both publishes.
  EXPECT_EQ(publisher.connection().connections_opened(), 1u);
}

TEST_F(AmqpPublisherTest, FanoutDeliversOneMessagePerEventWithEmptyRoutingKey) {
  auto name = exchange("checkpoint");
  auto publisher = make(ExchangeKind::Fanout, name, FieldTable{});
  auto a = queue_bound_to(name, "");
  auto b = queue_bound_to(name, "");
  for (std::string event : {"{\"span_id\":\"1\"}", "{\"span_id\":\"2\"}", "{\"span_id\":\"3\"}"}) {
    auto sent = amqp_test::run(publisher.publish_message(std::string_view(event), std::nullopt, BasicProperties{}));
    ASSERT_TRUE(sent) << sent.error().message;
  }
  for (auto& q : {a, b}) {
    for (std::string expected : {"{\"span_id\":\"1\"}", "{\"span_id\":\"2\"}", "{\"span_id\":\"3\"}"}) {
      auto got = client_->get(q);
      ASSERT_TRUE(got);
      EXPECT_EQ(got->body, expected);
      EXPECT_EQ(got->routing_key, "");
      EXPECT_TRUE(got->headers.empty());
    }
    EXPECT_FALSE(client_->get(q));
  }
}

TEST_F(AmqpPublisherTest, CallerDeliveryModeIsKept) {
  auto name = exchange("transient");
  auto publisher = make(ExchangeKind::Fanout, name, FieldTable{});
  auto q = queue_bound_to(name, "");
  BasicProperties props;
  props.delivery_mode = 1;
  props.content_type = "application/json";
  ASSERT_TRUE(amqp_test::run(publisher.publish_message(std::string_view("x"), std::nullopt, props)));
  auto got = client_->get(q);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->delivery_mode, std::optional<std::uint8_t>(1));
}

// Construction failures: each is the declare message with its cause, never the URL.
TEST_F(AmqpPublisherTest, ConstructionFailuresNameTheDeclarationAndHideTheUrl) {
  auto existing = exchange("existing");
  client_->declare_exchange(existing, "fanout");

  // The same broker with a wrong password, and a loopback port nothing listens on.
  auto at = url_.find('@');
  auto colon = url_.find(':', 7);
  ASSERT_NE(at, std::string::npos);
  std::string wrong_password = url_.substr(0, colon + 1) + "not-the-password-x9" + url_.substr(at);
  std::string closed_port = "amqp://user:secret-pw-x9@127.0.0.1:1/%2f";

  struct Case {
    std::string label;
    std::string url;
    ExchangeKind kind;
    std::string exchange;
    std::string cause_part;
  } cases[] = {
      {"exchange exists with another type", url_, ExchangeKind::Direct, existing, "PRECONDITION_FAILED"},
      {"broker unreachable", closed_port, ExchangeKind::Fanout, exchange("x"), "could not connect to the broker"},
      {"login refused", wrong_password, ExchangeKind::Fanout, exchange("x"), "could not log in to the broker"},
      {"not an AMQP URL", "http://user:secret-pw-x9@127.0.0.1:1/", ExchangeKind::Fanout, exchange("x"),
       "not a valid amqp or amqps URL"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    amqp_test::LogCapture logs;
    auto created = amqp_test::run(AmqpPublisher::create(clock_, c.kind, c.url, c.exchange, intent_arguments()));
    ASSERT_FALSE(created);
    EXPECT_THAT(created.error().message, StartsWith("[AmqpPublisherClient] Failed to declare exchange: "));
    EXPECT_THAT(created.error().message, HasSubstr(c.cause_part));
    EXPECT_THAT(created.error().message, Not(HasSubstr(c.url)));
    EXPECT_THAT(created.error().message, Not(HasSubstr("secret-pw-x9")));
    EXPECT_THAT(created.error().message, Not(HasSubstr("not-the-password-x9")));
    EXPECT_TRUE(logs.lines().empty()) << logs.text();
  }
}

// A message that no queue is bound for counts as published: one warning naming the
// exchange and the routing key, no retry, no error.
TEST_F(AmqpPublisherTest, UnroutableMessageCountsAsPublishedWithOneWarning) {
  struct Case {
    const char* label;
    ExchangeKind kind;
    std::optional<std::string> routing_key;
    std::string key_text;
  } cases[] = {
      {"direct exchange, no queue for the chain", ExchangeKind::Direct, std::string("42161"), "42161"},
      {"fanout exchange without any queue", ExchangeKind::Fanout, std::nullopt, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    test_support::ManualClock clock;
    auto name = exchange("unrouted");
    auto created = amqp_test::run(AmqpPublisher::create(clock, c.kind, url_, name, FieldTable{}));
    ASSERT_TRUE(created) << created.error().message;
    amqp_test::LogCapture logs;
    for (int i = 0; i < 2; ++i) {
      auto sent = amqp_test::run(created->publish_message(std::string_view("{}"), c.routing_key, dedup_header("A:claim")));
      ASSERT_TRUE(sent) << sent.error().message;
    }
    const std::string warning = "[AmqpPublisherClient] The broker returned the message to exchange \"" + name +
                                "\" with routing key \"" + c.key_text + "\" as unroutable: 312 NO_ROUTE";
    EXPECT_EQ(logs.lines(), (std::vector<std::string>{"warning|" + warning, "warning|" + warning})) << logs.text();
    EXPECT_TRUE(clock.sleeps().empty()) << "an unroutable message must not be retried";
    EXPECT_THAT(logs.text(), Not(HasSubstr(url_)));
    // The channel closed cleanly each time: the connection is still the first one.
    EXPECT_EQ(created->connection().connections_opened(), 1u);

    // Once a queue is bound, the next message is routed and logs nothing.
    auto q = queue_bound_to(name, c.key_text);
    amqp_test::LogCapture quiet;
    ASSERT_TRUE(amqp_test::run(created->publish_message(std::string_view("{}"), c.routing_key, dedup_header("A:claim"))));
    EXPECT_TRUE(client_->get(q));
    EXPECT_TRUE(quiet.lines().empty()) << quiet.text();
  }
}

TEST_F(AmqpPublisherTest, PublishToDeletedExchangeFailsWithTheBrokersReason) {
  auto name = exchange("deleted");
  auto publisher = make(ExchangeKind::Fanout, name, FieldTable{});
  client_->delete_exchange(name);
  amqp_test::LogCapture logs;
  auto sent = amqp_test::run(publisher.publish_message(std::string_view("{}"), std::nullopt, BasicProperties{}));
  ASSERT_FALSE(sent);
  EXPECT_THAT(sent.error().message,
              StartsWith("[AmqpPublisherClient] Failed to publish message to amqp due to: the broker closed the channel: 404"));
  EXPECT_EQ(logs.lines_at("error").size(), 1u);
  // A refused publish keeps the bounded retry with its doubling pause.
  using std::chrono::milliseconds;
  EXPECT_EQ(clock_.sleeps(), (std::vector<milliseconds>{milliseconds(100), milliseconds(200), milliseconds(400), milliseconds(800)}));
  EXPECT_EQ(logs.lines_at("warning").size(), 4u);
}

}  // namespace
