// The built executable, run as a child process with a prepared environment and working
// directory: exit statuses, the ".env" file, the logger and a clean stop.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support/fake_gas_station.hpp"
#include "test_support/fake_rpc_node.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Env = std::map<std::string, std::string>;

fs::path executable() {
  // The service is built beside this test program.
  return fs::read_symlink("/proc/self/exe").parent_path() / "pellar-api-service";
}

Env full_environment() {
  Env env;
  for (const char* name :
       {"TARVO_TX_SENDING_RPC_URL", "TARVO_READ_RPC_URL", "SOLANA_RPC_URL", "SOLANA_QUOTE_URL", "ARBITRUM_RPC_URL",
        "BASE_RPC_URL", "EVM_BANK_IMPL_CONTRACT_ADDRESS", "EVM_TRANSFER_TOPIC", "EVM_NATIVE_RECEIVED_TOPIC",
        "EVM_SWAP_AGGREGATOR_URL", "SUI_RPC_URL", "SUI_SWAP_AGGREGATOR_API", "SUI_BANK",
        "SUI_LIQUIDITY_POOL_PACKAGE_ID", "SUI_ONE_TIME_WITNESS", "QUILLAN_API_URL", "VESSOM_BASE_URL",
        "INTENT_EXECUTION_EXCHANGE", "CHECKPOINT_EVENTS_EXCHANGE", "SUI_GAS_STATION_GRPC_URL", "SSE_TRACES_BASE_URL",
        "LIQUIDITY_API_URL", "MULTICHAIN_RECEIVER_TABLE_NAME", "TARVO_EXPLORER_URL", "DISCORD_ALERT_ROLE_ID"}) {
    env[name] = "http://127.0.0.1:9/unused";
  }
  for (const char* secret :
       {"TARVO_KEEPER_KEYPAIR", "MIREL_SWAP_INTERNAL_KEY", "EVM_SWAP_AGGREGATOR_API_KEY", "SUI_KEEPER_KEYPAIR",
        "VESSOM_KEY", "SUI_GAS_STATION_API_KEY", "INTENT_EXECUTION_AMQP_URL", "DISCORD_URL", "DATABASE_URL",
        "REDIS_URL"}) {
    env[secret] = std::string("s3cr3t-") + secret;
  }
  env["API_PORT"] = "8080";
  env["MAX_ACCOUNTS_TO_QUOTE"] = "64";
  return env;
}

// A child process whose output goes to files in `dir`.
class Child {
 public:
  Child(const fs::path& dir, const fs::path& cwd, const Env& env, const std::vector<std::string>& args = {})
      : out_(dir / "stdout.txt"), err_(dir / "stderr.txt") {
    std::vector<std::string> env_text;
    for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
    const std::string program = executable().string();
    std::vector<std::string> argv_text = {program};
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
      if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The exit status, or nothing when the process has not ended within `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status_) {
      int raw = 0;
      const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
      if (done == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
  }
  void signal(int number) { ::kill(pid_, number); }
  pid_t pid() const { return pid_; }
  std::string out() const { return read(out_); }
  std::string err() const { return read(err_); }

 private:
  static std::string read(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
  }

  fs::path out_, err_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// A port that was free a moment ago.
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// One GET on a fresh connection; nothing when the port does not answer yet.
std::optional<std::string> http_get(std::uint16_t port, const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return std::nullopt;
  }
  std::string reply;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return reply;
}

class ServiceProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(executable())) FAIL() << executable() << " is missing: build the pellar-api-service target";
    std::random_device random;
    root_ = fs::temp_directory_path() / ("pellar-startup-" + std::to_string(random()));
    fs::create_directories(root_ / "project" / "deep" / "down");
  }
  void TearDown() override { fs::remove_all(root_); }

  void write_dotenv(const std::string& content) { std::ofstream(root_ / "project" / ".env") << content; }
  fs::path working_dir() const { return root_ / "project" / "deep" / "down"; }

  // The full environment with the outside services that start-up connects to.
  Env serving_environment() {
    sui_node_.set_result("rpc.discover", boost::json::object{{"info", boost::json::object{{"version", "1.0"}}}});
    Env env = full_environment();
    env["SUI_GAS_STATION_GRPC_URL"] = gas_station_.url();
    env["SUI_RPC_URL"] = sui_node_.url();
    return env;
  }

  fs::path root_;
  test_support::FakeGasStation gas_station_{"s3cr3t-SUI_GAS_STATION_API_KEY"};
  test_support::FakeRpcNode sui_node_;
};

TEST_F(ServiceProcess, APortAbove65535EndsStartUpWithStatus1BeforeAnythingIsBuilt) {
  Env env = full_environment();
  env["API_PORT"] = "65536";
  env["SPDLOG_LEVEL"] = "debug";  // start-up logs at info once the port is taken
  Child child(root_, working_dir(), env);
  EXPECT_EQ(child.wait(), 1);
  EXPECT_EQ(child.err(), "Error: Invalid api_port 65536: a port number is at most 65535\n");
  EXPECT_EQ(child.out(), "");
}

TEST_F(ServiceProcess, AConfigurationErrorEndsWithStatus2AndHelpWith0WithoutSecrets) {
  {
    Child child(root_, working_dir(), {});
    EXPECT_EQ(child.wait(), 2);
    EXPECT_THAT(child.err(), StartsWith("error: the following required arguments were not provided:\n  <API_PORT>\n"));
  }
  {
    Child child(root_, working_dir(), full_environment(), {"--help"});
    EXPECT_EQ(child.wait(), 0);
    EXPECT_THAT(child.out(), StartsWith("Usage: pellar-api-service <API_PORT>"));
    EXPECT_THAT(child.out(), HasSubstr("[env: DATABASE_URL]"));
    EXPECT_THAT(child.out(), Not(HasSubstr("s3cr3t")));
    EXPECT_EQ(child.err(), "");
  }
}

TEST_F(ServiceProcess, TheDotenvFileAboveTheWorkingDirectoryFillsInButNeverOverrides) {
  Env env = full_environment();
  env.erase("API_PORT");
  env.erase("DISCORD_ALERT_ROLE_ID");
  env["TARVO_EXPLORER_URL"] = "from-environment";
  write_dotenv("# local settings\nexport API_PORT=70000\nTARVO_EXPLORER_URL=from-file\nDISCORD_ALERT_ROLE_ID='42'\n");
  Child child(root_, working_dir(), env);
  // Everything present: the port from the file is the one refused.
  EXPECT_EQ(child.wait(), 1);
  EXPECT_EQ(child.err(), "Error: Invalid api_port 70000: a port number is at most 65535\n");

  env["API_PORT"] = "80000";
  Child preset(root_, working_dir(), env);
  EXPECT_EQ(preset.wait(), 1);
  EXPECT_EQ(preset.err(), "Error: Invalid api_port 80000: a port number is at most 65535\n");
}

TEST_F(ServiceProcess, ADotenvFileStopsAtItsFirstMalformedLine) {
  Env env = full_environment();
  env.erase("TARVO_EXPLORER_URL");
  env.erase("DISCORD_ALERT_ROLE_ID");
  env["API_PORT"] = "65537";
  write_dotenv("TARVO_EXPLORER_URL=https://explorer\nAPI_PORT=1\nthis line is malformed\nDISCORD_ALERT_ROLE_ID=1\n");
  Child child(root_, working_dir(), env);
  EXPECT_EQ(child.wait(), 2);
  EXPECT_THAT(child.err(),
              StartsWith("error: the following required arguments were not provided:\n  <DISCORD_ALERT_ROLE_ID>\n\n"));
}

TEST_F(ServiceProcess, ServesHealthLogsAsAskedAndStopsCleanlyOnTerminate) {
  const std::uint16_t port = free_port();
  Env env = serving_environment();
  env["API_PORT"] = std::to_string(port);
  env["SPDLOG_LEVEL"] = "info";
  env["NO_COLOR"] = "1";
  Child child(root_, working_dir(), env);
  std::optional<std::string> reply;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(reply = http_get(port, "/health")) && std::chrono::steady_clock::now() < deadline) {
    ASSERT_FALSE(child.wait(std::chrono::milliseconds(10))) << child.err();
  }
  ASSERT_TRUE(reply) << "the service never answered on port " << port;
  EXPECT_THAT(*reply, StartsWith("HTTP/1.1 200"));
  EXPECT_THAT(*reply, testing::EndsWith("\r\n\r\nOK"));

  // Writes to closed connections must not kill the service: SIGPIPE is ignored.
  std::ifstream status("/proc/" + std::to_string(child.pid()) + "/status");
  std::string line, ignored;
  while (std::getline(status, line)) {
    if (line.starts_with("SigIgn:")) ignored = line.substr(7);
  }
  ASSERT_FALSE(ignored.empty());
  EXPECT_TRUE(std::stoull(ignored, nullptr, 16) & (1ull << (SIGPIPE - 1))) << "SigIgn:" << ignored;

  child.signal(SIGTERM);
  EXPECT_EQ(child.wait(), 0);
  EXPECT_THAT(child.out(), HasSubstr("Starting on port " + std::to_string(port) + " with "));
  EXPECT_THAT(child.out(), Not(HasSubstr("\x1b[")));
  EXPECT_THAT(child.out(), Not(HasSubstr("s3cr3t")));
  EXPECT_EQ(child.err(), "");
}

TEST_F(ServiceProcess, APortInUseEndsWithStatus1AndTheSystemsError) {
  // Hold the port on all interfaces, as the service would bind it.
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  Env env = serving_environment();
  env["API_PORT"] = std::to_string(ntohs(address.sin_port));
  Child child(root_, working_dir(), env);
  EXPECT_EQ(child.wait(), 1);
  EXPECT_THAT(child.err(), StartsWith("Error: "));
  EXPECT_THAT(child.err(), HasSubstr("in use"));
  EXPECT_THAT(child.err(), Not(HasSubstr("s3cr3t")));
  ::close(holder);
}

}  // namespace
