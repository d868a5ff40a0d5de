/*
 * Checks that status_with_reason prints "code phrase" for registered codes and "code <unknown
 * status code>" for every other number, including 0 and 999. reason_phrase must have a value
 * exactly when a real phrase exists.
 */
#include "http_client/status.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(StatusReason, NamesEveryRegisteredCodeAndOnlyThose) {
  struct Case {
    unsigned status;
    std::string text;
  };
  // 306, 499, 509 and 599 lie inside the usual ranges but get the placeholder, just like 0 and
  // 999.
  const std::vector<Case> cases = {
      {100, "100 Continue"},
      {103, "103 Early Hints"},
      {200, "200 OK"},
      {203, "203 Non-Authoritative Information"},
      {308, "308 Permanent Redirect"},
      {400, "400 Bad Request"},
      {418, "418 I'm a teapot"},
      {421, "421 Misdirected Request"},
      {425, "425 Too Early"},
      {429, "429 Too Many Requests"},
      {451, "451 Unavailable For Legal Reasons"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {511, "511 Network Authentication Required"},
      {0, "0 <unknown status code>"},
      {306, "306 <unknown status code>"},
      {499, "499 <unknown status code>"},
      {509, "509 <unknown status code>"},
      {599, "599 <unknown status code>"},
      {999, "999 <unknown status code>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(http_client::status_with_reason(c.status), c.text);
    // The '<' of the placeholder marks an unknown code, so has_value must be true exactly when the
    // text lacks it.
    EXPECT_EQ(http_client::reason_phrase(c.status).has_value(), c.text.find('<') == std::string::npos);
  }
}

}  // namespace
