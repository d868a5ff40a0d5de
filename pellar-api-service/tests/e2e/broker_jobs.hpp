#pragma once
// Both AMQP publisher jobs over a ServiceWorld's queues, publishing to the real test broker on
// exchanges of their own, as start-up would run them; and a broker client to read back what
// they published. The jobs run on a thread of their own and end once the world that feeds
// them is gone, so a suite declares its BrokerJobs before (outside) the world it serves.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "background/amqp_publishers.hpp"
#include "e2e/service_world.hpp"
#include "test_support/broker_client.hpp"
#include "test_support/manual_clock.hpp"
#include "test_support/run.hpp"

namespace e2e {

class BrokerJobs {
 public:
  BrokerJobs() = default;
  ~BrokerJobs() {
    if (thread_.joinable()) thread_.join();
    if (client_) {
      for (const auto& q : queues_) client_->delete_queue(q);
      client_->delete_exchange(intent_exchange);
      client_->delete_exchange(checkpoint_exchange);
    }
  }
  BrokerJobs(const BrokerJobs&) = delete;
  BrokerJobs& operator=(const BrokerJobs&) = delete;

  /// Takes the world's intent and checkpoint receivers and starts both jobs on fresh exchanges
  /// declared as start-up declares them (a direct one with the deduplication arguments, a
  /// fanout one without arguments).
  void start(const std::string& amqp_url, ServiceWorld& world) {
    declare(amqp_url);
    start(world);
  }

  /// Declares the fresh exchanges (their publishers connected), so that queues can be bound
  /// before the jobs start publishing what the world has queued.
  void declare(const std::string& amqp_url) {
    using common::amqp::ExchangeKind;
    using common::amqp::FieldTable;
    using common::clients::amqp_publisher::AmqpPublisher;
    client_.emplace(amqp_url);
    intent_exchange = test_support::unique_name("intent");
    checkpoint_exchange = test_support::unique_name("checkpoint");
    FieldTable intent_arguments;
    (void)intent_arguments.insert("x-message-deduplication", true);
    (void)intent_arguments.insert("x-cache-size", std::int64_t{10000});
    (void)intent_arguments.insert("x-cache-ttl", std::int64_t{60000});
    auto intents = test_support::run(
        AmqpPublisher::create(clock_, ExchangeKind::Direct, amqp_url, intent_exchange, std::move(intent_arguments)));
    if (!intents) throw std::runtime_error(intents.error().message);
    auto checkpoints =
        test_support::run(AmqpPublisher::create(clock_, ExchangeKind::Fanout, amqp_url, checkpoint_exchange, FieldTable{}));
    if (!checkpoints) throw std::runtime_error(checkpoints.error().message);
    intent_publisher_.emplace(std::move(*intents));
    checkpoint_publisher_.emplace(std::move(*checkpoints));
  }

  /// Starts both jobs on the declared exchanges with the world's receivers.
  void start(ServiceWorld& world) {
    auto rethrow = [](std::exception_ptr error) {
      if (error) std::rethrow_exception(error);
    };
    boost::asio::co_spawn(io_,
                          background::amqp_publishers::start_intent_execution_payload_publisher(
                              std::move(*world.intent_receiver), std::move(*intent_publisher_)),
                          rethrow);
    boost::asio::co_spawn(io_,
                          background::amqp_publishers::start_checkpoint_events_publisher(
                              std::move(*world.checkpoint_receiver), std::move(*checkpoint_publisher_)),
                          rethrow);
    world.intent_receiver.reset();
    world.checkpoint_receiver.reset();
    intent_publisher_.reset();
    checkpoint_publisher_.reset();
    thread_ = std::thread([this] { io_.run(); });
  }

  /// A fresh queue bound to the intent exchange with a chain id's routing key.
  std::string intent_queue(std::uint32_t chain_id) { return bound(intent_exchange, std::to_string(chain_id)); }
  /// A fresh queue bound to the checkpoint fanout exchange.
  std::string checkpoint_queue() { return bound(checkpoint_exchange, ""); }

  /// The messages of `queue` once it holds `count` of them (or what came within `patience`),
  /// oldest first.
  std::vector<test_support::ReceivedMessage> wait_for(const std::string& queue, std::size_t count,
                                                      std::chrono::milliseconds patience = std::chrono::seconds(20)) {
    std::vector<test_support::ReceivedMessage> got;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
      if (auto message = client_->get(queue)) {
        got.push_back(std::move(*message));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    return got;
  }
  /// Appends to `out` the messages of `queue` until it has `count` of them (false when
  /// they do not come within `patience`), then what else the queue holds.
  bool collect(const std::string& queue, std::size_t count, std::vector<test_support::ReceivedMessage>& out,
               std::chrono::milliseconds patience = std::chrono::seconds(20)) {
    const std::size_t had = out.size();
    for (auto& message : wait_for(queue, count > had ? count - had : 0, patience)) out.push_back(std::move(message));
    for (auto& message : drain(queue)) out.push_back(std::move(message));
    return out.size() >= count;
  }
  /// What `queue` holds now.
  std::vector<test_support::ReceivedMessage> drain(const std::string& queue) { return client_->drain(queue); }

  std::string intent_exchange;
  std::string checkpoint_exchange;

 private:
  std::string bound(const std::string& exchange, const std::string& key) {
    queues_.push_back(test_support::unique_name("queue"));
    client_->declare_queue(queues_.back(), false);
    client_->bind(queues_.back(), exchange, key);
    return queues_.back();
  }

  test_support::ManualClock clock_;  // the publishers' retry pauses
  boost::asio::io_context io_;
  std::optional<test_support::BrokerClient> client_;
  std::optional<common::clients::amqp_publisher::AmqpPublisher> intent_publisher_;
  std::optional<common::clients::amqp_publisher::AmqpPublisher> checkpoint_publisher_;
  std::vector<std::string> queues_;
  std::thread thread_;
};

}  // namespace e2e
