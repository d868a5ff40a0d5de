#pragma once
// Publishers for the suites that publish to the test broker: built and declared in one call,
// with the arguments start-up declares the intent exchange with.
#include <stdexcept>
#include <string>
#include <utility>

#include "common/amqp/types.hpp"
#include "common/clients/amqp_publisher.hpp"
#include "pellar_runtime/clock.hpp"
#include "test_support/run.hpp"

namespace test_support {

/// The intent exchange's arguments: deduplication over a cache of 10000 messages kept a minute.
inline common::amqp::FieldTable intent_exchange_arguments() {
  common::amqp::FieldTable t;
  (void)t.insert("x-message-deduplication", true);
  (void)t.insert("x-cache-size", std::int64_t{10000});
  (void)t.insert("x-cache-ttl", std::int64_t{60000});
  return t;
}

/// A publisher of `exchange` (declared with `arguments`) at `url`, pausing on `clock`. A broker
/// that refuses throws the publisher's error text, failing the test where it stands.
inline common::clients::amqp_publisher::AmqpPublisher connected_publisher(pellar_runtime::Clock& clock,
                                                                          common::amqp::ExchangeKind kind,
                                                                          const std::string& url,
                                                                          const std::string& exchange,
                                                                          common::amqp::FieldTable arguments) {
  auto created = run(common::clients::amqp_publisher::AmqpPublisher::create(clock, kind, url, exchange,
                                                                            std::move(arguments)));
  if (!created) throw std::runtime_error(created.error().message);
  return std::move(*created);
}

}  // namespace test_support
