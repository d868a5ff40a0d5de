// The hourly token-list job against a fake HTTP server: what enters the token metadata
// cache, under which key, and when the whole list is refused.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "background/sync_evm_tokens.hpp"
#include "repositories/token_cache_repository.hpp"
#include "test_support/cycles_clock.hpp"
#include "test_support/fake_http_server.hpp"
#include "test_support/log_capture.hpp"
#include "test_support/manual_clock.hpp"
#include "test_support/run.hpp"

namespace {

namespace tokens = repositories::token_cache_repository;
using test_support::FakeHttpServer;
using test_support::FakeReply;
using testing::ElementsAre;
using testing::IsEmpty;
using namespace std::chrono_literals;

using test_support::CyclesClock;
using test_support::JobStopped;

std::string token(const std::string& address, std::optional<long long> chain_id, const std::string& symbol = "TKN",
                  std::optional<long long> decimals = 18) {
  std::string text = "{";
  if (!address.empty()) text += R"("address":")" + address + R"(",)";
  if (chain_id) text += R"("chainId":)" + std::to_string(*chain_id) + ",";
  if (decimals) text += R"("decimals":)" + std::to_string(*decimals) + ",";
  text += R"("symbol":")" + symbol + R"(","name":"Token )" + symbol + R"(","logoURI":"https://logo.example/x.png",)";
  text += R"("extensions":{"bridgeInfo":{}}})";
  return text;
}

std::string document(const std::vector<std::string>& records) {
  std::string text = R"({"name":"Optimism","timestamp":"2024-01-01T00:00:00Z","tokens":[)";
  for (std::size_t i = 0; i < records.size(); ++i) text += (i ? "," : "") + records[i];
  return text + "]}";
}

constexpr const char* kUsdc = "0x0b2C639c533813f4Aa9D7837CAf62653d097Ff85";

class TokenListJobTest : public ::testing::Test {
 protected:
  TokenListJobTest() {
    config::AppConfig config;
    config.sui_rpc_url = "http://127.0.0.1:9/sui";
    repository_.emplace(*tokens::TokenCacheRepository::create(config, {}, clock_));
  }

  // Runs the job for `cycles` fetches against the list route.
  std::vector<std::chrono::milliseconds> run_cycles(std::size_t cycles, std::string url = "") {
    // With no URL given, the job fetches the route that each test registers on server_.
    if (url.empty()) url = server_.base_url() + "/optimism.tokenlist.json";
    // The job is expected to end only by JobStopped, thrown by the cycles clock after `cycles`
    // fetches. The pauses it asked for between fetches are returned so that tests can check the
    // timing.
    CyclesClock job_clock(cycles);
    EXPECT_THROW(test_support::run(background::sync_evm_tokens::start_syncing_for_evm_token_list(*repository_, url,
                                                                                                  job_clock)),
                 JobStopped);
    return job_clock.sleeps();
  }

  // Reads the repository's cache directly; an empty optional means the job stored nothing under
  // that key.
  std::optional<tokens::TokenMetadata> cached(const std::string& key) const { return repository_->cache().get(key); }

  test_support::ManualClock clock_;
  std::optional<tokens::TokenCacheRepository> repository_;
  FakeHttpServer server_;
};

// Six records produce four entries. The record without a chainId is dropped on its own rather than
// refusing the list, and a key is the address exactly as written plus ":" and the chain id.
TEST_F(TokenListJobTest, RecordsWithAChainIdAreCachedUnderAddressAndChain) {
  test_support::LogCapture logs;
  server_.on("GET", "/optimism.tokenlist.json",
             {FakeReply::json(document({token(kUsdc, 10, "USDC", 6), token("", 10, "ETH"), token("0xabc", std::nullopt),
                                        token("0xdef", 1, "DAI"), token("0xdef", 1, "DAI2"),
                                        token("0x4200000000000000000000000000000000000042", 7777777, "OP")}))});
  run_cycles(1);
  ASSERT_TRUE(cached(std::string(kUsdc) + ":10"));
  EXPECT_EQ(cached(std::string(kUsdc) + ":10")->decimals, 6);
  EXPECT_EQ(cached(std::string(kUsdc) + ":10")->address, kUsdc);
  EXPECT_FALSE(cached("0x0b2c639c533813f4aa9d7837caf62653d097ff85:10"));  // the case as written
  EXPECT_EQ(cached(":10")->symbol, "ETH");                                  // no address
  // The record with no chainId is stored under no key at all, not under chain 0; the size check
  // below confirms this.
  EXPECT_FALSE(cached("0xabc:0"));
  EXPECT_EQ(cached("0xdef:1")->symbol, "DAI2");  // listed twice: the later
  EXPECT_TRUE(cached("0x4200000000000000000000000000000000000042:7777777"));  // a chain not served
  // The four keys are USDC:10, ":10", 0xdef:1 (holding DAI2) and the chain-7777777 token.
  EXPECT_EQ(repository_->cache().size(), 4u);
  // Dropping the record without a chainId is silent: nothing at all is logged.
  EXPECT_THAT(logs.lines(), IsEmpty());
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].body, "");
}

// Each case builds its own server, clock, repository and log capture, so no reply or cached entry
// carries over to the next case. An error status or an empty list is quiet. A single bad record
// refuses the whole list with one warning, and the good USDC record beside it is refused too.
TEST_F(TokenListJobTest, RepliesThatInsertNothing) {
  struct Case {
    const char* name;
    FakeReply reply;
    bool warns;
    std::string warning_start;
  };
  const std::string good = token(kUsdc, 10, "USDC", 6);
  const Case cases[] = {
      {"empty tokens", FakeReply::json(document({})), false, ""},
      {"status 404", FakeReply::json(document({good}), 404), false, ""},
      {"status 500", FakeReply::json(document({good}), 500), false, ""},
      {"a record without decimals", FakeReply::json(document({good, token("0x1", 10, "X", std::nullopt)})), true,
       "Failed to retrieve token list: "},
      {"decimals 256", FakeReply::json(document({good, token("0x1", 10, "X", 256)})), true,
       "Failed to retrieve token list: "},
      {"negative chain id", FakeReply::json(document({good, token("0x1", -1)})), true,
       "Failed to retrieve token list: "},
      {"not JSON", FakeReply::text("<html>maintenance</html>"), true, "Failed to retrieve token list: "},
      {"no tokens", FakeReply::json(R"({"name":"Optimism"})"), true,
       "Failed to retrieve token list: the token list has no \"tokens\""},
      {"not an object", FakeReply::json("[]"), true, "Failed to retrieve token list: the token list is not a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server;
    server.on("GET", "/optimism.tokenlist.json", {c.reply});
    config::AppConfig config;
    config.sui_rpc_url = "http://127.0.0.1:9/sui";
    test_support::ManualClock clock;
    auto repository = *tokens::TokenCacheRepository::create(config, {}, clock);
    test_support::LogCapture logs;
    CyclesClock job_clock(1);
    EXPECT_THROW(test_support::run(background::sync_evm_tokens::start_syncing_for_evm_token_list(
                     repository, server.base_url() + "/optimism.tokenlist.json", job_clock)),
                 JobStopped);
    // No case stores anything, not even `good`, which sits in most of the lists.
    EXPECT_EQ(repository.cache().size(), 0u);
    const auto warnings = logs.lines_at("warning");
    // In the warning cases the warning is the only log line. The other cases must log nothing.
    if (c.warns) {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_THAT(warnings[0], testing::StartsWith(c.warning_start));
      EXPECT_EQ(logs.lines().size(), 1u);
    } else {
      EXPECT_THAT(logs.lines(), IsEmpty());
    }
  }
}

// The first request is dropped, so the first fetch fails. The job still pauses 3'600'000 ms, one
// hour, so a retry waits as long as a normal refresh. The second fetch then fills the cache and
// adds no second warning.
TEST_F(TokenListJobTest, AFailedFirstFetchIsRetriedAfterAnHour) {
  test_support::LogCapture logs;
  server_.push_next(FakeReply{.drop = true});
  server_.on("GET", "/optimism.tokenlist.json", {FakeReply::json(document({token(kUsdc, 10, "USDC", 6)}))});
  const auto sleeps = run_cycles(2);
  EXPECT_THAT(sleeps, ElementsAre(3'600'000ms, 3'600'000ms));
  EXPECT_EQ(server_.requests().size(), 2u);
  EXPECT_TRUE(cached(std::string(kUsdc) + ":10"));
  const auto warnings = logs.lines_at("warning");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], testing::StartsWith("Failed to retrieve token list: "));
}

// The server is destroyed when the block ends, so its address refuses connections. The URL carries
// a query value that must not appear in the warning.
TEST_F(TokenListJobTest, ARefusedConnectionIsWarnedNamingOnlyTheOrigin) {
  std::string url;
  {
    FakeHttpServer closed;
    url = closed.base_url() + "/optimism.tokenlist.json?key=SECRET";
  }
  test_support::LogCapture logs;
  run_cycles(1, url);
  const auto warnings = logs.lines_at("warning");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], testing::StartsWith("Failed to retrieve token list: "));
  EXPECT_THAT(warnings[0], testing::Not(testing::HasSubstr("SECRET")));
  EXPECT_EQ(repository_->cache().size(), 0u);
}

}  // namespace
