#include "http/prometheus.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

TEST(PrometheusRegistry, EncodesFamiliesInNameOrderAndLeavesEmptyFamiliesOut) {
  prometheus::Registry registry;
  auto zeta = registry.counter("zeta_total", "Last by name", {"kind"});
  auto alpha = registry.histogram("alpha_seconds", "First by name", {"route"}, {0.5, 1});
  auto empty = registry.counter("middle_total", "Never used", {"x"});
  auto plain = registry.counter("plain_total", "No labels", {});
  ASSERT_TRUE(zeta && alpha && empty && plain);

  (*zeta)->with({"b"}).inc();
  (*zeta)->with({"a"}).inc(2);
  (*zeta)->with({"b"}).inc();
  (*alpha)->with({"/x"}).observe(0.5);
  (*alpha)->with({"/x"}).observe(3);

  EXPECT_EQ(registry.encode(),
            "# HELP alpha_seconds First by name\n"
            "# TYPE alpha_seconds histogram\n"
            "alpha_seconds_bucket{route=\"/x\",le=\"0.5\"} 1\n"
            "alpha_seconds_bucket{route=\"/x\",le=\"1\"} 1\n"
            "alpha_seconds_bucket{route=\"/x\",le=\"+Inf\"} 2\n"
            "alpha_seconds_sum{route=\"/x\"} 3.5\n"
            "alpha_seconds_count{route=\"/x\"} 2\n"
            "# HELP plain_total No labels\n"
            "# TYPE plain_total counter\n"
            "plain_total 0\n"
            "# HELP zeta_total Last by name\n"
            "# TYPE zeta_total counter\n"
            "zeta_total{kind=\"a\"} 2\n"
            "zeta_total{kind=\"b\"} 2\n");
}

// The text of a fixed set of observations, byte for byte: families in name order, series in
// label-value order, the labels in their declared order, "le" last, numbers as the text
// format writes them, a series created without an observation, missing and surplus values.
TEST(PrometheusRegistry, TheTextOfAFixedSetOfObservationsIsPinned) {
  prometheus::Registry registry;
  auto requests = *registry.counter("http_requests", "Requests by route", {"endpoint", "method", "status"});
  auto seconds = *registry.histogram("http_seconds", "Time per request", {"endpoint", "method"}, {0.005, 0.1, 1, 2.5});
  ASSERT_TRUE(registry.counter("idle_total", "Never used", {"x"}));
  auto landing = *registry.histogram("landing_millis", "Landing", {}, {100, 200});
  auto ticks = *registry.counter("ticks", "Ticks", {});
  for (int i = 0; i < 3; ++i) requests->with({"/quote", "POST", "200"}).inc();
  requests->with({"/health", "GET", "200"}).inc();
  requests->with({"/health", "GET", "503"}).inc(0.5);
  requests->with({"/health", "GET", "503"}).inc(0.25);
  requests->with({"/quote", "POST", "500"});
  for (double v : {0.003, 0.07, 0.03, 1.2, 10.0, 0.1}) seconds->with({"/quote", "POST"}).observe(v);
  seconds->with({"/health", "GET"}).observe(0.001);
  seconds->with({"a\"b", "GET", "surplus"}).observe(-1);
  seconds->with({"/short"}).observe(2.5);
  landing->with({}).observe(150);
  landing->with({}).observe(250);
  ticks->with({}).inc(2.25);

  EXPECT_EQ(registry.encode(), R"text(# HELP http_requests Requests by route
# TYPE http_requests counter
http_requests{endpoint="/health",method="GET",status="200"} 1
http_requests{endpoint="/health",method="GET",status="503"} 0.75
http_requests{endpoint="/quote",method="POST",status="200"} 3
http_requests{endpoint="/quote",method="POST",status="500"} 0
# HELP http_seconds Time per request
# TYPE http_seconds histogram
http_seconds_bucket{endpoint="/health",method="GET",le="0.005"} 1
http_seconds_bucket{endpoint="/health",method="GET",le="0.1"} 1
http_seconds_bucket{endpoint="/health",method="GET",le="1"} 1
http_seconds_bucket{endpoint="/health",method="GET",le="2.5"} 1
http_seconds_bucket{endpoint="/health",method="GET",le="+Inf"} 1
http_seconds_sum{endpoint="/health",method="GET"} 0.001
http_seconds_count{endpoint="/health",method="GET"} 1
http_seconds_bucket{endpoint="/quote",method="POST",le="0.005"} 1
http_seconds_bucket{endpoint="/quote",method="POST",le="0.1"} 4
http_seconds_bucket{endpoint="/quote",method="POST",le="1"} 4
http_seconds_bucket{endpoint="/quote",method="POST",le="2.5"} 5
http_seconds_bucket{endpoint="/quote",method="POST",le="+Inf"} 6
http_seconds_sum{endpoint="/quote",method="POST"} 11.403
http_seconds_count{endpoint="/quote",method="POST"} 6
http_seconds_bucket{endpoint="/short",method="",le="0.005"} 0
http_seconds_bucket{endpoint="/short",method="",le="0.1"} 0
http_seconds_bucket{endpoint="/short",method="",le="1"} 0
http_seconds_bucket{endpoint="/short",method="",le="2.5"} 1
http_seconds_bucket{endpoint="/short",method="",le="+Inf"} 1
http_seconds_sum{endpoint="/short",method=""} 2.5
http_seconds_count{endpoint="/short",method=""} 1
http_seconds_bucket{endpoint="a\"b",method="GET",le="0.005"} 1
http_seconds_bucket{endpoint="a\"b",method="GET",le="0.1"} 1
http_seconds_bucket{endpoint="a\"b",method="GET",le="1"} 1
http_seconds_bucket{endpoint="a\"b",method="GET",le="2.5"} 1
http_seconds_bucket{endpoint="a\"b",method="GET",le="+Inf"} 1
http_seconds_sum{endpoint="a\"b",method="GET"} -1
http_seconds_count{endpoint="a\"b",method="GET"} 1
# HELP landing_millis Landing
# TYPE landing_millis histogram
landing_millis_bucket{le="100"} 0
landing_millis_bucket{le="200"} 1
landing_millis_bucket{le="+Inf"} 2
landing_millis_sum 400
landing_millis_count 2
# HELP ticks Ticks
# TYPE ticks counter
ticks 2.25
)text");
}

TEST(PrometheusRegistry, HistogramBucketBoundsAreInclusive) {
  struct Case {
    double value;
    std::vector<std::uint64_t> cumulative;  // 100 .. 700, then +Inf
  };
  const std::vector<Case> cases = {
      {150, {0, 1, 1, 1, 1, 1, 1, 1}},
      {700, {0, 0, 0, 0, 0, 0, 1, 1}},
      {701, {0, 0, 0, 0, 0, 0, 0, 1}},
      {100, {1, 1, 1, 1, 1, 1, 1, 1}},
      {0, {1, 1, 1, 1, 1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    prometheus::Histogram histogram({100, 200, 300, 400, 500, 600, 700});
    histogram.observe(c.value);
    auto snap = histogram.snapshot();
    EXPECT_EQ(snap.cumulative_counts, c.cumulative);
    EXPECT_EQ(snap.count, 1u);
    EXPECT_EQ(snap.sum, c.value);
  }
}

TEST(PrometheusRegistry, RefusesInvalidAndDuplicateDefinitions) {
  prometheus::Registry registry;
  ASSERT_TRUE(registry.counter("requests_total", "ok", {"a"}));
  struct Case {
    const char* what;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"duplicate name", bool(registry.counter("requests_total", "again", {}))},
      {"name with a dash", bool(registry.counter("bad-name", "x", {}))},
      {"name starting with a digit", bool(registry.counter("1abc", "x", {}))},
      {"empty name", bool(registry.counter("", "x", {}))},
      {"reserved label prefix", bool(registry.counter("c1", "x", {"__name"}))},
      {"repeated label", bool(registry.counter("c2", "x", {"a", "a"}))},
      {"le on a histogram", bool(registry.histogram("h1", "x", {"le"}, {1}))},
      {"unsorted buckets", bool(registry.histogram("h2", "x", {}, {2, 1}))},
      {"infinite bucket", bool(registry.histogram("h3", "x", {}, {1, INFINITY}))},
      {"no buckets", bool(registry.histogram("h4", "x", {}, {}))},
  };
  for (const auto& c : cases) EXPECT_FALSE(c.ok) << c.what;
  EXPECT_TRUE(registry.counter("c1", "x", {"ok_label"})) << "a refused definition leaves its name free";
}

TEST(PrometheusRegistry, EscapesLabelValuesAndHelpAndFormatsNumbers) {
  prometheus::Registry registry;
  auto family = registry.counter("escaped_total", "Help with \\ and\nnewline", {"path"});
  ASSERT_TRUE(family);
  (*family)->with({"a\"b\\c\nd"}).inc(0.25);
  EXPECT_EQ(registry.encode(),
            "# HELP escaped_total Help with \\\\ and\\nnewline\n"
            "# TYPE escaped_total counter\n"
            "escaped_total{path=\"a\\\"b\\\\c\\nd\"} 0.25\n");

  struct Case {
    double value;
    const char* text;
  };
  const std::vector<Case> cases = {{0, "0"},       {1, "1"},         {150, "150"},   {0.005, "0.005"},
                                   {2.5, "2.5"},   {1e-7, "1e-07"},  {-3, "-3"},     {INFINITY, "+Inf"},
                                   {-INFINITY, "-Inf"}, {NAN, "NaN"}, {1e20, "1e+20"}};
  for (const auto& c : cases) EXPECT_EQ(prometheus::format_value(c.value), c.text) << c.value;
}

TEST(PrometheusRegistry, ConcurrentUpdatesAreAllCounted) {
  prometheus::Registry registry;
  auto counter = *registry.counter("hits_total", "h", {"worker"});
  auto histogram = *registry.histogram("took_seconds", "t", {"worker"}, {1});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10'000; ++i) {
        counter->with({"w" + std::to_string(i % 3)}).inc();
        histogram->with({"shared"}).observe(t % 2 == 0 ? 0.5 : 2.0);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  double total = 0;
  counter->for_each([&](const auto&, const prometheus::Counter& c) { total += c.value(); });
  EXPECT_EQ(total, 40'000);
  auto snap = histogram->with({"shared"}).snapshot();
  EXPECT_EQ(snap.count, 40'000u);
  EXPECT_EQ(snap.cumulative_counts[0], 20'000u);
  EXPECT_EQ(snap.sum, 20'000 * 0.5 + 20'000 * 2.0);
}

}  // namespace
