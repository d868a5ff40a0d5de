/*
 * Counts accept failures and releases the running count at most once per interval; the first
 * failure always yields a line.
 */
#include "http/accept_failure_log.hpp"

namespace http_server {

std::optional<std::uint64_t> AcceptFailureLog::record(std::chrono::steady_clock::time_point now) {
  ++held_back_;
  if (last_line_ && now - *last_line_ < kInterval) return std::nullopt;
  last_line_ = now;
  const std::uint64_t count = held_back_;
  held_back_ = 0;
  return count;
}

}  // namespace http_server
