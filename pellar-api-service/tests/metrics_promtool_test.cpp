// The scrape text is checked by Prometheus' own tool, promtool, when it is installed
// (./scripts/setup installs it): every series must parse. The only lint it may raise is
// the "_total" suffix rule, which the fixed names of the two request counters break.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "http/prometheus.hpp"
#include "http/test_client.hpp"
#include "models/metrics.hpp"
#include "server.hpp"
#include "test_support/services.hpp"
#include "tool_run.hpp"

namespace {

// `command -v` exits with zero only when the shell finds promtool on the PATH. std::system hands
// back that status, so any other result, including a shell that could not start, counts as not
// installed.
bool promtool_available() { return std::system("command -v promtool >/dev/null 2>&1") == 0; }

// The scrape goes to a temporary file named with the process id, so parallel test processes never
// share one. promtool reads it on standard input, and the file is removed before the run's exit
// status and output are returned.
tool_run::ToolRun check_metrics(const std::string& text) {
  const auto file = std::filesystem::temp_directory_path() / ("pellar-scrape-" + std::to_string(::getpid()) + ".txt");
  std::ofstream(file) << text;
  auto run = tool_run::run("promtool check metrics < " + tool_run::shell_quote(file.string()));
  std::filesystem::remove(file);
  return run;
}

TEST(MetricsPromtool, ScrapeParsesWithOnlyTheCounterSuffixLint) {
  if (!promtool_available()) {
    if (test_support::services_required()) FAIL() << "promtool is not installed, but ./scripts/setup installs it";
    GTEST_SKIP() << "promtool is not installed";
  }
  models::PromMetrics metrics;
  metrics.tarvo_tx_landing_duration_millis->observe(150);
  // Port 0 lets the system pick a free port, which port() reads back for the client.
  auto server = server::make_http_server({.port = 0, .workers = 1}, nullptr, models::setup_prometheus_metrics(metrics),
                                         "127.0.0.1");
  ASSERT_TRUE(server) << server.error();
  (*server)->start();
  http_test::RawClient client((*server)->port());
  // These requests give the request series entries for a matched route, an unmatched path and a
  // CORS preflight. The first /metrics request is itself counted, so the second scrape carries its
  // series too.
  client.roundtrip(http_test::request("GET", "/health"));
  client.roundtrip(http_test::request("GET", "/no-such-route"));
  client.roundtrip(http_test::request("OPTIONS", "/swap",
                                      "Origin: https://app.example\r\nAccess-Control-Request-Method: POST\r\n"));
  client.roundtrip(http_test::request("GET", "/metrics"));
  const auto scrape = client.roundtrip(http_test::request("GET", "/metrics"));
  ASSERT_EQ(scrape.status, 200u);
  ASSERT_NE(scrape.body.find("pellar_api_response_time_bucket"), std::string::npos);

  const auto run = check_metrics(scrape.body);
  // Exit status 0 means promtool found nothing. Any other result passes only if it is 3 and every
  // finding is the suffix lint.
  if (run.status == 0) return;
  EXPECT_EQ(run.status, 3) << run.output;  // 3: lint problems only, no parse error
  std::istringstream lines(run.output);
  // rfind with position 0 is a prefix test, so each non-empty output line must start with one of
  // the two counter names and carry the "_total" message.
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    const bool suffix_lint = line.find("counter metrics should have \"_total\" suffix") != std::string::npos &&
                             (line.rfind("pellar_api_incoming_requests", 0) == 0 ||
                              line.rfind("pellar_api_response_code", 0) == 0);
    EXPECT_TRUE(suffix_lint) << "unexpected promtool finding: " << line;
  }
}

}  // namespace
