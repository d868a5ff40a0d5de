#include "logging.hpp"

#include <cstdlib>
#include <optional>
#include <string>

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
