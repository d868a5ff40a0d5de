/*
 * Tests QuoteService::get_quote and apply_slippage against three FakeHttpServer sources reached
 * through a QuoteRepository built from their base URLs: a Solana quote server, an EVM swap
 * aggregator and a Sui quote server. Chain 900 goes to Solana, 8453 and 42161 to the aggregator,
 * and 101 to Sui. Each chain's minimum fee and fee rate come from the TarvoRepository's
 * chain_configs, which the fixture fills and tests overwrite. A buy takes its fee off the input
 * amount before quoting. A sell quotes the amount as sent and sets the fee against the
 * slippage-adjusted minimum output, which must exceed it.
 */
#include "services/quote_service.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/quote_sources.hpp"
#include "e2e/service_world.hpp"
#include "tarvo_cross_chain_primitives/types/u256.hpp"
#include "test_support/fake_http_server.hpp"
#include "test_support/keeper_key.hpp"
#include "test_support/log_capture.hpp"
#include "test_support/manual_clock.hpp"
#include "test_support/run.hpp"

namespace {

using namespace e2e::quote_sources;
using models::swap::SwapSideDirection;
using models::swap::request::RequestSwapBody;
using repositories::quote_repository::QuoteRepository;
using repositories::tarvo_repository::TarvoRepository;
using services::quote_service::QuoteService;
using services::quote_service::SwapQuote;
using services::quote_service::U256;
using test_support::FakeHttpServer;
using test_support::FakeReply;
using ::testing::HasSubstr;

namespace u256 = tarvo_cross_chain_primitives::types::u256;

// The refusal text both fee tests expect when an amount or minimum output does not exceed the fee.
constexpr const char* kTooLow = "Requested amount is too low to cover the swap fee [RequestedAmountTooLow]";

// Fills the request fields these tests vary; slippage defaults to 50 bps and the target to wrapped
// SOL.
RequestSwapBody body(std::uint32_t chain, SwapSideDirection side, std::string amount, std::int16_t slippage = 50,
                     std::string target = kWrappedSol) {
  RequestSwapBody b;
  b.side = side;
  b.chain_id = chain;
  b.amount_in = std::move(amount);
  b.slippage_bps = slippage;
  b.target_token_address = std::move(target);
  return b;
}

class QuoteServiceTest : public ::testing::Test {
 protected:
  // Each source URL points at its own fake server, so request counts per source show which one a
  // chain used.
  void SetUp() override {
    config::AppConfig config;
    config.solana_quote_url = mirel_.base_url();
    config.mirel_swap_internal_key = "internal";
    // Sent as maxAccounts on every Solana query, as the query test checks.
    config.max_accounts_to_quote = 40;
    config.evm_swap_aggregator_url = aggregator_.base_url();
    config.evm_swap_aggregator_api_key = "key";
    config.sui_swap_aggregator_api = sui_.base_url();
    auto quotes = QuoteRepository::create(config, clock_);
    ASSERT_TRUE(quotes) << quotes.error();
    auto unused = std::make_shared<tarvo_rpc_client::RpcClient>(tarvo_rpc_client::RpcClient::new_client("http://127.0.0.1:9"));
    // The repository is built here for its chain_configs, which configure writes into.
    auto tarvo = TarvoRepository::from_clients(unused, unused, std::string(test_support::kKeeperKeypairBase58),
                                               "https://explorer.example", clock_);
    ASSERT_TRUE(tarvo) << tarvo.error();
    tarvo_.emplace(std::move(*tarvo));
    // Chains 101, 900 and 8453 start at minimum fee 1 and 30 bps. 42161 and 7 are added only by
    // the tests that need them, which leaves an unconfigured chain to test.
    for (std::uint32_t chain : {101u, 900u, 8453u}) configure(chain, 1, 30);
    // Built last, after the chain configs are in place.
    service_.emplace(std::move(*quotes), *tarvo_);
  }

  void configure(std::uint32_t chain, std::uint16_t minimum_fee, std::uint16_t fee_bps) {
    // insert_or_assign lets a case replace the earlier config for the same chain.
    tarvo_->chain_configs.insert_or_assign(chain, e2e::chain_config(chain, minimum_fee, fee_bps));
  }
  boost::system::result<SwapQuote, std::string> quote(RequestSwapBody b) {
    return test_support::run(service_->get_quote(std::move(b)));
  }
  // Sum of requests seen by all three sources, used to show a refusal came before any outside
  // call.
  std::size_t outside_requests() const {
    return mirel_.requests().size() + aggregator_.requests().size() + sui_.requests().size();
  }

  test_support::ManualClock clock_;
  FakeHttpServer mirel_;
  FakeHttpServer aggregator_;
  FakeHttpServer sui_;
  std::optional<TarvoRepository> tarvo_;
  std::optional<QuoteService> service_;
};

// apply_slippage keeps output × (10000 − slippage) / 10000, rounded down. For example, 999 at 1
// bps is 998.9 → 998, and 3 at −1 bps is 3.0003 → 3. Negative slippage raises the minimum, and
// −10000 doubles it.
TEST(ApplySlippageTest, KeepsTheShareLeftByTheSlippageRoundedDown) {
  struct Case {
    const char* output;
    int slippage;
    const char* minimum;
  };
  const Case cases[] = {
      {"1000000", 50, "995000"},  {"1000000", 0, "1000000"}, {"1000000", 10000, "0"}, {"1000000", -10000, "2000000"},
      {"999", 1, "998"},          {"1", 9999, "0"},           {"3", -1, "3"},
      // Twice the largest 64-bit output, with no wrap at 64 bits.
      {"18446744073709551615", -10000, "36893488147419103230"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " at " + std::to_string(c.slippage));
    auto minimum = services::quote_service::apply_slippage(*u256::parse_decimal(c.output),
                                                           static_cast<std::int16_t>(c.slippage));
    ASSERT_TRUE(minimum) << minimum.error();
    EXPECT_EQ(u256::to_string(*minimum), c.minimum);
  }
  // Even at slippage 0 the product with 10000 overflows 256 bits, so the maximum value fails
  // instead of coming back unchanged.
  auto huge = services::quote_service::apply_slippage(std::numeric_limits<U256>::max(), 0);
  ASSERT_FALSE(huge);
  // 10001 bps lies past the +10000 the cases accept and is refused.
  auto out_of_range = services::quote_service::apply_slippage(U256(1), 10001);
  ASSERT_FALSE(out_of_range);
}

// The buy fee is the larger of amount × fee_bps / 10000 and a floor that comes out at 10000 for
// minimum_fee 1 and 30000 for minimum_fee 3. The quote is asked for amount − fee, and an amount
// not above the fee is refused with no request. Worked: 2000000 × 30 / 10000 = 6000 is under the
// floor, so the fee is 10000 and 1990000 is asked.
TEST_F(QuoteServiceTest, BuyFeeComesOffTheAmountBeforeTheQuoteAtTheRateOrTheMinimum) {
  struct Case {
    const char* amount;
    std::uint16_t minimum_fee;
    std::uint16_t fee_bps;
    const char* fee;  // nullptr: refused as too low
    const char* asked;
  };
  const Case cases[] = {
      {"5000000", 1, 30, "15000", "4985000"},  // the rate
      {"2000000", 1, 30, "10000", "1990000"},  // the minimum, above the rate's 6000
      {"10001", 1, 30, "10000", "1"},
      {"10000", 1, 30, nullptr, ""},           // equal to the fee
      {"9999", 1, 30, nullptr, ""},
      {"5000000", 3, 30, "30000", "4970000"},  // the chain's own minimum count
      {"5000000", 1, 100, "50000", "4950000"}, // the chain's own rate
  };
  // Every case gets the same 1000000 output, so the minimum is 995000 at the default 50 bps
  // whatever the fee.
  mirel_.on("GET", "/quote", {FakeReply::json(mirel_reply("1000000"))});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.amount) + " / " + std::to_string(c.minimum_fee) + " / " + std::to_string(c.fee_bps));
    configure(900, c.minimum_fee, c.fee_bps);
    // Cleared per case so the request count and the asked amount belong to this case alone.
    mirel_.clear_requests();
    auto priced = quote(body(900, SwapSideDirection::Buy, c.amount));
    if (!c.fee) {
      ASSERT_FALSE(priced);
      EXPECT_EQ(priced.error(), kTooLow);
      EXPECT_EQ(mirel_.requests().size(), 0u);
      continue;
    }
    ASSERT_TRUE(priced) << priced.error();
    EXPECT_EQ(u256::to_string(priced->fee_amount), c.fee);
    EXPECT_EQ(priced->side, SwapSideDirection::Buy);
    EXPECT_EQ(u256::to_string(priced->min_output_amount), "995000");
    ASSERT_EQ(mirel_.requests().size(), 1u);
    EXPECT_EQ(query_value(mirel_.requests()[0].target, "amount"), c.asked);
  }
}

// The sell minimum comes from the quoted output at 50 bps, and the fee is figured on that minimum.
// Worked: 4020101 × 9950 / 10000 rounds down to 4000000, whose 30 bps is 12000. Sui returns the
// minimum directly, so its reply is used as is.
TEST_F(QuoteServiceTest, SellFeeComesOffTheMinimumOutputWhichMustExceedIt) {
  struct Case {
    const char* name;
    std::uint32_t chain;
    const char* target;
    std::string reply_amount;  // Solana and EVM: quoted output; Sui: the minimum itself
    const char* minimum;
    const char* fee;  // nullptr: refused as too low
  };
  // At slippage 50, an output of 10051 keeps 10000 (the fee) and one of 10052 keeps 10001.
  const Case cases[] = {
      {"solana at the fee", 900, kWrappedSol, "10051", "10000", nullptr},
      {"solana above the fee", 900, kWrappedSol, "10052", "10001", "10000"},
      {"evm at the rate", 8453, kWeth, "4020101", "4000000", "12000"},
      {"evm at the fee", 42161, kWeth, "10051", "10000", nullptr},
      {"sui minimum as sent", 101, kSui, "10001", "10001", "10000"},
      {"sui at the fee", 101, kSui, "10000", "10000", nullptr},
  };
  // SetUp leaves 42161 unconfigured, so it is added here to exercise the second EVM chain.
  configure(42161, 1, 30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three sources are reprogrammed each case with the same amount, so whichever source the
    // chain uses answers with it.
    mirel_.on("GET", "/quote", {FakeReply::json(mirel_reply(c.reply_amount))});
    aggregator_.on("GET", "/swap", {FakeReply::json(aggregator_reply(c.reply_amount))});
    sui_.on("POST", "/quote", {FakeReply::json(sui_reply(c.reply_amount))});
    auto priced = quote(body(c.chain, SwapSideDirection::Sell, "777", 50, c.target));
    if (!c.fee) {
      ASSERT_FALSE(priced);
      EXPECT_EQ(priced.error(), kTooLow);
      continue;
    }
    ASSERT_TRUE(priced) << priced.error();
    EXPECT_EQ(u256::to_string(priced->min_output_amount), c.minimum);
    EXPECT_EQ(u256::to_string(priced->fee_amount), c.fee);
    EXPECT_EQ(priced->side, SwapSideDirection::Sell);
  }
  // A sell is quoted for the amount as sent.
  ASSERT_FALSE(mirel_.requests().empty());
  // The Solana requests are never cleared in this test, so the first one is from the first case
  // and shows 777 went out with no fee taken off.
  EXPECT_EQ(query_value(mirel_.requests()[0].target, "amount"), "777");
  ASSERT_FALSE(aggregator_.requests().empty());
  EXPECT_EQ(query_value(aggregator_.requests()[0].target, "sellAmount"), "777");
}

// Each chain must reach exactly one source and keep that source's quote type, shown as the variant
// index: 0 Solana, 1 EVM, 2 Sui. At −50 bps Solana gives 1000000 × 10050 / 10000 = 1005000, and at
// 100 bps EVM gives 990000.
TEST_F(QuoteServiceTest, EachChainAsksItsOwnSourceAndKeepsItsQuote) {
  mirel_.on("GET", "/quote", {FakeReply::json(mirel_reply("1000000"))});
  aggregator_.on("GET", "/swap", {FakeReply::json(aggregator_reply("1000000"))});
  sui_.on("POST", "/quote", {FakeReply::json(sui_reply("123456"))});
  configure(42161, 1, 30);
  struct Case {
    std::uint32_t chain;
    const char* target;
    int slippage;
    std::size_t variant;
    const char* minimum;
  };
  const Case cases[] = {
      {900, kWrappedSol, -50, 0, "1005000"},
      {8453, kWeth, 100, 1, "990000"},
      {42161, kWeth, 0, 1, "1000000"},
      {101, kSui, -50, 2, "123456"},  // the server's minimum, whatever the slippage
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chain);
    mirel_.clear_requests();
    aggregator_.clear_requests();
    sui_.clear_requests();
    auto priced = quote(body(c.chain, SwapSideDirection::Buy, "5000000", static_cast<std::int16_t>(c.slippage), c.target));
    ASSERT_TRUE(priced) << priced.error();
    EXPECT_EQ(priced->quote.index(), c.variant);
    EXPECT_EQ(u256::to_string(priced->min_output_amount), c.minimum);
    EXPECT_EQ(mirel_.requests().size(), c.chain == 900 ? 1u : 0u);
    EXPECT_EQ(aggregator_.requests().size(), c.chain == 8453 || c.chain == 42161 ? 1u : 0u);
    EXPECT_EQ(sui_.requests().size(), c.chain == 101 ? 1u : 0u);
  }
  // The Sui server gets the slippage unchanged; mirel never a negative one.
  auto sui_body = boost::json::parse(sui_.requests().back().body).as_object();
  EXPECT_EQ(sui_body.at("slippageBps"), -50);
  EXPECT_EQ(sui_body.at("inputToken"), kSuiUsdc);
  // 5000000 less the 30 bps buy fee of 15000.
  EXPECT_EQ(sui_body.at("inputAmount"), "4985000");
}

// A buy sends USDC in and wrapped SOL out, and a sell the reverse. A negative slippage is sent as
// 0, while 10000 goes through unchanged.
TEST_F(QuoteServiceTest, SolanaQueryCarriesTheMintsTheClampedSlippageAndTheAccountBudget) {
  mirel_.on("GET", "/quote", {FakeReply::json(mirel_reply("1000000"))});
  struct Case {
    SwapSideDirection side;
    int slippage;
    const char* input;
    const char* output;
    const char* sent_slippage;
  };
  const Case cases[] = {
      {SwapSideDirection::Buy, 50, kSolanaUsdc, kWrappedSol, "50"},
      {SwapSideDirection::Buy, -50, kSolanaUsdc, kWrappedSol, "0"},
      {SwapSideDirection::Sell, 10000, kWrappedSol, kSolanaUsdc, "10000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slippage);
    mirel_.clear_requests();
    (void)quote(body(900, c.side, "5000000", static_cast<std::int16_t>(c.slippage)));
    ASSERT_EQ(mirel_.requests().size(), 1u);
    const std::string target = mirel_.requests()[0].target;
    EXPECT_EQ(query_value(target, "inputMint"), c.input);
    EXPECT_EQ(query_value(target, "outputMint"), c.output);
    EXPECT_EQ(query_value(target, "slippageBps"), c.sent_slippage);
    // Comes from config.max_accounts_to_quote set in SetUp.
    EXPECT_EQ(query_value(target, "maxAccounts"), "40");
  }
}

// Each source's failure is wrapped with its chain family. The EVM text is checked only as a
// prefix, since the reason it rejects the {} body follows it. Every returned error must also
// appear verbatim among the warning lines.
TEST_F(QuoteServiceTest, FailuresCarryTheirSourceAndAreLoggedAsWarnings) {
  mirel_.on("GET", "/quote", {FakeReply::text("boom", 500)});
  aggregator_.on("GET", "/swap", {FakeReply::text("{}", 200)});
  // A 404 with an empty body leaves the Sui bad-request text ending in an empty reason.
  sui_.on("POST", "/quote", {FakeReply::text("", 404)});
  struct Case {
    std::uint32_t chain;
    const char* target;
    std::string text;
  };
  const Case cases[] = {
      {900, kWrappedSol, "Failed to get solana quote due to: Request failed with status 500 Internal Server Error: boom"},
      {101, kSui, "Failed to get sui quote due to: SUI quote server responded with bad request: "},
      {8453, kWeth, "Failed to get evm quote due to: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chain);
    test_support::LogCapture log;
    auto priced = quote(body(c.chain, SwapSideDirection::Buy, "5000000", 50, c.target));
    ASSERT_FALSE(priced);
    if (c.chain == 8453) {
      EXPECT_THAT(priced.error(), ::testing::StartsWith(c.text));
    } else {
      EXPECT_EQ(priced.error(), c.text);
    }
    const auto warnings = log.lines_at("warning");
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), priced.error()), warnings.end());
  }
}

// The config lookup comes first: 42161 is refused by its id. Chain 7 has a config but no source
// and is refused with its id in the text. Neither reaches any server.
TEST_F(QuoteServiceTest, ChainWithoutConfigurationIsRefusedBeforeAnyOutsideCall) {
  auto priced = quote(body(42161, SwapSideDirection::Buy, "5000000", 50, kWeth));
  ASSERT_FALSE(priced);
  EXPECT_EQ(priced.error(), "Chain config not found for chain id: 42161");

  configure(7, 1, 30);
  auto unserved = quote(body(7, SwapSideDirection::Sell, "5000000", 50, kWeth));
  ASSERT_FALSE(unserved);
  EXPECT_THAT(unserved.error(), HasSubstr("7"));
  EXPECT_EQ(outside_requests(), 0u);
}

// 65535 bps times the largest 256-bit amount overflows while working out the buy fee, so the quote
// fails before any source is asked.
TEST_F(QuoteServiceTest, AFeeProductBeyondTwoHundredFiftySixBitsFailsTheQuote) {
  configure(900, 1, 65535);
  auto priced = quote(body(900, SwapSideDirection::Buy, u256::to_string(std::numeric_limits<U256>::max())));
  ASSERT_FALSE(priced);
  EXPECT_EQ(outside_requests(), 0u);
}

}  // namespace
