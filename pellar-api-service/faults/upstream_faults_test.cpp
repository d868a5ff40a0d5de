// The built service as a process on pellar-sandbox, with the sandbox's fault switches set
// one at a time: each route, for each fault of each outside service it calls, answers its
// error status and text within the route's time bound, the process stays up, and "/health"
// keeps answering at once (a background prober) — nothing blocks an event loop. The
// service's output is kept in the build folder (artifacts/faults).
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "test_support/broker_client.hpp"
#include "test_support/child_process.hpp"
#include "test_support/services.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::ChildProcess;

// The two token addresses used as quote targets: the Solana buy and the Base sell ask for them by
// these exact texts.
constexpr const char* kWrappedSol = "So11111111111111111111111111111111111111112";
constexpr const char* kBaseWeth = "0x4200000000000000000000000000000000000006";

// The outcome of one HTTP exchange as `call` fills it; `took` runs from before the connect to the
// end of the wait, so it includes connecting.
struct Reply {
  unsigned status = 0;  // 0: no reply within the limit, or the connection broke
  std::string body;
  std::chrono::milliseconds took{0};
};

// One request on a fresh connection, given up after `limit`.
Reply call(std::uint16_t port, const std::string& method, const std::string& target, const std::string& body,
           std::chrono::milliseconds limit) {
  // The clock starts before connecting, so a slow accept counts against the request's time as
  // well.
  const auto started = Clock::now();
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  Reply reply;
  boost::system::error_code error;
  // A failed connect or write returns at once with status 0 and `took` still zero, since `took` is
  // only set after the read.
  socket.connect({asio::ip::address_v4::loopback(), port}, error);
  if (error) return reply;
  // `Connection: close` keeps one request per connection, so every call, probes included, opens a
  // fresh socket.
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  // Only POST carries a JSON content type and length; GET and DELETE send an empty body with
  // neither header.
  if (method == "POST") request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;
  asio::write(socket, asio::buffer(request), error);
  if (error) return reply;
  boost::beast::flat_buffer buffer;
  bhttp::response<bhttp::string_body> response;
  bool done = false;
  // The read is asynchronous so that `run_for` can bound it; `done` turns true only when a whole
  // response parses without error.
  bhttp::async_read(socket, buffer, response, [&](boost::system::error_code read_error, std::size_t) {
    done = !read_error;
  });
  // Returns when the read finishes or when `limit` passes, whichever comes first. In the second
  // case `done` stays false and the reply keeps status 0, but `took` still records the wait, about
  // `limit`.
  io.run_for(limit);
  reply.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  if (!done) return reply;
  reply.status = response.result_int();
  reply.body = response.body();
  return reply;
}

// Polls `ready` every 20 ms and gives up only after a check finds the deadline passed. With the
// default 30 s that is about 1500 tries.
template <class Ready>
bool eventually(Ready ready, std::chrono::milliseconds limit = 30s) {
  const auto deadline = Clock::now() + limit;
  while (!ready()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Binding port 0 lets the system pick a free port. The acceptor closes on return, leaving the
// number for the service to bind.
std::uint16_t free_port() {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Asks for "/health" every 20 ms on a thread of its own and keeps the slowest answer.
class HealthProber {
 public:
  // `thread_` is the last declared field, so it starts only after the atomics and the port are
  // initialised, and `run` sees them ready.
  explicit HealthProber(std::uint16_t port) : port_(port), thread_([this] { run(); }) {}
  // The stop flag is only seen between probes, so joining can wait for one probe in flight, up to
  // its 5 s limit plus the 20 ms pause.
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
      // A probe with no answer within 5 s comes back as status 0 and counts as a failure, with a
      // `took` near 5 s.
      const auto reply = call(port_, "GET", "/health", "", 5s);
      ++probes_;
      if (reply.status != 200) ++failures_;
      // Only this thread writes `slowest_`, so reading and then storing the larger value keeps the
      // running maximum.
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
constexpr auto kHealthBound = 50ms + 200ms;

// The suite starts the sandbox and the service once and shares them through static fields, so
// every test meets the same process and must leave no fault set.
class UpstreamFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* database = std::getenv(test_support::kDatabaseUrlVar);
    const char* redis = std::getenv(test_support::kRedisUrlVar);
    const char* amqp = std::getenv(test_support::kAmqpUrlVar);
    // Without all three URLs the suite starts nothing; `service_` stays null and each test's setup
    // stops there.
    if (database == nullptr || redis == nullptr || amqp == nullptr) return;
    dir_ = fs::path(PELLAR_E2E_ARTIFACTS) / "faults";
    // Output from earlier runs is removed, so the folder holds only this run's sandbox and service
    // output.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    sandbox_ = new ChildProcess(PELLAR_SANDBOX_BINARY, dir_, dir_, ChildProcess::Env{},
                                std::vector<std::string>{"serve", "--env-file", (dir_ / "sandbox.env").string()},
                                "sandbox-");
    // Waits up to 30 s for the sandbox's ready line. If it never appears, the service is not
    // started.
    if (!eventually([] { return sandbox_->out().find("sandbox: ready") != std::string::npos; })) return;
    ChildProcess::Env env;
    std::istringstream lines(read_file(dir_ / "sandbox.env"));
    // Keeps only lines shaped `export NAME="value"`: the name lies between the 7-character prefix
    // and '=', and the value drops one character on each side. For example, `export A="xy"` has
    // '=' at index 8 and size 13, giving name "A" and value "xy". Lines with fewer than two
    // characters after '=' are skipped.
    for (std::string line; std::getline(lines, line);) {
      const auto eq = line.find('=');
      if (line.rfind("export ", 0) != 0 || eq == std::string::npos || line.size() < eq + 3) continue;
      env[line.substr(7, eq - 7)] = line.substr(eq + 2, line.size() - eq - 3);
    }
    user_ = env["PELLAR_SANDBOX_USER"];
    const std::string control = env["PELLAR_SANDBOX_CONTROL_URL"];
    // The control port is the number after the URL's last colon; for example, a URL ending in
    // ":7001" gives 7001.
    control_port_ = static_cast<std::uint16_t>(std::stoi(control.substr(control.rfind(':') + 1)));
    // The service gets a port chosen here, so the test knows where to call it.
    port_ = free_port();
    env["API_PORT"] = std::to_string(port_);
    env["DATABASE_URL"] = database;
    env["REDIS_URL"] = redis;
    env["INTENT_EXECUTION_AMQP_URL"] = amqp;
    env["INTENT_EXECUTION_EXCHANGE"] = test_support::unique_name("faults-intents");
    env["CHECKPOINT_EVENTS_EXCHANGE"] = test_support::unique_name("faults-checkpoints");
    env["MIREL_SWAP_INTERNAL_KEY"] = "faults-mirel-key";
    env["EVM_SWAP_AGGREGATOR_API_KEY"] = "faults-aggregator-key";
    env["SUI_KEEPER_KEYPAIR"] = "faults-sui-keeper";
    env["VESSOM_KEY"] = "faults-vessom-key";
    env["MAX_ACCOUNTS_TO_QUOTE"] = "64";
    env["EVM_BANK_IMPL_CONTRACT_ADDRESS"] = "0x0000000000000000000000000000000000000000";
    env["EVM_TRANSFER_TOPIC"] = "0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef";
    env["EVM_NATIVE_RECEIVED_TOPIC"] = "0x0000000000000000000000000000000000000000000000000000000000000000";
    env["SUI_BANK"] = "0x0";
    env["SUI_LIQUIDITY_POOL_PACKAGE_ID"] = "0x0";
    env["SUI_ONE_TIME_WITNESS"] = "0x0";
    env["SSE_TRACES_BASE_URL"] = "https://traces.example";
    env["MULTICHAIN_RECEIVER_TABLE_NAME"] = "multichain_receivers";
    env["TARVO_EXPLORER_URL"] = "https://explorer.example";
    env["DISCORD_ALERT_ROLE_ID"] = "0";
    // The CA file setting is passed on only when the test's own environment has it.
    if (const char* ca = std::getenv(test_support::kCaFileVar)) env[test_support::kCaFileVar] = ca;
    service_ = new ChildProcess(PELLAR_SERVICE_BINARY, dir_, dir_, env, std::vector<std::string>{}, "service-");
    // The result is not checked here; each test's `SetUp` asks "/health" again and fails with the
    // service's error output.
    eventually([] { return call(port_, "GET", "/health", "", 1s).status == 200; });
  }

  // Stops the service before the sandbox it calls; each gets SIGTERM and up to 20 s to exit before
  // its handle is deleted and nulled.
  static void TearDownTestSuite() {
    if (service_ != nullptr) {
      service_->signal(SIGTERM);
      service_->wait(20s);
      delete service_;
      service_ = nullptr;
    }
    if (sandbox_ != nullptr) {
      sandbox_->signal(SIGTERM);
      sandbox_->wait(20s);
      delete sandbox_;
      sandbox_ = nullptr;
    }
  }

  void SetUp() override {
    PELLAR_REQUIRE_SERVICE(database_url_, test_support::kDatabaseUrlVar);
    ASSERT_NE(service_, nullptr);
    ASSERT_EQ(call(port_, "GET", "/health", "", 5s).status, 200u) << service_->err();
  }
  // Runs even after a failed assertion, so a fault left on by one test cannot reach the next.
  void TearDown() override { clear_faults(); }

  // The sandbox's control endpoint takes one fault object per POST. A failing ASSERT here ends
  // only this helper, not the calling test.
  static void set_fault(const json::object& fault) {
    const auto reply = call(control_port_, "POST", "/faults", json::serialize(fault), 5s);
    ASSERT_EQ(reply.status, 200u) << reply.body;
  }
  // The reply is not checked; faults are cleared on a best-effort basis.
  static void clear_faults() { call(control_port_, "DELETE", "/faults", "", 5s); }

  // Each body names the sandbox user read from the sandbox's environment file, so its account
  // exists upstream.
  static std::string solana_buy() {
    return json::serialize(json::object{{"tarvoAccountAddress", user_}, {"side", "buy"}, {"targetTokenAddress", kWrappedSol},
                                        {"chainId", 900}, {"amountIn", "5000000"}, {"slippageBps", 50}});
  }
  static std::string base_sell() {
    return json::serialize(json::object{{"tarvoAccountAddress", user_}, {"side", "sell"}, {"targetTokenAddress", kBaseWeth},
                                        {"chainId", 8453}, {"amountIn", "2000000"}, {"slippageBps", 100}});
  }
  static std::string sui_buy() {
    return json::serialize(json::object{{"tarvoAccountAddress", user_}, {"side", "buy"}, {"targetTokenAddress", "0x2::sui::SUI"},
                                        {"chainId", 101}, {"amountIn", "5000000"}, {"slippageBps", 50}});
  }

  // The request of a route: "POST /quote" with `body` as its JSON, or "GET /x" with `body` as its target.
  static Reply request(const std::string& route, const std::string& body, std::chrono::milliseconds limit) {
    if (route.rfind("GET ", 0) == 0) return call(port_, "GET", body, "", limit);
    return call(port_, "POST", route.substr(5), body, limit);
  }

  // A zero-length wait that yields a value means the process has already ended.
  static bool alive() { return !service_->wait(0ms).has_value(); }

  std::string database_url_;
  static inline fs::path dir_;
  static inline std::string user_;
  static inline std::uint16_t port_ = 0;
  static inline std::uint16_t control_port_ = 0;
  // Both stay null when the suite's setup stops early, and teardown skips whichever is null.
  static inline ChildProcess* sandbox_ = nullptr;
  static inline ChildProcess* service_ = nullptr;
};

// One checked request: a route's body sent while `fault` is set on one outside service's method,
// expecting `status` within `bound`.
struct Row {
  const char* route;  // "POST /quote"
  std::string (*body)();
  const char* service;  // the sandbox's name of the outside service
  const char* method;   // "GET /quote", or the JSON-RPC method
  json::object fault;
  unsigned status;
  const char* text;  // a part of the reply's "message"
  std::chrono::milliseconds bound;
};

// Status and time are checked on every row. The message is checked only on non-200 rows with a
// non-empty `text`, as a substring of the JSON "message" field.
void check_row(const Row& row, const Reply& reply) {
  EXPECT_EQ(reply.status, row.status) << reply.body;
  EXPECT_LE(reply.took, row.bound);
  boost::system::error_code error;
  const auto parsed = json::parse(reply.body, error);
  if (row.status == 200 || row.text == nullptr || *row.text == '\0') return;
  // The parse result is used only here, so a 200 row or a row without text may have any body.
  ASSERT_FALSE(error) << reply.body;
  ASSERT_TRUE(parsed.is_object()) << reply.body;
  const auto* message = parsed.as_object().if_contains("message");
  ASSERT_TRUE(message != nullptr && message->is_string()) << reply.body;
  EXPECT_NE(std::string(message->as_string()).find(row.text), std::string::npos) << reply.body;
}

// Builds the sandbox's fault object, with one optional parameter such as "retry_after" or "body".
json::object fault(const char* kind) { return json::object{{"fault", kind}}; }
json::object fault(const char* kind, const char* key, json::value value) {
  return json::object{{"fault", kind}, {key, value}};
}

// Every fault that ends at once (no hang): the whole table on one service process.
TEST_F(UpstreamFaults, EachFaultOfEachServiceGetsTheRoutesErrorAtOnce) {
  // Four upstreams times six quick faults give 24 rows expecting 500, plus one delay row per
  // upstream, for 28 rows in all.
  std::vector<Row> rows;
  const json::object quick_faults[] = {fault("reset"),
                                       fault("429"),
                                       fault("429", "retry_after", 1),
                                       fault("500", "body", "upstream exploded"),
                                       fault("not-json"),
                                       fault("truncated")};
  struct Upstream {
    const char* route;
    std::string (*body)();
    const char* service;
    const char* method;
    const char* text;
  };
  const Upstream upstreams[] = {
      {"POST /quote", &UpstreamFaults::solana_buy, "mirel", "GET /quote", "Failed to get solana quote due to: "},
      {"POST /quote", &UpstreamFaults::base_sell, "aggregator", "GET /swap", "Failed to get evm quote due to: "},
      {"POST /quote", &UpstreamFaults::sui_buy, "sui-quotes", "POST /quote", "Failed to get sui quote due to: "},
      // The node's error names it by scheme, host and port.
      {"POST /quote", &UpstreamFaults::solana_buy, "tarvo", "getLatestBlockhash", "http://127.0.0.1:"},
  };
  for (const auto& upstream : upstreams) {
    for (const auto& f : quick_faults) {
      // Copies the quick fault and aims it at one service and method.
      json::object with_target = f;
      with_target["service"] = upstream.service;
      with_target["method"] = upstream.method;
      rows.push_back(Row{upstream.route, upstream.body, upstream.service, upstream.method, with_target, 500, upstream.text, 20s});
    }
    // A slow answer changes nothing but the time: the reply is the one without the fault.
    const auto baseline = request(upstream.route, upstream.body(), 60s);
    json::object delayed{{"fault", "delay"}, {"ms", 300}, {"service", upstream.service}, {"method", upstream.method}};
    // An empty text skips the message check, leaving status and the 5 s bound to compare with the
    // baseline.
    rows.push_back(Row{upstream.route, upstream.body, upstream.service, upstream.method, delayed, baseline.status, "", 5s});
  }
  // Probing starts after the baselines, so it only watches the fault rows.
  HealthProber prober(port_);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.route) + " with " + row.service + " " + row.method + " " + json::serialize(row.fault));
    // Each row sets its fault, sends, checks, and clears before the next row, so only one fault is
    // active at a time.
    set_fault(row.fault);
    const auto reply = request(row.route, row.body(), 60s);
    std::printf("[fault] %s | %s %s | %s -> %u in %lld ms: %.200s\n", row.route, row.service, row.method,
                json::serialize(row.fault).c_str(), reply.status, static_cast<long long>(reply.took.count()),
                reply.body.c_str());
    check_row(row, reply);
    clear_faults();
    // If the process died, the remaining rows cannot run, so the test stops here.
    ASSERT_TRUE(alive()) << service_->err();
  }
  EXPECT_EQ(prober.failures(), 0u);
  EXPECT_LE(prober.slowest(), kHealthBound) << prober.probes() << " probes";
  std::printf("[fault] /health: %zu probes, slowest %lld ms\n", prober.probes(),
              static_cast<long long>(prober.slowest().count()));
}

// A hung upstream ends in the route's error at the client's time-out, while the other routes
// and the other chains' quotes keep their own pace and "/health" keeps answering at once.
TEST_F(UpstreamFaults, AHungUpstreamEndsAtItsTimeOutAndSlowsNoOtherRoute) {
  struct Bystander {
    const char* name;
    const char* method;
    std::string target;
    std::string body;
    Reply baseline;
  };
  std::vector<Bystander> bystanders = {
      {"the Base quote", "POST", "/quote", base_sell(), {}},
      {"the user's deposit addresses", "GET", "/deposit-addresses?tarvoAccountAddress=" + user_, "", {}},
      {"the served document", "GET", "/api-docs/openapi.json", "", {}},
  };
  // Each bystander's time and status without any fault are the yardstick for its calls beside a
  // hang.
  for (auto& bystander : bystanders) {
    bystander.baseline = call(port_, bystander.method, bystander.target, bystander.body, 30s);
  }
  struct Hang {
    const char* service;
    const char* method;
    std::string (*body)();
    const char* text;
    std::chrono::milliseconds bound;  // the client's time-out, every attempt, and slack
  };
  // The quote sources hang together (the bystanders call neither); the Tarvo node, which
  // every quote with an account reads, on its own.
  const std::vector<std::vector<Hang>> rounds = {
      {{"mirel", "GET /quote", &UpstreamFaults::solana_buy, "Failed to get solana quote due to: ", 3 * 10s + 15s},
       {"sui-quotes", "POST /quote", &UpstreamFaults::sui_buy, "Failed to get sui quote due to: ", 30s + 15s}},
      {{"tarvo", "getLatestBlockhash", &UpstreamFaults::solana_buy, "http://127.0.0.1:", 30s + 15s}},
  };
  HealthProber prober(port_);
  for (const auto& round : rounds) {
    std::vector<std::future<Reply>> hung;
    for (const Hang& hang : round) {
      set_fault(json::object{{"service", hang.service}, {"method", hang.method}, {"fault", "hang"}});
      // Each hung quote runs on its own thread with a 120 s limit, above every round's bound, so
      // the bound rather than the client decides the outcome.
      hung.push_back(std::async(std::launch::async, [body = hang.body()] { return call(port_, "POST", "/quote", body, 120s); }));
    }
    std::this_thread::sleep_for(200ms);  // the hung requests are in flight
    for (const auto& bystander : bystanders) {
      // The Base quote bystander is skipped in the Tarvo round, because its body carries an
      // account.
      if (std::string(round.front().service) == "tarvo" && bystander.target == "/quote") continue;
      SCOPED_TRACE(std::string(bystander.name) + " beside a hung " + round.front().service);
      const auto reply = call(port_, bystander.method, bystander.target, bystander.body, 30s);
      EXPECT_EQ(reply.status, bystander.baseline.status) << reply.body;
      // A bystander may be at most 2 s slower than its baseline while the hang is in flight.
      EXPECT_LE(reply.took, bystander.baseline.took + 2s);
    }
    for (std::size_t i = 0; i < round.size(); ++i) {
      const Hang& hang = round[i];
      SCOPED_TRACE(std::string("POST /quote with ") + hang.service + " " + hang.method + " hung");
      // Blocks until the hung request ends, at the latest after its 120 s client limit.
      const Reply reply = hung[i].get();
      std::printf("[fault] POST /quote | %s %s | hang -> %u in %lld ms: %.200s\n", hang.service, hang.method, reply.status,
                  static_cast<long long>(reply.took.count()), reply.body.c_str());
      // The hung calls are checked like any row, with no fault attached and 500 expected within
      // the hang's bound.
      check_row(Row{"POST /quote", hang.body, hang.service, hang.method, {}, 500, hang.text, hang.bound}, reply);
    }
    // Faults are cleared per round, so the Tarvo round starts with the quote sources answering
    // again.
    clear_faults();
    ASSERT_TRUE(alive()) << service_->err();
  }
  // Both checks cover the whole test, across both rounds and the bystander calls.
  EXPECT_EQ(prober.failures(), 0u);
  EXPECT_LE(prober.slowest(), kHealthBound) << prober.probes() << " probes";
  std::printf("[fault] /health beside hung upstreams: %zu probes, slowest %lld ms\n", prober.probes(),
              static_cast<long long>(prober.slowest().count()));
}

}  // namespace
