#include "repositories/postgres_pool.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database_fixture.hpp"
#include "test_support/run.hpp"
#include "test_support/services.hpp"
#include "test_support/tcp_forwarder.hpp"

namespace {

namespace asio = boost::asio;
using repositories::postgres_connection::ConnectionSettings;
using repositories::postgres_pool::Lease;
using repositories::postgres_pool::Pool;
using repositories::postgres_pool::PoolOptions;
using ::testing::StartsWith;

class PostgresPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { PELLAR_REQUIRE_SERVICE(url_, test_support::kDatabaseUrlVar); }

  Pool pool(std::size_t max_size, std::string url = {}, std::chrono::milliseconds connect_timeout = std::chrono::seconds(10)) {
    auto settings = ConnectionSettings::parse(url.empty() ? url_ : url);
    if (!settings) throw std::runtime_error(settings.error().text);
    PoolOptions options;
    options.max_size = max_size;
    options.connect_timeout = connect_timeout;
    return Pool(std::move(*settings), options);
  }

  // A lease taken on a loop of its own, which is gone when this returns.
  static Lease take(const Pool& pool) {
    std::optional<Lease> taken;
    std::string error;
    test_support::run([&]() -> asio::awaitable<void> {
      auto lease = co_await pool.acquire();
      if (lease) {
        taken.emplace(std::move(*lease));
      } else {
        error = lease.error();
      }
    }());
    if (!taken) throw std::runtime_error(error);
    return std::move(*taken);
  }

  // Runs `loop` until `done` holds (handlers that are ready only; never blocks).
  template <class Done>
  static void poll_until(asio::io_context& loop, Done done) {
    ASSERT_TRUE(database_fixture::eventually([&] {
      loop.poll();
      loop.restart();
      return done();
    }));
  }

  std::string url_;
};

TEST_F(PostgresPoolTest, WaitersAreServedInTheOrderTheyCameOnTheirOwnLoops) {
  const Pool shared = pool(1);
  std::optional<Lease> first = take(shared);  // opened on a loop that is gone by now
  const int first_pid = (*first)->backend_pid();

  asio::io_context loop;
  std::vector<std::string> order;
  std::vector<int> pids;
  for (const std::string name : {"b", "c", "d"}) {
    asio::co_spawn(
        loop,
        [&, name]() -> asio::awaitable<void> {
          auto lease = co_await shared.acquire();
          if (!lease) {
            order.push_back(name + ": " + lease.error());
            co_return;
          }
          order.push_back(name);
          pids.push_back((**lease).backend_pid());
          const auto done = co_await (*lease)->execute("SELECT 1", {}, std::chrono::seconds(10));
          if (!done) order.push_back(done.error());
        },
        asio::detached);
  }
  poll_until(loop, [&] { return shared.stats().waiting == 3; });
  EXPECT_TRUE(order.empty());

  first.reset();  // back to the pool: to "b", which gives it to "c", then to "d"
  loop.restart();
  loop.run();
  EXPECT_EQ(order, (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_EQ(pids, (std::vector<int>{first_pid, first_pid, first_pid}));
  EXPECT_EQ(shared.stats().open, 1u);
  EXPECT_EQ(shared.stats().idle, 1u);
}

TEST_F(PostgresPoolTest, AWaiterWhoseCoroutineIsDestroyedLeavesTheLineAndGivesBackWhatItWasHanded) {
  const Pool shared = pool(1);
  std::optional<Lease> held = take(shared);
  {
    auto loop = std::make_unique<asio::io_context>();
    asio::co_spawn(*loop, [&]() -> asio::awaitable<void> { (void)co_await shared.acquire(); }, asio::detached);
    poll_until(*loop, [&] { return shared.stats().waiting == 1; });
    loop.reset();  // destroys the waiting coroutine
  }
  EXPECT_EQ(shared.stats().waiting, 0u);

  {
    auto loop = std::make_unique<asio::io_context>();
    asio::co_spawn(*loop, [&]() -> asio::awaitable<void> { (void)co_await shared.acquire(); }, asio::detached);
    poll_until(*loop, [&] { return shared.stats().waiting == 1; });
    held.reset();  // handed to the waiter, which never runs again
    EXPECT_EQ(shared.stats().idle, 0u);
    loop.reset();
  }
  EXPECT_EQ(shared.stats().open, 1u);
  EXPECT_EQ(shared.stats().idle, 1u);
  EXPECT_EQ(shared.stats().waiting, 0u);
  // And the connection still serves.
  Lease again = take(shared);
  EXPECT_TRUE(test_support::run(again->execute("SELECT 1", {}, std::chrono::seconds(10))));
}

TEST_F(PostgresPoolTest, AFailedOpeningHandsItsRoomToTheNextWaiter) {
  test_support::TcpForwarder silent;
  silent.hold();
  auto parts = database_fixture::parts(url_);
  parts["host"] = "localhost";
  parts["port"] = std::to_string(silent.port());
  const Pool shared = pool(1, database_fixture::keyword_text(parts), std::chrono::milliseconds(100));

  asio::io_context loop;
  std::vector<std::string> failures;
  for (int i = 0; i < 2; ++i) {
    asio::co_spawn(
        loop,
        [&]() -> asio::awaitable<void> {
          auto lease = co_await shared.acquire();
          failures.push_back(lease ? "connected" : lease.error());
        },
        asio::detached);
  }
  loop.run();
  ASSERT_EQ(failures.size(), 2u);
  for (const auto& failure : failures) EXPECT_THAT(failure, StartsWith("timed out after 100 ms connecting to localhost:"));
  EXPECT_EQ(silent.accepted(), 2u);
  EXPECT_EQ(shared.stats().open, 0u);
  EXPECT_EQ(shared.stats().waiting, 0u);
}

TEST_F(PostgresPoolTest, ManyCallersOnManyLoopsShareAFewConnections) {
  const Pool shared = pool(3);
  constexpr int kLoops = 4, kCallersPerLoop = 6, kRounds = 10;
  std::atomic<int> succeeded{0};
  std::atomic<std::size_t> most_open{0};
  std::mutex mutex;
  std::vector<std::string> failures;
  std::vector<std::unique_ptr<asio::io_context>> loops;
  for (int l = 0; l < kLoops; ++l) {
    loops.push_back(std::make_unique<asio::io_context>(1));
    for (int c = 0; c < kCallersPerLoop; ++c) {
      asio::co_spawn(
          *loops.back(),
          [&]() -> asio::awaitable<void> {
            for (int round = 0; round < kRounds; ++round) {
              auto lease = co_await shared.acquire();
              const std::size_t open = shared.stats().open;
              for (std::size_t seen = most_open.load(); open > seen && !most_open.compare_exchange_weak(seen, open);) {
              }
              std::optional<std::string> failure;
              if (!lease) {
                failure = lease.error();
              } else if (auto done = co_await (*lease)->execute("SELECT pg_sleep(0.001)", {}, std::chrono::seconds(10));
                         !done) {
                failure = done.error();
              }
              if (failure) {
                std::lock_guard lock(mutex);
                failures.push_back(*failure);
              } else {
                ++succeeded;
              }
            }
          },
          asio::detached);
    }
  }
  std::vector<std::thread> threads;
  for (auto& loop : loops) threads.emplace_back([&loop] { loop->run(); });
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_EQ(succeeded.load(), kLoops * kCallersPerLoop * kRounds);
  EXPECT_LE(most_open.load(), 3u);
  EXPECT_EQ(shared.stats().open, 3u);
  EXPECT_EQ(shared.stats().idle, 3u);
  EXPECT_EQ(shared.stats().waiting, 0u);
}

}  // namespace
