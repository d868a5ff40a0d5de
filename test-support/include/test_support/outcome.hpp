#pragma once
// The check of a row in a table of cases whose outcome is a success or a failure text.
#include <string>

#include <boost/system/result.hpp>
#include <gtest/gtest.h>

namespace test_support {

/// Whether `outcome` is what the row expects: a success when `failure` is empty, else a
/// failure with exactly that text. Use as `EXPECT_TRUE(outcome_is(checked, c.failure))`.
template <class T>
::testing::AssertionResult outcome_is(const boost::system::result<T, std::string>& outcome, const std::string& failure) {
  if (failure.empty()) {
    if (outcome) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "failed with \"" << outcome.error() << "\", expected a success";
  }
  if (outcome) return ::testing::AssertionFailure() << "succeeded, expected the failure \"" << failure << "\"";
  if (outcome.error() == failure) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "failed with \"" << outcome.error() << "\", expected \"" << failure << "\"";
}

}  // namespace test_support
