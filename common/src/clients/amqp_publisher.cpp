/*
 * Publishes messages with retries on top of AmqpConnection. create makes the connection object and
 * declares the exchange before any publisher is returned. publish_message makes delivery
 * persistent unless the caller chose a mode, then tries up to the policy's attempt count, waiting
 * on the clock between failures with a doubling, capped backoff. A message the broker returns as
 * unroutable still counts as sent and is only logged as a warning.
 */
#include "common/clients/amqp_publisher.hpp"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "pellar_runtime/clock.hpp"

namespace common::clients::amqp_publisher {

using boost::system::result;
using common::amqp::AmqpConnection;

namespace {
constexpr std::string_view kPrefix = "[AmqpPublisherClient] ";
}

AmqpPublisher::AmqpPublisher(pellar_runtime::Clock& clock, AmqpConnection connection, PublishRetryPolicy retry)
    : clock_(&clock), connection_(std::move(connection)), retry_(retry) {}

boost::asio::awaitable<result<AmqpPublisher, AmqpPublisherError>> AmqpPublisher::create(
    pellar_runtime::Clock& clock, common::amqp::ExchangeKind kind, std::string_view broker_url,
    std::string exchange_name, common::amqp::FieldTable arguments, AmqpPublisherOptions options) {
  auto connection = AmqpConnection::create(broker_url, std::move(exchange_name), options.connection);
  if (!connection) {
    co_return AmqpPublisherError{std::string(kPrefix) + "Failed to establish amqp connection: " +
                                 connection.error().message};
  }
  auto declared = co_await connection->create_exchange(kind, std::move(arguments));
  if (!declared) {
    co_return AmqpPublisherError{std::string(kPrefix) + "Failed to declare exchange: " + declared.error().message};
  }
  co_return AmqpPublisher(clock, std::move(*connection), options.retry);
}

boost::asio::awaitable<result<void, AmqpPublisherError>> AmqpPublisher::publish_message(
    std::string_view payload, std::optional<std::string> routing_key, common::amqp::BasicProperties properties) {
  // Views the text's bytes without copying, so `payload` must stay valid until the publish
  // completes.
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
  co_return co_await publish_message(bytes, std::move(routing_key), std::move(properties));
}

boost::asio::awaitable<result<void, AmqpPublisherError>> AmqpPublisher::publish_message(
    std::span<const std::uint8_t> payload, std::optional<std::string> routing_key,
    common::amqp::BasicProperties properties) {
  if (!properties.delivery_mode) properties.delivery_mode = common::amqp::kDeliveryModePersistent;
  // An attempt count of 0 is treated as 1.
  const unsigned attempts = std::max(1u, retry_.attempts);
  auto backoff = retry_.first_backoff;
  std::string cause;
  for (unsigned attempt = 1;; ++attempt) {
    auto published = co_await connection_.publish_message(payload, routing_key, properties);
    if (published) {
      // The broker confirmed the message but could not route it; this is logged, not retried.
      if (published->returned) {
        spdlog::warn("{}The broker returned the message to exchange \"{}\" with routing key \"{}\" as unroutable: {}",
                     kPrefix, connection_.exchange_name(), routing_key.value_or(std::string()), *published->returned);
      }
      co_return result<void, AmqpPublisherError>{};
    }
    cause = std::move(published.error().message);
    // The last failure breaks out at once, so with 3 attempts there are only two sleeps.
    if (attempt >= attempts) break;
    spdlog::warn("{}Publish attempt {} of {} failed, retrying in {} ms: {}", kPrefix, attempt, attempts,
                 backoff.count(), cause);
    co_await clock_->sleep(backoff);
    // For example a first backoff of 100 ms capped at 1000 ms gives waits of 100, 200, 400, 800,
    // then 1000 ms.
    backoff = std::min(backoff * 2, retry_.max_backoff);
  }
  std::string text = std::string(kPrefix) + "Failed to publish message to amqp due to: " + cause;
  spdlog::error("{}", text);
  co_return AmqpPublisherError{std::move(text)};
}

}  // namespace common::clients::amqp_publisher
