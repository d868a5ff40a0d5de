/*
 * Redirects spdlog's default logger, for the object's lifetime, to an in-memory string stream so a
 * test can read what was logged. Each line is written as the level name, the separator, then the
 * message, and lines_at strips that prefix back off. The destructor restores the logger that was
 * the default at construction.
 */
#include "test_support/log_capture.hpp"

#include <spdlog/sinks/ostream_sink.h>

namespace test_support {

LogCapture::LogCapture(std::string separator, spdlog::level::level_enum level)
    : separator_(std::move(separator)),
      stream_(std::make_shared<std::ostringstream>()),
      previous_(spdlog::default_logger()) {
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*stream_);
  sink->set_pattern("%l" + separator_ + "%v");
  auto logger = std::make_shared<spdlog::logger>("capture", sink);
  logger->set_level(level);
  spdlog::set_default_logger(logger);
}

LogCapture::~LogCapture() { spdlog::set_default_logger(previous_); }

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> out;
  std::istringstream in(stream_->str());
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> LogCapture::lines_at(const std::string& level) const {
  std::vector<std::string> out;
  const std::string prefix = level + separator_;
  for (auto& line : lines())
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
  return out;
}

std::string LogCapture::text() const { return stream_->str(); }

}  // namespace test_support
