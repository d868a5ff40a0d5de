#pragma once
// A small Prometheus registry: counter and histogram families with labels, and the text
// exposition format (version 0.0.4). Families are written in name order, series of a family
// in label-value order; a family without any series is left out. Updates never fail.
//
// A series keeps one cell per thread that updates it, written by that thread alone, and a
// scrape adds the cells up: the request threads share no lock and no written cache line on
// the way to an existing series. Only the first update of a series by a thread, and the
// first use of a label set, take the series' or family's lock. A scrape sees every cell of
// a histogram whole (its buckets and sum from one moment), so its "+Inf" bucket equals its
// count and a later scrape never shows less than an earlier one.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/system/result.hpp>

namespace prometheus {

/// The content type of `Registry::encode`'s text.
inline constexpr std::string_view kTextContentType = "text/plain; version=0.0.4; charset=utf-8";

namespace detail {

/// This thread's slot number plus one; 0 until the thread first updates a metric. A slot is
/// given back when its thread exits, and taken again by a later thread.
inline thread_local std::size_t tls_slot = 0;
std::size_t take_slot();
inline std::size_t thread_slot() {
  const std::size_t slot = tls_slot;
  return slot != 0 ? slot - 1 : take_slot();
}

/// Per-thread rows of `width` 64-bit words, each row on cache lines of its own. `mine()` is
/// the calling thread's row, zeroed when first made; `for_each_row` visits every row made
/// so far. Threads beyond the slots on offer share one row, under a lock.
class ThreadRows {
 public:
  explicit ThreadRows(std::size_t width);
  ~ThreadRows();
  ThreadRows(const ThreadRows&) = delete;
  ThreadRows& operator=(const ThreadRows&) = delete;

  /// The calling thread's row, or nothing for a thread without a slot of its own (then
  /// `shared()` is its row, to be written under `shared_mutex()`).
  std::atomic<std::uint64_t>* mine() {
    const std::size_t slot = thread_slot();
    if (slot < kSlots) {
      if (Chunk* chunk = chunks_[slot / kChunkSlots].load(std::memory_order_acquire)) {
        if (auto* row = chunk->rows[slot % kChunkSlots].load(std::memory_order_acquire)) return row;
      }
    }
    return make(slot);
  }
  std::atomic<std::uint64_t>* shared() { return shared_.get(); }
  std::mutex& shared_mutex() { return mutex_; }

  template <class F>
  void for_each_row(F&& f) const {
    for (const auto& chunk : chunks_) {
      const Chunk* c = chunk.load(std::memory_order_acquire);
      if (c == nullptr) continue;
      for (const auto& row : c->rows) {
        if (const auto* r = row.load(std::memory_order_acquire)) f(r);
      }
    }
    if (shared_used_.load(std::memory_order_acquire)) f(shared_.get());
  }

 private:
  static constexpr std::size_t kChunkSlots = 64;
  static constexpr std::size_t kChunks = 64;
  static constexpr std::size_t kSlots = kChunkSlots * kChunks;
  struct Chunk {
    std::atomic<std::atomic<std::uint64_t>*> rows[kChunkSlots] = {};
  };
  struct FreeRow {
    void operator()(std::atomic<std::uint64_t>* row) const;
  };
  using Row = std::unique_ptr<std::atomic<std::uint64_t>[], FreeRow>;

  std::atomic<std::uint64_t>* make(std::size_t slot);
  Row allocate() const;

  const std::size_t width_;
  std::atomic<Chunk*> chunks_[kChunks] = {};
  std::mutex mutex_;  // making rows; and the shared row's writers
  std::vector<Row> owned_;
  Row shared_;
  std::atomic<bool> shared_used_{false};
};

}  // namespace detail

class Counter {
 public:
  Counter() : rows_(1) {}

  void inc(double by = 1.0) {
    if (auto* row = rows_.mine()) {
      add(row[0], by);
    } else {
      std::lock_guard lock(rows_.shared_mutex());
      add(rows_.shared()[0], by);
    }
  }
  /// The sum of every thread's increments.
  double value() const;

 private:
  static void add(std::atomic<std::uint64_t>& word, double by);

  detail::ThreadRows rows_;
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
  // A row: a sequence number (odd while its thread updates the row), the sum's bits, then
  // one count per bucket, the last above every bound.
  static constexpr std::size_t kSequence = 0;
  static constexpr std::size_t kSum = 1;
  static constexpr std::size_t kFirstBucket = 2;

  std::size_t bucket_of(double value) const;
  static void record(std::atomic<std::uint64_t>* row, std::size_t bucket, double value);

  std::vector<double> upper_bounds_;
  detail::ThreadRows rows_;
};

/// The series of one metric, one per combination of label values.
template <class Metric>
class Family {
 public:
  Family(std::string name, std::string help, std::vector<std::string> label_names, std::vector<double> buckets);
  ~Family();
  Family(const Family&) = delete;
  Family& operator=(const Family&) = delete;

  /// The series for `label_values` (one per label name, in order), created on first use.
  /// Missing values count as empty texts and surplus ones are dropped.
  Metric& with(std::initializer_list<std::string_view> label_values) {
    return find(std::span<const std::string_view>(label_values.begin(), label_values.size()));
  }
  Metric& with(const std::vector<std::string>& label_values);

  const std::string& name() const { return name_; }
  const std::string& help() const { return help_; }
  const std::vector<std::string>& label_names() const { return label_names_; }

  /// Calls `f(label_values, metric)` for every series, in label-value order.
  template <class F>
  void for_each(F&& f) const {
    std::lock_guard lock(mutex_);
    for (const auto& [values, metric] : series_) f(values, *metric);
  }

 private:
  // The series by the hash of their label values, for lookups without the lock: a node is
  // published whole at the head of its bucket's chain, and never changes or goes away while
  // the family lives.
  struct Node {
    std::size_t hash;
    const std::vector<std::string>* values;
    Metric* metric;
    const Node* next;
  };
  static constexpr std::size_t kBuckets = 256;

  Metric& find(std::span<const std::string_view> label_values);
  Metric& create(std::span<const std::string_view> label_values, std::size_t hash);
  std::size_t hash_of(std::span<const std::string_view> label_values) const;
  bool same(const std::vector<std::string>& values, std::span<const std::string_view> label_values) const;
  std::unique_ptr<Metric> make() const;

  std::string name_;
  std::string help_;
  std::vector<std::string> label_names_;
  std::vector<double> buckets_;
  mutable std::mutex mutex_;  // creating series; and scrapes
  std::map<std::vector<std::string>, std::unique_ptr<Metric>> series_;
  std::atomic<const Node*> index_[kBuckets] = {};
  std::vector<std::unique_ptr<Node>> nodes_;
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
