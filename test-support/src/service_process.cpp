/*
 * Helpers for running service binaries in tests: reading shell export files, making one raw
 * HTTP/1.1 request under a time limit, starting a sandbox child and reading what it exports,
 * building a service's environment, and polling its health endpoint. SandboxProcess knows its user
 * and control URL only after wait_ready succeeds; until then those return empty and control_port
 * returns 0.
 */
#include "test_support/service_process.hpp"

#include <fstream>
#include <sstream>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "test_support/broker_client.hpp"
#include "test_support/services.hpp"

namespace test_support {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;

// Takes the name between "export " and the first '=', and the value from two characters past '='
// up to the last character, so quotes are dropped by position, not checked. Example: "export A='b
// c'" has '=' at index 8, giving A mapped to "b c". Other lines are skipped, and a later duplicate
// name overwrites an earlier one.
std::map<std::string, std::string> exports_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::map<std::string, std::string> out;
  for (std::string line; std::getline(in, line);) {
    // export NAME='value'
    const auto eq = line.find('=');
    if (line.rfind("export ", 0) != 0 || eq == std::string::npos || line.size() < eq + 3) continue;
    out[line.substr(7, eq - 7)] = line.substr(eq + 2, line.size() - eq - 3);
  }
  return out;
}

// When connect or write fails the reply is returned as default-constructed, with took not yet set.
RawReply raw_call(std::uint16_t port, const std::string& method, const std::string& target, const std::string& body,
                  std::chrono::milliseconds limit) {
  const auto started = std::chrono::steady_clock::now();
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  RawReply reply;
  boost::system::error_code error;
  socket.connect({asio::ip::address_v4::loopback(), port}, error);
  if (error) return reply;
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  // Only POST gets content headers; other methods send just the header block followed by the given
  // body.
  if (method == "POST") request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;
  asio::write(socket, asio::buffer(request), error);
  if (error) return reply;
  boost::beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  bool done = false;
  // The read can only complete inside run_for; if the limit passes first, done stays false and any
  // partial response is ignored.
  bhttp::async_read(socket, buffer, parser, [&](boost::system::error_code read_error, std::size_t) { done = !read_error; });
  io.run_for(limit);
  reply.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  if (!done) return reply;
  reply.status = parser.get().result_int();
  reply.body = parser.get().body();
  return reply;
}

// The sandbox runs "serve --env-file dir/sandbox.env" with dir as its directory, and writes its
// exports to that file.
SandboxProcess::SandboxProcess(const std::filesystem::path& binary, const std::filesystem::path& dir)
    : dir_(dir),
      process_(binary, dir, dir, ChildProcess::Env{},
               std::vector<std::string>{"serve", "--env-file", (dir / "sandbox.env").string()}, "sandbox-") {}

bool SandboxProcess::wait_ready(std::chrono::milliseconds limit) {
  // The env file is read only after the ready line appears in the child's output, and any values
  // from an earlier call are cleared first.
  if (!eventually([&] { return process_.out().find("sandbox: ready") != std::string::npos; }, limit)) return false;
  env_.clear();
  for (auto& [name, value] : exports_of(dir_ / "sandbox.env")) env_[name] = value;
  return true;
}

std::string SandboxProcess::user() const {
  auto it = env_.find("PELLAR_SANDBOX_USER");
  return it == env_.end() ? "" : it->second;
}

std::string SandboxProcess::control_url() const {
  auto it = env_.find("PELLAR_SANDBOX_CONTROL_URL");
  return it == env_.end() ? "" : it->second;
}

std::uint16_t SandboxProcess::control_port() const {
  const std::string url = control_url();
  const auto colon = url.rfind(':');
  if (colon == std::string::npos) return 0;
  return static_cast<std::uint16_t>(std::stoi(url.substr(colon + 1)));
}

// Starts from the sandbox's environment and overrides it; both exchange names are built from
// prefix and passed through unique_name.
ChildProcess::Env service_env_on(const ChildProcess::Env& sandbox, const SharedServers& servers, std::uint16_t port,
                                 const std::string& prefix) {
  ChildProcess::Env env = sandbox;
  env["API_PORT"] = std::to_string(port);
  env["DATABASE_URL"] = servers.database_url;
  env["REDIS_URL"] = servers.redis_url;
  env["INTENT_EXECUTION_AMQP_URL"] = servers.amqp_url;
  env["INTENT_EXECUTION_EXCHANGE"] = unique_name(prefix + "-intents");
  env["CHECKPOINT_EVENTS_EXCHANGE"] = unique_name(prefix + "-checkpoints");
  env["MAX_ACCOUNTS_TO_QUOTE"] = "64";
  env["EVM_BANK_IMPL_CONTRACT_ADDRESS"] = "0x0000000000000000000000000000000000000000";
  env["EVM_TRANSFER_TOPIC"] = "0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef";
  env["EVM_NATIVE_RECEIVED_TOPIC"] = "0x0000000000000000000000000000000000000000000000000000000000000000";
  env["SSE_TRACES_BASE_URL"] = "https://traces.example";
  env["MULTICHAIN_RECEIVER_TABLE_NAME"] = "multichain_receivers";
  env["TARVO_EXPLORER_URL"] = "https://explorer.example";
  env["DISCORD_ALERT_ROLE_ID"] = "0";
  // The CA file setting is copied from this process's environment only when it is set there.
  if (const char* ca = std::getenv(kCaFileVar)) env[kCaFileVar] = ca;
  return env;
}

// Each probe may take up to one second, and probing repeats until a 200 reply or until limit runs
// out.
bool wait_for_health(std::uint16_t port, std::chrono::milliseconds limit) {
  return eventually([&] { return raw_call(port, "GET", "/health", "", std::chrono::seconds(1)).status == 200; }, limit);
}

}  // namespace test_support
