#pragma once
// A program run as a child process with a prepared environment (and nothing inherited) and
// working directory, its standard output and error going to files in a folder. Killed when
// it is destroyed unless it has ended.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

class ChildProcess {
 public:
  using Env = std::map<std::string, std::string>;

  ChildProcess(const std::filesystem::path& program, const std::filesystem::path& dir,
               const std::filesystem::path& cwd, const Env& env, const std::vector<std::string>& args = {},
               const std::string& stem = "");
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  /// The exit status (128 + the signal for a killed process), or nothing when the process
  /// has not ended within `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(20));
  void signal(int number);
  pid_t pid() const { return pid_; }
  /// What it wrote so far to standard output and to standard error.
  std::string out() const;
  std::string err() const;
  const std::filesystem::path& out_path() const { return out_; }
  const std::filesystem::path& err_path() const { return err_; }

 private:
  std::filesystem::path out_, err_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace test_support
