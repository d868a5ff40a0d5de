/*
 * Runs retry_times on a manual clock over a table of cases, checking the value returned, the
 * indexes each try received in order, and the list of pauses the clock recorded.
 */
#include "pellar_runtime/retry.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/manual_clock.hpp"
#include "test_support/run.hpp"

namespace {

using namespace std::chrono_literals;

TEST(RetryTimes, TriesUntilAValueAndPausesAfterEveryEmptyTry) {
  struct Case {
    std::string name;
    unsigned tries;
    std::optional<unsigned> settles_at;  // the index of the try that yields a value
    unsigned expected_tries;
    std::size_t expected_pauses;
    std::optional<std::string> expected;
  };
  // Pauses equal the tries that came back empty, so a success on try 2 of 5 gives three tries and
  // two pauses, and a run that never settles pauses after its last try as well.
  const std::vector<Case> cases = {
      {"first try", 3, 0, 1, 0, "0"},
      {"third try", 5, 2, 3, 2, "2"},
      {"last try", 3, 2, 3, 2, "2"},
      {"never: the last try pauses too", 3, std::nullopt, 3, 3, std::nullopt},
      {"no tries", 0, 0, 0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ManualClock clock;
    std::vector<unsigned> indexes;
    auto result = test_support::run(pellar_runtime::retry_times(
        clock, c.tries, 25ms, [&](unsigned index) -> boost::asio::awaitable<std::optional<std::string>> {
          indexes.push_back(index);
          if (c.settles_at && index == *c.settles_at) co_return std::to_string(index);
          co_return std::nullopt;
        }));
    EXPECT_EQ(result, c.expected);
    ASSERT_EQ(indexes.size(), c.expected_tries);
    for (unsigned i = 0; i < indexes.size(); ++i) EXPECT_EQ(indexes[i], i);
    // Every recorded pause must be the full 25 ms given.
    EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::milliseconds>(c.expected_pauses, 25ms));
  }
}

}  // namespace
