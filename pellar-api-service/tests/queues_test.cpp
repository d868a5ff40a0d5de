#include "queues.hpp"

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using boost::asio::awaitable;

template <typename T>
std::vector<T> receive_now(boost::asio::io_context& io, queues::UnboundedReceiver<T>& receiver, std::size_t limit) {
  auto future = boost::asio::co_spawn(io, receiver.receive_many(limit), boost::asio::use_future);
  io.restart();
  io.run();
  return future.get();
}

TEST(Queues, BatchesHoldAtMostTheLimitOldestFirst) {
  boost::asio::io_context io;
  auto [sender, receiver] = queues::unbounded_channel<int>();
  for (int i = 0; i < 250; ++i) ASSERT_TRUE(sender.send(i));
  const auto first = receive_now(io, receiver, queues::kBatchLimit);
  ASSERT_EQ(first.size(), 100u);
  EXPECT_EQ(first.front(), 0);
  EXPECT_EQ(first.back(), 99);
  EXPECT_EQ(receive_now(io, receiver, 100).size(), 100u);
  const auto last = receive_now(io, receiver, 100);
  ASSERT_EQ(last.size(), 50u);
  EXPECT_EQ(last.front(), 200);
  EXPECT_EQ(last.back(), 249);
}

TEST(Queues, AReceiveWaitsForTheFirstElementAndDoesNotWaitToFillTheBatch) {
  boost::asio::io_context io;
  auto [sender, receiver] = queues::unbounded_channel<std::string>();
  std::optional<std::vector<std::string>> got;
  boost::asio::co_spawn(
      io, [&]() -> awaitable<void> { got = co_await receiver.receive_many(100); }, boost::asio::detached);
  io.run_one();  // the receiver starts and waits
  io.poll();
  EXPECT_FALSE(got);
  ASSERT_TRUE(sender.send("alert"));
  io.restart();
  io.run();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<std::string>{"alert"}));
}

TEST(Queues, ClosingEndsTheReceiverOnlyAfterItDrainsTheQueue) {
  boost::asio::io_context io;
  auto [sender, receiver] = queues::unbounded_channel<int>();
  {
    auto copy = sender;  // one more producer
    ASSERT_TRUE(copy.send(1));
    auto moved = std::move(sender);
    ASSERT_TRUE(moved.send(2));
  }  // every sender gone
  EXPECT_EQ(receive_now(io, receiver, 100), (std::vector<int>{1, 2}));
  EXPECT_TRUE(receive_now(io, receiver, 100).empty());
}

TEST(Queues, AWaitingReceiverWakesWhenTheLastSenderGoes) {
  boost::asio::io_context io;
  auto [sender, receiver] = queues::unbounded_channel<int>();
  std::optional<std::vector<int>> got;
  boost::asio::co_spawn(
      io, [&]() -> awaitable<void> { got = co_await receiver.receive_many(100); }, boost::asio::detached);
  io.poll();
  EXPECT_FALSE(got);
  { auto last = std::move(sender); }
  io.restart();
  io.run();
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
}

TEST(Queues, SendingAfterTheReceiverIsGoneFailsWithChannelClosed) {
  auto channel = queues::unbounded_channel<std::string>();
  auto sender = std::move(channel.first);
  { auto gone = std::move(channel.second); }
  EXPECT_TRUE(sender.is_closed());
  const auto sent = sender.send("lost");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, "channel closed");
}

TEST(Queues, ManyProducersOnOtherThreadsLoseNothing) {
  boost::asio::thread_pool consumer_pool(1);
  auto [sender, receiver] = queues::unbounded_channel<int>();
  constexpr int kThreads = 4, kEach = 5000;
  auto consumed = boost::asio::co_spawn(
      consumer_pool,
      [&receiver]() -> awaitable<std::pair<long long, std::size_t>> {
        long long sum = 0;
        std::size_t largest = 0;
        for (;;) {
          auto batch = co_await receiver.receive_many(queues::kBatchLimit);
          if (batch.empty()) co_return std::pair{sum, largest};
          largest = std::max(largest, batch.size());
          for (int v : batch) sum += v;
        }
      },
      boost::asio::use_future);
  {
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
      producers.emplace_back([s = sender, t] {
        for (int i = 1; i <= kEach; ++i) ASSERT_TRUE(s.send(t * kEach + i));
      });
    }
    for (auto& p : producers) p.join();
    auto drop = std::move(sender);
  }
  const auto [sum, largest] = consumed.get();
  const long long n = kThreads * kEach;
  EXPECT_EQ(sum, n * (n + 1) / 2);
  EXPECT_LE(largest, queues::kBatchLimit);
  consumer_pool.join();
}

// The service's queues carry records that the registry only declares; creating, holding and
// dropping them must not need those records' definitions.
TEST(Queues, TheServiceQueuesCanBeCreatedFromDeclaredTypesAlone) {
  auto checkpoint = queues::unbounded_channel<queues::CheckpointEventBatch>();
  auto intents = queues::unbounded_channel<queues::IntentExecutionItem>();
  queues::CheckpointEventSender copy = checkpoint.first;
  EXPECT_FALSE(copy.is_closed());
  EXPECT_EQ(intents.second.size(), 0u);
}

}  // namespace
