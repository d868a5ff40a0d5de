/*
 * Drives QuoteRepository against two fake HTTP servers, one standing in for the EVM swap
 * aggregator and one for the Sui quote service, and checks the exact requests it sends and the
 * quotes or error texts it returns. The fixture's make builds a repository whose route chooser
 * always returns a fixed index, so a test can tell from the quote which route was used. Tests that
 * need an unreachable endpoint build their own config instead. Requests are read back from the
 * fakes after each run, so clear_requests keeps the counts per case.
 */
#include "repositories/quote_repository.hpp"

#include <map>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support/fake_http_server.hpp"
#include "test_support/log_capture.hpp"
#include "test_support/manual_clock.hpp"
#include "test_support/run.hpp"

namespace {

using repositories::quote_repository::QuoteRepository;
using repositories::quote_repository::QuoteRepositoryOptions;
using repositories::quote_repository::RequestSwapBody;
using repositories::quote_repository::slippage_percentage;
using models::swap::SwapSideDirection;
using test_support::FakeHttpServer;
using test_support::FakeReply;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Counter-token addresses that the expected queries and Sui bodies are built from; the repository
// must pick the one that matches the chain id, as the buy and sell cases show.
constexpr const char* kBaseUsdc = "0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913";
constexpr const char* kArbitrumUsdc = "0xaf88d065e77c8cC2239327C5EDb3A432268e5831";
constexpr const char* kSuiUsdc = "0xdba34672e30cb065b1f93e3ab55318768fd6fef66c15942c9f7cb846e2f900e7::usdc::USDC";
constexpr const char* kTarget = "0x4200000000000000000000000000000000000006";
// Holds & and = so that the query shows percent-encoding: access_token must arrive as
// agg-key%26x%3D1.
constexpr const char* kAggregatorApiKey = "agg-key&x=1";
// Expected as the user parameter of every EVM query.
constexpr const char* kEvmBank = "0xBank";

std::string token_json() {
  return R"({"address":"0xA","name":"Token","symbol":"TK","decimals":6,"price":1.5,"chainId":"8453"})";
}

// One aggregator route whose calldata, to and allowanceSpender end in the tag, so the chosen route
// can be recognised in the quote; its own buyTokenAmount of 7 must never become the quote's
// amount.
std::string route_json(const std::string& tag) {
  return R"({"name":")" + tag + R"(","displayName":"D","data":{"sellToken":)" + token_json() + R"(,"buyToken":)" +
         token_json() +
         R"(,"sellTokenAmount":"1000000","buyTokenAmount":"7","unitAmt":"1","slippage":"0.5","priceImpact":"0",)" +
         R"("calldata":"0xcall-)" + tag + R"(","to":"0xto-)" + tag + R"(","allowanceSpender":"0xspender-)" + tag +
         R"(","value":"0"}})";
}

// A whole aggregator reply: a summary whose avgBuyTokenAmount (998877 by default) is the amount
// the quote reports, rather than the summary's buyTokenAmount of 5, and the routes in the given
// order. An empty list gives a reply with no route.
std::string aggregator_json(const std::vector<std::string>& routes, const std::string& avg = "998877") {
  std::string list;
  for (const auto& r : routes) list += (list.empty() ? "" : ",") + route_json(r);
  return R"({"data":{"sellToken":)" + token_json() + R"(,"buyToken":)" + token_json() +
         R"(,"sellTokenAmount":"1000000","buyTokenAmount":"5","avgBuyTokenAmount":")" + avg +
         R"(","worstBuyTokenAmount":"1","slippage":0.5,"maxSlippage":5,"totalAggregators":2},"aggregators":[)" + list +
         "]}";
}

// Request for 1000000 base units against the target token; slippage is in basis points, 50 by
// default, which the EVM query sends as 0.5.
RequestSwapBody body(std::uint32_t chain_id, SwapSideDirection side, std::int16_t slippage = 50) {
  RequestSwapBody b;
  b.side = side;
  b.target_token_address = kTarget;
  b.chain_id = chain_id;
  b.amount_in = "1000000";
  b.slippage_bps = slippage;
  return b;
}

class QuoteRepositoryTest : public ::testing::Test {
 protected:
  // The chooser ignores the route count and always answers chosen. The Solana URL points at port 1
  // on loopback, which these tests never call.
  QuoteRepository make(std::size_t chosen = 0) {
    config::AppConfig config;
    config.evm_swap_aggregator_url = aggregator_.base_url();
    config.evm_swap_aggregator_api_key = kAggregatorApiKey;
    config.evm_bank_impl_contract_address = kEvmBank;
    config.sui_swap_aggregator_api = sui_.base_url();
    config.solana_quote_url = "http://127.0.0.1:1";
    QuoteRepositoryOptions options;
    options.choose_route = [chosen](std::size_t) { return chosen; };
    auto repository = QuoteRepository::create(config, clock_, options);
    EXPECT_TRUE(repository) << repository.error();
    return std::move(*repository);
  }

  test_support::ManualClock clock_;
  FakeHttpServer aggregator_;
  FakeHttpServer sui_;
};

// Basis points become a percentage text: negative input gives 0, and the text is the shortest
// round-trip form of the double. So 7 and 333 carry the binary rounding of the arithmetic instead
// of reading 0.07 and 3.33, and any change to how the double is computed alters these strings.
TEST(SlippagePercentageTest, ShortestFixedTextOfTheDoublePercentage) {
  const std::map<int, std::string> cases = {
      {-20, "0"},  {0, "0"},    {1, "0.01"},  {7, "0.06999999999999999"}, {50, "0.5"}, {99, "0.9900000000000001"},
      {100, "1"},  {333, "3.3300000000000005"}, {10000, "100"},
  };
  for (const auto& [bps, text] : cases) {
    SCOPED_TRACE(bps);
    EXPECT_EQ(slippage_percentage(static_cast<std::int16_t>(bps)), text);
  }
}

// Buying puts the target in buyToken and the chain's counter token in sellToken; selling swaps the
// two. The query keys must come in the fixed order shown, with the chain id turned into a network
// name and the API key percent-encoded.
TEST_F(QuoteRepositoryTest, EvmQueryCarriesTheLegsInOrderAndEncodesEachValue) {
  struct Case {
    const char* name;
    std::uint32_t chain;
    SwapSideDirection side;
    std::string buy;
    std::string sell;
    const char* network;
  };
  const std::vector<Case> cases = {
      {"buy on base", 8453, SwapSideDirection::Buy, kTarget, kBaseUsdc, "base"},
      {"sell on arbitrum", 42161, SwapSideDirection::Sell, kArbitrumUsdc, kTarget, "arbitrum"},
  };
  // The same registered reply serves both cases.
  aggregator_.on("GET", "/swap", {FakeReply::json(aggregator_json({"one"}))});
  auto repository = make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    aggregator_.clear_requests();
    auto quote = test_support::run(repository.get_evm_quote(body(c.chain, c.side), c.chain));
    ASSERT_TRUE(quote) << quote.error();
    ASSERT_EQ(aggregator_.requests().size(), 1u);
    EXPECT_EQ(aggregator_.requests()[0].target,
              "/swap?buyToken=" + c.buy + "&sellToken=" + c.sell +
                  "&sellAmount=1000000&slippage=0.5&maxSlippage=5&network=" + c.network +
                  "&user=0xBank&access_token=agg-key%26x%3D1");
    EXPECT_EQ(quote->sell_token, c.sell);
    EXPECT_EQ(quote->buy_token, c.buy);
    EXPECT_EQ(quote->amount_in, models::swap::model::U256(1000000));
    // 998877 comes from the summary's average, not from the single route's amount of 7.
    EXPECT_EQ(quote->amount_out, models::swap::model::U256(998877));
    EXPECT_EQ(quote->chain_id, c.chain);
  }
}

// The chooser's index decides whose calldata, to and spender the quote carries, while amount_out
// stays the summary figure whichever route is picked.
TEST_F(QuoteRepositoryTest, ChosenRouteGivesItsCalldataAndTheSummaryAmount) {
  // A 500 with a whole reply is read like a 200.
  aggregator_.on("GET", "/swap", {FakeReply::json(aggregator_json({"first", "second"}), 500)});
  for (std::size_t chosen : {0u, 1u}) {
    SCOPED_TRACE(chosen);
    const std::string tag = chosen == 0 ? "first" : "second";
    // A fresh repository is built for each index, because the chooser is fixed when the repository
    // is made.
    auto quote = test_support::run(make(chosen).get_evm_quote(body(8453, SwapSideDirection::Buy), 8453));
    ASSERT_TRUE(quote) << quote.error();
    EXPECT_EQ(quote->calldata, "0xcall-" + tag);
    EXPECT_EQ(quote->to, "0xto-" + tag);
    EXPECT_EQ(quote->allowance_spender, "0xspender-" + tag);
    EXPECT_EQ(quote->amount_out, models::swap::model::U256(998877));
  }
}

// 200 draws over 3 routes give about 67 each. Requiring every index to appear more than 30 times
// catches a chooser that skips or strongly favours one index, at a small chance of a spurious
// failure.
TEST_F(QuoteRepositoryTest, DefaultChooserReachesEveryRoute) {
  std::map<std::string, int> seen;
  for (int i = 0; i < 200; ++i) seen[std::to_string(repositories::quote_repository::choose_route_uniformly(3))]++;
  EXPECT_EQ(seen.size(), 3u);
  for (const auto& [index, times] : seen) EXPECT_GT(times, 30) << index;
}

// The chain-id argument is turned into a network name and the body's chain_id into a counter
// token, and either failing ends the call before any request is sent. Only the reply that is JSON
// but lacks the summary fields is written to the error log, and that log line equals the returned
// error.
TEST_F(QuoteRepositoryTest, EvmFailuresAndTheirTexts) {
  struct Case {
    const char* name;
    std::string reply;
    RequestSwapBody request;
    std::uint32_t chain;
    std::string error;
    bool logged;
  };
  const std::vector<Case> cases = {
      {"no route", aggregator_json({}), body(8453, SwapSideDirection::Buy), 8453,
       "No route available in evm aggregator response", false},
      {"chain without a name", aggregator_json({"a"}), body(8453, SwapSideDirection::Buy), 7,
       "Failed to parse chain id: 7", false},
      {"chain without USDC", aggregator_json({"a"}), body(7, SwapSideDirection::Buy), 7, "Invalid chain id supplied: 7", false},
      {"reply of another shape", R"({"data":{},"aggregators":[]})", body(8453, SwapSideDirection::Buy), 8453,
       "Failed to get quote from evm swap aggregator due to: missing field `sellToken`", true},
      {"summary amount not decimal", aggregator_json({"a"}, "12x"), body(8453, SwapSideDirection::Buy), 8453,
       "invalid digit found in string", false},
      {"body that is not JSON", "<html>", body(8453, SwapSideDirection::Buy), 8453,
       "error decoding response body from " + aggregator_.base_url() + ":", false},
  };
  auto repository = make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    aggregator_.on("GET", "/swap", {FakeReply::json(c.reply)});
    test_support::LogCapture log;
    auto quote = test_support::run(repository.get_evm_quote(c.request, c.chain));
    ASSERT_FALSE(quote);
    EXPECT_THAT(quote.error(), StartsWith(c.error));
    if (c.logged) {
      EXPECT_THAT(log.lines_at("error"), ::testing::ElementsAre(quote.error()));
    } else {
      EXPECT_THAT(log.lines_at("error"), ::testing::IsEmpty());
    }
  }
  EXPECT_EQ(aggregator_.requests().size(), 4u);  // the two chain failures ask nothing
}

// An unreachable aggregator gives an error that names only scheme, host and port. The /v2 path,
// the query and the key in access_token stay out of the text. The repository is built without
// options, so the default chooser is used.
TEST_F(QuoteRepositoryTest, UnreachableAggregatorNamesOnlyItsOrigin) {
  config::AppConfig config;
  config.evm_swap_aggregator_url = "http://127.0.0.1:1/v2";
  config.evm_swap_aggregator_api_key = kAggregatorApiKey;
  auto repository = QuoteRepository::create(config, clock_);
  ASSERT_TRUE(repository);
  auto quote = test_support::run(repository->get_evm_quote(body(8453, SwapSideDirection::Buy), 8453));
  ASSERT_FALSE(quote);
  EXPECT_THAT(quote.error(), HasSubstr("http://127.0.0.1:1"));
  EXPECT_THAT(quote.error(), Not(HasSubstr("agg-key")));
  EXPECT_THAT(quote.error(), Not(HasSubstr("access_token")));
}

// The Sui request is a JSON POST whose keys come in the order inputToken, outputToken,
// slippageBps, inputAmount. Slippage is sent as the raw signed basis-point integer, here -30, not
// clamped to zero as on the EVM side. The reply's unknown extra field is ignored, and its
// minOutputAmount becomes the quote's U128.
TEST_F(QuoteRepositoryTest, SuiRequestBodyIsExact) {
  sui_.on("POST", "/quote",
          {FakeReply::json(
              R"({"inputToken":"a","outputToken":"b","inputAmount":"1","outputAmount":"2","minOutputAmount":"3","slippageBps":-30,"extra":true})")});
  auto repository = make();
  struct Case {
    SwapSideDirection side;
    std::string input;
    std::string output;
  };
  for (const Case& c : {Case{SwapSideDirection::Buy, kSuiUsdc, kTarget}, Case{SwapSideDirection::Sell, kTarget, kSuiUsdc}}) {
    sui_.clear_requests();
    auto quote = test_support::run(repository.get_sui_quote(body(101, c.side, -30)));
    ASSERT_TRUE(quote) << quote.error();
    EXPECT_EQ(quote->min_output_amount, models::swap::model::U128(3));
    ASSERT_EQ(sui_.requests().size(), 1u);
    EXPECT_EQ(sui_.requests()[0].body, R"({"inputToken":")" + c.input + R"(","outputToken":")" + c.output +
                                           R"(","slippageBps":-30,"inputAmount":"1000000"})");
    EXPECT_EQ(sui_.requests()[0].header("Content-Type"), "application/json");
  }
}

// A 404 reports its body text, while a 200 is decoded as a quote. An array is read by position, so
// its fifth element, the number 3, fails where minOutputAmount needs a string.
TEST_F(QuoteRepositoryTest, SuiFailuresAndTheirTexts) {
  struct Case {
    const char* name;
    FakeReply reply;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"404 with a body", FakeReply::text("x", 404), "SUI quote server responded with bad request: x"},
      {"200 holding no quote", FakeReply::json(R"({"inputToken":"a"})"),
       "Failed to parse sui quote response due to: error decoding response body from " + sui_.base_url() +
           ": missing field `outputToken`"},
      {"number amount", FakeReply::json(R"(["a","b","1","2",3,1])"),
       "Failed to parse sui quote response due to: error decoding response body from " + sui_.base_url() +
           ": invalid type: integer `3`, expected a string"},
  };
  auto repository = make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sui_.on("POST", "/quote", {c.reply});
    auto quote = test_support::run(repository.get_sui_quote(body(101, SwapSideDirection::Buy)));
    ASSERT_FALSE(quote);
    EXPECT_THAT(quote.error(), StartsWith(c.error));
  }
}

// Port 1 on loopback refuses the connection, which is reported as a send failure naming the target
// URL.
TEST_F(QuoteRepositoryTest, RefusedSuiConnectionIsASendFailure) {
  config::AppConfig config;
  config.sui_swap_aggregator_api = "http://127.0.0.1:1";
  auto repository = QuoteRepository::create(config, clock_);
  ASSERT_TRUE(repository);
  auto quote = test_support::run(repository->get_sui_quote(body(101, SwapSideDirection::Sell)));
  ASSERT_FALSE(quote);
  EXPECT_THAT(quote.error(), StartsWith("Failed to get sui quote due to: failed to connect to http://127.0.0.1:1"));
}

}  // namespace
