#pragma once
// How often a failing accept is reported. Under descriptor exhaustion every accept fails
// at once and the loop retries every 50 ms; one line a second, with the count of failures
// it stands for, says the same without flooding the log.
#include <chrono>
#include <cstdint>
#include <optional>

namespace http_server {

class AcceptFailureLog {
 public:
  static constexpr std::chrono::seconds kInterval{1};

  /// Counts one failure at `now`; the number of failures the line should report (this one
  /// and those held back since the last line) when a line is due, else nothing.
  std::optional<std::uint64_t> record(std::chrono::steady_clock::time_point now);

 private:
  std::optional<std::chrono::steady_clock::time_point> last_line_;
  std::uint64_t held_back_ = 0;
};

}  // namespace http_server
