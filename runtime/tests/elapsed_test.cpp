/*
 * Runs a table of durations through format_elapsed: each is written in the largest unit that keeps
 * at least one whole, with an exact fraction and no trailing zeros, and a negative duration comes
 * out as 0ns.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "pellar_runtime/elapsed.hpp"

namespace {

using std::chrono::nanoseconds;

TEST(FormatElapsed, LargestUnitKeepingAtLeastOneWithExactDigits) {
  struct Case {
    long long ns;
    const char* text;
  } cases[] = {
      {0, "0ns"},
      {1, "1ns"},
      {950, "950ns"},
      {999, "999ns"},
      {1'000, "1\xC2\xB5s"},
      {1'500, "1.5\xC2\xB5s"},
      {999'999, "999.999\xC2\xB5s"},
      {1'000'000, "1ms"},
      {1'000'001, "1.000001ms"},
      {12'340'000, "12.34ms"},
      {999'999'999, "999.999999ms"},
      {1'000'000'000, "1s"},
      {1'500'000'000, "1.5s"},
      {1'234'567'891, "1.234567891s"},
      {3'600'000'000'000, "3600s"},
      {-5, "0ns"},
  };
  // E.g. 12,340,000 ns is 12 ms with fraction 340000 of a million, written "340000", trimmed to
  // "34", giving "12.34ms".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ns);
    EXPECT_EQ(pellar_runtime::format_elapsed(nanoseconds(c.ns)), c.text);
  }
}

}  // namespace
