#pragma once
// A small Prometheus registry: counter and histogram families with labels, and the text
// exposition format (version 0.0.4). Families are written in name order, series of a family
// in label-value order; a family without any series is left out. Updates are atomic (a
// histogram series takes a short lock so that a scrape sees its buckets, sum and count
// together) and never fail.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/system/result.hpp>

namespace prometheus {

/// The content type of `Registry::encode`'s text.
inline constexpr std::string_view kTextContentType = "text/plain; version=0.0.4; charset=utf-8";

class Counter {
 public:
  void inc(double by = 1.0) { value_.fetch_add(by, std::memory_order_relaxed); }
  double value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<double> value_{0.0};
};

class Histogram {
 public:
  /// `upper_bounds` must be finite and strictly increasing (checked by the registry).
  explicit Histogram(std::vector<double> upper_bounds);

  /// Counts `value` in the first bucket whose upper bound is at least `value` (bounds are
  /// inclusive), and in "+Inf".
  void observe(double value);

  struct Snapshot {
    std::vector<double> upper_bounds;
    std::vector<std::uint64_t> cumulative_counts;  ///< one per bound, then "+Inf"
    double sum = 0;
    std::uint64_t count = 0;
  };
  Snapshot snapshot() const;

 private:
  std::vector<double> upper_bounds_;
  mutable std::mutex mutex_;
  std::vector<std::uint64_t> counts_;  // per bucket, not cumulative; the last is above every bound
  double sum_ = 0;
  std::uint64_t count_ = 0;
};

/// The series of one metric, one per combination of label values.
template <class Metric>
class Family {
 public:
  Family(std::string name, std::string help, std::vector<std::string> label_names, std::vector<double> buckets);

  /// The series for `label_values` (one per label name, in order), created on first use.
  /// Missing values count as empty texts and surplus ones are dropped.
  Metric& with(std::vector<std::string> label_values);

  const std::string& name() const { return name_; }
  const std::string& help() const { return help_; }
  const std::vector<std::string>& label_names() const { return label_names_; }

  /// Calls `f(label_values, metric)` for every series, in label-value order.
  template <class F>
  void for_each(F&& f) const {
    std::shared_lock lock(mutex_);
    for (const auto& [values, metric] : series_) f(values, *metric);
  }

 private:
  std::unique_ptr<Metric> make() const;

  std::string name_;
  std::string help_;
  std::vector<std::string> label_names_;
  std::vector<double> buckets_;
  mutable std::shared_mutex mutex_;
  std::map<std::vector<std::string>, std::unique_ptr<Metric>> series_;
};

using CounterFamily = Family<Counter>;
using HistogramFamily = Family<Histogram>;

class Registry {
 public:
  /// Registers a counter family; fails on an invalid or already registered name or label.
  boost::system::result<std::shared_ptr<CounterFamily>, std::string> counter(std::string name, std::string help,
                                                                             std::vector<std::string> label_names);
  /// Registers a histogram family with the given bucket upper bounds ("+Inf" is implied).
  boost::system::result<std::shared_ptr<HistogramFamily>, std::string> histogram(
      std::string name, std::string help, std::vector<std::string> label_names, std::vector<double> buckets);

  /// Every family with at least one series, in the text exposition format.
  std::string encode() const;

 private:
  boost::system::result<void, std::string> check_new(const std::string& name,
                                                     const std::vector<std::string>& label_names,
                                                     bool histogram) const;

  mutable std::mutex mutex_;
  std::map<std::string, std::variant<std::shared_ptr<CounterFamily>, std::shared_ptr<HistogramFamily>>> families_;
};

/// A sample value as the text format writes it: integers without a fraction, otherwise
/// the shortest text that reads back to the same number; "+Inf", "-Inf", "NaN".
std::string format_value(double value);
/// A label value with backslash, double quote and line feed escaped.
std::string escape_label_value(std::string_view value);

}  // namespace prometheus
