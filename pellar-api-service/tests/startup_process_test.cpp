// The built executable, run as a child process with a prepared environment and working
// directory: exit statuses, the ".env" file, the logger and a clean stop.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

#include <set>

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support/broker_client.hpp"
#include "test_support/child_process.hpp"
#include "test_support/fake_gas_station.hpp"
#include "test_support/fake_http_server.hpp"
#include "test_support/fake_rpc_node.hpp"
#include "test_support/keeper_key.hpp"
#include "test_support/loopback_port.hpp"
#include "test_support/services.hpp"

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
  env["TARVO_KEEPER_KEYPAIR"] = test_support::kKeeperKeypairBase58;
  env["REDIS_URL"] = "redis://:s3cr3t-REDIS_URL@127.0.0.1:9";  // read at start-up, not connected
  env["API_PORT"] = "8080";
  env["MAX_ACCOUNTS_TO_QUOTE"] = "64";
  // Checked at start-up; nothing listens there, and the database is contacted only on use.
  env["DATABASE_URL"] = "postgresql://pellar:s3cr3t-DATABASE_URL@127.0.0.1:9/pellar";
  env["MULTICHAIN_RECEIVER_TABLE_NAME"] = "multichain_receivers";
  return env;
}

// The service as a child process whose output goes to files in `dir`.
class Child : public test_support::ChildProcess {
 public:
  Child(const fs::path& dir, const fs::path& cwd, const Env& env, const std::vector<std::string>& args = {})
      : ChildProcess(executable(), dir, cwd, env, args) {}
};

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

// The password of an amqp://user:password@host... URL.
std::string password_of(const std::string& url) {
  const auto colon = url.find(':', url.find("://") + 3);
  const auto at = url.find('@');
  return url.substr(colon + 1, at - colon - 1);
}

class ServiceProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(executable())) FAIL() << executable() << " is missing: build the pellar-api-service target";
    std::random_device random;
    root_ = fs::temp_directory_path() / ("pellar-startup-" + std::to_string(random()));
    fs::create_directories(root_ / "project" / "deep" / "down");
  }
  void TearDown() override {
    fs::remove_all(root_);
    if (!exchanges_.empty()) {
      test_support::BrokerClient broker(amqp_url_);
      for (const auto& exchange : exchanges_) broker.delete_exchange(exchange);
    }
  }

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

  // Points `env` at the test broker (kept in `amqp_url_`) with exchange names of this test's
  // own, deleted when it ends.
  void use_broker(Env& env, const std::string& amqp_url) {
    amqp_url_ = amqp_url;
    env["INTENT_EXECUTION_AMQP_URL"] = amqp_url;
    env["CHECKPOINT_EVENTS_EXCHANGE"] = checkpoint_exchange_ = test_support::unique_name("checkpoint");
    env["INTENT_EXECUTION_EXCHANGE"] = intent_exchange_ = test_support::unique_name("intent");
    exchanges_ = {checkpoint_exchange_, intent_exchange_};
  }

  fs::path root_;
  std::string amqp_url_;
  std::string checkpoint_exchange_;
  std::string intent_exchange_;
  std::vector<std::string> exchanges_;
  test_support::FakeGasStation gas_station_{"s3cr3t-SUI_GAS_STATION_API_KEY"};
  test_support::FakeRpcNode sui_node_;
};

TEST_F(ServiceProcess, APortAbove65535EndsStartUpWithStatus1BeforeAnythingIsBuilt) {
  Env env = serving_environment();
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
  Env env = serving_environment();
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
  Env env = serving_environment();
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
  std::string amqp_url;
  PELLAR_REQUIRE_SERVICE(amqp_url, test_support::kAmqpUrlVar);
  const std::uint16_t port = test_support::unused_loopback_port();
  Env env = serving_environment();
  use_broker(env, amqp_url);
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
  EXPECT_THAT(child.out(), Not(HasSubstr(password_of(amqp_url))));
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
  std::string amqp_url;
  PELLAR_REQUIRE_SERVICE(amqp_url, test_support::kAmqpUrlVar);
  Env env = serving_environment();
  use_broker(env, amqp_url);
  env["API_PORT"] = std::to_string(ntohs(address.sin_port));
  Child child(root_, working_dir(), env);
  EXPECT_EQ(child.wait(), 1);
  EXPECT_THAT(child.err(), StartsWith("Error: "));
  EXPECT_THAT(child.err(), HasSubstr("in use"));
  EXPECT_THAT(child.err(), Not(HasSubstr("s3cr3t")));
  EXPECT_THAT(child.err(), Not(HasSubstr(password_of(amqp_url))));
  ::close(holder);
}

// Both exchanges are declared durable before the port is bound: the checkpoint exchange a
// fanout without arguments, the intent exchange a direct one with the deduplication
// arguments in order.
TEST_F(ServiceProcess, DeclaresBothExchangesOnTheBrokerBeforeServing) {
  std::string amqp_url, rabbitmqctl;
  PELLAR_REQUIRE_SERVICE(amqp_url, test_support::kAmqpUrlVar);
  PELLAR_REQUIRE_SERVICE(rabbitmqctl, test_support::kRabbitmqctlVar);
  const std::uint16_t port = test_support::unused_loopback_port();
  Env env = serving_environment();
  use_broker(env, amqp_url);
  env["API_PORT"] = std::to_string(port);
  Child child(root_, working_dir(), env);
  std::optional<std::string> reply;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(reply = http_get(port, "/health")) && std::chrono::steady_clock::now() < deadline) {
    ASSERT_FALSE(child.wait(std::chrono::milliseconds(10))) << child.err();
  }
  ASSERT_TRUE(reply) << "the service never answered on port " << port;

  auto [ok, out] = test_support::shell(rabbitmqctl + " list_exchanges -q --no-table-headers name type durable arguments");
  ASSERT_TRUE(ok) << out;
  EXPECT_THAT(out, HasSubstr(checkpoint_exchange_ + "\tfanout\ttrue\t[]\n"));
  EXPECT_THAT(out, HasSubstr(intent_exchange_ +
                             "\tdirect\ttrue\t[{\"x-message-deduplication\",true},{\"x-cache-size\",10000},"
                             "{\"x-cache-ttl\",60000}]\n"));
  child.signal(SIGTERM);
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(child.err(), "");
}

// The token-list job and the four chain-account sync jobs run once the service is up: each
// sync job asks the read node for its program's accounts of its type byte, and the token
// list is fetched from its configured URL.
TEST_F(ServiceProcess, StartsTheTokenListAndChainAccountSyncJobs) {
  std::string amqp_url;
  PELLAR_REQUIRE_SERVICE(amqp_url, test_support::kAmqpUrlVar);
  test_support::FakeRpcNode node;
  node.set_result("getProgramAccounts", boost::json::array());
  test_support::FakeHttpServer token_list;
  token_list.on("GET", "/optimism.tokenlist.json", {test_support::FakeReply::json(R"({"tokens":[]})")});
  const std::uint16_t port = test_support::unused_loopback_port();
  Env env = serving_environment();
  use_broker(env, amqp_url);
  env["API_PORT"] = std::to_string(port);
  env["TARVO_READ_RPC_URL"] = node.url();
  env["EVM_TOKEN_LIST_URL"] = token_list.base_url() + "/optimism.tokenlist.json";
  Child child(root_, working_dir(), env);
  std::optional<std::string> reply;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(reply = http_get(port, "/health")) && std::chrono::steady_clock::now() < deadline) {
    ASSERT_FALSE(child.wait(std::chrono::milliseconds(10))) << child.err();
  }
  ASSERT_TRUE(reply) << "the service never answered on port " << port;
  ASSERT_TRUE(token_list.wait_for_requests(1));
  EXPECT_EQ(token_list.requests()[0].target, "/optimism.tokenlist.json");

  const std::set<std::string> expected = {
      "dozUvADiviREDizezUvu7VER4iRiv9EVuvURid6o8R1 3", "VU2roz336Ar8e4zad4a5zaZU5z5eZE5r8iduvo15ZiD 2",
      "VU2roz336Ar8e4zad4a5zaZU5z5eZE5r8iduvo15ZiD 1", "rovazAzEZure1d6o77D8uZADoRiZeVezA81VUvo2dAD 0"};
  std::set<std::string> seen;
  const auto calls_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (seen != expected && std::chrono::steady_clock::now() < calls_deadline) {
    ASSERT_TRUE(node.http().wait_for_requests(seen.size() + 1, std::chrono::seconds(10)));
    for (const auto& call : node.calls("getProgramAccounts")) {
      const auto& params = call.params.as_array();
      seen.insert(std::string(params.at(0).as_string()) + " " +
                  boost::json::serialize(params.at(1).at("filters").at(0).at("memcmp").at("bytes").at(0)));
    }
  }
  EXPECT_EQ(seen, expected);
  child.signal(SIGTERM);
  EXPECT_EQ(child.wait(), 0);
}

// A publisher that cannot be set up ends start-up with its message and status 1 before the
// port is bound; neither the broker URL nor its password is shown.
TEST_F(ServiceProcess, APublisherThatCannotBeSetUpEndsStartUpBeforeThePortIsBound) {
  std::string amqp_url;
  PELLAR_REQUIRE_SERVICE(amqp_url, test_support::kAmqpUrlVar);
  const std::string unreachable = "amqp://pellar:s3cr3t-broker-pw@127.0.0.1:" + std::to_string(test_support::unused_loopback_port()) + "/%2f";
  struct Case {
    const char* label;
    bool reachable;
    std::string error_start;
  } cases[] = {
      {"broker on a closed loopback port", false,
       "Error: [AmqpPublisherClient] Failed to declare exchange: could not connect to the broker: "},
      {"intent exchange already declared as fanout", true,
       "Error: [AmqpPublisherClient] Failed to declare exchange: the broker closed the channel: 406 PRECONDITION_FAILED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Env env = serving_environment();
    use_broker(env, amqp_url);
    if (c.reachable) {
      test_support::BrokerClient(amqp_url).declare_exchange(intent_exchange_, "fanout");
    } else {
      env["INTENT_EXECUTION_AMQP_URL"] = unreachable;
    }
    const std::uint16_t port = test_support::unused_loopback_port();
    env["API_PORT"] = std::to_string(port);
    env["SPDLOG_LEVEL"] = "info";  // the server logs its listening line at info
    env["NO_COLOR"] = "1";
    Child child(root_, working_dir(), env);
    EXPECT_EQ(child.wait(), 1);
    const std::string err = child.err();
    EXPECT_THAT(err, StartsWith(c.error_start));
    EXPECT_THAT(err, testing::EndsWith("\n"));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_THAT(child.out(), HasSubstr("Starting on port " + std::to_string(port)));
    EXPECT_THAT(child.out(), Not(HasSubstr("listening")));
    for (const std::string& text : {child.out(), child.err()}) {
      EXPECT_THAT(text, Not(HasSubstr("s3cr3t")));
      EXPECT_THAT(text, Not(HasSubstr(password_of(amqp_url))));
      EXPECT_THAT(text, Not(HasSubstr(env["INTENT_EXECUTION_AMQP_URL"])));
    }
    if (c.reachable) {
      // The checkpoint publisher came first and had declared its exchange.
      auto [ok, out] = test_support::shell(*test_support::service_env(test_support::kRabbitmqctlVar) +
                                           " list_exchanges -q --no-table-headers name type");
      EXPECT_THAT(out, HasSubstr(checkpoint_exchange_ + "\tfanout\n"));
      test_support::BrokerClient(amqp_url).delete_exchange(checkpoint_exchange_);
      test_support::BrokerClient(amqp_url).delete_exchange(intent_exchange_);
    }
  }
  exchanges_.clear();
}

TEST_F(ServiceProcess, AnInvalidKeeperKeyEndsStartUpBeforeBindingWithoutShowingTheKey) {
  struct Case {
    const char* name;
    std::string text;
    std::string reason;
  };
  const std::string valid(test_support::kKeeperKeypairBase58);
  const std::vector<Case> cases = {
      {"not base58", valid.substr(0, 10) + "0" + valid.substr(10), "the text is not base58"},
      {"63 bytes", "iMAznqj7GGUQaqyYasFi9CnfsfSgfMb4Hs9kqUxtSkgBYTxbF3nk8JsAPNJt4DsepDk4JPcD3vZfhShAo9H4Nc",
       "it decodes to 63 bytes, a key pair has 64"},
      {"halves of two key pairs",
       "49W385L4rePHy6PAaQUovbD2aacgN4HsKXSMeUzRg4fmmAKmRtx9Zv4guQziLvixpzbwmuov52LhLMddT2YyY2gT",
       "its public half is not the public key of its secret half"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint16_t port = test_support::unused_loopback_port();
    Env env = serving_environment();
    env["API_PORT"] = std::to_string(port);
    env["TARVO_KEEPER_KEYPAIR"] = c.text;
    env["SPDLOG_LEVEL"] = "info";  // NO_COLOR unset: a pipe still gets no colour codes
    Child child(root_, working_dir(), env);
    EXPECT_EQ(child.wait(), 1);
    EXPECT_EQ(child.err(), "Error: Invalid TARVO_KEEPER_KEYPAIR: " + c.reason + "\n");
    for (std::size_t i = 0; i + 6 <= c.text.size(); ++i) {
      ASSERT_THAT(child.err() + child.out(), Not(HasSubstr(c.text.substr(i, 6))));
    }
    EXPECT_FALSE(http_get(port, "/health"));
    EXPECT_THAT(child.out(), HasSubstr("Starting on port " + std::to_string(port)));
    EXPECT_THAT(child.out(), Not(HasSubstr("\x1b[")));
  }
}

}  // namespace
