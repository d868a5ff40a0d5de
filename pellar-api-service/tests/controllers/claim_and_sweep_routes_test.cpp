// POST "/claim" and POST "/sweep-deposit" are served: a body the record reader refuses
// gets the framework's 400 before the handler runs, an unknown method is no route.
#include <gtest/gtest.h>

#include "controllers/served_application.hpp"

namespace {

TEST(ClaimAndSweepRoutes, BodiesTheReaderRefusesGetTheFrameworksReply) {
  documentation_test::ServedApplication app;
  struct Case {
    const char* target;
    const char* body;
  };
  const Case cases[] = {
      {"/claim", "{}"},
      {"/claim", R"({"requestAccountAddress":7})"},
      {"/sweep-deposit", "{}"},
      {"/sweep-deposit", R"({"deposit_request_pda":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + c.body);
    http_test::RawClient client(app.port());
    const auto reply = client.roundtrip(
        http_test::request("POST", c.target, "Content-Type: application/json\r\n", std::string(c.body)));
    EXPECT_EQ(reply.status, 400u);
  }
  EXPECT_NE(app.get("/claim").status, 400u);
}

}  // namespace
