#pragma once
// A server of the outage suite's own, started by scripts/services --only and stopped with
// its test, so that stopping it mid-test leaves the shared servers of ./scripts/test alone.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tool_run.hpp"

namespace outages {

// The export NAME='value' lines of a file written by scripts/services or the sandbox.
inline std::map<std::string, std::string> exports_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::map<std::string, std::string> out;
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (line.rfind("export ", 0) != 0 || eq == std::string::npos || line.size() < eq + 3) continue;
    out[line.substr(7, eq - 7)] = line.substr(eq + 2, line.size() - eq - 3);
  }
  return out;
}

// One server ("postgres", "redis" or "rabbitmq") with its environment lines.
class OwnServer {
 public:
  explicit OwnServer(const std::string& kind) {
    auto run = tool_run::run(tool_run::shell_quote(PELLAR_SERVICES_SCRIPT) + " start --only " + kind + " 2>/dev/null");
    if (run.status != 0) throw std::runtime_error("scripts/services could not start " + kind + ": " + run.output);
    while (!run.output.empty() && run.output.back() == '\n') run.output.pop_back();
    dir_ = run.output.substr(run.output.rfind('\n') + 1);
    env_ = exports_of(std::filesystem::path(dir_) / "env.sh");
  }
  ~OwnServer() { tool_run::run(tool_run::shell_quote(PELLAR_SERVICES_SCRIPT) + " stop " + tool_run::shell_quote(dir_)); }
  OwnServer(const OwnServer&) = delete;
  OwnServer& operator=(const OwnServer&) = delete;

  const std::string& operator[](const std::string& name) const { return env_.at(name); }
  // Runs one of the stop and start lines of its environment.
  void run(const std::string& name) const {
    auto run = tool_run::run(env_.at(name));
    if (run.status != 0) throw std::runtime_error(name + " failed: " + run.output);
  }

 private:
  std::string dir_;
  std::map<std::string, std::string> env_;
};

}  // namespace outages
