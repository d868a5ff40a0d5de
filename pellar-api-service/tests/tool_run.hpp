#pragma once
// Runs an outside tool through the shell for the suites that check the service's output
// with one (promtool, redocly): its exit status and everything it printed.
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace tool_run {

struct ToolRun {
  int status = -1;  ///< the exit status; -1 when the tool did not exit normally
  std::string output;
};

/// Runs `command` with `sh -c`, standard error joined to standard output.
inline ToolRun run(const std::string& command) {
  ToolRun run;
  const std::string joined = "(" + command + ") 2>&1";
  if (FILE* pipe = ::popen(joined.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return run;
}

/// `text` as one single-quoted shell word.
inline std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

}  // namespace tool_run
