// Messages per second through the intent execution publisher job to the test broker: 1,000
// queued execution requests, each published with its header and confirmed by the broker.
// Needs PELLAR_TEST_AMQP_URL (./scripts/services start).
#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "background/amqp_publishers.hpp"
#include "common/transaction_execution_struct.hpp"
#include "pellar_runtime/clock.hpp"
#include "test_support/broker_client.hpp"
#include "test_support/run.hpp"

namespace {

using common::amqp::ExchangeKind;
using common::amqp::FieldTable;
using common::clients::amqp_publisher::AmqpPublisher;
namespace execution = common::transaction_execution_struct;

// Items queued per iteration; the items-processed total is iterations times this.
constexpr int kElements = 1000;

// Item i gets 420 account bytes all equal to i cut to 8 bits, and its own address and start time,
// so no two items in a run carry the same payload.
execution::TransactionExecutionRequest request(int i) {
  execution::TransactionExecutionRequest r;
  r.type = execution::TransactionExecutionRequestType::Swap;
  r.request_account_data.assign(420, static_cast<std::uint8_t>(i));
  r.request_account_address = "bench-account-" + std::to_string(i);
  r.user_slippage_settings = 50;
  r.tarvo_tx_hash = "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnb";
  r.absolute_start_time_ms = 1'700'000'000'000 + i;
  return r;
}

void BM_IntentJobPublishesQueuedRequests(benchmark::State& state) {
  const char* url = std::getenv("PELLAR_TEST_AMQP_URL");
  // An unset or empty variable skips the run instead of failing it.
  if (url == nullptr || *url == '\0') {
    state.SkipWithError("PELLAR_TEST_AMQP_URL is not set");
    return;
  }
  test_support::BrokerClient broker(url);
  // Fresh names keep this run apart from any other exchange or queue on the broker.
  const std::string exchange = test_support::unique_name("bench-intent");
  const std::string queue = test_support::unique_name("bench-queue");
  // These arguments are passed to AmqpPublisher::create along with the exchange, so each publisher
  // created below uses the same settings.
  FieldTable arguments;
  (void)arguments.insert("x-message-deduplication", true);
  (void)arguments.insert("x-cache-size", std::int64_t{10000});
  (void)arguments.insert("x-cache-ttl", std::int64_t{60000});
  // The queue is declared and bound once, after the first publisher has been created, because the
  // bind names that exchange.
  bool declared_queue = false;

  for (auto _ : state) {
    // Creating the publisher and filling the channel are setup and are kept out of the timed part.
    state.PauseTiming();
    auto publisher = test_support::run(
        AmqpPublisher::create(pellar_runtime::system_clock(), ExchangeKind::Direct, url, exchange, arguments));
    if (!publisher) {
      state.SkipWithError(publisher.error().message.c_str());
      break;
    }
    if (!declared_queue) {
      broker.declare_queue(queue, false);
      broker.bind(queue, exchange, "8453");
      declared_queue = true;
    }
    auto [sender, receiver] = queues::unbounded_channel<queues::IntentExecutionItem>();
    for (int i = 0; i < kElements; ++i) (void)sender.send({8453, request(i)});
    { auto closing = std::move(sender); }
    state.ResumeTiming();

    // Only this call is timed: the job publishes every queued item to the exchange with routing
    // key 8453, which reaches the bound queue.
    test_support::run(
        background::amqp_publishers::start_intent_execution_payload_publisher(std::move(receiver), std::move(*publisher)));

    state.PauseTiming();
    // Deleting and recreating the queue empties it, so every iteration publishes into the same
    // starting state.
    broker.delete_queue(queue);
    broker.declare_queue(queue, false);
    broker.bind(queue, exchange, "8453");
    state.ResumeTiming();
  }
  // With five iterations this reports 5,000 items.
  state.SetItemsProcessed(state.iterations() * kElements);
  // The queue exists only if a publisher was created at least once; the exchange is deleted either
  // way.
  if (declared_queue) broker.delete_queue(queue);
  broker.delete_exchange(exchange);
}

// A fixed five iterations in real time, since most of the time is spent waiting on the broker.
BENCHMARK(BM_IntentJobPublishesQueuedRequests)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
