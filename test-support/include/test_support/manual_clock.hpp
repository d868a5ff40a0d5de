#pragma once
// A clock for tests: time moves only when a test (or a sleep) moves it. A sleep returns at
// once, advances the clock by its duration and is recorded, so a test can check the waits
// that code asked for (for example a retry loop's pauses) without waiting for them.
#include <chrono>
#include <mutex>
#include <vector>

#include "pellar_runtime/clock.hpp"

namespace test_support {

class ManualClock final : public pellar_runtime::Clock {
 public:
  explicit ManualClock(std::chrono::system_clock::time_point start =
                           std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'000)));

  std::chrono::system_clock::time_point now() const override;
  std::chrono::steady_clock::time_point steady_now() const override;
  boost::asio::awaitable<void> sleep(std::chrono::milliseconds duration) override;

  /// Moves both clocks forward.
  void advance(std::chrono::milliseconds by);
  /// Every sleep asked for so far, in order.
  std::vector<std::chrono::milliseconds> sleeps() const;

 private:
  mutable std::mutex mutex_;
  std::chrono::system_clock::time_point wall_;
  std::chrono::steady_clock::time_point steady_;
  std::vector<std::chrono::milliseconds> sleeps_;
};

}  // namespace test_support
