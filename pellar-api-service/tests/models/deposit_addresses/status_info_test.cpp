/*
 * Checks that read_status_info accepts a status record either as a JSON object, with keys in any
 * order and unknown keys ignored, or as a two-element array of code then name. It also checks that
 * the reader refuses codes outside 0 to 255, missing, repeated or mistyped fields, wrong array
 * lengths and non-record values, each with a fixed message prefix.
 */
#include "models/deposit_addresses/status_info.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using models::deposit_addresses::read_status_info;
using models::deposit_addresses::StatusInfo;

TEST(StatusInfoTest, ReadsObjectAndArrayForms) {
  struct Case {
    const char* text;
    StatusInfo expected;
  };
  // The array form is positional, so [255,"unknown"] gives code 255 and name "unknown".
  const std::vector<Case> cases = {
      {R"({"code":0,"name":"healthy"})", {0, "healthy"}},
      {R"({"name":"down","code":2,"extra":{"a":[1]}})", {2, "down"}},
      {R"([255,"unknown"])", {255, "unknown"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_status_info(c.text);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.expected);
  }
}

TEST(StatusInfoTest, RefusesBadForms) {
  struct Case {
    const char* text;
    const char* error;
  };
  const std::vector<Case> cases = {
      {R"({"code":256,"name":"x"})", "invalid value: integer `256`, expected u8"},
      {R"({"code":-1,"name":"x"})", "invalid value: integer `-1`, expected u8"},
      {R"({})", "missing field `code`"},
      {R"({"code":1})", "missing field `name`"},
      {R"({"code":1,"code":1,"name":"x"})", "duplicate field `code`"},
      {R"([1])", "invalid length 1, expected struct StatusInfo with 2 elements"},
      {R"([1,"x",2])", "invalid length 3"},
      {R"("healthy")", "invalid type: string \"healthy\", expected struct StatusInfo"},
      {R"({"code":1,"name":3})", "invalid type: integer `3`, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_status_info(c.text);
    ASSERT_FALSE(r);
    // Only the start of each message is compared, so the three-element case matches whatever
    // follows "invalid length 3".
    EXPECT_THAT(r.error().message(), ::testing::StartsWith(c.error));
  }
}

}  // namespace
