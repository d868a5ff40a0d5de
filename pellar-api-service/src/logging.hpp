#pragma once
// The process-wide logger: formatted lines on standard output through spdlog.
//
// The level filter is read once, at installation, from SPDLOG_LEVEL: a comma-separated list
// of directives, each either a level ("debug") that applies to every logger, or
// "name=level" for the spdlog logger of that name. Levels: trace, debug, info, warn
// (or warning), error, critical, off. A directive that cannot be read is ignored; when no
// directive sets the overall level (variable unset, empty or only bad directives), only
// errors are logged. A "name=level" directive applies to the loggers registered when the
// logger is installed (the service's own logger is "pellar_api_service"). Colour escape
// codes are written only to a terminal: when standard error and standard output both are
// one, and NO_COLOR is unset or empty.
//
// Away from a terminal the lines are written by a thread of their own (`LineWriter`), so
// that a request never waits on a write to standard output: each line is formatted by the
// thread that logs it and queued; the writer, woken by the first line of a batch, lets the
// lines of the next moment gather and writes them in one write. An error or critical line
// is on standard output when the call that logs it returns, and so is every line logged
// before it; the rest are written out within a few milliseconds, and at the latest when the
// process exits.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <spdlog/common.h>

namespace logging {

struct LevelFilter {
  /// The overall level; error when no directive set it.
  spdlog::level::level_enum level = spdlog::level::err;
  /// Levels of named loggers.
  std::map<std::string, spdlog::level::level_enum, std::less<>> per_logger;
};

/// Reads an SPDLOG_LEVEL value (nothing when the variable is unset).
LevelFilter parse_filter(std::optional<std::string_view> directives);

/// Whether colours are wanted, given the value of NO_COLOR (nothing when unset) and whether
/// standard error and the stream the lines go to are terminals.
bool use_colour(std::optional<std::string_view> no_color, bool stderr_is_terminal, bool output_is_terminal);

/// Writes the lines given to it to a file descriptor, in the order given, from a thread of
/// its own. A caller waits only while `max_pending` bytes are queued (a line is taken whole
/// whatever its length), so a stalled reader slows the loggers down and loses no line.
/// Destroying the writer writes what is queued; later lines are written at once.
///
/// The writer is woken only by a line that finds it asleep with nothing queued; it then
/// waits `gather` for more lines and writes all that came in one write, so that a steady
/// stream of lines costs one wake-up per batch rather than one per line. A flush, a caller
/// waiting for room, half the bound queued or the writer's end cut the wait short.
class LineWriter {
 public:
  explicit LineWriter(int fd, std::size_t max_pending = std::size_t{1} << 20,
                      std::chrono::microseconds gather = std::chrono::milliseconds(2));
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  void write(std::string_view line);
  /// Returns once every line given before the call has been written (or its write failed).
  void flush();

  struct Counts {
    std::uint64_t wakeups = 0;  ///< times a caller woke the writer's thread
    std::uint64_t writes = 0;   ///< batches written by that thread
  };
  Counts counts();

 private:
  enum class State { busy, gathering, asleep };
  void run();
  bool hurried() const;  // under mutex_: a batch is to be written without waiting more

  const int fd_;
  const std::size_t max_pending_;
  const std::chrono::microseconds gather_;
  std::mutex mutex_;
  std::condition_variable wake_;     // lines queued while asleep, a hurry, or stopping
  std::condition_variable written_;  // a batch written: room, and flushes
  std::string pending_;
  std::uint64_t queued_ = 0;   // bytes ever queued
  std::uint64_t written_bytes_ = 0;  // bytes ever taken out and written
  std::size_t waiting_ = 0;  // callers waiting for room or a flush
  State state_ = State::busy;
  Counts counts_;
  bool stopping_ = false;
  bool stopped_ = false;
  std::thread thread_;
};

/// Installs the default logger on standard output with the filter and colour choice read
/// from this process's environment.
void install();

}  // namespace logging
