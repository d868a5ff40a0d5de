#pragma once
// The publisher of one durable exchange: declares the exchange once at construction and
// publishes each message on a channel of its own, with publisher confirms. A message that
// the broker does not take (connection lost, channel closed, nack, no confirmation in time)
// is retried a bounded number of times, on a fresh connection when the old one died, with a
// short back-off taken from the injected clock; only then is the failure logged and
// returned. A message that the broker takes but returns as unroutable (no queue bound for
// its routing key) counts as published: it is logged once as a warning and not retried.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include "common/amqp/amqp_connection.hpp"
#include "common/amqp/types.hpp"

namespace pellar_runtime {
class Clock;
}

namespace common::clients::amqp_publisher {

/// A publisher failure; `message` is the full text, prefixed "[AmqpPublisherClient] ".
struct AmqpPublisherError {
  std::string message;
};

struct PublishRetryPolicy {
  /// Tries per message, the first included.
  unsigned attempts = 5;
  /// Pause after the first failed try; doubled after each further one, up to `max_backoff`.
  std::chrono::milliseconds first_backoff{100};
  std::chrono::milliseconds max_backoff{1000};
};

struct AmqpPublisherOptions {
  common::amqp::AmqpConnectionOptions connection;
  PublishRetryPolicy retry;
};

class AmqpPublisher {
 public:
  /// Creates the connection pool and declares the exchange (durable, with `arguments` in
  /// order). Fails with "[AmqpPublisherClient] Failed to establish amqp connection: …"
  /// when the pool cannot be created, or "[AmqpPublisherClient] Failed to declare
  /// exchange: …" when the broker cannot be reached or refuses the declaration. Writes no
  /// log line. The broker URL appears in no error text.
  static boost::asio::awaitable<boost::system::result<AmqpPublisher, AmqpPublisherError>> create(
      pellar_runtime::Clock& clock, common::amqp::ExchangeKind kind, std::string_view broker_url,
      std::string exchange_name, common::amqp::FieldTable arguments, AmqpPublisherOptions options = {});

  AmqpPublisher(AmqpPublisher&&) noexcept = default;
  AmqpPublisher& operator=(AmqpPublisher&&) noexcept = default;

  /// Publishes `payload` unchanged with the routing key (empty when none) and the
  /// properties as given, except that an unset delivery mode becomes persistent. On final
  /// failure logs at error level "[AmqpPublisherClient] Failed to publish message to amqp
  /// due to: {cause}" and returns an error with that same text. A message returned as
  /// unroutable succeeds after one warning naming the exchange and the routing key.
  boost::asio::awaitable<boost::system::result<void, AmqpPublisherError>> publish_message(
      std::span<const std::uint8_t> payload, std::optional<std::string> routing_key,
      common::amqp::BasicProperties properties);

  boost::asio::awaitable<boost::system::result<void, AmqpPublisherError>> publish_message(
      std::string_view payload, std::optional<std::string> routing_key, common::amqp::BasicProperties properties);

  const common::amqp::AmqpConnection& connection() const { return connection_; }

 private:
  AmqpPublisher(pellar_runtime::Clock& clock, common::amqp::AmqpConnection connection, PublishRetryPolicy retry);

  pellar_runtime::Clock* clock_;
  common::amqp::AmqpConnection connection_;
  PublishRetryPolicy retry_;
};

}  // namespace common::clients::amqp_publisher
