/*
 * Runs RedisRepository::increment_with_ttl against a live Redis, once over a plain URL and once
 * over TLS, while a separate admin pool reads and adjusts keys with raw commands. The first
 * increment of a key sets its window, later ones leave the expiry alone, and the count restarts at
 * 1 once the key has expired. The failing cases show that the increment and the expiry are
 * separate steps. They also show that an unreachable or unreadable URL never puts its password
 * into the error.
 */
#include "repositories/redis_repository.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support/loopback_port.hpp"
#include "test_support/run.hpp"
#include "test_support/services.hpp"

namespace {

using namespace std::chrono_literals;
using repositories::redis_repository::RedisRepository;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The process id, a steady-clock reading and a counter keep keys apart across concurrent runs and
// test cases, so no test sees another test's count.
std::string fresh_key() {
  static std::atomic<int> counter{0};
  return "claim:rate_limit:test-" + std::to_string(::getpid()) + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" + std::to_string(counter++);
}

// Adds a CA file from the environment when one is set, for the TLS variant.
redis_client::PoolOptions test_options() {
  redis_client::PoolOptions options;
  if (auto ca = test_support::service_env(test_support::kCaFileVar)) options.extra_ca_file = *ca;
  return options;
}

config::AppConfig config_for(std::string url) {
  config::AppConfig config;
  config.redis_url = std::move(url);
  return config;
}

// The real Redis of the test services, plain and over TLS; a second pool looks at the keys.
class RedisRepositoryTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // The parameter names the environment variable that holds the URL.
    PELLAR_REQUIRE_SERVICE(url_, GetParam());
    auto repository = RedisRepository::create(config_for(url_), test_options());
    ASSERT_TRUE(repository) << repository.error();
    repository_.emplace(std::move(*repository));
    auto admin = redis_client::Pool::create(url_, test_options());
    ASSERT_TRUE(admin) << admin.error();
    admin_ = *admin;
  }

  boost::system::result<std::int64_t, std::string> increment(const std::string& key,
                                                             std::int64_t ttl = 86400) {
    return test_support::run(repository_->increment_with_ttl(key, ttl));
  }
  // The count, or a failure of the test (and -1) when the increment failed.
  static std::int64_t counted(const boost::system::result<std::int64_t, std::string>& count) {
    EXPECT_TRUE(count) << count.error();
    return count ? *count : -1;
  }
  // Sends a raw command on the admin pool; a failure fails the test and yields a nil reply.
  redis_client::Reply admin(std::vector<std::string> args) {
    auto reply = test_support::run(admin_->command(std::move(args)));
    EXPECT_TRUE(reply) << reply.error().message;
    return reply ? *reply : redis_client::Reply::nil();
  }
  // PTTL gives the milliseconds left, -1 for a key without expiry and -2 for a missing key.
  std::int64_t pttl(const std::string& key) { return admin({"PTTL", key}).integer; }

  std::string url_;
  std::optional<RedisRepository> repository_;
  std::shared_ptr<redis_client::Pool> admin_;
};

// A ttl of 86400 s is 86,400,000 ms, and the lower bound allows 10 s for round trips. Once the
// window is cut to 50 s, a remaining time between 10 s and 50 s shows that ttl 86400 did not
// restart the window and ttl 10 did not shorten it.
TEST_P(RedisRepositoryTest, FirstCountOpensTheWindowAndLaterCountsLeaveItRunning) {
  const std::string key = fresh_key();
  ASSERT_EQ(counted(increment(key)), 1);
  const auto first_ttl = pttl(key);
  EXPECT_GT(first_ttl, 86'390'000);
  EXPECT_LE(first_ttl, 86'400'000);
  // Shorten the window by hand: a later count must not start it again.
  admin({"PEXPIRE", key, "50000"});
  ASSERT_EQ(counted(increment(key)), 2);
  ASSERT_EQ(counted(increment(key, 10)), 3);
  EXPECT_LE(pttl(key), 50'000);
  EXPECT_GT(pttl(key), 10'000);
}

TEST_P(RedisRepositoryTest, CountStartsAgainOnceTheWindowHasPassed) {
  const std::string key = fresh_key();
  ASSERT_EQ(counted(increment(key)), 1);
  ASSERT_EQ(counted(increment(key)), 2);
  admin({"PEXPIRE", key, "1"});
  // A millisecond on the server's clock; it removes the key when it is next touched.
  for (int i = 0; i < 500 && admin({"PTTL", key}).integer != -2; ++i) std::this_thread::sleep_for(1ms);
  // On an expired key counting resumes from 1, and the new window is the full 86400 s.
  ASSERT_EQ(counted(increment(key)), 1);
  EXPECT_GT(pttl(key), 86'390'000);
}

TEST_P(RedisRepositoryTest, TextValueIsNotCountedAndGetsNoExpiry) {
  const std::string key = fresh_key();
  admin({"SET", key, "not-a-number"});
  // INCR on a text value fails and no expiry follows, so the key keeps its text and no TTL.
  auto count = increment(key);
  ASSERT_FALSE(count);
  EXPECT_THAT(count.error(), AllOf(StartsWith("Failed to increment Redis key: "), HasSubstr("not an integer")));
  EXPECT_EQ(pttl(key), -1);
  EXPECT_EQ(admin({"GET", key}), redis_client::Reply::bulk("not-a-number"));
  admin({"DEL", key});
}

TEST_P(RedisRepositoryTest, RefusedExpiryLeavesTheFirstCountWithoutOne) {
  const std::string key = fresh_key();
  // Redis rejects an expire time of int64 max, but the INCR has already stored 1. The count stays
  // without any expiry, because the two commands are not one atomic step.
  auto count = increment(key, std::numeric_limits<std::int64_t>::max());
  ASSERT_FALSE(count);
  EXPECT_THAT(count.error(), StartsWith("Failed to set Redis TTL: ERR invalid expire time"));
  EXPECT_EQ(admin({"GET", key}), redis_client::Reply::bulk("1"));
  EXPECT_EQ(pttl(key), -1);
  admin({"DEL", key});
}

// 64 coroutines on one io_context race on one key. Since each INCR is atomic, the sorted counts
// must be exactly 1 to 64, and the key must end with a full window.
TEST_P(RedisRepositoryTest, ConcurrentIncrementsEachSeeTheirOwnCount) {
  const std::string key = fresh_key();
  boost::asio::io_context io;
  std::vector<std::int64_t> counts;
  std::vector<std::string> errors;
  for (int i = 0; i < 64; ++i) {
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          auto count = co_await repository_->increment_with_ttl(key, 86400);
          if (count) counts.push_back(*count);
          else errors.push_back(count.error());
        },
        boost::asio::detached);
  }
  io.run();
  EXPECT_THAT(errors, ::testing::IsEmpty());
  std::sort(counts.begin(), counts.end());
  ASSERT_EQ(counts.size(), 64u);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(counts[i], i + 1);
  EXPECT_GT(pttl(key), 86'390'000);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, RedisRepositoryTest,
                         ::testing::Values(test_support::kRedisUrlVar, test_support::kRedisTlsUrlVar),
                         [](const auto& info) { return std::string(info.index == 0 ? "Plain" : "Tls"); });

// Creating the pool does not connect, so an unused port shows up only at the first increment. The
// URL in the error appears without its password.
TEST(RedisRepositoryStartTest, UnreachableServerShowsOnlyAtTheFirstCall) {
  const std::uint16_t port = test_support::unused_loopback_port();
  redis_client::PoolOptions options;
  options.connect_timeout = 500ms;
  auto repository = RedisRepository::create(config_for("redis://:pw-secret@127.0.0.1:" + std::to_string(port)), options);
  ASSERT_TRUE(repository) << repository.error();
  auto count = test_support::run(repository->increment_with_ttl(fresh_key(), 86400));
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error(), "Failed to get Redis connection: failed to connect to redis://127.0.0.1:" +
                               std::to_string(port) + ": Connection refused");
}

// An empty URL, a wrong scheme, a port above 65535, a path after the host and a missing scheme all
// fail in create, and none of the errors contains the password.
TEST(RedisRepositoryStartTest, UnreadableUrlFailsToCreateThePool) {
  const char* urls[] = {"", "http://:pw-secret@h:6379", "redis://:pw-secret@h:99999", "redis://:pw-secret@h/x",
                        "127.0.0.1:6379"};
  for (const char* url : urls) {
    SCOPED_TRACE(url);
    auto repository = RedisRepository::create(config_for(url));
    ASSERT_FALSE(repository);
    EXPECT_THAT(repository.error(), AllOf(StartsWith("Failed to create Redis pool: "), Not(HasSubstr("pw-secret"))));
  }
}

}  // namespace
