#pragma once
// A fixed number of tries on the clock: the shape of every "read it again until it shows up"
// loop of the service.
//
//   auto found = co_await pellar_runtime::retry_times(clock, 11, 100ms, [&](unsigned) -> awaitable<std::optional<T>> {
//     ...; co_return std::nullopt;  // not yet: pause, then try again
//   });
//   if (!found) ...;                // every try came back empty
#include <chrono>
#include <optional>
#include <type_traits>

#include <boost/asio/awaitable.hpp>

#include "pellar_runtime/clock.hpp"

namespace pellar_runtime {

/// Runs `attempt(index)` (index 0, 1, ...; an awaitable yielding a `std::optional`) up to
/// `tries` times. A try that yields a value ends the loop with it (a success, or a failure
/// that is final); after each try that yields none, the last one included, the loop sleeps
/// `pause` on `clock`. Yields none when no try yielded a value.
template <class Attempt>
auto retry_times(Clock& clock, unsigned tries, std::chrono::milliseconds pause, Attempt attempt)
    -> boost::asio::awaitable<typename std::invoke_result_t<Attempt&, unsigned>::value_type> {
  for (unsigned index = 0; index < tries; ++index) {
    auto settled = co_await attempt(index);
    if (settled) co_return settled;
    co_await clock.sleep(pause);
  }
  co_return std::nullopt;
}

}  // namespace pellar_runtime
