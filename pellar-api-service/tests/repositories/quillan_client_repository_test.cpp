#include "repositories/quillan_client_repository.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support/fake_http_server.hpp"
#include "test_support/log_capture.hpp"
#include "test_support/manual_clock.hpp"
#include "test_support/run.hpp"

namespace {

using namespace std::chrono_literals;
using repositories::quillan_client_repository::ChainStatuses;
using repositories::quillan_client_repository::QuillanClientRepository;
using repositories::quillan_client_repository::QuillanClientRepositoryOptions;
using repositories::quillan_client_repository::StatusInfo;
using test_support::FakeHttpServer;
using test_support::FakeReply;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr const char* kMint = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
constexpr const char* kBaseUsdc = "0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913";

std::string mint_info(const std::string& decimals = "6") {
  return R"({"decimals":)" + decimals + R"(,"originChainId":8453,"originChainMint":")" + kBaseUsdc + R"(","extra":1})";
}
std::string price_of(const std::string& address, const std::string& value) {
  return R"({")" + address + R"(":{"value":)" + value +
         R"(,"updateUnixTime":1700000000,"updateHumanTime":"2023-11-14T22:13:20","priceChange24h":-0.5}})";
}

class QuillanClientRepositoryTest : public ::testing::Test {
 protected:
  QuillanClientRepository make(std::chrono::milliseconds timeout = 30s) {
    config::AppConfig config;
    config.quillan_api_url = quillan_.base_url();
    config.liquidity_api_url = liquidity_.base_url() + "/api";
    QuillanClientRepositoryOptions options;
    options.request_timeout = timeout;
    auto repository = QuillanClientRepository::create(config, clock_, options);
    EXPECT_TRUE(repository) << repository.error();
    return std::move(*repository);
  }

  test_support::ManualClock clock_;
  FakeHttpServer quillan_;
  FakeHttpServer liquidity_;
};

TEST_F(QuillanClientRepositoryTest, PriceOfTheOriginTokenWithTheMintsDecimals) {
  quillan_.on("GET", "/mint-info", {FakeReply::json(mint_info())});
  quillan_.on("GET", "/simple-price", {FakeReply::json(price_of(kBaseUsdc, "0.9998"))});
  auto price = test_support::run(make().get_token_price(kMint));
  ASSERT_TRUE(price) << price.error();
  EXPECT_EQ(price->price.value, 0.9998);
  EXPECT_EQ(price->price.price_change_24h, -0.5);
  EXPECT_EQ(price->decimals, 6);
  const auto requests = quillan_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, std::string("/mint-info?tarvoMint=") + kMint);
  EXPECT_EQ(requests[1].target, std::string("/simple-price?addresses=") + kBaseUsdc + "&chainId=8453");
}

TEST_F(QuillanClientRepositoryTest, PriceFailuresAndTheirTexts) {
  struct Case {
    const char* name;
    FakeReply info;
    FakeReply price;
    std::string error;
  };
  const std::string no_price = std::string("No price data found for token ") + kMint;
  const std::string bad_price = std::string("Invalid price for token ") + kMint + ": ";
  const std::vector<Case> cases = {
      {"mint-info 404 with an error body", FakeReply::json(R"({"error":"unknown mint"})", 404), FakeReply::json("{}"),
       "Failed to get token info from client-api due to: error decoding response body from " + quillan_.base_url() +
           ": missing field `decimals`"},
      {"decimals 300", FakeReply::json(mint_info("300")), FakeReply::json("{}"),
       "Failed to get token info from client-api due to: error decoding response body from " + quillan_.base_url() +
           ": invalid value: integer `300`, expected u8"},
      {"empty price map", FakeReply::json(mint_info()), FakeReply::json("{}"), no_price},
      {"other addresses only", FakeReply::json(mint_info()), FakeReply::json(price_of("0x833589fcd6edb6e08f4c7c32d4f71b54bda02913", "1")),
       no_price},
      {"price 0", FakeReply::json(mint_info()), FakeReply::json(price_of(kBaseUsdc, "0")), bad_price + "0.0"},
      {"price -1", FakeReply::json(mint_info()), FakeReply::json(price_of(kBaseUsdc, "-1")), bad_price + "-1.0"},
      // Past the largest double: the JSON layer refuses the reply before any price is read.
      {"price 1e999", FakeReply::json(mint_info()), FakeReply::json(price_of(kBaseUsdc, "1e999")),
       "error decoding response body from " + quillan_.base_url() + ": number out of range"},
      {"price map not an object", FakeReply::json(mint_info()), FakeReply::json("[]", 500),
       "error decoding response body from " + quillan_.base_url() + ": invalid type: sequence, expected a map"},
  };
  auto repository = make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quillan_.on("GET", "/mint-info", {c.info});
    quillan_.on("GET", "/simple-price", {c.price});
    auto price = test_support::run(repository.get_token_price(kMint));
    ASSERT_FALSE(price);
    EXPECT_THAT(price.error(), StartsWith(c.error));
  }
}

TEST_F(QuillanClientRepositoryTest, LiquidityStatusesByChainTheLaterEntryWinning) {
  liquidity_.on("GET", "/api/liquidity",
                {FakeReply::json(R"({"chains":[{"chainId":8453,"status":{"code":0,"name":"healthy"}},)"
                                 R"({"chainId":101,"status":[2,"down"]},)"
                                 R"({"chainId":8453,"status":{"code":1,"name":"degraded"}}]})")});
  auto statuses = test_support::run(make().fetch_chain_liquidity_statuses());
  ASSERT_TRUE(statuses) << statuses.error();
  EXPECT_EQ(*statuses, (ChainStatuses{{101, StatusInfo{2, "down"}}, {8453, StatusInfo{1, "degraded"}}}));
}

TEST_F(QuillanClientRepositoryTest, LiquidityFailuresAndTheirTexts) {
  struct Case {
    FakeReply reply;
    std::string error;
  };
  const std::vector<Case> cases = {
      {FakeReply::json("{}", 500), "Liquidity API returned HTTP 500 Internal Server Error"},
      {FakeReply::json("{}", 503), "Liquidity API returned HTTP 503 Service Unavailable"},
      {FakeReply::json("{}", 599), "Liquidity API returned HTTP 599 <unknown status code>"},
      {FakeReply::json(R"({"chains":[{"chainId":1,"status":{"code":256,"name":"x"}}]})"),
       "Failed to deserialize liquidity API response: error decoding response body from "},
      {FakeReply::json(R"({"chains":{}})"), "Failed to deserialize liquidity API response: "},
  };
  auto repository = make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    liquidity_.on("GET", "/api/liquidity", {c.reply});
    auto statuses = test_support::run(repository.get_chain_liquidity_statuses());
    ASSERT_FALSE(statuses);
    EXPECT_THAT(statuses.error(), StartsWith(c.error));
  }
}

TEST_F(QuillanClientRepositoryTest, RecentGoodReplyStandsInForAFailedCall) {
  struct Case {
    std::chrono::milliseconds age;
    bool served;
    const char* warning;
  };
  const Case cases[] = {
      {10s, true, "Liquidity API call failed, serving cached data (10.0s old): Liquidity API returned HTTP 500 Internal Server Error"},
      {29'950ms, true, "Liquidity API call failed, serving cached data (29.9s old): Liquidity API returned HTTP 500 Internal Server Error"},
      {30s, false, nullptr},
      {31s, false, nullptr},
  };
  const ChainStatuses good{{8453, StatusInfo{0, "healthy"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age.count());
    auto repository = make();
    auto copy = repository;  // copies share the snapshot
    liquidity_.on("GET", "/api/liquidity",
                  {FakeReply::json(R"({"chains":[{"chainId":8453,"status":{"code":0,"name":"healthy"}}]})"),
                   FakeReply::json("{}", 500)});
    auto first = test_support::run(repository.get_chain_liquidity_statuses());
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(*first, good);
    clock_.advance(c.age);
    test_support::LogCapture log;
    auto statuses = test_support::run(copy.get_chain_liquidity_statuses());
    if (c.served) {
      ASSERT_TRUE(statuses) << statuses.error();
      EXPECT_EQ(*statuses, good);
      EXPECT_THAT(log.lines_at("warning"), ElementsAre(c.warning));
    } else {
      ASSERT_FALSE(statuses);
      EXPECT_EQ(statuses.error(), "Liquidity API returned HTTP 500 Internal Server Error");
      EXPECT_THAT(log.lines_at("warning"), IsEmpty());
    }
  }
}

TEST_F(QuillanClientRepositoryTest, FailureWithoutAnySnapshotIsReturned) {
  liquidity_.on("GET", "/api/liquidity", {FakeReply::json("{}", 502)});
  auto statuses = test_support::run(make().get_chain_liquidity_statuses());
  ASSERT_FALSE(statuses);
  EXPECT_EQ(statuses.error(), "Liquidity API returned HTTP 502 Bad Gateway");
}

TEST_F(QuillanClientRepositoryTest, HangingServerTimesOut) {
  FakeReply hang;
  hang.hang = true;
  liquidity_.on("GET", "/api/liquidity", {hang});
  quillan_.on("GET", "/mint-info", {hang});
  auto repository = make(200ms);
  auto statuses = test_support::run(repository.get_chain_liquidity_statuses());
  ASSERT_FALSE(statuses);
  EXPECT_EQ(statuses.error(), "request to " + liquidity_.base_url() + " timed out");
  auto price = test_support::run(repository.get_token_price(kMint));
  ASSERT_FALSE(price);
  EXPECT_EQ(price.error(), "request to " + quillan_.base_url() + " timed out");
}

}  // namespace
