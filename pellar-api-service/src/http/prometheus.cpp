#include "http/prometheus.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace prometheus {

namespace {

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

void encode_family(std::string& out, const HistogramFamily& family) {
  if (!has_series(family)) return;
  write_header(out, family.name(), family.help(), "histogram");
  family.for_each([&](const std::vector<std::string>& values, const Histogram& histogram) {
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

Histogram::Histogram(std::vector<double> upper_bounds)
    : upper_bounds_(std::move(upper_bounds)), counts_(upper_bounds_.size() + 1, 0) {}

void Histogram::observe(double value) {
  auto bucket = static_cast<std::size_t>(
      std::lower_bound(upper_bounds_.begin(), upper_bounds_.end(), value) - upper_bounds_.begin());
  if (std::isnan(value)) bucket = upper_bounds_.size();
  std::lock_guard lock(mutex_);
  ++counts_[bucket];
  sum_ += value;
  ++count_;
}

Histogram::Snapshot Histogram::snapshot() const {
  Snapshot snap;
  snap.upper_bounds = upper_bounds_;
  std::lock_guard lock(mutex_);
  std::uint64_t running = 0;
  for (auto count : counts_) {
    running += count;
    snap.cumulative_counts.push_back(running);
  }
  snap.sum = sum_;
  snap.count = count_;
  return snap;
}

template <class Metric>
Family<Metric>::Family(std::string name, std::string help, std::vector<std::string> label_names,
                       std::vector<double> buckets)
    : name_(std::move(name)), help_(std::move(help)), label_names_(std::move(label_names)),
      buckets_(std::move(buckets)) {
  // A metric without labels has exactly one series, which exists from the start.
  if (label_names_.empty()) series_.emplace(std::vector<std::string>{}, make());
}

template <class Metric>
std::unique_ptr<Metric> Family<Metric>::make() const {
  if constexpr (std::is_same_v<Metric, Histogram>) {
    return std::make_unique<Histogram>(buckets_);
  } else {
    return std::make_unique<Metric>();
  }
}

template <class Metric>
Metric& Family<Metric>::with(std::vector<std::string> label_values) {
  label_values.resize(label_names_.size());
  {
    std::shared_lock lock(mutex_);
    if (auto it = series_.find(label_values); it != series_.end()) return *it->second;
  }
  std::unique_lock lock(mutex_);
  auto [it, inserted] = series_.try_emplace(std::move(label_values));
  if (inserted) it->second = make();
  return *it->second;
}

template class Family<Counter>;
template class Family<Histogram>;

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

std::string Registry::encode() const {
  std::string out;
  std::lock_guard lock(mutex_);
  for (const auto& [name, family] : families_) {
    std::visit([&](const auto& f) { encode_family(out, *f); }, family);
  }
  return out;
}

}  // namespace prometheus
