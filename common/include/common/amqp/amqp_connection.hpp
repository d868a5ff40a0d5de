#pragma once
// A pool of AMQP 0-9-1 broker connections bound to one exchange name.
//
// The AMQP client library blocks, so every broker operation runs on the connection
// object's own worker thread; the asynchronous operations below hand their work to that
// thread and resume the calling coroutine on its own executor once it is done. The worker
// runs one operation at a time, so a channel is never shared between operations.
//
// Connections are opened on demand (never at creation), reused across operations, and
// replaced when one is found no longer connected at the moment it is taken. Each operation
// opens a channel of its own and closes it when done.
//
// The broker URL may carry credentials: it is never put into an error text.
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include "common/amqp/types.hpp"

namespace common::amqp {

struct AmqpConnectionOptions {
  /// Bound on opening the TCP (and TLS) connection and the AMQP handshake.
  std::chrono::milliseconds connect_timeout{5000};
  /// Bound on each reply the client waits for (channel open, declare, confirmation).
  std::chrono::milliseconds rpc_timeout{10000};
  /// A PEM file of extra trusted roots for amqps URLs, in addition to the system's.
  std::optional<std::string> extra_ca_file;
};

/// How the broker took a message it acknowledged.
struct PublishOutcome {
  /// The broker's reply ("312 NO_ROUTE") when it returned the message as unroutable: no
  /// queue is bound for its routing key. Nothing when the message was routed.
  std::optional<std::string> returned;
};

class AmqpConnection {
 public:
  /// Copies the exchange name and sets up the pool for `broker_url` (amqp:// or
  /// amqps://). Contacts no broker; the URL is read when the first connection opens.
  static boost::system::result<AmqpConnection, AmqpError> create(std::string_view broker_url,
                                                                  std::string exchange_name,
                                                                  AmqpConnectionOptions options = {});

  AmqpConnection(AmqpConnection&&) noexcept;
  AmqpConnection& operator=(AmqpConnection&&) noexcept;
  AmqpConnection(const AmqpConnection&) = delete;
  AmqpConnection& operator=(const AmqpConnection&) = delete;
  /// Closes the pooled connections and stops the worker thread.
  ~AmqpConnection();

  const std::string& exchange_name() const;

  /// Declares the exchange: durable, not passive, not auto-delete, not internal, waiting
  /// for declare-ok, with `arguments` sent in their order.
  boost::asio::awaitable<boost::system::result<void, AmqpError>> create_exchange(ExchangeKind kind,
                                                                                FieldTable arguments);

  /// Publishes `payload` to the exchange with the routing key (empty when none), the
  /// mandatory flag set and `properties` as given. The channel is put in confirm mode and
  /// the call returns only once the broker has acknowledged the message; a message it
  /// returned as unroutable before the acknowledgement is reported in the outcome. A nack,
  /// a closed channel, a lost connection or a time-out is an error. A connection that fails
  /// during the call is discarded from the pool.
  boost::asio::awaitable<boost::system::result<PublishOutcome, AmqpError>> publish_message(
      std::span<const std::uint8_t> payload, std::optional<std::string> routing_key, BasicProperties properties);

  /// Number of broker connections opened so far (for diagnostics and tests).
  std::uint64_t connections_opened() const;

  struct Impl;

 private:
  explicit AmqpConnection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace common::amqp
