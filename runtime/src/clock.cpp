/*
 * Supplies one real clock for the whole process: wall time from the system clock, monotonic time
 * from the steady clock, and sleeps that await an asio steady timer. system_clock() hands out a
 * function-local static, so every caller shares the instance made on the first call.
 */
#include "pellar_runtime/clock.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace pellar_runtime {
namespace {

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point steady_now() const override { return std::chrono::steady_clock::now(); }
  boost::asio::awaitable<void> sleep(std::chrono::milliseconds duration) override {
    // The timer is bound to the executor of the awaiting coroutine, so the wait resumes there; it
    // stays alive across the co_await because the frame holds it.
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace pellar_runtime
