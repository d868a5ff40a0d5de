/*
 * Tests the prometheus registry. Families of counters and histograms are defined by name, help,
 * label names and, for histograms, bucket bounds. with() picks the series for a list of label
 * values, and encode() writes every family as Prometheus text. The tests pin the exact text, the
 * checks on definitions and the formatting of numbers and escapes. They also check that updates
 * from many threads are neither lost nor seen half-done by a scrape running at the same time.
 */
#include "http/prometheus.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(PrometheusRegistry, EncodesFamiliesInNameOrderAndLeavesEmptyFamiliesOut) {
  prometheus::Registry registry;
  auto zeta = registry.counter("zeta_total", "Last by name", {"kind"});
  auto alpha = registry.histogram("alpha_seconds", "First by name", {"route"}, {0.5, 1});
  // middle_total never gets a series and is left out of the text, while the label-less plain_total
  // shows its one series at 0 without being touched.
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
  // idle_total never gets a series and so does not appear in the text below.
  ASSERT_TRUE(registry.counter("idle_total", "Never used", {"x"}));
  auto landing = *registry.histogram("landing_millis", "Landing", {}, {100, 200});
  auto ticks = *registry.counter("ticks", "Ticks", {});
  for (int i = 0; i < 3; ++i) requests->with({"/quote", "POST", "200"}).inc();
  requests->with({"/health", "GET", "200"}).inc();
  // Counters take fractional increments: 0.5 + 0.25 gives the 0.75 below.
  requests->with({"/health", "GET", "503"}).inc(0.5);
  requests->with({"/health", "GET", "503"}).inc(0.25);
  // with() alone makes the series, which is shown at 0.
  requests->with({"/quote", "POST", "500"});
  // Cumulative counts: 0.003 is under 0.005 (1). 0.07, 0.03 and 0.1 bring it to 4 under 0.1, with
  // 0.1 included. 1.2 makes 5 under 2.5, and 10 counts only in +Inf, giving 6. The sum is 11.403.
  for (double v : {0.003, 0.07, 0.03, 1.2, 10.0, 0.1}) seconds->with({"/quote", "POST"}).observe(v);
  seconds->with({"/health", "GET"}).observe(0.001);
  // A third value beyond the two label names is dropped, the quote is escaped in the output, and
  // -1 lies under every bound.
  seconds->with({"a\"b", "GET", "surplus"}).observe(-1);
  // The missing second value prints as an empty method.
  seconds->with({"/short"}).observe(2.5);
  // 150 lies under 200 only and 250 only under +Inf, so the sum is 400. A label-less histogram's
  // bucket lines carry just le.
  landing->with({}).observe(150);
  landing->with({}).observe(250);
  ticks->with({}).inc(2.25);

  // Series follow the byte order of their label values: "/health", "/quote", "/short", then
  // "a\"b", since '/' sorts before 'a'.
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
    // Bounds run from 100 to 700, each inclusive. 100 and 0 count in every bucket, 700 in the last
    // bound and +Inf, and 701 only in +Inf.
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
  // Each definition is attempted here and must be refused. The duplicate is refused even though
  // its help and labels differ from the first definition.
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
  // HELP text escapes backslash and newline, and label values also escape the double quote.
  EXPECT_EQ(registry.encode(),
            "# HELP escaped_total Help with \\\\ and\\nnewline\n"
            "# TYPE escaped_total counter\n"
            "escaped_total{path=\"a\\\"b\\\\c\\nd\"} 0.25\n");

  struct Case {
    double value;
    const char* text;
  };
  // Whole numbers print without a decimal point. Very small and very large ones use a signed
  // exponent of at least two digits, and infinities and NaN use the text format's spellings.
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
    // Each of four threads adds 10,000 to counters spread over three labels and makes 10,000
    // observations in one shared series. Threads 0 and 2 observe 0.5, under the bound 1, and
    // threads 1 and 3 observe 2.0.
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
  // 10,000 + 40,000 is exact in binary, so the equality holds in any order of addition.
  EXPECT_EQ(snap.sum, 20'000 * 0.5 + 20'000 * 2.0);
}

// Several label sets observed by many threads, each with a value of its own that adds up
// exactly in binary, so that every count and sum of the scrape is known.
class ConcurrentRegistry : public ::testing::Test {
 protected:
  struct LabelSet {
    std::string endpoint;
    double value;  // every observation of the set
  };
  // 0.25, 0.5 and 4 are powers of two, so the sums here stay exact and the scrape can be compared
  // digit for digit.
  const std::vector<LabelSet> sets_ = {{"/health", 0.25}, {"/quote", 0.5}, {"/swap", 4}};

  // Each call updates three families with the same set: a histogram and a counter per endpoint,
  // and a label-less histogram shared by all sets.
  void observe(std::size_t set) {
    const auto& s = sets_[set];
    histogram_->with({s.endpoint, "GET"}).observe(s.value);
    counter_->with({s.endpoint, "GET"}).inc();
    plain_->with({}).observe(s.value);
  }

  // Every "name{labels} value" line of a scrape by its name and labels; fails on any other
  // line than a HELP or TYPE comment.
  static std::map<std::string, double> parse(const std::string& text) {
    // Group 1 is the name together with its braces and is used as the map key; group 3 is the
    // value.
    static const std::regex sample(R"(^([a-zA-Z_:][a-zA-Z0-9_:]*(\{[^}]*\})?) (\S+)$)");
    std::map<std::string, double> samples;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) continue;
      std::smatch match;
      EXPECT_TRUE(std::regex_match(line, match, sample)) << line;
      // A line that failed to match has already been reported and is skipped.
      if (match.empty()) continue;
      EXPECT_TRUE(samples.emplace(match[1].str(), std::stod(match[3].str())).second) << "twice: " << line;
    }
    return samples;
  }

  // What a histogram series must show whatever moment it was read at: cumulative buckets,
  // "+Inf" equal to the count, and a sum that is the count times the one value observed.
  static void expect_whole(const std::map<std::string, double>& samples, const std::string& name,
                           const std::string& labels, double value) {
    SCOPED_TRACE(name + "{" + labels + "}");
    const std::string prefix = labels.empty() ? "" : labels + ",";
    double previous = 0;
    for (const char* le : {"0.25", "1", "+Inf"}) {
      // at() throws when a bucket line is missing, which fails the test.
      const auto bucket = samples.at(name + "_bucket{" + prefix + "le=\"" + le + "\"}");
      EXPECT_GE(bucket, previous) << le;
      previous = bucket;
    }
    const std::string series = labels.empty() ? "" : "{" + labels + "}";
    const double count = samples.at(name + "_count" + series);
    EXPECT_EQ(previous, count);
    // The label-less plain_seconds mixes all three values, so its caller passes 0 and its sum goes
    // unchecked.
    if (value != 0) {
      EXPECT_EQ(samples.at(name + "_sum" + series), count * value);
    }
  }

  prometheus::Registry registry_;
  // These members are initialised from registry_, so they must stay declared after it.
  std::shared_ptr<prometheus::HistogramFamily> histogram_ =
      *registry_.histogram("took_seconds", "Time taken", {"endpoint", "method"}, {0.25, 1});
  std::shared_ptr<prometheus::CounterFamily> counter_ = *registry_.counter("hits", "Hits", {"endpoint", "method"});
  std::shared_ptr<prometheus::HistogramFamily> plain_ = *registry_.histogram("plain_seconds", "All", {}, {0.25, 1});
};

TEST_F(ConcurrentRegistry, ObservationsOfManyThreadsAddUpExactly) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 30'000;  // a multiple of the number of label sets
  // Two rounds: the threads of the second take the places of the first's, which have exited.
  for (int round = 0; round < 2; ++round) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([this, t] {
        // (i + t) % 3 cycles through the sets, so with 30,000 iterations each thread gives each
        // set 10,000 observations per round.
        for (int i = 0; i < kPerThread; ++i) observe(static_cast<std::size_t>(i + t) % sets_.size());
      });
    }
    for (auto& thread : threads) thread.join();
  }

  // 2 rounds × 8 threads × 30,000 / 3 sets = 160,000 observations per set.
  const double per_set = 2.0 * kThreads * kPerThread / 3;
  std::string expected =
      "# HELP hits Hits\n"
      "# TYPE hits counter\n";
  for (const auto& s : sets_) {
    expected += "hits{endpoint=\"" + s.endpoint + "\",method=\"GET\"} " + prometheus::format_value(per_set) + "\n";
  }
  // For plain_seconds, 0.25 lies under 0.25, 0.5 under 1, and 4 only under +Inf. That gives
  // 160,000, 320,000 and 480,000, with a sum of 160,000 × 4.75.
  expected +=
      "# HELP plain_seconds All\n"
      "# TYPE plain_seconds histogram\n"
      "plain_seconds_bucket{le=\"0.25\"} " + prometheus::format_value(per_set) + "\n" +
      "plain_seconds_bucket{le=\"1\"} " + prometheus::format_value(2 * per_set) + "\n" +
      "plain_seconds_bucket{le=\"+Inf\"} " + prometheus::format_value(3 * per_set) + "\n" +
      "plain_seconds_sum " + prometheus::format_value(per_set * (0.25 + 0.5 + 4)) + "\n" +
      "plain_seconds_count " + prometheus::format_value(3 * per_set) + "\n" +
      "# HELP took_seconds Time taken\n"
      "# TYPE took_seconds histogram\n";
  for (const auto& s : sets_) {
    const std::string labels = "endpoint=\"" + s.endpoint + "\",method=\"GET\"";
    // Each set observes only one value, so all of its observations fall under a bound or none of
    // them do.
    const auto below = [&](double bound) { return prometheus::format_value(s.value <= bound ? per_set : 0); };
    expected += "took_seconds_bucket{" + labels + ",le=\"0.25\"} " + below(0.25) + "\n";
    expected += "took_seconds_bucket{" + labels + ",le=\"1\"} " + below(1) + "\n";
    expected += "took_seconds_bucket{" + labels + ",le=\"+Inf\"} " + prometheus::format_value(per_set) + "\n";
    expected += "took_seconds_sum{" + labels + "} " + prometheus::format_value(per_set * s.value) + "\n";
    expected += "took_seconds_count{" + labels + "} " + prometheus::format_value(per_set) + "\n";
  }
  // Families print in name order: hits, plain_seconds, took_seconds.
  EXPECT_EQ(registry_.encode(), expected);
}

TEST_F(ConcurrentRegistry, ScrapesDuringObservationParseAreWholeAndNeverGoBack) {
  constexpr int kThreads = 4;
  constexpr int kScrapes = 200;
  std::atomic<bool> stop{false};
  std::vector<long> observed(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, &stop, &observed] {
      long i = 0;
      // observed is read only after the joins below.
      for (; !stop.load(std::memory_order_relaxed); ++i) observe(static_cast<std::size_t>(i + t) % sets_.size());
      observed[static_cast<std::size_t>(t)] = i;
    });
  }
  std::map<std::string, double> last;
  // Stops early once a check has failed, so that a broken scrape is not repeated 200 times.
  for (int scrape = 0; scrape < kScrapes && !::testing::Test::HasFailure(); ++scrape) {
    const auto samples = parse(registry_.encode());
    for (const auto& [series, value] : last) {
      // A series seen once must stay in every later scrape, and no count, bucket or sum may fall.
      ASSERT_TRUE(samples.contains(series)) << series << " went away";
      EXPECT_GE(samples.at(series), value) << series;
    }
    for (const auto& s : sets_) {
      const std::string labels = "endpoint=\"" + s.endpoint + "\",method=\"GET\"";
      // A took_seconds series may not exist yet in an early scrape, so it is checked only once its
      // count line is there, while plain_seconds is required in every scrape.
      if (samples.contains("took_seconds_count{" + labels + "}")) expect_whole(samples, "took_seconds", labels, s.value);
    }
    expect_whole(samples, "plain_seconds", "", 0);
    last = samples;
  }
  // Setting stop ends each thread's loop. After the joins, every observation is in the registry
  // and each thread's count is final.
  stop = true;
  for (auto& thread : threads) thread.join();

  long total = 0;
  for (long n : observed) total += n;
  const auto samples = parse(registry_.encode());
  // Each observe call adds one to plain_seconds, one to a hits series and one to a took_seconds
  // series, so all three totals equal the number of calls.
  EXPECT_EQ(samples.at("plain_seconds_count"), double(total));
  double hits = 0;
  double took = 0;
  for (const auto& s : sets_) {
    const std::string labels = "{endpoint=\"" + s.endpoint + "\",method=\"GET\"}";
    hits += samples.at("hits" + labels);
    took += samples.at("took_seconds_count" + labels);
  }
  EXPECT_EQ(hits, double(total));
  EXPECT_EQ(took, double(total));
}
}  // namespace
