#include "logging.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

namespace {

using spdlog::level::level_enum;
using Named = std::map<std::string, level_enum, std::less<>>;

struct FilterCase {
  const char* name;
  std::optional<std::string_view> value;
  level_enum level;
  Named named;
};

class LogFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(LogFilter, ReadsTheDirectivesAndIgnoresTheBadOnes) {
  const auto& c = GetParam();
  const auto filter = logging::parse_filter(c.value);
  EXPECT_EQ(filter.level, c.level);
  EXPECT_EQ(filter.per_logger, c.named);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogFilter,
    ::testing::Values(FilterCase{"Unset", std::nullopt, level_enum::err, {}},
                      FilterCase{"Empty", "", level_enum::err, {}},
                      FilterCase{"Info", "info", level_enum::info, {}},
                      FilterCase{"CaseAndBlanks", " DEBUG ", level_enum::debug, {}},
                      FilterCase{"WarningSpelledOut", "warning", level_enum::warn, {}},
                      FilterCase{"Off", "off", level_enum::off, {}},
                      FilterCase{"OnlyGarbage", "loud", level_enum::err, {}},
                      FilterCase{"GarbageIgnoredNextToAGoodOne", "loud,info", level_enum::info, {}},
                      FilterCase{"LastOverallWins", "debug,warn", level_enum::warn, {}},
                      FilterCase{"Named", "pellar_api_service=trace,info", level_enum::info,
                                 {{"pellar_api_service", level_enum::trace}}},
                      FilterCase{"NamedWithBadLevel", "amqp=chatty", level_enum::err, {}},
                      FilterCase{"NamelessDirective", "=debug", level_enum::err, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogColour, OnlyOnATerminalAndUnlessNoColorHoldsSomething) {
  struct Case {
    std::optional<std::string_view> no_color;
    bool stderr_terminal;
    bool output_terminal;
    bool colour;
  };
  for (const Case& c : {Case{std::nullopt, true, true, true}, Case{"", true, true, true},
                        Case{"1", true, true, false}, Case{std::nullopt, false, true, false},
                        Case{std::nullopt, true, false, false}, Case{"", false, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.no_color.value_or("(unset)") << c.stderr_terminal << c.output_terminal);
    EXPECT_EQ(logging::use_colour(c.no_color, c.stderr_terminal, c.output_terminal), c.colour);
  }
}

}  // namespace

namespace {

// Sets a variable for one test and puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct InstallCase {
  const char* filter;
  level_enum level;
};

class LogInstall : public ::testing::TestWithParam<InstallCase> {};

TEST_P(LogInstall, TheServiceLoggerTakesItsLevelFromTheEnvironmentAtInstallation) {
  {
    ScopedVariable filter("SPDLOG_LEVEL", GetParam().filter);
    logging::install();
  }
  EXPECT_EQ(spdlog::default_logger()->name(), "pellar_api_service");
  EXPECT_EQ(spdlog::default_logger()->level(), GetParam().level);
}

INSTANTIATE_TEST_SUITE_P(Table, LogInstall,
                         ::testing::Values(InstallCase{"", level_enum::err}, InstallCase{"chatty", level_enum::err},
                                           InstallCase{"info", level_enum::info},
                                           InstallCase{"warn,pellar_api_service=debug", level_enum::debug}),
                         [](const auto& info) { return "Filter" + std::to_string(info.index); });

}  // namespace

namespace {

// A file of the test's own, read back whole.
class TempFile {
 public:
  TempFile() {
    fd_ = ::mkstemp(path_.data());
    EXPECT_GE(fd_, 0);
  }
  ~TempFile() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  std::string text() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_ = (std::filesystem::temp_directory_path() / "pellar-log-XXXXXX").string();
  int fd_ = -1;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(LineWriter, KeepsEveryLineWholeAndEachThreadsLinesInOrder) {
  constexpr int kThreads = 8;
  constexpr int kLines = 2000;
  TempFile file;
  {
    // A small bound, so that the loggers also wait for room.
    logging::LineWriter writer(file.fd(), 512);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&writer, t] {
        for (int i = 0; i < kLines; ++i) writer.write(fmt::format("thread {} line {} {}\n", t, i, std::string(i % 97, 'x')));
      });
    }
    for (auto& thread : threads) thread.join();
  }
  std::vector<int> next(kThreads, 0);
  const auto lines = lines_of(file.text());
  ASSERT_EQ(lines.size(), std::size_t{kThreads} * kLines);
  for (const auto& line : lines) {
    int t = -1;
    int i = -1;
    char rest[128] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d %127s", &t, &i, rest) >= 2, true) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(i, next[t]) << line;
    EXPECT_EQ(line, fmt::format("thread {} line {} {}", t, i, std::string(i % 97, 'x')));
    next[t] = i + 1;
  }
}

TEST(LineWriter, FlushReturnsOnceTheLinesBeforeItAreWritten) {
  TempFile file;
  logging::LineWriter writer(file.fd(), 64);
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    const std::string line = "line " + std::to_string(i) + "\n";
    writer.write(line);
    expected += line;
  }
  // Longer than the bound: taken whole all the same.
  const std::string long_line = std::string(10000, 'y') + "\n";
  writer.write(long_line);
  expected += long_line;
  writer.flush();
  EXPECT_EQ(file.text(), expected);
  writer.flush();  // nothing queued: returns at once
  EXPECT_EQ(file.text(), expected);
}

// Lines that trickle in, each after the writer could have written the one before: a writer
// woken by every line would write them one by one. Here the writer gathers for as long as
// the test runs, so the first line wakes it and the flush at the end cuts its wait short.
TEST(LineWriter, ATrickleOfLinesWakesTheWriterOncePerBatch) {
  constexpr int kThreads = 4;
  constexpr int kLines = 250;
  TempFile file;
  logging::LineWriter::Counts counts;
  {
    logging::LineWriter writer(file.fd(), std::size_t{1} << 20, std::chrono::hours(1));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&writer, t] {
        for (int i = 0; i < kLines; ++i) {
          writer.write(fmt::format("thread {} line {}\n", t, i));
          std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
      });
    }
    for (auto& thread : threads) thread.join();
    writer.flush();
    counts = writer.counts();
    ASSERT_EQ(lines_of(file.text()).size(), std::size_t{kThreads} * kLines);
  }
  EXPECT_LE(counts.wakeups, 2u) << "the first line and the flush";
  EXPECT_EQ(counts.writes, 1u);
  std::vector<int> next(kThreads, 0);
  for (const auto& line : lines_of(file.text())) {
    int t = -1;
    int i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
    EXPECT_EQ(i, next[static_cast<std::size_t>(t)]++) << line;
  }
}

// With a gathering time longer than any test, a full queue, a flush and the writer's end
// each have the lines written at once (else this test would not end).
TEST(LineWriter, AFullQueueAFlushAndTheEndDoNotWaitOutTheGathering) {
  TempFile file;
  std::string expected;
  {
    logging::LineWriter writer(file.fd(), 64, std::chrono::hours(1));
    for (int i = 0; i < 300; ++i) {
      const std::string line = "line " + std::to_string(i) + "\n";
      writer.write(line);
      expected += line;
    }
    writer.flush();
    EXPECT_EQ(file.text(), expected);
    EXPECT_GT(writer.counts().writes, 10u) << "the bound is 64 bytes: written in many batches";
    writer.write("last\n");
    expected += "last\n";
  }
  EXPECT_EQ(file.text(), expected);
}

TEST(LineWriter, ErrorLinesOfTheServiceLoggerAreWrittenBeforeTheCallReturns) {
  TempFile file;
  const int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_GE(::dup2(file.fd(), STDOUT_FILENO), 0);
  {
    ScopedVariable filter("SPDLOG_LEVEL", "info");
    ScopedVariable colour("NO_COLOR", "1");
    logging::install();
  }
  spdlog::info("first, an info line");
  spdlog::error("then an error line");
  const auto lines = lines_of(file.text());
  // Restore standard output before any assertion can stop the test.
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], ::testing::EndsWith(" info first, an info line"));
  EXPECT_THAT(lines[1], ::testing::EndsWith("error then an error line"));
  EXPECT_THAT(lines[1], ::testing::MatchesRegex("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+Z error then an error line$"));
  logging::install();  // a fresh logger, writing to the restored output
}

}  // namespace
