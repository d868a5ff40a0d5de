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
#include <map>
#include <optional>
#include <string>
#include <string_view>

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

/// Installs the default logger on standard output with the filter and colour choice read
/// from this process's environment.
void install();

}  // namespace logging
