#pragma once
// Captures what code logs through the default spdlog logger for the life of one object:
// every record at or above `level` becomes one line "LEVEL<separator>TEXT" in memory.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

namespace test_support {

class LogCapture {
 public:
  explicit LogCapture(std::string separator = " ", spdlog::level::level_enum level = spdlog::level::trace);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  /// Every captured line, in order.
  std::vector<std::string> lines() const;
  /// The texts of the lines logged at `level` ("debug", "info", "warning", "error"...).
  std::vector<std::string> lines_at(const std::string& level) const;
  /// All captured lines as one text.
  std::string text() const;

 private:
  std::string separator_;
  std::shared_ptr<std::ostringstream> stream_;
  std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace test_support
