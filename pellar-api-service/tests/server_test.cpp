// The service's application over loopback: the health route, 404s, permissive CORS and
// the server's run-until-signal entry point.
#include "server.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <boost/asio/ip/tcp.hpp>

#include "http/test_client.hpp"
#include "test_support/loopback_port.hpp"

namespace {

using http_test::RawClient;
using http_test::request;

class ServiceApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server =
        server::make_http_server({.port = 0, .workers = 2}, nullptr, models::setup_prometheus_metrics({}), "127.0.0.1");
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    server_->start();
  }
  std::unique_ptr<http_server::Server> server_;
};

TEST_F(ServiceApplicationTest, HealthAnswersOkAndEverythingElseIsAnEmpty404) {
  RawClient client(server_->port());
  auto health = client.roundtrip(request("GET", "/health"));
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "OK");
  EXPECT_EQ(health.header("content-length"), "2");
  EXPECT_FALSE(health.header("content-type"));

  struct Case {
    const char* method;
    const char* target;
  };
  for (const Case& c : std::vector<Case>{{"POST", "/health"}, {"HEAD", "/health"}, {"GET", "/health/"},
                                         {"GET", "/quote"}, {"OPTIONS", "/health"}, {"GET", "/"}}) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    auto reply = client.roundtrip(request(c.method, c.target), std::string(c.method) == "HEAD");
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(reply.header("content-length"), "0");
  }
}

TEST_F(ServiceApplicationTest, PermissiveCors) {
  RawClient client(server_->port());
  auto preflight = client.roundtrip(request("OPTIONS", "/swap",
                                            "Origin: https://wallet.example\r\n"
                                            "Access-Control-Request-Method: POST\r\n"
                                            "Access-Control-Request-Headers: content-type\r\n"));
  EXPECT_EQ(preflight.status, 200);
  EXPECT_EQ(preflight.header("access-control-allow-origin"), "https://wallet.example");
  EXPECT_EQ(preflight.header("access-control-allow-credentials"), "true");
  EXPECT_EQ(preflight.header("access-control-allow-methods"), "POST");
  EXPECT_EQ(preflight.header("access-control-allow-headers"), "content-type");
  EXPECT_EQ(preflight.header("access-control-max-age"), "3600");
  EXPECT_EQ(preflight.header("vary"), "Origin, Access-Control-Request-Method, Access-Control-Request-Headers");
  EXPECT_EQ(preflight.body, "");

  auto simple = client.roundtrip(request("GET", "/health", "Origin: http://localhost:3000\r\n"));
  EXPECT_EQ(simple.status, 200);
  EXPECT_EQ(simple.body, "OK");
  EXPECT_EQ(simple.header("access-control-allow-origin"), "http://localhost:3000");
  EXPECT_EQ(simple.header("access-control-allow-credentials"), "true");

  auto missing = client.roundtrip(request("GET", "/nowhere", "Origin: https://other.example\r\n"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.header("access-control-allow-origin"), "https://other.example");

  auto plain = client.roundtrip(request("GET", "/health"));
  EXPECT_FALSE(plain.header("access-control-allow-origin"));
}

TEST(RunHttpServer, ServesUntilTheTerminateSignal) {
  const std::uint16_t port = test_support::unused_loopback_port();
  boost::system::result<void, std::string> result = std::string("not finished");
  std::thread runner([&] {
    result = server::run_http_server({.port = port, .workers = 1}, nullptr, models::setup_prometheus_metrics({}));
  });
  // Wait (bounded) until the listener is up.
  std::optional<RawClient> client;
  for (int attempt = 0; attempt < 500 && !client; ++attempt) {
    try {
      client.emplace(port);
    } catch (const boost::system::system_error&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ASSERT_TRUE(client) << "the server never listened on " << port;
  EXPECT_EQ(client->roundtrip(request("GET", "/health")).body, "OK");
  std::raise(SIGTERM);
  runner.join();
  EXPECT_TRUE(result) << (result ? "" : result.error());
}

TEST(RunHttpServer, ReportsAPortInUse) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("0.0.0.0"), 0});
  auto result = server::run_http_server({.port = taken.local_endpoint().port(), .workers = 1}, nullptr,
                                        models::setup_prometheus_metrics({}));
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("Address already in use"), std::string::npos) << result.error();
}

}  // namespace
