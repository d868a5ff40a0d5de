#include "logging.hpp"

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/stdout_sinks.h>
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

}  // namespace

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
  } else {
    auto sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    logger = std::make_shared<spdlog::logger>("pellar_api_service", std::move(sink));
  }
  // UTC timestamps, the level (coloured when colours are on), the message.
  logger->set_formatter(std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%fZ %^%5l%$ %v",
                                                                    spdlog::pattern_time_type::utc));
  // Every line is written out at once, also when standard output is a pipe.
  logger->flush_on(spdlog::level::trace);
  spdlog::set_default_logger(logger);
  spdlog::set_level(filter.level);
  for (const auto& [name, level] : filter.per_logger) {
    if (auto named = spdlog::get(name)) named->set_level(level);
  }
}

}  // namespace logging
