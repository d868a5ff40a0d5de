// The metrics registry of the service and the HTTP metrics layer: the scrape text, the
// labels every request is counted with, and the timing of a request.
#include "models/metrics.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "http/prometheus.hpp"
#include "http/router.hpp"
#include "http/test_client.hpp"
#include "server.hpp"
#include "test_support/manual_clock.hpp"

namespace {

using http_test::RawClient;
using http_test::request;

// The landing histogram's exposition with no observations: buckets from 100 to 700 in steps of
// 100, then +Inf, with sum and count both zero. It is the whole body of a scrape made before any
// request was recorded, and the tail of every later scrape.
const std::string kLandingEmpty =
    "# HELP tarvo_tx_landing_duration_millis Time taken for pellar to land a tarvo transaction\n"
    "# TYPE tarvo_tx_landing_duration_millis histogram\n"
    "tarvo_tx_landing_duration_millis_bucket{le=\"100\"} 0\n"
    "tarvo_tx_landing_duration_millis_bucket{le=\"200\"} 0\n"
    "tarvo_tx_landing_duration_millis_bucket{le=\"300\"} 0\n"
    "tarvo_tx_landing_duration_millis_bucket{le=\"400\"} 0\n"
    "tarvo_tx_landing_duration_millis_bucket{le=\"500\"} 0\n"
    "tarvo_tx_landing_duration_millis_bucket{le=\"600\"} 0\n"
    "tarvo_tx_landing_duration_millis_bucket{le=\"700\"} 0\n"
    "tarvo_tx_landing_duration_millis_bucket{le=\"+Inf\"} 0\n"
    "tarvo_tx_landing_duration_millis_sum 0\n"
    "tarvo_tx_landing_duration_millis_count 0\n";

// Runs a one-worker server on a system-chosen loopback port with the metrics layer driven by
// clock_. Recorded durations change only when a test advances that clock.
class MetricsServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = server::make_http_server({.port = 0, .workers = 1}, nullptr,
                                           models::setup_prometheus_metrics(metrics_, clock_), "127.0.0.1");
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    server_->start();
    // One connection for every request: each reply is recorded before the next request
    // on it is read, so every scrape sees all earlier requests.
    client_ = std::make_unique<RawClient>(server_->port());
  }

  http_test::Reply scrape() { return client_->roundtrip(request("GET", "/metrics")); }

  // clock_ and metrics_ are declared before server_, so they are constructed before the server
  // that uses them and destroyed after it.
  test_support::ManualClock clock_;
  models::PromMetrics metrics_;
  std::unique_ptr<http_server::Server> server_;
  std::unique_ptr<RawClient> client_;
};

TEST_F(MetricsServerTest, FirstScrapeHasOnlyTheLandingHistogramAndTheSecondCountsTheFirst) {
  // A request is not counted in its own reply, so the first scrape shows only the landing
  // histogram.
  auto first = scrape();
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_EQ(first.body, kLandingEmpty);

  auto second = scrape();
  std::string response_time;
  // The clock never moved, so the first scrape's duration is 0 seconds. That places it in every
  // bucket from 0.005 up to +Inf, with a count of 1 and a sum of 0.
  for (const char* le : {"0.005", "0.01", "0.025", "0.05", "0.1", "0.25", "0.5", "1", "2.5", "5", "10", "+Inf"}) {
    response_time += std::string("pellar_api_response_time_bucket{endpoint=\"/metrics\",method=\"GET\",status=\"200\",le=\"") +
                     le + "\"} 1\n";
  }
  // The request series come before the landing histogram. response_code carries the status twice:
  // as statuscode and as type, both "200" here.
  EXPECT_EQ(second.body,
            "# HELP pellar_api_incoming_requests Incoming Requests\n"
            "# TYPE pellar_api_incoming_requests counter\n"
            "pellar_api_incoming_requests{endpoint=\"/metrics\",method=\"GET\",status=\"200\"} 1\n"
            "# HELP pellar_api_response_code Response Codes\n"
            "# TYPE pellar_api_response_code counter\n"
            "pellar_api_response_code{endpoint=\"/metrics\",method=\"GET\",statuscode=\"200\",type=\"200\"} 1\n"
            "# HELP pellar_api_response_time Response Times\n"
            "# TYPE pellar_api_response_time histogram\n" +
                response_time +
                "pellar_api_response_time_sum{endpoint=\"/metrics\",method=\"GET\",status=\"200\"} 0\n"
                "pellar_api_response_time_count{endpoint=\"/metrics\",method=\"GET\",status=\"200\"} 1\n" +
                kLandingEmpty);
}

// Every case is sent on the fixture's single connection. One scrape afterwards must then hold the
// series each case should have added.
TEST_F(MetricsServerTest, RequestsAreCountedWithTheirRouteMethodAndStatus) {
  struct Case {
    std::string request;
    bool head;
    unsigned status;
    std::string counted;  // the incoming_requests series it adds to
  };
  // The endpoint label is the route path without the query string. A trailing slash makes a path
  // unmatched. A method outside the known set is labelled OTHER but keeps the matched route. HEAD
  // on /health gets 404, like POST.
  const std::vector<Case> cases = {
      {request("GET", "/health"), false, 200, R"({endpoint="/health",method="GET",status="200"})"},
      {request("POST", "/health"), false, 404, R"({endpoint="/health",method="POST",status="404"})"},
      {request("HEAD", "/health"), true, 404, R"({endpoint="/health",method="HEAD",status="404"})"},
      {request("OPTIONS", "/health", "Origin: https://a.example\r\nAccess-Control-Request-Method: GET\r\n"), false,
       200, R"({endpoint="/health",method="OPTIONS",status="200"})"},
      {request("GET", "/metrics?name=x"), false, 200, R"({endpoint="/metrics",method="GET",status="200"})"},
      {request("POST", "/metrics"), false, 404, R"({endpoint="/metrics",method="POST",status="404"})"},
      // Paths without a route share one label value, whatever the caller invents.
      {request("GET", "/metrics/"), false, 404, R"({endpoint="unmatched",method="GET",status="404"})"},
      {request("GET", "/random-1"), false, 404, R"({endpoint="unmatched",method="GET",status="404"})"},
      {request("GET", "/random-2"), false, 404, R"({endpoint="unmatched",method="GET",status="404"})"},
      {request("BREW", "/health"), false, 404, R"({endpoint="/health",method="OTHER",status="404"})"},
  };
  for (const auto& c : cases) {
    // c.head tells the parser that a HEAD reply carries no body. Without it, the parser would wait
    // for the Content-Length bytes.
    auto reply = client_->roundtrip(c.request, c.head);
    EXPECT_EQ(reply.status, c.status) << c.request;
  }
  auto text = scrape().body;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_NE(text.find("pellar_api_incoming_requests" + c.counted + " "), std::string::npos) << text;
  }
  // The three unmatched GETs merge into one series with the value 3. For a 404 the type label is
  // "400", while statuscode keeps the exact code.
  EXPECT_NE(text.find(R"(pellar_api_incoming_requests{endpoint="unmatched",method="GET",status="404"} 3)"),
            std::string::npos);
  EXPECT_NE(text.find(R"(pellar_api_response_code{endpoint="unmatched",method="GET",statuscode="404",type="400"} 3)"),
            std::string::npos);
  EXPECT_NE(text.find(R"(pellar_api_response_code{endpoint="/health",method="GET",statuscode="200",type="200"} 1)"),
            std::string::npos);
  // No invented path appears anywhere in the scrape, so caller-chosen paths never create new label
  // values.
  EXPECT_EQ(text.find("random"), std::string::npos);
}

TEST_F(MetricsServerTest, LandingObservationsAppearInTheScrape) {
  // Bounds are inclusive. 150 lands in le=200 and every bucket above it, 700 lands in le=700, and
  // 701 lands only in +Inf. That gives cumulative counts 0, 1, 1, 2 and 3 for le=100, 200, 600,
  // 700 and +Inf, a sum of 150+700+701=1551 and a count of 3.
  for (double millis : {150.0, 700.0, 701.0}) metrics_.tarvo_tx_landing_duration_millis->observe(millis);
  auto text = scrape().body;
  const std::vector<std::string> expected = {
      "tarvo_tx_landing_duration_millis_bucket{le=\"100\"} 0\n", "tarvo_tx_landing_duration_millis_bucket{le=\"200\"} 1\n",
      "tarvo_tx_landing_duration_millis_bucket{le=\"600\"} 1\n", "tarvo_tx_landing_duration_millis_bucket{le=\"700\"} 2\n",
      "tarvo_tx_landing_duration_millis_bucket{le=\"+Inf\"} 3\n", "tarvo_tx_landing_duration_millis_sum 1551\n",
      "tarvo_tx_landing_duration_millis_count 3\n"};
  for (const auto& line : expected) EXPECT_NE(text.find(line), std::string::npos) << line << text;
}

// Drives the middleware directly, with no server. The handler advances the clock 30 ms and the
// test adds 40 ms before notify_sent. The recorded 70 ms (0.07 s) therefore misses le=0.05 and
// falls in le=0.1, so the timing must end at notify_sent rather than when the handler returns.
TEST(MetricsMiddleware, TimesARequestFromArrivalUntilItsReplyIsSent) {
  test_support::ManualClock clock;
  models::PromMetrics metrics;
  auto middleware = models::setup_prometheus_metrics(metrics, clock);
  auto routes = std::make_shared<http_server::Router>();
  // The endpoint label asserted below is the path "/quote", not the name given here.
  routes->add("POST", "/quote", "get_quote", nullptr);
  // The inner layers take 30 ms; sending the reply takes 40 ms more.
  auto service = middleware.wrap(
      [&clock](http_server::Request&) -> boost::asio::awaitable<http_server::Response> {
        clock.advance(std::chrono::milliseconds(30));
        co_return http_server::Response::empty(500);
      },
      routes);

  boost::asio::io_context io;
  http_server::Request request;
  request.method = "POST";
  request.path = "/quote";
  // use_future lets this thread take the Response once io.run() has run the coroutine to
  // completion.
  auto future = boost::asio::co_spawn(io, service(request), boost::asio::use_future);
  io.run();
  auto response = future.get();
  // Until notify_sent is called, the registry holds no request series at all.
  EXPECT_EQ(metrics.registry->encode().find("pellar_api_incoming_requests"), std::string::npos)
      << "nothing is counted before the reply is sent";
  clock.advance(std::chrono::milliseconds(40));
  response.notify_sent();

  auto text = metrics.registry->encode();
  const std::string labels = R"(endpoint="/quote",method="POST",status="500")";
  EXPECT_NE(text.find("pellar_api_response_time_bucket{" + labels + ",le=\"0.05\"} 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("pellar_api_response_time_bucket{" + labels + ",le=\"0.1\"} 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("pellar_api_response_time_sum{" + labels + "} 0.07\n"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(pellar_api_response_code{endpoint="/quote",method="POST",statuscode="500",type="500"} 1)"),
            std::string::npos);
}

// The middleware turns the handler's exception into a 500 reply with the body "Internal Server
// Error", and that status labels every series. The unreachable co_return only makes the lambda a
// coroutine.
TEST(MetricsMiddleware, AHandlerThatThrowsIsCountedWithThe500ItWasSent) {
  test_support::ManualClock clock;
  models::PromMetrics metrics;
  auto middleware = models::setup_prometheus_metrics(metrics, clock);
  auto routes = std::make_shared<http_server::Router>();
  routes->add("POST", "/swap", "execute_swap", nullptr);
  auto service = middleware.wrap(
      [](http_server::Request&) -> boost::asio::awaitable<http_server::Response> {
        throw std::runtime_error("handler failed");
        co_return http_server::Response::empty(200);
      },
      routes);

  boost::asio::io_context io;
  http_server::Request request;
  request.method = "POST";
  request.path = "/swap";
  auto future = boost::asio::co_spawn(io, service(request), boost::asio::use_future);
  io.run();
  auto response = future.get();
  EXPECT_EQ(response.status, 500u);
  EXPECT_EQ(response.body, "Internal Server Error");
  // Counting happens at notify_sent here too. The clock never moves, so the recorded duration is
  // zero.
  response.notify_sent();
  auto text = metrics.registry->encode();
  EXPECT_NE(text.find(R"(pellar_api_incoming_requests{endpoint="/swap",method="POST",status="500"} 1)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"(pellar_api_response_code{endpoint="/swap",method="POST",statuscode="500",type="500"} 1)"),
            std::string::npos);
}

}  // namespace
