/*
 * Builds the Prometheus text exposition and the per-thread storage behind counters and histograms.
 * Each metric keeps one row of 64-bit atomic words per thread slot. Slots come from a process-wide
 * pool and go back when the thread exits, so the owning thread updates its row with plain loads
 * and stores. A thread whose slot is past the limit uses one shared row under a lock. A Family
 * maps label values to metrics through an index that lookups walk without a lock, in front of a
 * mutex-guarded map. Registry checks and stores families, and `encode` writes HELP, TYPE and
 * sample lines for each family that has a series.
 */
#include "http/prometheus.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <new>
#include <thread>

namespace prometheus {

namespace {

// The first character must be a letter, '_' or ':'; later ones may also be digits, so
// "http_requests_total" passes while "" , "9x" and "a-b" fail.
bool valid_metric_name(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    bool digit = c >= '0' && c <= '9';
    if (!(letter || (i > 0 && digit))) return false;
  }
  return true;
}

// Same rule as metric names but without ':', and any name starting with "__" is refused, e.g.
// "__name".
bool valid_label_name(std::string_view name) {
  if (name.empty() || name.starts_with("__")) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    bool digit = c >= '0' && c <= '9';
    if (!(letter || (i > 0 && digit))) return false;
  }
  return true;
}

// HELP text escapes only backslash and newline; double quotes stay as they are, unlike in label
// values.
std::string escape_help(std::string_view help) {
  std::string out;
  for (char c : help) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Writes {a="x",b="y"} with escaped values, then the optional extra pair (the histogram's le) last
// and unescaped. With no names and no extra nothing is written, so an unlabelled series is just
// "name value". `values` must have at least as many entries as `names`.
void write_labels(std::string& out, const std::vector<std::string>& names, const std::vector<std::string>& values,
                  const char* extra_name = nullptr, std::string_view extra_value = {}) {
  if (names.empty() && extra_name == nullptr) return;
  out += '{';
  bool first = true;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!first) out += ',';
    first = false;
    out += names[i];
    out += "=\"";
    out += escape_label_value(values[i]);
    out += '"';
  }
  if (extra_name != nullptr) {
    if (!first) out += ',';
    out += extra_name;
    out += "=\"";
    out += extra_value;
    out += '"';
  }
  out += '}';
}

void write_header(std::string& out, const std::string& name, const std::string& help, const char* type) {
  out += "# HELP " + name + " " + escape_help(help) + "\n";
  out += "# TYPE " + name + " " + type + "\n";
}

// A labelled family that was never used has no series and is left out of the output entirely,
// header included.
template <class Metric>
bool has_series(const Family<Metric>& family) {
  bool any = false;
  family.for_each([&](const auto&, const auto&) { any = true; });
  return any;
}

void encode_family(std::string& out, const CounterFamily& family) {
  if (!has_series(family)) return;
  write_header(out, family.name(), family.help(), "counter");
  family.for_each([&](const std::vector<std::string>& values, const Counter& counter) {
    out += family.name();
    write_labels(out, family.label_names(), values);
    out += ' ';
    out += format_value(counter.value());
    out += '\n';
  });
}

// For n bounds this writes n+1 bucket lines, the last with le="+Inf", then _sum and _count. Bounds
// {0.1, 1} give le="0.1", le="1" and le="+Inf", where the +Inf count equals _count.
void encode_family(std::string& out, const HistogramFamily& family) {
  if (!has_series(family)) return;
  write_header(out, family.name(), family.help(), "histogram");
  family.for_each([&](const std::vector<std::string>& values, const Histogram& histogram) {
    // One snapshot per series, so the bucket lines, the sum and the count all come from the same
    // read.
    auto snap = histogram.snapshot();
    for (std::size_t i = 0; i <= snap.upper_bounds.size(); ++i) {
      out += family.name() + "_bucket";
      std::string bound = i < snap.upper_bounds.size() ? format_value(snap.upper_bounds[i]) : "+Inf";
      write_labels(out, family.label_names(), values, "le", bound);
      out += ' ';
      out += std::to_string(snap.cumulative_counts[i]);
      out += '\n';
    }
    out += family.name() + "_sum";
    write_labels(out, family.label_names(), values);
    out += ' ' + format_value(snap.sum) + '\n';
    out += family.name() + "_count";
    write_labels(out, family.label_names(), values);
    out += ' ' + std::to_string(snap.count) + '\n';
  });
}

}  // namespace

// Whole values below 1e15 in magnitude print as integers: 3.0 gives "3" and -0.0 gives "0". Others
// use the shortest round-trip form, e.g. 0.25 gives "0.25".
std::string format_value(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<long long>(value));
  }
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return "NaN";
  return std::string(buffer, end);
}

// Escapes backslash, double quote and newline, so a"b becomes a\"b.
std::string escape_label_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

namespace detail {

namespace {

// Slots of live threads; a slot given back is taken again lowest first, so that the rows
// of a long-running process stay in the first chunk.
struct SlotPool {
  std::mutex mutex;
  // Slots that went back; `next` is the first slot never handed out.
  std::vector<std::size_t> free;
  std::size_t next = 0;
};

SlotPool& slot_pool() {
  // Never destroyed: threads may still exit after the process's static objects are gone.
  static SlotPool* pool = new SlotPool;
  return *pool;
}

// Set once this thread's slot went back at exit, so a later take_slot does not touch the give-back
// object again.
thread_local bool tls_slot_given_back = false;

// Its destructor runs at thread exit and returns the slot. `tls_slot` holds slot+1, so 0 means the
// thread holds none.
struct SlotGiveBack {
  ~SlotGiveBack() {
    if (tls_slot == 0) return;
    auto& pool = slot_pool();
    std::lock_guard lock(pool.mutex);
    pool.free.push_back(tls_slot - 1);
    tls_slot = 0;
    tls_slot_given_back = true;
  }
};

// Taking its address in take_slot makes the object exist for that thread, which is what makes its
// destructor run at the thread's exit.
thread_local SlotGiveBack tls_give_back;

}  // namespace

// Hands out the lowest returned slot, or else a new one. If 0, 1 and 2 were issued and 0 and 2
// came back, the next calls get 0, then 2, then 3.
std::size_t take_slot() {
  auto& pool = slot_pool();
  std::size_t slot;
  {
    std::lock_guard lock(pool.mutex);
    if (pool.free.empty()) {
      slot = pool.next++;
    } else {
      auto lowest = std::min_element(pool.free.begin(), pool.free.end());
      slot = *lowest;
      pool.free.erase(lowest);
    }
  }
  tls_slot = slot + 1;
  // A thread that updates a metric while it exits, after its slot went back, keeps the new
  // slot for good rather than share one.
  if (!tls_slot_given_back) (void)&tls_give_back;
  return slot;
}

// The shared row exists from the start, so a thread without its own row always has somewhere to
// write.
ThreadRows::ThreadRows(std::size_t width) : width_(width), shared_(allocate()) {}

// Only the chunks are deleted here; `owned_` and `shared_` free their rows through FreeRow.
ThreadRows::~ThreadRows() {
  for (auto& chunk : chunks_) delete chunk.load(std::memory_order_relaxed);
}

// Must pair with the 64-byte-aligned operator new in allocate.
void ThreadRows::FreeRow::operator()(std::atomic<std::uint64_t>* row) const {
  ::operator delete(static_cast<void*>(row), std::align_val_t{64});
}

// Width 3 rounds to 8 words (64 bytes) and width 10 to 16 words; every word starts at zero.
ThreadRows::Row ThreadRows::allocate() const {
  // Whole cache lines, so that no two threads' rows share one.
  const std::size_t words = (width_ + 7) / 8 * 8;
  void* memory = ::operator new(words * sizeof(std::atomic<std::uint64_t>), std::align_val_t{64});
  auto* row = static_cast<std::atomic<std::uint64_t>*>(memory);
  for (std::size_t i = 0; i < words; ++i) new (row + i) std::atomic<std::uint64_t>(0);
  return Row(row);
}

// Builds the row for `slot` lazily under `mutex_` and returns an existing row without allocating.
// A slot at or past kSlots gets nullptr and marks the shared row as used.
std::atomic<std::uint64_t>* ThreadRows::make(std::size_t slot) {
  std::lock_guard lock(mutex_);
  if (slot >= kSlots) {
    shared_used_.store(true, std::memory_order_release);
    return nullptr;
  }
  // Chunk and row pointers are published with release stores after construction, so readers that
  // do not take the lock see initialised memory.
  Chunk* chunk = chunks_[slot / kChunkSlots].load(std::memory_order_relaxed);
  if (chunk == nullptr) {
    chunk = new Chunk;
    chunks_[slot / kChunkSlots].store(chunk, std::memory_order_release);
  }
  auto& entry = chunk->rows[slot % kChunkSlots];
  if (auto* row = entry.load(std::memory_order_relaxed)) return row;
  // `owned_` keeps ownership; chunk entries only hold raw pointers into it.
  owned_.push_back(allocate());
  entry.store(owned_.back().get(), std::memory_order_release);
  return owned_.back().get();
}

}  // namespace detail

namespace {

// Doubles live in the atomic words as their bit patterns.
double as_double(std::uint64_t bits) { return std::bit_cast<double>(bits); }
std::uint64_t as_bits(double value) { return std::bit_cast<std::uint64_t>(value); }

}  // namespace

// Only this thread writes the word (or writers hold the shared row's lock): a load and a
// store, no read-modify-write.
void Counter::add(std::atomic<std::uint64_t>& word, double by) {
  // Read, add and store are three separate steps, which is why the single writer stated above is
  // required.
  word.store(as_bits(as_double(word.load(std::memory_order_relaxed)) + by), std::memory_order_relaxed);
}

// Sums word 0 of every row; a concurrent add is seen either before or after, with no torn value.
double Counter::value() const {
  double total = 0;
  rows_.for_each_row([&](const std::atomic<std::uint64_t>* row) {
    total += as_double(row[0].load(std::memory_order_relaxed));
  });
  return total;
}

// The row width leaves room, from kFirstBucket on, for one count per bound plus one for values
// above the last bound.
Histogram::Histogram(std::vector<double> upper_bounds)
    : upper_bounds_(std::move(upper_bounds)), rows_(kFirstBucket + upper_bounds_.size() + 1) {}

// lower_bound finds the first bound that is not less than the value, so bounds are inclusive. With
// {0.1, 1}, 0.1 goes to bucket 0, 0.5 to bucket 1 and 2 to bucket 2, the +Inf bucket.
std::size_t Histogram::bucket_of(double value) const {
  if (std::isnan(value)) return upper_bounds_.size();
  return static_cast<std::size_t>(std::lower_bound(upper_bounds_.begin(), upper_bounds_.end(), value) -
                                  upper_bounds_.begin());
}

// The row's sequence number is odd while it changes; a reader that saw an odd number, or a
// different one after reading, reads the row again.
void Histogram::record(std::atomic<std::uint64_t>* row, std::size_t bucket, double value) {
  auto& sequence = row[kSequence];
  const std::uint64_t before = sequence.load(std::memory_order_relaxed);
  // An odd sequence marks the row as changing; the release fence keeps the count and sum stores
  // from showing before it.
  sequence.store(before + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  auto& count = row[kFirstBucket + bucket];
  count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  auto& sum = row[kSum];
  sum.store(as_bits(as_double(sum.load(std::memory_order_relaxed)) + value), std::memory_order_relaxed);
  // The even value publishes the update, so the sequence rises by 2 per observation.
  sequence.store(before + 2, std::memory_order_release);
}

// A thread with its own row writes without a lock; otherwise the shared mutex serialises every
// writer of the shared row.
void Histogram::observe(double value) {
  const std::size_t bucket = bucket_of(value);
  if (auto* row = rows_.mine()) {
    record(row, bucket, value);
  } else {
    std::lock_guard lock(rows_.shared_mutex());
    record(rows_.shared(), bucket, value);
  }
}

// Copies each row until two equal, even sequence reads surround the copy, then adds it in and
// makes the counts cumulative.
Histogram::Snapshot Histogram::snapshot() const {
  const std::size_t buckets = upper_bounds_.size() + 1;
  std::vector<std::uint64_t> counts(buckets, 0);
  std::vector<std::uint64_t> row_counts(buckets, 0);
  double sum = 0;
  rows_.for_each_row([&](const std::atomic<std::uint64_t>* row) {
    double row_sum = 0;
    for (unsigned tries = 0;; ++tries) {
      const std::uint64_t before = row[kSequence].load(std::memory_order_acquire);
      if ((before & 1) == 0) {
        for (std::size_t i = 0; i < buckets; ++i) row_counts[i] = row[kFirstBucket + i].load(std::memory_order_relaxed);
        row_sum = as_double(row[kSum].load(std::memory_order_relaxed));
        // Orders the data loads before the second sequence read, so a change made meanwhile is
        // noticed.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (row[kSequence].load(std::memory_order_relaxed) == before) break;
      }
      // The row's thread is in the middle of an update; let it finish if it was preempted.
      if (tries >= 16) std::this_thread::yield();
    }
    for (std::size_t i = 0; i < buckets; ++i) counts[i] += row_counts[i];
    sum += row_sum;
  });

  Snapshot snap;
  snap.upper_bounds = upper_bounds_;
  // Per-bucket counts {2, 3, 1} become {2, 5, 6}, and the count is 6, matching the +Inf line.
  std::uint64_t running = 0;
  for (auto count : counts) {
    running += count;
    snap.cumulative_counts.push_back(running);
  }
  snap.sum = sum;
  snap.count = running;
  return snap;
}

template <class Metric>
Family<Metric>::Family(std::string name, std::string help, std::vector<std::string> label_names,
                       std::vector<double> buckets)
    : name_(std::move(name)), help_(std::move(help)), label_names_(std::move(label_names)),
      buckets_(std::move(buckets)) {
  // A metric without labels has exactly one series, which exists from the start.
  if (label_names_.empty()) create({}, hash_of({}));
}

template <class Metric>
Family<Metric>::~Family() = default;

// Histograms need the family's bounds; other metrics are default-constructed.
template <class Metric>
std::unique_ptr<Metric> Family<Metric>::make() const {
  if constexpr (std::is_same_v<Metric, Histogram>) {
    return std::make_unique<Histogram>(buckets_);
  } else {
    return std::make_unique<Metric>();
  }
}

// Values beyond the label names are dropped and missing ones are empty, here as in the key
// a series is stored under.
template <class Metric>
std::size_t Family<Metric>::hash_of(std::span<const std::string_view> label_values) const {
  // FNV-1a over each value and its length: label values are short, and this is on every
  // request's path.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  // Values past the label names are ignored and missing ones hash as empty. Mixing in the length
  // OR 0x100 keeps {"ab",""} apart from {"a","b"}.
  for (std::size_t i = 0; i < label_names_.size(); ++i) {
    const std::string_view value = i < label_values.size() ? label_values[i] : std::string_view();
    for (const char c : value) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    hash = (hash ^ (value.size() | 0x100)) * 0x100000001b3ULL;
  }
  // Folds high bits down, since the index uses hash % kBuckets.
  return static_cast<std::size_t>(hash ^ (hash >> 29));
}

// Walks the stored key, which has one entry per label name, and treats missing given values as
// empty.
template <class Metric>
bool Family<Metric>::same(const std::vector<std::string>& values,
                          std::span<const std::string_view> label_values) const {
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string_view value = i < label_values.size() ? label_values[i] : std::string_view();
    if (values[i] != value) return false;
  }
  return true;
}

// Nodes are only ever prepended and never removed, so the walk needs no lock. A miss falls through
// to create, which takes the lock.
template <class Metric>
Metric& Family<Metric>::find(std::span<const std::string_view> label_values) {
  const std::size_t hash = hash_of(label_values);
  for (const Node* node = index_[hash % kBuckets].load(std::memory_order_acquire); node != nullptr;
       node = node->next) {
    if (node->hash == hash && same(*node->values, label_values)) return *node->metric;
  }
  return create(label_values, hash);
}

// The key is padded or cut to the number of label names. try_emplace under the mutex settles two
// threads that missed the same series: the second one gets the first one's metric.
template <class Metric>
Metric& Family<Metric>::create(std::span<const std::string_view> label_values, std::size_t hash) {
  std::vector<std::string> key(label_names_.size());
  for (std::size_t i = 0; i < key.size() && i < label_values.size(); ++i) key[i] = std::string(label_values[i]);
  std::lock_guard lock(mutex_);
  auto [it, inserted] = series_.try_emplace(std::move(key));
  if (!inserted) return *it->second;  // made by another thread meanwhile
  it->second = make();
  auto& head = index_[hash % kBuckets];
  // The new node becomes the bucket's head, linking to the old head; the release store publishes
  // it only after it is built.
  nodes_.push_back(std::make_unique<Node>(Node{hash, &it->first, it->second.get(), head.load(std::memory_order_relaxed)}));
  head.store(nodes_.back().get(), std::memory_order_release);
  return *it->second;
}

template <class Metric>
Metric& Family<Metric>::with(const std::vector<std::string>& label_values) {
  std::vector<std::string_view> views(label_values.begin(), label_values.end());
  return find(views);
}

// The member definitions live here, so Counter and Histogram are the only metrics these families
// are built for.
template class Family<Counter>;
template class Family<Histogram>;

// Called with the registry's mutex held. Histograms refuse the label "le", which the bucket lines
// use, and a label listed twice or a name already registered is refused.
boost::system::result<void, std::string> Registry::check_new(const std::string& name,
                                                             const std::vector<std::string>& label_names,
                                                             bool histogram) const {
  if (!valid_metric_name(name)) return "invalid metric name: " + name;
  for (const auto& label : label_names) {
    if (!valid_label_name(label) || (histogram && label == "le")) return "invalid label name: " + label;
    if (std::count(label_names.begin(), label_names.end(), label) > 1) return "duplicate label name: " + label;
  }
  if (families_.contains(name)) return "duplicate metric name: " + name;
  return {};
}

// The check and the insertion share one lock, so two registrations of one name cannot both
// succeed.
boost::system::result<std::shared_ptr<CounterFamily>, std::string> Registry::counter(
    std::string name, std::string help, std::vector<std::string> label_names) {
  std::lock_guard lock(mutex_);
  if (auto ok = check_new(name, label_names, false); !ok) return ok.error();
  auto family = std::make_shared<CounterFamily>(name, std::move(help), std::move(label_names), std::vector<double>{});
  families_.emplace(std::move(name), family);
  return family;
}

boost::system::result<std::shared_ptr<HistogramFamily>, std::string> Registry::histogram(
    std::string name, std::string help, std::vector<std::string> label_names, std::vector<double> buckets) {
  std::lock_guard lock(mutex_);
  if (auto ok = check_new(name, label_names, true); !ok) return ok.error();
  // Buckets must be non-empty, finite and strictly increasing: {0.1, 1} passes, but {1, 1} and {1,
  // inf} are refused. The +Inf bucket is always added on top.
  if (buckets.empty()) return "histogram " + name + " needs at least one bucket";
  for (std::size_t i = 0; i < buckets.size(); ++i) {
    if (!std::isfinite(buckets[i]) || (i > 0 && buckets[i] <= buckets[i - 1])) {
      return "histogram " + name + " needs finite, strictly increasing buckets";
    }
  }
  auto family =
      std::make_shared<HistogramFamily>(name, std::move(help), std::move(label_names), std::move(buckets));
  families_.emplace(std::move(name), family);
  return family;
}

// Holds the lock for the whole walk, so no family is added mid-encode; visit picks the encoder for
// the family's type.
std::string Registry::encode() const {
  std::string out;
  std::lock_guard lock(mutex_);
  for (const auto& [name, family] : families_) {
    std::visit([&](const auto& f) { encode_family(out, *f); }, family);
  }
  return out;
}

}  // namespace prometheus
