#pragma once
// Time as the service sees it: wall-clock milliseconds, a monotonic clock and an
// asynchronous sleep. Code that waits or stamps times takes a `Clock&` so that tests can
// hand it a manual clock (test_support::ManualClock) and run hours of waiting at once.
#include <chrono>
#include <cstdint>

#include <boost/asio/awaitable.hpp>

namespace pellar_runtime {

class Clock {
 public:
  virtual ~Clock() = default;

  /// UTC wall-clock time.
  virtual std::chrono::system_clock::time_point now() const = 0;
  /// Monotonic time, for measuring durations.
  virtual std::chrono::steady_clock::time_point steady_now() const = 0;
  /// Suspends the calling coroutine for `duration` (on its own executor).
  virtual boost::asio::awaitable<void> sleep(std::chrono::milliseconds duration) = 0;

  /// Milliseconds since the Unix epoch, UTC.
  std::uint64_t now_millis() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count());
  }
};

/// The real clock: system and steady clocks, and an Asio timer for sleeps.
Clock& system_clock();

}  // namespace pellar_runtime
