/*
 * Runs a program as a forked child with the given arguments, environment and working directory,
 * sending its stdout and stderr to files under `dir` named from `stem`. `wait` polls the child
 * until it exits or a time limit passes, and keeps the exit status once it has one. `out` and
 * `err` read those files back. If the child was never waited to its end, the destructor kills it
 * with SIGKILL and reaps it.
 */
#include "test_support/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace test_support {

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::filesystem::path& dir,
                           const std::filesystem::path& cwd, const Env& env, const std::vector<std::string>& args,
                           const std::string& stem)
    : out_(dir / (stem + "stdout.txt")), err_(dir / (stem + "stderr.txt")) {
  // Argument and environment strings are built before the fork, so the child only opens files,
  // redirects, changes directory and calls execve. The `char*` pointers are taken only after the
  // string vectors are complete, so they stay valid when execve reads them.
  std::vector<std::string> env_text;
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  const std::string program_text = program.string();
  std::vector<std::string> argv_text = {program_text};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Any failure in setup or in execve ends the child with 127 through `_exit`, so it never goes
    // on running as a copy of the test process.
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::execve(program_text.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
}

ChildProcess::~ChildProcess() {
  // Only a child that has not been reaped is killed, so a finished child's pid is never signalled.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!status_) {
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      // An exit code passes through unchanged, and death by a signal becomes 128 plus the signal
      // number: `exit(3)` gives 3, SIGKILL (9) gives 137.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      break;
    }
    // On timeout `status_` stays empty, so a later `wait` can try again and the destructor still
    // kills the child.
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

void ChildProcess::signal(int number) { ::kill(pid_, number); }

std::string ChildProcess::out() const { return read_file(out_); }
std::string ChildProcess::err() const { return read_file(err_); }

}  // namespace test_support
