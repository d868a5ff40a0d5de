/*
 * Integration tests for Pool, run against real Redis servers (plain and TLS) named by environment
 * variables and against ScriptedRespServer, a loopback server that replays fixed byte strings.
 * Each test builds a pool with make_pool and runs commands through run_command, or through
 * coroutines on its own io_context. It checks replies, Error codes and exact messages. It also
 * checks open_connections and connections_opened to see when connections are reused, dropped or
 * bounded. Keys come from unique_key so parallel runs do not collide.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "redis_client/client.hpp"
#include "test_support/loopback_port.hpp"
#include "test_support/run.hpp"
#include "test_support/services.hpp"

namespace {

using namespace std::chrono_literals;
using redis_client::Error;
using redis_client::Pool;
using redis_client::PoolOptions;
using redis_client::Reply;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using tcp = boost::asio::ip::tcp;

std::string unique_key(const std::string& what) {
  // The process id, a steady-clock reading and a per-process counter together keep keys apart
  // between concurrent test processes and within one.
  static std::atomic<int> counter{0};
  return "redis-client-test:" + what + ":" + std::to_string(::getpid()) + ":" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ":" + std::to_string(counter++);
}

PoolOptions test_options() {
  PoolOptions options;
  // Adds the test CA named by kCaFileVar when it is set, so TLS pools can verify the test server.
  if (auto ca = test_support::service_env(test_support::kCaFileVar)) options.extra_ca_file = *ca;
  return options;
}

// A failed create is recorded as a non-fatal failure with its message and yields nullptr, which
// callers check with ASSERT_TRUE.
std::shared_ptr<Pool> make_pool(const std::string& url, PoolOptions options = test_options()) {
  auto pool = Pool::create(url, std::move(options));
  EXPECT_TRUE(pool) << (pool ? "" : pool.error());
  return pool ? *pool : nullptr;
}

// Runs one command at a time through test_support::run for tests that need no concurrency.
boost::system::result<Reply, Error> run_command(Pool& pool, std::vector<std::string> args) {
  return test_support::run(pool.command(std::move(args)));
}

// A loopback server speaking RESP from a script: it reads whatever arrives and answers each
// read with the next scripted bytes (nothing at all for an empty entry, which leaves the
// client waiting); every accepted connection starts the script again.
class ScriptedRespServer {
 public:
  // Binding port 0 lets the system pick a free loopback port, which url() reads back. The accept
  // loop is spawned before the thread runs io_, and the thread lives until the destructor stops
  // and joins it.
  explicit ScriptedRespServer(std::vector<std::string> answers) : answers_(std::move(answers)) {
    acceptor_.open(tcp::v4());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind({boost::asio::ip::address_v4::loopback(), 0});
    acceptor_.listen();
    boost::asio::co_spawn(io_, accept_loop(), boost::asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~ScriptedRespServer() {
    // Stopping first makes run() return, so the join does not wait on the accept loop, which never
    // ends by itself.
    io_.stop();
    thread_.join();
  }
  std::string url() const { return "redis://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
  int accepted() const { return accepted_.load(); }

 private:
  boost::asio::awaitable<void> accept_loop() {
    for (;;) {
      auto socket = std::make_shared<tcp::socket>(co_await acceptor_.async_accept(boost::asio::use_awaitable));
      ++accepted_;
      // Keeping each socket here holds it open after serve returns. That is how an empty answer,
      // or the end of the script, leaves the client waiting instead of seeing the connection
      // close.
      sockets_.push_back(socket);
      boost::asio::co_spawn(io_, serve(socket), boost::asio::detached);
    }
  }
  boost::asio::awaitable<void> serve(std::shared_ptr<tcp::socket> socket) {
    std::vector<char> buffer(4096);
    for (const std::string& answer : answers_) {
      // One read per answer, however many bytes arrive, so the script advances by reads and not by
      // parsed commands.
      co_await socket->async_read_some(boost::asio::buffer(buffer), boost::asio::use_awaitable);
      if (answer.empty()) co_return;  // hold the connection, answer nothing
      co_await boost::asio::async_write(*socket, boost::asio::buffer(answer), boost::asio::use_awaitable);
    }
  }

  std::vector<std::string> answers_;
  boost::asio::io_context io_;
  tcp::acceptor acceptor_{io_};
  // Touched only by coroutines on io_'s single thread.
  std::vector<std::shared_ptr<tcp::socket>> sockets_;
  // Atomic because the test thread reads it while the server thread counts.
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

class RedisPoolTest : public ::testing::TestWithParam<const char*> {
 protected:
  // The parameter is the name of the environment variable holding the server URL.
  void SetUp() override { PELLAR_REQUIRE_SERVICE(url_, GetParam()); }
  std::string url_;
};

TEST_P(RedisPoolTest, RunsCommandsAndReusesItsConnection) {
  auto pool = make_pool(url_);
  ASSERT_TRUE(pool);
  const std::string key = unique_key("set-get");
  // The value holds CR, LF and NUL; the explicit length 5 keeps the NUL, where a plain literal
  // would end. This checks that binary data survives encoding and parsing both ways.
  auto set = run_command(*pool, {"SET", key, std::string("v\r\n\0x", 5), "EX", "60"});
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(*set, Reply::simple("OK"));
  auto got = run_command(*pool, {"GET", key});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, Reply::bulk(std::string("v\r\n\0x", 5)));
  // A missing key yields the null bulk string, which compares equal to Reply::nil().
  EXPECT_EQ(run_command(*pool, {"GET", key + ":absent"}).value(), Reply::nil());
  // Three sequential commands that open one connection show the connection returns to the pool
  // after each reply.
  EXPECT_EQ(pool->connections_opened(), 1u);
}

TEST_P(RedisPoolTest, AuthenticatesAndSelectsTheDatabaseOfTheUrl) {
  auto admin = make_pool(url_);
  ASSERT_TRUE(admin);
  std::string user = unique_key("user");
  std::replace(user.begin(), user.end(), ':', '-');  // a user name in a URL holds no ":"
  // In ACL SETUSER a leading '>' adds a password, so the password is "s3cr%t"; its '%' must be
  // written "%25" in the URL below.
  ASSERT_TRUE(run_command(*admin, {"ACL", "SETUSER", user, "on", ">s3cr%t", "~*", "&*", "+@all"}));
  auto parsed = redis_client::parse_url(url_);
  ASSERT_TRUE(parsed);
  const auto& info = *parsed;
  const std::string scheme = info.tls ? "rediss://" : "redis://";
  const std::string authority = info.host + ":" + std::to_string(info.port);
  const std::string key = unique_key("db");
  {
    // "/5" makes the pool select database 5; the block ends this pool before the admin checks.
    auto pool = make_pool(scheme + user + ":s3cr%25t@" + authority + "/5");
    ASSERT_TRUE(pool);
    auto set = run_command(*pool, {"SET", key, "in-five", "EX", "60"});
    ASSERT_TRUE(set) << set.error().message;
    EXPECT_EQ(run_command(*pool, {"ACL", "WHOAMI"}).value(), Reply::bulk(user));
  }
  // The admin connection is still on database 0, so the key is invisible until SELECT 5. SELECT 0
  // afterwards matters because later admin commands reuse that same connection.
  EXPECT_EQ(run_command(*admin, {"GET", key}).value(), Reply::nil());
  ASSERT_TRUE(run_command(*admin, {"SELECT", "5"}));
  EXPECT_EQ(run_command(*admin, {"GET", key}).value(), Reply::bulk("in-five"));
  ASSERT_TRUE(run_command(*admin, {"SELECT", "0"}));

  auto wrong = make_pool(scheme + user + ":wrong-pass-9@" + authority);
  auto refused = run_command(*wrong, {"PING"});
  ASSERT_FALSE(refused);
  // A failed AUTH counts as a connection error, not a server error. Its message names the origin
  // but must not contain the password.
  EXPECT_EQ(refused.error().code, Error::Code::connection);
  EXPECT_THAT(refused.error().message, StartsWith("AUTH on " + scheme + authority + " failed: WRONGPASS"));
  EXPECT_THAT(refused.error().message, Not(HasSubstr("wrong-pass-9")));
  EXPECT_EQ(wrong->open_connections(), 0u);
  // The result is unchecked; this is cleanup only.
  run_command(*admin, {"ACL", "DELUSER", user});
}

TEST_P(RedisPoolTest, ErrorReplyClosesTheConnection) {
  auto pool = make_pool(url_);
  ASSERT_TRUE(pool);
  auto refused = run_command(*pool, {"NO-SUCH-COMMAND"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, Error::Code::server);
  EXPECT_THAT(refused.error().message, StartsWith("ERR unknown command"));
  // The error reply makes the pool close that connection, so the next PING opens a second one, for
  // 2 in total.
  EXPECT_EQ(pool->open_connections(), 0u);
  ASSERT_TRUE(run_command(*pool, {"PING"}));
  EXPECT_EQ(pool->connections_opened(), 2u);
}

TEST_P(RedisPoolTest, ScriptIsLoadedOnceThenRunBySha) {
  auto pool = make_pool(url_);
  ASSERT_TRUE(pool);
  // The salt makes the script new to the server, without flushing the scripts of suites that
  // run at the same time.
  const redis_client::Script script("return {KEYS[1], ARGV[1], '" + unique_key("salt") + "'}");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Two rounds on the same pool; each must return the key and the argument, with the salt as the
    // unchecked third element.
    auto reply = test_support::run(pool->eval(script, {"k"}, {"a"}));
    ASSERT_TRUE(reply) << reply.error().message;
    ASSERT_EQ(reply->elements.size(), 3u);
    EXPECT_EQ(reply->elements[0], Reply::bulk("k"));
    EXPECT_EQ(reply->elements[1], Reply::bulk("a"));
  }
  // SCRIPT EXISTS answers an array with 1 for each known SHA-1, so the server holds the script
  // under script.sha1().
  EXPECT_EQ(run_command(*pool, {"SCRIPT", "EXISTS", script.sha1()}).value(), Reply::array({Reply::of_integer(1)}));
  EXPECT_EQ(pool->connections_opened(), 1u);
}

TEST_P(RedisPoolTest, ManyConcurrentCommandsShareABoundedPool) {
  PoolOptions options = test_options();
  options.max_connections = 4;
  auto pool = make_pool(url_, options);
  ASSERT_TRUE(pool);
  const std::string key = unique_key("incr");
  boost::asio::io_context io;
  std::vector<std::int64_t> counts;
  std::size_t most_open = 0;
  // 64 coroutines share one io_context run on this thread, so counts and most_open need no
  // locking.
  for (int i = 0; i < 64; ++i) {
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          std::vector<std::string> args;
          args.push_back("INCR");
          args.push_back(key);
          auto reply = co_await pool->command(std::move(args));
          // Sampled after each reply, so most_open is the peak seen at completions, not at every
          // moment.
          most_open = std::max(most_open, pool->open_connections());
          if (reply) counts.push_back(reply->integer);
        },
        boost::asio::detached);
  }
  io.run();
  std::sort(counts.begin(), counts.end());
  ASSERT_EQ(counts.size(), 64u);
  // After sorting, the counts must be exactly 1 to 64: every INCR succeeded and none was lost or
  // counted twice.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(counts[i], i + 1);
  EXPECT_LE(most_open, 4u);
  EXPECT_LE(pool->connections_opened(), 4u);
  run_command(*pool, {"DEL", key});
}

// Each test in the suite runs once with the plain URL and once with the TLS URL; the name
// generator gives the "Plain" and "Tls" suffixes.
INSTANTIATE_TEST_SUITE_P(PlainAndTls, RedisPoolTest,
                         ::testing::Values(test_support::kRedisUrlVar, test_support::kRedisTlsUrlVar),
                         [](const auto& info) { return std::string(info.index == 0 ? "Plain" : "Tls"); });

TEST(RedisPoolTlsTest, RefusesAServerItCannotVerify) {
  std::string url;
  PELLAR_REQUIRE_SERVICE(url, test_support::kRedisTlsUrlVar);
  // Empty options carry no extra CA file, so verification relies on the system roots alone. The
  // expected text assumes the TLS service URL names the host localhost.
  auto pool = make_pool(url, PoolOptions{});  // system roots only: the test CA is unknown
  auto reply = run_command(*pool, {"PING"});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code, Error::Code::connection);
  EXPECT_THAT(reply.error().message, HasSubstr("TLS handshake with rediss://localhost:"));
  EXPECT_THAT(reply.error().message, HasSubstr("certificate verify failed"));
}

TEST(RedisPoolFailureTest, ClosedPortFailsToConnect) {
  const std::uint16_t port = test_support::unused_loopback_port();
  // The URL carries a password, but the expected message shows only the origin, which leaves
  // credentials out.
  auto pool = make_pool("redis://:pw-not-shown@127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(pool);
  auto reply = run_command(*pool, {"PING"});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code, Error::Code::connection);
  EXPECT_EQ(reply.error().message, "failed to connect to redis://127.0.0.1:" + std::to_string(port) + ": Connection refused");
  EXPECT_EQ(pool->open_connections(), 0u);
}

TEST(RedisPoolFailureTest, SilentServerTimesOutEachStep) {
  // The single empty answer makes the server read the first request and then hold the connection
  // without replying.
  ScriptedRespServer silent({""});
  PoolOptions options;
  options.connect_timeout = 100ms;
  options.command_timeout = 100ms;
  {
    auto pool = make_pool(silent.url(), options);
    // Without credentials the first command sent is PING, so its timeout is an exchange error.
    auto reply = run_command(*pool, {"PING"});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, Error::Code::exchange);
    EXPECT_EQ(reply.error().message, "command to " + silent.url() + " timed out waiting for its reply");
  }
  {
    auto url = silent.url();
    // With a password, AUTH is sent first and times out, so the same timeout surfaces as a
    // connection error, wrapped in the AUTH message.
    auto pool = make_pool("redis://:pw@" + url.substr(8), options);
    auto reply = run_command(*pool, {"PING"});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, Error::Code::connection);
    EXPECT_EQ(reply.error().message, "AUTH on " + url + " failed: command to " + url + " timed out waiting for its reply");
  }
}

TEST(RedisPoolFailureTest, MalformedOrLateReplyNeverLeavesAConnectionInThePool) {
  // First connection: a malformed reply. Second: a good one.
  ScriptedRespServer server({"$2\r\nabcd\r\n", "+OK\r\n"});
  PoolOptions options;
  options.command_timeout = 200ms;
  auto pool = make_pool(server.url(), options);
  auto bad = run_command(*pool, {"PING"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, Error::Code::exchange);
  // "$2" announces 2 bytes, but "cd" follows "ab" where CRLF should be.
  EXPECT_EQ(bad.error().message, "malformed reply from " + server.url() + ": bulk string is not followed by CRLF");
  EXPECT_EQ(pool->open_connections(), 0u);
  // A fresh connection starts the script again: it gets the malformed reply, not a stale one.
  auto again = run_command(*pool, {"PING"});
  ASSERT_FALSE(again);
  // Two accepts show the bad connection was dropped and a new one opened for the retry.
  EXPECT_EQ(server.accepted(), 2);
}

TEST(RedisPoolFailureTest, WaitForAFreeConnectionIsBounded) {
  ScriptedRespServer silent({""});
  PoolOptions options;
  options.max_connections = 1;
  options.command_timeout = 300ms;
  options.wait_timeout = 50ms;
  auto pool = make_pool(silent.url(), options);
  boost::asio::io_context io;
  std::vector<std::string> errors;
  for (int i = 0; i < 2; ++i) {
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          // The first coroutine takes the only connection, and its PING hangs until the 300 ms
          // command timeout. The second waits for a free connection and gives up after 50 ms, so
          // its error is pushed first.
          auto reply = co_await pool->command(std::vector<std::string>(1, "PING"));
          errors.push_back(reply ? "ok" : reply.error().message);
        },
        boost::asio::detached);
  }
  io.run();
  ASSERT_EQ(errors.size(), 2u);
  // errors are in completion order, not start order.
  EXPECT_EQ(errors[0], "timed out after 50 ms waiting for a free connection to " + silent.url());
  EXPECT_EQ(errors[1], "command to " + silent.url() + " timed out waiting for its reply");
}

}  // namespace
