#include <algorithm>
#include <string>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "e2e/service_world.hpp"
#include "pellar_runtime/base64.hpp"
#include "tarvo_program_ids/program_ids.hpp"
#include "tarvo_sdk/transaction.hpp"
#include "test_support/log_capture.hpp"
#include "test_support/keeper_key.hpp"
#include "test_support/run.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const char* kUser = "4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T";
constexpr const char* kWrappedSol = "So11111111111111111111111111111111111111112";
constexpr const char* kSolanaUsdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";

std::string mirel_reply(const std::string& out_amount) {
  return std::string(R"({"inputMint":")") + kSolanaUsdc + R"(","inAmount":"4985000","outputMint":")" + kWrappedSol +
         R"(","outAmount":")" + out_amount +
         R"(","otherAmountThreshold":"990000","swapMode":"ExactIn","slippageBps":50,"priceImpactPct":"0","routePlan":[]})";
}

std::string solana_buy(bool with_account, const std::string& amount = "5000000", int slippage = 50) {
  std::string body = "{";
  if (with_account) body += std::string(R"("tarvoAccountAddress":")") + kUser + R"(",)";
  body += std::string(R"("side":"buy","targetTokenAddress":")") + kWrappedSol + R"(","chainId":900,"amountIn":")" +
          amount + R"(","slippageBps":)" + std::to_string(slippage) + "}";
  return body;
}

class QuoteRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(7);
    blockhash_ = tarvo_hash::Hash(bytes);
    world_.tarvo_node.set_result("getLatestBlockhash", e2e::blockhash_result(blockhash_));
    world_.tarvo_node.set_result("getAccountInfo", e2e::account_result("AQID"));
  }

  e2e::ServiceWorld world_;
  tarvo_hash::Hash blockhash_;
};

TEST_F(QuoteRouteTest, SolanaBuyWithAnAccountIsPricedBuiltAndKeptForTheSecondCall) {
  world_.mirel.on("GET", "/quote", {test_support::FakeReply::json(mirel_reply("1000000"))});
  test_support::LogCapture log;
  const auto reply = world_.post("/quote", solana_buy(true));
  ASSERT_EQ(reply.status, 200u) << reply.body;

  const auto asked = world_.mirel.requests();
  ASSERT_EQ(asked.size(), 1u);
  const std::string target = asked[0].target;
  for (const std::string& part : {std::string("inputMint=") + kSolanaUsdc, std::string("outputMint=") + kWrappedSol,
                                 std::string("amount=4985000"), std::string("slippageBps=50"),
                                 std::string("maxAccounts=64")}) {
    EXPECT_NE(target.find(part), std::string::npos) << part << " in " << target;
  }

  const auto body = boost::json::parse(reply.body).as_object();
  EXPECT_EQ(body.at("amountOut"), "995000");
  EXPECT_EQ(body.at("amountOutAfterFees"), "995000");
  EXPECT_EQ(body.at("inputFeeAmount"), "15000");
  const std::string pda(body.at("swapRequestPda").as_string());
  const auto wire = pellar_runtime::base64_decode(std::string(body.at("transaction").as_string()));
  ASSERT_TRUE(wire);
  auto tx = tarvo_sdk::read_tarvo_transaction_bytes(*wire);
  ASSERT_TRUE(tx);
  EXPECT_EQ(tx->message.recentBlockhash, blockhash_);
  EXPECT_EQ(tx->signatures, std::vector<tarvo_signature::TypedSignature>(2));
  EXPECT_EQ(tx->message.header.numRequiredSignatures, 2);
  ASSERT_EQ(tx->message.instructions.size(), 4u);
  EXPECT_EQ(tx->message.instructions[0].data, (std::vector<std::uint8_t>{0x02, 0x10, 0xeb, 0x09, 0x00}));
  EXPECT_EQ(tx->message.instructions[1].data,
            (std::vector<std::uint8_t>{0x03, 0x30, 0x57, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(tx->message.instructions[2].data, (std::vector<std::uint8_t>{0x01}));
  const auto& request_swap = tx->message.instructions[3].data;
  ASSERT_GT(request_swap.size(), 41u);
  EXPECT_EQ(request_swap[0], 0);
  EXPECT_EQ((std::vector<std::uint8_t>(request_swap.begin() + 1, request_swap.begin() + 5)),
            (std::vector<std::uint8_t>{0x20, 0, 0, 0}));
  EXPECT_EQ(request_swap[37], 1);  // direction: pays with Tarvo USDC
  EXPECT_EQ((std::vector<std::uint8_t>(request_swap.begin() + 38, request_swap.begin() + 42)),
            (std::vector<std::uint8_t>{0x84, 0x03, 0, 0}));

  // Kept under the reply's key: the very transaction, and the slippage.
  auto& cache = world_.registry().request_transaction_caching_service;
  EXPECT_EQ(test_support::run(cache.get_pre_sign_request_transaction(pda)), *tx);
  EXPECT_EQ(test_support::run(cache.get_swap_transaction_slippage_settings(pda)), std::int16_t{50});
  EXPECT_EQ(world_.tarvo_node.calls("getLatestBlockhash").size(), 2u);
  EXPECT_EQ(world_.tarvo_node.calls("getAccountInfo").size(), 1u);

  // No secret in any reply or log line.
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find(e2e::kMirelInternalKey), std::string::npos) << line;
    EXPECT_EQ(line.find(test_support::kKeeperKeypairBase58), std::string::npos) << line;
  }
  EXPECT_EQ(reply.body.find(e2e::kMirelInternalKey), std::string::npos);
}

TEST_F(QuoteRouteTest, WithoutAnAccountTheSwapIsOnlyPricedAndNothingIsKept) {
  world_.mirel.on("GET", "/quote", [this](const test_support::RecordedRequest&) {
    world_.clock.advance(1500ms);
    return test_support::FakeReply::json(mirel_reply("1000000"));
  });
  test_support::LogCapture log;
  const auto reply = world_.post("/quote", solana_buy(false));
  ASSERT_EQ(reply.status, 200u) << reply.body;
  EXPECT_EQ(reply.body,
            R"({"transaction":null,"amountOut":"995000","amountOutAfterFees":"995000","swapRequestPda":null,"inputFeeAmount":"15000"})");
  const auto info = log.lines_at("info");
  EXPECT_NE(std::find(info.begin(), info.end(), "[Timer] Retrieved quote for chain: 900 in 1.5s"), info.end());
  EXPECT_TRUE(world_.tarvo_node.calls().empty());
}

TEST_F(QuoteRouteTest, RefusalsAndFailuresGetTheirCodes) {
  struct Row {
    const char* name;
    std::string body;
    unsigned status;
    std::string code;
    std::string message;
  };
  const Row rows[] = {
      {"slippage out of range", solana_buy(true, "5000000", 10001), 400, "InvalidInputParams",
       "Invalid request body: Slippage bps must be between -10000 and 10000"},
      {"amount no more than the fee", solana_buy(true, "10000"), 500, "InsufficientAmountForFees",
       "Requested amount is too low to cover the swap fee [RequestedAmountTooLow]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto reply = world_.post("/quote", row.body);
    EXPECT_EQ(reply.status, row.status) << reply.body;
    const auto body = boost::json::parse(reply.body).as_object();
    EXPECT_EQ(body.at("code"), row.code.c_str());
    EXPECT_EQ(body.at("message"), row.message.c_str());
  }
  EXPECT_TRUE(world_.mirel.requests().empty());
}

}  // namespace
