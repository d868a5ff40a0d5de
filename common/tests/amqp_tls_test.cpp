// amqps URLs: the broker's certificate is checked before anything else is said. A loopback
// TLS server that is no broker stands in for one.
#include "common/clients/amqp_publisher.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/amqp_test_support.hpp"
#include "test_support/fake_http_server.hpp"
#include "test_support/manual_clock.hpp"
#include "test_support/services.hpp"

namespace {

using common::amqp::ExchangeKind;
using common::amqp::FieldTable;
using common::clients::amqp_publisher::AmqpPublisher;
using common::clients::amqp_publisher::AmqpPublisherOptions;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST(AmqpTls, CertificateIsVerifiedAgainstTrustedRoots) {
  test_support::FakeHttpServer tls_server(test_support::FakeHttpServer::Tls::on);
  test_support::ManualClock clock;
  const std::string url = "amqps://user:tls-secret-x9@localhost:" + std::to_string(tls_server.port()) + "/%2f";

  struct Case {
    const char* label;
    std::optional<std::string> extra_ca;
    std::string cause;
  } cases[] = {
      // The server's CA is not among the system's roots: the handshake is refused.
      {"untrusted issuer", std::nullopt, "could not connect to the broker: SSL peer cert verification failed"},
      // Trusted: TLS is set up and the failure comes later, from the AMQP handshake.
      {"trusted issuer", tls_server.ca_file(), "could not log in to the broker"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    AmqpPublisherOptions options;
    options.connection.extra_ca_file = c.extra_ca;
    options.connection.connect_timeout = std::chrono::milliseconds(2000);
    options.connection.rpc_timeout = std::chrono::milliseconds(2000);
    auto created = amqp_test::run(AmqpPublisher::create(clock, ExchangeKind::Fanout, url, "x", FieldTable{}, options));
    ASSERT_FALSE(created);
    EXPECT_THAT(created.error().message, StartsWith("[AmqpPublisherClient] Failed to declare exchange: " + c.cause));
    EXPECT_THAT(created.error().message, Not(HasSubstr("tls-secret-x9")));
  }
}

// The real broker's TLS listener: with its CA trusted, the exchange is declared and a
// message published over amqps is delivered; without it, the handshake is refused.
TEST(AmqpTls, PublishesThroughTheBrokersTlsListener) {
  std::string amqps_url, amqp_url, ca_file;
  PELLAR_REQUIRE_SERVICE(amqps_url, test_support::kAmqpsUrlVar);
  PELLAR_REQUIRE_SERVICE(amqp_url, test_support::kAmqpUrlVar);
  PELLAR_REQUIRE_SERVICE(ca_file, test_support::kCaFileVar);
  test_support::ManualClock clock;
  const std::string exchange = test_support::unique_name("tls-checkpoint");

  AmqpPublisherOptions untrusted;
  auto refused = amqp_test::run(AmqpPublisher::create(clock, ExchangeKind::Fanout, amqps_url, exchange, FieldTable{}, untrusted));
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message, HasSubstr("SSL peer cert verification failed"));

  AmqpPublisherOptions trusted;
  trusted.connection.extra_ca_file = ca_file;
  auto created = amqp_test::run(AmqpPublisher::create(clock, ExchangeKind::Fanout, amqps_url, exchange, FieldTable{}, trusted));
  ASSERT_TRUE(created) << created.error().message;

  test_support::BrokerClient reader(amqp_url);
  const std::string queue = test_support::unique_name("tls-queue");
  reader.declare_queue(queue, false);
  reader.bind(queue, exchange, "");
  auto sent = amqp_test::run(created->publish_message(std::string_view("{\"over\":\"tls\"}"), std::nullopt,
                                                      common::amqp::BasicProperties{}));
  ASSERT_TRUE(sent) << sent.error().message;
  auto got = reader.get(queue);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->body, "{\"over\":\"tls\"}");
  reader.delete_queue(queue);
  reader.delete_exchange(exchange);
}

}  // namespace
