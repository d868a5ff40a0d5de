#pragma once
// A manual clock that ends an endless job: its sleep number `cycles` throws `JobStopped`
// once the sleep is recorded, so a test runs a background loop for a given number of cycles
// and then reads the pauses the loop asked for.
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "test_support/manual_clock.hpp"

namespace test_support {

struct JobStopped : std::runtime_error {
  JobStopped() : std::runtime_error("stopped") {}
};

class CyclesClock final : public pellar_runtime::Clock {
 public:
  explicit CyclesClock(std::size_t cycles) : cycles_(cycles) {}
  std::chrono::system_clock::time_point now() const override { return manual_.now(); }
  std::chrono::steady_clock::time_point steady_now() const override { return manual_.steady_now(); }
  boost::asio::awaitable<void> sleep(std::chrono::milliseconds duration) override {
    co_await manual_.sleep(duration);
    if (manual_.sleeps().size() >= cycles_) throw JobStopped();
  }
  /// Every sleep asked for so far, the last (stopping) one included.
  std::vector<std::chrono::milliseconds> sleeps() const { return manual_.sleeps(); }

 private:
  ManualClock manual_;
  std::size_t cycles_;
};

}  // namespace test_support
