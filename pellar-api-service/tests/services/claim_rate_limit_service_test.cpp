// The claim limit against the real Redis: two claims per address and window, the window
// fixed by the first claim, and a failing Redis letting every claim through.
#include "services/claim_rate_limit_service.hpp"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support/log_capture.hpp"
#include "test_support/loopback_port.hpp"
#include "test_support/run.hpp"
#include "test_support/services.hpp"

namespace {

using namespace std::chrono_literals;
using repositories::redis_repository::RedisRepository;
using services::claim_rate_limit_service::ClaimRateLimitService;
using services::claim_rate_limit_service::rate_limit_key;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

std::string fresh_address() {
  static std::atomic<int> counter{0};
  return "ClaimLimit" + std::to_string(::getpid()) + "x" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "x" +
         std::to_string(counter++);
}

config::AppConfig config_for(std::string url) {
  config::AppConfig config;
  config.redis_url = std::move(url);
  return config;
}

class ClaimRateLimitServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PELLAR_REQUIRE_SERVICE(url_, test_support::kRedisUrlVar);
    auto repository = RedisRepository::create(config_for(url_));
    ASSERT_TRUE(repository) << repository.error();
    service_.emplace(std::move(*repository));
    auto admin = redis_client::Pool::create(url_);
    ASSERT_TRUE(admin) << admin.error();
    admin_ = *admin;
  }

  boost::system::result<void, std::string> claim(const std::string& address) {
    return test_support::run(service_->check_and_increment(address));
  }
  redis_client::Reply admin(std::vector<std::string> args) {
    auto reply = test_support::run(admin_->command(std::move(args)));
    EXPECT_TRUE(reply) << reply.error().message;
    return reply ? *reply : redis_client::Reply::nil();
  }

  std::string url_;
  std::optional<ClaimRateLimitService> service_;
  std::shared_ptr<redis_client::Pool> admin_;
};

TEST(ClaimRateLimitKey, IsThePrefixAColonAndTheAddressAsSent) {
  EXPECT_EQ(rate_limit_key("9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin"),
            "claim:rate_limit:9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin");
}

TEST_F(ClaimRateLimitServiceTest, LetsTwoClaimsThroughAndRefusesTheThirdWithoutMovingTheWindow) {
  const std::string address = fresh_address();
  const std::string key = rate_limit_key(address);
  test_support::LogCapture logs(" ", spdlog::level::debug);
  auto previous = spdlog::default_logger()->level();
  spdlog::default_logger()->set_level(spdlog::level::debug);

  ASSERT_TRUE(claim(address));
  const auto first_ttl = admin({"PTTL", key}).integer;
  EXPECT_GT(first_ttl, 86'390'000);
  EXPECT_LE(first_ttl, 86'400'000);
  ASSERT_TRUE(claim(address));
  // Shortened by hand: neither the refused third claim nor a fourth may set it again.
  admin({"PEXPIRE", key, "60000"});
  for (int i = 3; i <= 4; ++i) {
    SCOPED_TRACE(i);
    auto refused = claim(address);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "Rate limit exceeded for address " + address + ". Maximum 2 requests per 24 hours allowed.");
  }
  EXPECT_LE(admin({"PTTL", key}).integer, 60'000);
  EXPECT_EQ(admin({"GET", key}), redis_client::Reply::bulk("4"));
  spdlog::default_logger()->set_level(previous);
  EXPECT_THAT(logs.lines_at("debug"), ElementsAre("Claim request 1/2 for address " + address,
                                                  "Claim request 2/2 for address " + address));
  EXPECT_THAT(logs.lines_at("error"), IsEmpty());
}

TEST_F(ClaimRateLimitServiceTest, AWindowThatHasPassedStartsAgainAtOne) {
  const std::string address = fresh_address();
  const std::string key = rate_limit_key(address);
  for (int i = 0; i < 3; ++i) (void)claim(address);
  ASSERT_FALSE(claim(address));
  admin({"PEXPIRE", key, "1"});
  for (int i = 0; i < 500 && admin({"PTTL", key}).integer != -2; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(claim(address));
  EXPECT_EQ(admin({"GET", key}), redis_client::Reply::bulk("1"));
  EXPECT_GT(admin({"PTTL", key}).integer, 86'390'000);
}

TEST_F(ClaimRateLimitServiceTest, OfManyConcurrentClaimsOfOneAddressExactlyTwoPass) {
  const std::string address = fresh_address();
  boost::asio::io_context io;
  int allowed = 0;
  std::vector<std::string> refusals;
  for (int i = 0; i < 20; ++i) {
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          auto outcome = co_await service_->check_and_increment(address);
          if (outcome) ++allowed;
          else refusals.push_back(outcome.error());
        },
        boost::asio::detached);
  }
  io.run();
  EXPECT_EQ(allowed, 2);
  EXPECT_EQ(refusals.size(), 18u);
}

TEST_F(ClaimRateLimitServiceTest, AddressesAreCountedApart) {
  const std::string first = fresh_address();
  const std::string second = fresh_address();
  for (int i = 0; i < 3; ++i) (void)claim(first);
  EXPECT_TRUE(claim(second));
  EXPECT_EQ(admin({"GET", rate_limit_key(second)}), redis_client::Reply::bulk("1"));
}

TEST_F(ClaimRateLimitServiceTest, AValueThatIsNoCounterLetsClaimsThroughWithTheErrorLine) {
  const std::string address = fresh_address();
  admin({"SET", rate_limit_key(address), "not-a-number"});
  test_support::LogCapture logs;
  EXPECT_TRUE(claim(address));
  ASSERT_EQ(logs.lines_at("error").size(), 1u);
  EXPECT_THAT(logs.lines_at("error")[0], StartsWith("Redis rate limit check failed for " + address +
                                                    ": Failed to increment Redis key: "));
  EXPECT_THAT(logs.lines_at("error")[0], HasSubstr(". Allowing request."));
  admin({"DEL", rate_limit_key(address)});
}

TEST(ClaimRateLimitServiceWithoutRedis, EveryClaimPassesWithTheErrorLine) {
  const std::string url = "redis://:hunter2@127.0.0.1:" + std::to_string(test_support::unused_loopback_port());
  redis_client::PoolOptions options;
  options.connect_timeout = 2000ms;
  options.wait_timeout = 2000ms;
  auto repository = RedisRepository::create(config_for(url), options);
  ASSERT_TRUE(repository) << repository.error();
  ClaimRateLimitService service(std::move(*repository));
  test_support::LogCapture logs;
  const std::string address = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(test_support::run(service.check_and_increment(address)));
  const auto errors = logs.lines_at("error");
  ASSERT_EQ(errors.size(), 3u);
  for (const auto& line : errors) {
    EXPECT_THAT(line, StartsWith("Redis rate limit check failed for " + address + ": Failed to get Redis connection: "));
    EXPECT_THAT(line, ::testing::EndsWith(". Allowing request."));
    EXPECT_THAT(line, ::testing::Not(HasSubstr("hunter2")));
  }
}

}  // namespace
