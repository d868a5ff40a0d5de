/*
 * Tests AcceptFailureLog's limit on reports: record returns a count only when a report is due, at
 * most once a second.
 */
#include "http/accept_failure_log.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(AcceptFailureLog, ReportsAtMostOncePerSecondWithTheFailuresItStandsFor) {
  // Failures every 50 ms for 2.1 s, then a lone one much later.
  http_server::AcceptFailureLog log;
  const auto start = std::chrono::steady_clock::time_point(1000s);
  std::vector<std::pair<std::chrono::milliseconds, std::uint64_t>> lines;
  for (std::chrono::milliseconds t = 0ms; t <= 2100ms; t += 50ms) {
    if (const auto count = log.record(start + t)) lines.emplace_back(t, *count);
  }
  if (const auto count = log.record(start + 60s)) lines.emplace_back(60s, *count);
  // 0 ms reports itself. The twenty failures from 50 to 1000 ms report at 1000, those from 1050 to
  // 2000 at 2000, and 2050 and 2100 plus the lone one make 3.
  const std::vector<std::pair<std::chrono::milliseconds, std::uint64_t>> expected = {
      {0ms, 1}, {1000ms, 20}, {2000ms, 20}, {60000ms, 3}};
  EXPECT_EQ(lines, expected);
}

}  // namespace
