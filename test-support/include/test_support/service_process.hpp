#pragma once
// The built service as a child process on pellar-sandbox, for the suites that drive it over
// HTTP as a client would (end-to-end, outages, faults): the sandbox started and its
// variables read, the service's environment filled around them, and plain HTTP calls to
// either process with a limit on each.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "test_support/child_process.hpp"
#include "test_support/loopback_port.hpp"

namespace test_support {

/// Polls `ready` every 20 ms until it holds (true) or `limit` has passed (false).
template <class Ready>
bool eventually(Ready ready, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

/// The `export NAME='value'` lines of a file written by scripts/services or the sandbox.
std::map<std::string, std::string> exports_of(const std::filesystem::path& path);

struct RawReply {
  unsigned status = 0;  // 0: no reply within the limit, or the connection broke
  std::string body;
  std::chrono::milliseconds took{0};
};

/// One request on a fresh loopback connection ("Connection: close"; a POST carries `body`
/// as JSON), given up after `limit`.
RawReply raw_call(std::uint16_t port, const std::string& method, const std::string& target, const std::string& body,
                  std::chrono::milliseconds limit);

/// `pellar-sandbox serve`, its output and its variables file in `dir`.
class SandboxProcess {
 public:
  SandboxProcess(const std::filesystem::path& binary, const std::filesystem::path& dir);
  /// Waits until the sandbox says it is ready, then reads its variables; false when it did
  /// not get ready within `limit`.
  bool wait_ready(std::chrono::milliseconds limit = std::chrono::seconds(30));

  ChildProcess& process() { return process_; }
  /// The variables it wrote for the service (PELLAR_SANDBOX_* among them).
  const ChildProcess::Env& env() const { return env_; }
  std::string user() const;
  std::string control_url() const;
  std::uint16_t control_port() const;

 private:
  std::filesystem::path dir_;
  ChildProcess process_;
  ChildProcess::Env env_;
};

/// The shared servers of ./scripts/test.
struct SharedServers {
  std::string database_url;
  std::string redis_url;
  std::string amqp_url;
};

/// The service's environment on a sandbox: the sandbox's variables, the shared servers, the
/// API port, fresh exchange names ("<prefix>-intents-…", "<prefix>-checkpoints-…"), the
/// test CA when one is set, and plain values for the settings the sandbox has no server
/// for. Secrets and anything else a suite wants are set by the caller on top.
ChildProcess::Env service_env_on(const ChildProcess::Env& sandbox, const SharedServers& servers, std::uint16_t port,
                                 const std::string& prefix);

/// Polls GET /health on `port` until it answers 200 (true), or `limit` has passed (false).
bool wait_for_health(std::uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace test_support
