#pragma once
// The fault suite's fixture: pellar-sandbox and the built service on it, started once for
// each test (ctest runs each test as a process of its own), the sandbox's fault switches,
// its request counts, and the requests of every route that the service serves.
#include <signal.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "omnichain_ledger_common/address.hpp"
#include "tarvo_pubkey/pubkey.hpp"
#include "test_support/service_process.hpp"
#include "test_support/services.hpp"
#include "tool_run.hpp"

namespace faults {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::RawReply;

inline constexpr const char* kWrappedSol = "So11111111111111111111111111111111111111112";
inline constexpr const char* kBaseWeth = "0x4200000000000000000000000000000000000006";
inline constexpr const char* kArbitrumWeth = "0x82aF49447D8a07e3bd95BD0d56f35241523fBab1";

// The leading texts of the deposit routes' errors.
inline constexpr const char* kDepositAddresses = "Failed to retrieve or initialise user deposit addresses due to: ";
inline constexpr const char* kVerify = "Failed to verify user deposit request due to: ";

// One request of a route.
struct Call {
  std::string method;  // "GET" or "POST"
  std::string target;  // path and query
  std::string body;    // JSON, for a POST
};

// Asks for "/health" every 20 ms on a thread of its own and keeps the slowest answer.
class HealthProber {
 public:
  explicit HealthProber(std::uint16_t port) : port_(port), thread_([this] { run(); }) {}
  ~HealthProber() {
    stop_ = true;
    thread_.join();
  }
  std::chrono::milliseconds slowest() const { return std::chrono::milliseconds(slowest_.load()); }
  std::size_t probes() const { return probes_.load(); }
  std::size_t failures() const { return failures_.load(); }

 private:
  void run() {
    while (!stop_) {
      const auto reply = test_support::raw_call(port_, "GET", "/health", "", 5s);
      ++probes_;
      if (reply.status != 200) ++failures_;
      slowest_ = std::max<long>(slowest_.load(), reply.took.count());
      std::this_thread::sleep_for(20ms);
    }
  }
  std::uint16_t port_;
  std::atomic<bool> stop_{false};
  std::atomic<long> slowest_{0};
  std::atomic<std::size_t> probes_{0};
  std::atomic<std::size_t> failures_{0};
  std::thread thread_;
};

// "/health" answers within 50 ms; the slack covers a debug build on a shared machine.
inline constexpr auto kHealthBound = 50ms + 200ms;
// Beside calls hung for 30 s and more, "/health" must not wait for any of them: a bound far
// below the shortest hang, with room for a loaded, sanitized build.
inline constexpr auto kBesideHungBound = 2s;

class UpstreamFaults : public ::testing::Test {
 protected:
  // Each test starts its own sandbox and service, in artifacts/faults/<test name>.
  void SetUp() override {
    std::string redis, amqp;
    PELLAR_REQUIRE_SERVICE(database_url_, test_support::kDatabaseUrlVar);
    PELLAR_REQUIRE_SERVICE(redis, test_support::kRedisUrlVar);
    PELLAR_REQUIRE_SERVICE(amqp, test_support::kAmqpUrlVar);
    dir_ = fs::path(PELLAR_SUITE_ARTIFACTS) / "faults" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    sandbox_ = std::make_unique<test_support::SandboxProcess>(PELLAR_SANDBOX_BINARY, dir_);
    ASSERT_TRUE(sandbox_->wait_ready()) << sandbox_->process().out() << sandbox_->process().err();
    user_ = sandbox_->user();
    control_port_ = sandbox_->control_port();
    port_ = test_support::unused_loopback_port();
    ChildProcess::Env env = test_support::service_env_on(sandbox_->env(), {database_url_, redis, amqp}, port_, "faults");
    env["MIREL_SWAP_INTERNAL_KEY"] = "faults-mirel-key";
    env["EVM_SWAP_AGGREGATOR_API_KEY"] = "faults-aggregator-key";
    env["VESSOM_KEY"] = "faults-vessom-key";
    env["SPDLOG_LEVEL"] = "warn";  // the warnings of retries and of failed releases are looked for
    service_ = std::make_unique<ChildProcess>(PELLAR_SERVICE_BINARY, dir_, dir_, env, std::vector<std::string>{}, "service-");
    ASSERT_TRUE(test_support::wait_for_health(port_)) << service_->err();
  }

  void TearDown() override {
    if (sandbox_) clear_faults();
    if (service_) {
      service_->signal(SIGTERM);
      EXPECT_EQ(service_->wait(20s), std::optional<int>(0)) << "the service did not end on SIGTERM";
    }
    if (sandbox_) {
      sandbox_->process().signal(SIGTERM);
      EXPECT_EQ(sandbox_->process().wait(20s), std::optional<int>(0)) << "the sandbox did not end on SIGTERM";
    }
    service_.reset();
    sandbox_.reset();
  }

  static RawReply send(const Call& call, std::chrono::milliseconds limit) {
    return test_support::raw_call(port_, call.method, call.target, call.body, limit);
  }
  static RawReply control(const std::string& method, const std::string& target, const std::string& body = "") {
    return test_support::raw_call(control_port_, method, target, body, 5s);
  }
  static void set_fault(const std::string& service, const std::string& method, json::object fault) {
    fault["service"] = service;
    fault["method"] = method;
    const auto reply = control("POST", "/faults", json::serialize(fault));
    ASSERT_EQ(reply.status, 200u) << reply.body;
  }
  static void clear_faults() { control("DELETE", "/faults"); }

  // Requests each outside service has had so far: "service method" → count.
  static std::map<std::string, std::int64_t> request_counts() {
    std::map<std::string, std::int64_t> out;
    const auto reply = control("GET", "/requests");
    boost::system::error_code error;
    const auto parsed = json::parse(reply.body, error);
    if (error || !parsed.is_object()) return out;
    for (const auto& [service, methods] : parsed.as_object()) {
      for (const auto& [method, count] : methods.as_object()) {
        out[std::string(service) + " " + std::string(method)] = count.as_int64();
      }
    }
    return out;
  }
  // The "service method" pairs whose count grew from `before` to now.
  static std::set<std::string> called_since(const std::map<std::string, std::int64_t>& before) {
    std::set<std::string> out;
    for (const auto& [name, count] : request_counts()) {
      auto it = before.find(name);
      if (it == before.end() || it->second < count) out.insert(name);
    }
    return out;
  }

  static bool alive() { return !service_->wait(0ms).has_value(); }

  // How many times `text` stands in the service's output so far.
  static std::size_t logged(const std::string& text) {
    const std::string output = service_->out() + service_->err();
    std::size_t count = 0;
    for (auto at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size())) ++count;
    return count;
  }

  // --- The requests of the routes ---------------------------------------------------------

  static Call quote(std::uint32_t chain) {
    json::object body{{"tarvoAccountAddress", user_}, {"amountIn", "5000000"}, {"chainId", chain}};
    switch (chain) {
      case 900:
        body["side"] = "buy";
        body["targetTokenAddress"] = kWrappedSol;
        body["slippageBps"] = 50;
        break;
      case 101:
        body["side"] = "buy";
        body["targetTokenAddress"] = "0x2::sui::SUI";
        body["slippageBps"] = 50;
        break;
      default:
        body["side"] = "buy";
        body["targetTokenAddress"] = chain == 42161 ? kArbitrumWeth : kBaseWeth;
        body["slippageBps"] = 100;
        break;
    }
    return {"POST", "/quote", json::serialize(body)};
  }

  static Call deposit_addresses() { return {"GET", "/deposit-addresses?tarvoAccountAddress=" + user_, ""}; }

  // A Tarvo user the scenario gives no deposit addresses: its first call creates them.
  static Call fresh_deposit_addresses() {
    std::array<std::uint8_t, 32> bytes;
    bytes.fill(static_cast<std::uint8_t>(0x40 + fresh_++));
    return {"GET", "/deposit-addresses?tarvoAccountAddress=" + tarvo_pubkey::Pubkey(bytes).to_string(), ""};
  }

  // A destination no receiver has yet: its first call initialises one.
  static Call multichain_receiver() {
    char hex[43];
    std::snprintf(hex, sizeof hex, "0x52908400098527886e0f7030069857d2e4%06x", 0x100000 + fresh_++);
    const auto checksummed = omnichain_ledger_common::address::checksum_address(hex);
    return {"GET", "/multichain-receiver-deposit-addresses?chainId=8453&destinationAddress=" +
                       (checksummed ? *checksummed : std::string(hex)), ""};
  }

  static Call verify_deposit(std::uint32_t chain) {
    static const std::map<std::uint32_t, std::string> ids = {
        {8453, "0xab12cd34ab12cd34ab12cd34ab12cd34ab12cd34ab12cd34ab12cd34ab12cd34"},
        {42161, "0xcd34ef56cd34ef56cd34ef56cd34ef56cd34ef56cd34ef56cd34ef56cd34ef56"},
        {900, "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW"},
        {101, "HsAQAtKNNnQwQtrWyFbEz5xAXbMNp9xyqgzt9Q4dkdmq"},
    };
    return {"POST", "/verify-deposit", json::serialize(json::object{{"transactionId", ids.at(chain)}, {"chainId", chain}})};
  }

  static Call request_withdrawal() {
    return {"POST", "/request-withdrawal",
            json::serialize(json::object{{"tarvoAccountAddress", user_},
                                         {"destinationAddress", "0x1b5e2a1c0f6d9f3f1d6f3a5e7c9b2a4d6e8f0a1c"},
                                         {"mintOriginAddress", kBaseWeth},
                                         {"amount", "1000000000000000000"},
                                         {"chainId", 8453}})};
  }

  static std::string sign_as_user(const std::string& base64) {
    auto run = tool_run::run("printf %s " + tool_run::shell_quote(base64) + " | " +
                             tool_run::shell_quote(PELLAR_SANDBOX_BINARY) + " sign --user");
    while (!run.output.empty() && run.output.back() == '\n') run.output.pop_back();
    return run.status == 0 ? run.output : "";
  }

  // A fresh swap, quoted with no fault set and signed by the user.
  static Call swap() {
    const auto quoted = send(quote(900), 30s);
    if (quoted.status != 200) return {"POST", "/swap", "{}"};
    const auto q = json::parse(quoted.body).as_object();
    return {"POST", "/swap",
            json::serialize(json::object{{"transaction", sign_as_user(std::string(q.at("transaction").as_string()))},
                                         {"swapRequestPda", q.at("swapRequestPda")}})};
  }

  // A fresh withdrawal, requested with no fault set and signed by the user.
  static Call withdraw() {
    const auto requested = send(request_withdrawal(), 30s);
    if (requested.status != 200) return {"POST", "/withdraw", "{}"};
    const auto r = json::parse(requested.body).as_object();
    return {"POST", "/withdraw",
            json::serialize(json::object{{"transaction", sign_as_user(std::string(r.at("transaction").as_string()))},
                                         {"withdrawalRequestPda", r.at("withdrawalRequestPda")}})};
  }

  // A claim of a swap landed with no fault set (each address may be claimed twice a day).
  static Call claim() {
    const Call landing = swap();
    boost::system::error_code error;
    const auto body = json::parse(landing.body, error);
    const auto reply = send(landing, 30s);
    if (error || reply.status != 200 || !body.as_object().contains("swapRequestPda")) return {"POST", "/claim", "{}"};
    return {"POST", "/claim", json::serialize(json::object{{"requestAccountAddress", body.as_object().at("swapRequestPda")}})};
  }

  // The sweep of the deposit the sandbox recorded for `chain`, once verified.
  static Call sweep_deposit(std::uint32_t chain) {
    send(verify_deposit(chain), 30s);
    const auto listed = control("GET", "/cross-chain-deposits");
    boost::system::error_code error;
    const auto parsed = json::parse(listed.body, error);
    std::string request;
    if (!error && parsed.is_array()) {
      for (const auto& d : parsed.as_array()) {
        if (d.as_object().at("chain_id") == json::string(std::to_string(chain))) {
          request = std::string(d.as_object().at("request_account").as_string());
        }
      }
    }
    return {"POST", "/sweep-deposit", json::serialize(json::object{{"deposit_request_pda", request}})};
  }

  static inline std::string database_url_;
  static inline fs::path dir_;
  static inline std::string user_;
  static inline std::uint16_t port_ = 0;
  static inline std::uint16_t control_port_ = 0;
  static inline int fresh_ = 0;
  static inline std::unique_ptr<test_support::SandboxProcess> sandbox_;
  static inline std::unique_ptr<ChildProcess> service_;
};

// The waits the service's clients may take before a route gives up, from their time-outs and
// retry counts; each bound below is built from them, plus slack for a debug build on a
// shared machine.
namespace waits {
// A throttled Tarvo call: 5 retries, 500 ms apart (Retry-After: 0 makes them immediate).
inline constexpr auto kTarvoThrottle = 5 * 500ms;
// Landing a keeper transaction: 11 attempts, each with at most 12 confirmation reads 100 ms
// apart and a 100 ms pause after a failed attempt.
inline constexpr auto kLanding = 11 * (12 * 100ms + 100ms);
// Reading a created request account back: 11 reads, 200 ms apart.
inline constexpr auto kReadBack = 11 * 200ms;
// Fetching a deposit transaction: 11 tries, 100 ms apart.
inline constexpr auto kDepositFetch = 11 * 100ms;
// The mirel client: 3 sends after transport failures, 250 ms apart, 10 s each.
inline constexpr auto kMirelPauses = 2 * 250ms;
inline constexpr auto kMirelTimeout = 3 * 10s + kMirelPauses;
// One request of the quote, quillan and Tarvo clients.
inline constexpr auto kRequestTimeout = 30s;
// Every attempt of a landing whose sends all time out: 11 sends, each followed by a 100 ms
// pause (the simulation before each answers at once).
inline constexpr auto kLandingSendsHung = 11 * (kRequestTimeout + 100ms);
// Every try of a deposit transaction fetch whose call times out: 11 tries, 100 ms apart.
inline constexpr auto kDepositFetchHung = 11 * (kRequestTimeout + 100ms);
// One request of the Sui client (none of the Sui repository's calls is retried).
inline constexpr auto kSuiRequestTimeout = 60s;
// One call of the gas station (the deadline the service sets on each; neither call is retried).
inline constexpr auto kGasStationCall = 30s;
inline constexpr auto kSlack = 5s;
}  // namespace waits

// One outside call of a route, and what the route answers when that call fails.
struct Target {
  const char* service;  // the sandbox's name of the outside service
  const char* method;   // "GET /quote", or the JSON-RPC method
  unsigned status;      // the route's status when the call fails
  const char* text;     // a part of the reply's "message" ("" for a 200)
  bool must_call = true;  // false for calls made from a queue after the reply (chat alerts)
};

// A route (with one way of calling it) and the outside calls it makes.
struct RouteFaults {
  const char* route;
  Call (*make)();
  std::chrono::milliseconds bound;  // the route's worst case under a quick fault
  std::vector<Target> targets;
};

// The faults that end at once. The Tarvo node's throttle is asked with "Retry-After: 0" (the
// plain 429 costs 2.5 s of pauses per call and is covered once on its own).
inline std::vector<json::object> quick_faults(const std::string& service) {
  std::vector<json::object> out = {json::object{{"fault", "reset"}},
                                   json::object{{"fault", "429"}, {"retry_after", 0}},
                                   json::object{{"fault", "500"}, {"body", "upstream exploded"}},
                                   json::object{{"fault", "not-json"}},
                                   json::object{{"fault", "truncated"}}};
  if (service != "tarvo") out.push_back(json::object{{"fault", "429"}});
  return out;
}

inline void check_reply(const RawReply& reply, unsigned status, const char* text, std::chrono::milliseconds bound) {
  EXPECT_EQ(reply.status, status) << reply.body;
  EXPECT_LE(reply.took, bound);
  if (status == 200 || text == nullptr || *text == '\0') return;
  boost::system::error_code error;
  const auto parsed = json::parse(reply.body, error);
  ASSERT_FALSE(error) << reply.body;
  ASSERT_TRUE(parsed.is_object()) << reply.body;
  const auto* message = parsed.as_object().if_contains("message");
  ASSERT_TRUE(message != nullptr && message->is_string()) << reply.body;
  EXPECT_NE(std::string(message->as_string()).find(text), std::string::npos) << reply.body;
}

class RouteFaultsTest : public UpstreamFaults {
 protected:
  // Each quick fault of each outside call of each route, one after the other, then a delay
  // that changes nothing but the time; "/health" is probed throughout.
  void run_quick(const std::vector<RouteFaults>& routes) {
    HealthProber prober(port_);
    for (const auto& route : routes) {
      const auto baseline = send(route.make(), 60s);
      ASSERT_EQ(baseline.status, 200u) << route.route << ": " << baseline.body;
      for (const auto& target : route.targets) {
        const std::string pair = std::string(target.service) + " " + target.method;
        for (const auto& fault : quick_faults(target.service)) {
          SCOPED_TRACE(std::string(route.route) + " with " + pair + " " + json::serialize(fault));
          const Call call = route.make();
          const auto before = request_counts();
          set_fault(target.service, target.method, fault);
          const auto reply = send(call, route.bound + 30s);
          clear_faults();
          std::printf("[fault] %s | %s | %s -> %u in %lld ms: %.160s\n", route.route, pair.c_str(),
                      json::serialize(fault).c_str(), reply.status, static_cast<long long>(reply.took.count()),
                      reply.body.c_str());
          if (target.must_call) {
            EXPECT_EQ(called_since(before).count(pair), 1u) << "the route did not call " << pair;
          }
          check_reply(reply, target.status, target.text, route.bound);
          ASSERT_TRUE(alive()) << service_->err();
        }
      }
      // A slow answer of the first call changes nothing but the time.
      const Target& first = route.targets.front();
      SCOPED_TRACE(std::string(route.route) + " with " + first.service + " " + first.method + " 300 ms late");
      const Call call = route.make();
      set_fault(first.service, first.method, json::object{{"fault", "delay"}, {"ms", 300}});
      const auto reply = send(call, route.bound + 30s);
      clear_faults();
      check_reply(reply, 200, "", route.bound + 300ms * 12);
    }
    EXPECT_EQ(prober.failures(), 0u);
    EXPECT_LE(prober.slowest(), kHealthBound) << prober.probes() << " probes";
    std::printf("[fault] /health: %zu probes, slowest %lld ms\n", prober.probes(),
                static_cast<long long>(prober.slowest().count()));
  }
};

}  // namespace faults
