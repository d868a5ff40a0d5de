/*
 * Runs two sleeps of ManualClock inside one coroutine, then checks that the millisecond wall
 * reading and the steady reading each moved by exactly their sum, and that sleeps() lists each
 * requested duration in call order.
 */
#include "test_support/manual_clock.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(ManualClock, SleepAdvancesTimeAtOnceAndIsRecorded) {
  test_support::ManualClock clock;
  const auto start_wall = clock.now_millis();
  const auto start_steady = clock.steady_now();
  boost::asio::io_context io;
  boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> {
    co_await clock.sleep(500ms);
    co_await clock.sleep(std::chrono::hours(1));
  }, boost::asio::detached);
  io.run();
  // 500 ms plus one hour is 500 + 3,600,000 = 3,600,500 ms on the wall reading.
  EXPECT_EQ(clock.now_millis() - start_wall, 500u + 3'600'000u);
  EXPECT_EQ(clock.steady_now() - start_steady, 500ms + std::chrono::hours(1));
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{500ms, std::chrono::hours(1)}));
}
