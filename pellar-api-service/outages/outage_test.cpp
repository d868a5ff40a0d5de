// The built service as a process on pellar-sandbox while one of its servers goes away and
// comes back. Each test starts its own server of the kind it stops (scripts/services
// --only), so that no other suite loses the shared one; the other two servers are the
// shared ones of ./scripts/test. The service's output of each test is kept in the build
// folder (artifacts/outage-*).
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "http/test_client.hpp"
#include "own_server.hpp"
#include "test_support/broker_client.hpp"
#include "test_support/child_process.hpp"
#include "test_support/service_process.hpp"
#include "test_support/services.hpp"
#include "tool_run.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;
using outages::OwnServer;
using test_support::ChildProcess;
using test_support::eventually;

constexpr const char* kWrappedSol = "So11111111111111111111111111111111111111112";
constexpr const char* kIntentLoss = "Failed to publish intent execution payload to rabbitmq due to: ";

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The sandbox and the service on it; `overrides` replaces the shared servers' URLs.
class Outage : public ::testing::Test {
 protected:
  void start(const std::map<std::string, std::string>& overrides) {
    std::string database_url, redis_url, amqp_url;
    PELLAR_REQUIRE_SERVICE(database_url, test_support::kDatabaseUrlVar);
    PELLAR_REQUIRE_SERVICE(redis_url, test_support::kRedisUrlVar);
    PELLAR_REQUIRE_SERVICE(amqp_url, test_support::kAmqpUrlVar);
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fs::path(PELLAR_SUITE_ARTIFACTS) / ("outage-" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);

    sandbox_.emplace(PELLAR_SANDBOX_BINARY, dir_);
    ASSERT_TRUE(sandbox_->wait_ready()) << sandbox_->process().out() << sandbox_->process().err();
    user_ = sandbox_->user();
    ASSERT_FALSE(user_.empty());

    port_ = test_support::unused_loopback_port();
    ChildProcess::Env env = test_support::service_env_on(sandbox_->env(), {database_url, redis_url, amqp_url}, port_, "outage");
    intent_exchange_ = env["INTENT_EXECUTION_EXCHANGE"];
    env["MIREL_SWAP_INTERNAL_KEY"] = "outage-mirel-key";
    env["EVM_SWAP_AGGREGATOR_API_KEY"] = "outage-aggregator-key";
    env["SUI_KEEPER_KEYPAIR"] = "outage-sui-keypair";
    env["VESSOM_KEY"] = "outage-vessom-key";
    env["SUI_BANK"] = "0x0";
    env["SUI_LIQUIDITY_POOL_PACKAGE_ID"] = "0x0";
    env["SUI_ONE_TIME_WITNESS"] = "0x0";
    for (const auto& [key, value] : overrides) env[key] = value;
    amqp_url_ = env["INTENT_EXECUTION_AMQP_URL"];

    service_.emplace(PELLAR_SERVICE_BINARY, dir_, dir_, env, std::vector<std::string>{}, "service-");
    ASSERT_TRUE(test_support::wait_for_health(port_)) << service_->err();
  }

  void TearDown() override {
    if (service_) {
      service_->signal(SIGTERM);
      EXPECT_EQ(service_->wait(30s), std::optional<int>(0)) << "the service did not end on SIGTERM";
    }
    if (sandbox_) {
      sandbox_->process().signal(SIGTERM);
      EXPECT_EQ(sandbox_->process().wait(20s), std::optional<int>(0));
    }
  }

  std::string output() const { return service_->out() + service_->err(); }

  http_test::Reply get(const std::string& target) {
    http_test::RawClient client(port_);
    return client.roundtrip(http_test::request("GET", target, "Connection: close\r\n"));
  }
  http_test::Reply post(const std::string& target, const json::value& body) {
    http_test::RawClient client(port_);
    return client.roundtrip(http_test::request("POST", target, "Content-Type: application/json\r\nConnection: close\r\n",
                                               json::serialize(body)));
  }

  std::string sign_as_user(const std::string& base64) {
    auto run = tool_run::run("printf %s " + tool_run::shell_quote(base64) + " | " +
                             tool_run::shell_quote(PELLAR_SANDBOX_BINARY) + " sign --user");
    EXPECT_EQ(run.status, 0) << run.output;
    while (!run.output.empty() && run.output.back() == '\n') run.output.pop_back();
    return run.output;
  }

  // A swap quoted, signed and accepted; its request account address, empty when refused.
  std::string land_swap() {
    const auto quote = post("/quote", json::object{{"tarvoAccountAddress", user_}, {"side", "buy"},
                                                   {"targetTokenAddress", kWrappedSol}, {"chainId", 900},
                                                   {"amountIn", "5000000"}, {"slippageBps", 50}});
    EXPECT_EQ(quote.status, 200u) << quote.body;
    if (quote.status != 200) return "";
    const auto q = json::parse(quote.body).as_object();
    const std::string pda(q.at("swapRequestPda").as_string());
    const auto swap = post("/swap", json::object{{"transaction", sign_as_user(std::string(q.at("transaction").as_string()))},
                                                 {"swapRequestPda", pda}});
    EXPECT_EQ(swap.status, 200u) << swap.body;
    return swap.status == 200 ? pda : "";
  }

  // A durable queue on the service's intent exchange for the Solana executors.
  std::string bind_solana_queue() {
    const std::string queue = test_support::unique_name("outage-chain-900");
    test_support::BrokerClient broker(amqp_url_);
    broker.declare_queue(queue, true);
    broker.bind(queue, intent_exchange_, "900");
    return queue;
  }

  // The request account addresses of every message now on `queue`.
  std::vector<std::string> consume(const std::string& queue) {
    std::vector<std::string> out;
    test_support::BrokerClient broker(amqp_url_);
    for (const auto& message : broker.drain(queue)) {
      out.emplace_back(json::parse(message.body).as_object().at("request_account_address").as_string());
    }
    return out;
  }

  fs::path dir_;
  std::string user_, intent_exchange_, amqp_url_;
  std::uint16_t port_ = 0;
  std::optional<test_support::SandboxProcess> sandbox_;
  std::optional<ChildProcess> service_;
};

TEST_F(Outage, ABrokerRestartWhileSwapsAreAcceptedLosesNoMessageSilently) {
  OwnServer broker("rabbitmq");
  start({{"INTENT_EXECUTION_AMQP_URL", broker["PELLAR_TEST_AMQP_URL"]}});
  if (HasFatalFailure()) return;
  const std::string queue = bind_solana_queue();

  constexpr std::size_t kSwaps = 200;
  std::atomic<std::size_t> accepted{0};
  std::atomic<bool> restarted{false};
  std::string restart_error;
  // Stopped after the 40th swap and started again at once, while the swaps go on.
  std::thread restart([&] {
    eventually([&] { return accepted.load() >= 40; }, 120s);
    try {
      broker.run("PELLAR_TEST_RABBITMQ_STOP");
      broker.run("PELLAR_TEST_RABBITMQ_START");
    } catch (const std::exception& e) {
      restart_error = e.what();
    }
    restarted = true;
  });
  std::set<std::string> landed;
  for (std::size_t i = 0; i < kSwaps; ++i) {
    auto pda = land_swap();
    if (pda.empty()) break;
    landed.insert(pda);
    accepted = landed.size();
    if (i % 10 == 0) {
      EXPECT_EQ(get("/health").status, 200u);
    }
  }
  restart.join();
  ASSERT_EQ(restart_error, "");
  ASSERT_EQ(landed.size(), kSwaps);

  // Every accepted swap's request is consumed or its loss is logged: the publisher is done
  // with the last one once their sum reaches the count.
  std::vector<std::string> consumed;
  std::size_t logged = 0;
  EXPECT_TRUE(eventually(
      [&] {
        for (auto& pda : consume(queue)) consumed.push_back(std::move(pda));
        logged = count_of(output(), kIntentLoss);
        return consumed.size() + logged >= kSwaps;
      },
      120s))
      << consumed.size() << " consumed, " << logged << " logged";
  for (auto& pda : consume(queue)) consumed.push_back(std::move(pda));
  // A publish whose confirm the restart cut off is in doubt: the broker may hold it while
  // the publisher, its retries spent on the stopped broker, logs it lost. The publisher has
  // one publish in flight at a time, so at most one request is both consumed and logged.
  const std::size_t accounted = consumed.size() + count_of(output(), kIntentLoss);
  EXPECT_GE(accounted, kSwaps);
  EXPECT_LE(accounted, kSwaps + 1);
  const std::set<std::string> distinct(consumed.begin(), consumed.end());
  EXPECT_EQ(distinct.size(), consumed.size()) << "a request consumed twice";
  for (const auto& pda : distinct) EXPECT_TRUE(landed.contains(pda)) << pda;
  RecordProperty("consumed", std::to_string(consumed.size()));
  RecordProperty("logged", std::to_string(count_of(output(), kIntentLoss)));
  std::cout << "consumed " << consumed.size() << ", logged " << count_of(output(), kIntentLoss) << "\n";
}

TEST_F(Outage, ABrokerStoppedForLongerLeavesTheServiceAnsweringAndLogsEachLostMessage) {
  OwnServer broker("rabbitmq");
  start({{"INTENT_EXECUTION_AMQP_URL", broker["PELLAR_TEST_AMQP_URL"]}});
  if (HasFatalFailure()) return;
  const std::string queue = bind_solana_queue();
  broker.run("PELLAR_TEST_RABBITMQ_STOP");

  constexpr std::size_t kLost = 3;
  for (std::size_t i = 0; i < kLost; ++i) ASSERT_FALSE(land_swap().empty());
  // While the publisher gives up on one message after the other, every route still answers.
  EXPECT_TRUE(eventually(
      [&] {
        EXPECT_EQ(get("/health").status, 200u);
        return count_of(output(), kIntentLoss) >= kLost;
      },
      60s))
      << output();
  EXPECT_EQ(count_of(output(), kIntentLoss), kLost);

  // Back again, the next swap reaches the executors, and only that one.
  broker.run("PELLAR_TEST_RABBITMQ_START");
  const std::string pda = land_swap();
  ASSERT_FALSE(pda.empty());
  std::vector<std::string> consumed;
  EXPECT_TRUE(eventually(
      [&] {
        for (auto& p : consume(queue)) consumed.push_back(std::move(p));
        return !consumed.empty() || count_of(output(), kIntentLoss) > kLost;
      },
      60s));
  EXPECT_EQ(consumed, std::vector<std::string>{pda});
  EXPECT_EQ(count_of(output(), kIntentLoss), kLost);
}

TEST_F(Outage, ClaimsPassWithTheErrorLineWhileRedisIsDownAndAreCountedAgainOnceItIsBack) {
  OwnServer redis("redis");
  start({{"REDIS_URL", redis["PELLAR_TEST_REDIS_URL"]}});
  if (HasFatalFailure()) return;
  // The scenario's chain clock stands in 2023: every request it holds may be claimed.
  const std::string pda = land_swap();
  ASSERT_FALSE(pda.empty());
  const std::string error_line = "Redis rate limit check failed for " + pda + ": ";
  const auto claim = [&] { return post("/claim", json::object{{"requestAccountAddress", pda}}); };

  redis.run("PELLAR_TEST_REDIS_STOP");
  // Past the limit of two, each claim passes: the count cannot be read.
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    const auto reply = claim();
    EXPECT_EQ(reply.status, 200u) << reply.body;
    EXPECT_EQ(get("/health").status, 200u);
  }
  EXPECT_TRUE(eventually([&] { return count_of(output(), error_line) >= 3; }, 10s)) << output();
  EXPECT_EQ(count_of(output(), error_line), 3u);
  EXPECT_EQ(count_of(output(), ". Allowing request."), 3u);

  // Back (empty), the window counts again from one, with no further line.
  redis.run("PELLAR_TEST_REDIS_START");
  // The server forks before it listens.
  ASSERT_TRUE(eventually([&] {
    return tool_run::run("redis-cli -u " + tool_run::shell_quote(redis["PELLAR_TEST_REDIS_URL"]) + " ping").output ==
           "PONG\n";
  }));
  const std::vector<unsigned> expected = {200, 200, 400};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const auto reply = claim();
    EXPECT_EQ(reply.status, expected[i]) << reply.body;
  }
  EXPECT_EQ(count_of(output(), error_line), 3u);
}

}  // namespace
