/*
 * Provides a test clock whose wall and steady times move only when a test calls advance or when
 * code awaits sleep. sleep returns at once after moving both times forward by the duration and
 * logging it. One mutex guards both times and the log, so now, steady_now and sleeps can be read
 * from other threads.
 */
#include "test_support/manual_clock.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace test_support {

ManualClock::ManualClock(std::chrono::system_clock::time_point start) : wall_(start) {}

std::chrono::system_clock::time_point ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

std::chrono::steady_clock::time_point ManualClock::steady_now() const {
  std::lock_guard lock(mutex_);
  return steady_;
}

boost::asio::awaitable<void> ManualClock::sleep(std::chrono::milliseconds duration) {
  {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(duration);
    wall_ += duration;
    steady_ += duration;
  }
  // Yield once so that a sleeping loop still lets other work on the executor run.
  co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
}

void ManualClock::advance(std::chrono::milliseconds by) {
  std::lock_guard lock(mutex_);
  wall_ += by;
  steady_ += by;
}

std::vector<std::chrono::milliseconds> ManualClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

}  // namespace test_support
