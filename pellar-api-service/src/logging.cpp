#include "logging.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace logging {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<spdlog::level::level_enum> read_level(std::string_view name) {
  std::string lower;
  for (const char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "trace") return spdlog::level::trace;
  if (lower == "debug") return spdlog::level::debug;
  if (lower == "info") return spdlog::level::info;
  if (lower == "warn" || lower == "warning") return spdlog::level::warn;
  if (lower == "error" || lower == "err") return spdlog::level::err;
  if (lower == "critical") return spdlog::level::critical;
  if (lower == "off") return spdlog::level::off;
  return std::nullopt;
}

std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

// Writes all of `text`, waiting out a full non-blocking descriptor; a descriptor that fails
// otherwise (closed, full disk) loses the text, as a failed write to standard output would.
void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t done = ::write(fd, text.data(), text.size());
    if (done > 0) {
      text.remove_prefix(static_cast<std::size_t>(done));
      continue;
    }
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return;
  }
}

// Formats under the sink's lock (the formatter keeps state) and hands the line over.
class LineWriterSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit LineWriterSink(int fd) : writer_(fd) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(message, formatted);
    writer_.write(std::string_view(formatted.data(), formatted.size()));
  }
  void flush_() override { writer_.flush(); }

 private:
  LineWriter writer_;
};

}  // namespace

LineWriter::LineWriter(int fd, std::size_t max_pending, std::chrono::microseconds gather)
    : fd_(fd), max_pending_(max_pending), gather_(gather), thread_([this] { run(); }) {}

LineWriter::~LineWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
  // A line queued after the thread's last look is written here, before any later line.
  std::lock_guard lock(mutex_);
  write_all(fd_, pending_);
  written_bytes_ += pending_.size();
  pending_.clear();
  stopped_ = true;
  written_.notify_all();
}

void LineWriter::write(std::string_view line) {
  std::unique_lock lock(mutex_);
  if (pending_.size() >= max_pending_ && !stopped_) {
    ++waiting_;
    if (state_ == State::gathering) {
      ++counts_.wakeups;
      wake_.notify_one();
    }
    written_.wait(lock, [&] { return pending_.size() < max_pending_ || stopped_; });
    --waiting_;
  }
  if (stopped_) {  // the writer thread is gone: write it here
    lock.unlock();
    write_all(fd_, line);
    return;
  }
  const std::size_t before = pending_.size();
  pending_.append(line);
  queued_ += line.size();
  // Only the first line of a batch wakes the writer, and only when it sleeps; while it
  // gathers, half the bound queued hurries it.
  const std::size_t half = max_pending_ / 2;
  const bool wake = (state_ == State::asleep && before == 0) ||
                    (state_ == State::gathering && before < half && pending_.size() >= half);
  if (!wake) return;
  ++counts_.wakeups;
  lock.unlock();
  wake_.notify_one();
}

void LineWriter::flush() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = queued_;
  if (written_bytes_ >= target || stopped_) return;
  ++waiting_;
  if (state_ != State::busy) {
    ++counts_.wakeups;
    wake_.notify_one();
  }
  written_.wait(lock, [&] { return written_bytes_ >= target || stopped_; });
  --waiting_;
}

LineWriter::Counts LineWriter::counts() {
  std::lock_guard lock(mutex_);
  return counts_;
}

bool LineWriter::hurried() const {
  return stopping_ || waiting_ > 0 || pending_.size() >= max_pending_ / 2;
}

void LineWriter::run() {
  std::string batch;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (pending_.empty()) {
      if (stopping_) return;  // everything is written
      state_ = State::asleep;
      wake_.wait(lock, [&] { return !pending_.empty() || stopping_; });
      state_ = State::busy;
      continue;
    }
    if (!hurried()) {
      state_ = State::gathering;
      wake_.wait_for(lock, gather_, [&] { return hurried(); });
      state_ = State::busy;
    }
    batch.swap(pending_);
    lock.unlock();
    write_all(fd_, batch);
    lock.lock();
    written_bytes_ += batch.size();
    ++counts_.writes;
    batch.clear();
    if (waiting_ > 0) written_.notify_all();
  }
}

LevelFilter parse_filter(std::optional<std::string_view> directives) {
  LevelFilter filter;
  if (!directives) return filter;
  std::string_view rest = *directives;
  for (;;) {
    const auto comma = rest.find(',');
    const std::string_view directive = trim(rest.substr(0, comma));
    if (const auto equals = directive.find('='); equals == std::string_view::npos) {
      if (auto level = read_level(directive)) filter.level = *level;
    } else {
      const std::string_view name = trim(directive.substr(0, equals));
      if (auto level = read_level(trim(directive.substr(equals + 1))); level && !name.empty()) {
        filter.per_logger.insert_or_assign(std::string(name), *level);
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return filter;
}

bool use_colour(std::optional<std::string_view> no_color, bool stderr_is_terminal, bool output_is_terminal) {
  return (!no_color || no_color->empty()) && stderr_is_terminal && output_is_terminal;
}

void install() {
  const LevelFilter filter = parse_filter(env("SPDLOG_LEVEL"));
  std::shared_ptr<spdlog::logger> logger;
  if (use_colour(env("NO_COLOR"), ::isatty(STDERR_FILENO) == 1, ::isatty(STDOUT_FILENO) == 1)) {
    auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::always);
    logger = std::make_shared<spdlog::logger>("pellar_api_service", std::move(sink));
    // Every line is written out at once: a terminal is read by a person, not loaded.
    logger->flush_on(spdlog::level::trace);
  } else {
    logger = std::make_shared<spdlog::logger>("pellar_api_service", std::make_shared<LineWriterSink>(STDOUT_FILENO));
    // Errors are on the output before the call that logs them returns.
    logger->flush_on(spdlog::level::err);
  }
  // UTC timestamps, the level (coloured when colours are on), the message.
  logger->set_formatter(std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%fZ %^%5l%$ %v",
                                                                    spdlog::pattern_time_type::utc));
  spdlog::set_default_logger(logger);
  spdlog::set_level(filter.level);
  for (const auto& [name, level] : filter.per_logger) {
    if (auto named = spdlog::get(name)) named->set_level(level);
  }
}

}  // namespace logging
