/*
 * Drives the service's quote route end to end through `e2e::ServiceWorld`, whose fake Mirel,
 * aggregator, Sui quote server, Base node and Tarvo node stand in for every outside party, with a
 * controllable clock. Each test posts a JSON body built by the helpers, then checks the HTTP
 * reply, the requests the fakes recorded and the log lines. Where a Tarvo account is given, it
 * also decodes the unsigned swap-request transaction byte for byte against Borsh records written
 * by the `put_*` helpers. `SetUp` gives every test a fixed blockhash, an existing output mint and
 * a unified-mint record for the Solana USDC, and some table tests reuse one world across rows, so
 * their row order matters.
 */
#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "e2e/quote_sources.hpp"
#include "e2e/service_world.hpp"
#include "e2e/transaction_accounts.hpp"
#include "omnichain_ledger_common/mint.hpp"
#include "pellar_runtime/base64.hpp"
#include "repositories/quote_repository.hpp"
#include "tarvo_program_ids/program_ids.hpp"
#include "tarvo_sdk/keypair.hpp"
#include "tarvo_sdk/transaction.hpp"
#include "tarvo_sha256_hasher/sha256_hasher.hpp"
#include "test_support/log_capture.hpp"
#include "test_support/keeper_key.hpp"
#include "test_support/run.hpp"

namespace {

using namespace std::chrono_literals;
using namespace e2e::quote_sources;
using namespace e2e::transaction_accounts;

// Fixed base58 addresses; later tests prove `kSolanaOperator` and `kUsdcUnifiedMint` equal the
// program addresses derived from their seeds, and expect `kWrappedSolTarvoMint` to be the one
// account the service reads on a Solana buy.
constexpr const char* kQuotingUser = "4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T";
constexpr const char* kTarvoUsdc = "7Mmzbq3LE4BcyDtC881JkngX3xnZhD3cM6wdfN2ZiL4Z";
constexpr const char* kSolanaOperator = "9GALDaFa9sWg36oUSCCMu8D59VF99SonC68TgGHw27x9";
constexpr const char* kUsdcUnifiedMint = "AfUpgGzWDaCSg4hmfc1L8d4CaFUbHJvqagQW73sXoRUh";
constexpr const char* kWrappedSolTarvoMint = "EA6xLVE2D2nyXpNq8es3BR6eJ4peNq6eKcjstPgushnb";
using models_test::kBaseUsdc;

using tarvo_pubkey::Pubkey;

// Dereferences the parse result unchecked, so it is meant only for the valid constants above.
Pubkey key(const std::string& text) { return *Pubkey::from_str(text); }
// The keeper's public key comes from the same test keypair the service signs with; the secret
// base58 text itself is searched for in logs and replies and must never appear there.
Pubkey keeper() { return tarvo_sdk::Keypair::from_base58_string(test_support::kKeeperKeypairBase58)->pubkey(); }

// Little-endian writers of the Borsh records.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  // Emits the lowest byte first: 8453 (0x2105) becomes 05 21 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void put_text(std::vector<std::uint8_t>& out, const std::string& text) {
  // Borsh strings are a u32 byte count followed by the raw bytes, so a 32-character request id is
  // prefixed by 20 00 00 00.
  put_u32(out, static_cast<std::uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}
// An aligned 256-bit amount: two little-endian 128-bit halves, the low half first.
void put_u256(std::vector<std::uint8_t>& out, std::uint64_t value) {
  // Only amounts that fit in 64 bits can be written: bytes 0 to 7 hold the value little-endian and
  // bytes 8 to 31 are zero, so 5000000 gives 40 4b 4c 00 followed by 28 zero bytes.
  for (int i = 0; i < 32; ++i) out.push_back(i < 8 ? static_cast<std::uint8_t>(value >> (8 * i)) : 0);
}

// Decodes the reply's base64 "transaction" field into a transaction, giving nullopt when either
// the base64 or the transaction bytes cannot be read, so tests can compare it with what the cache
// holds.
std::optional<tarvo_sdk::Transaction> transaction_of(const boost::json::object& reply) {
  const auto wire = pellar_runtime::base64_decode(std::string(reply.at("transaction").as_string()));
  if (!wire) return std::nullopt;
  auto tx = tarvo_sdk::read_tarvo_transaction_bytes(*wire);
  if (!tx) return std::nullopt;
  return std::move(*tx);
}

// Builds a quote body for a Base (chain 8453) swap of `kWeth`; `with_account` adds the Tarvo
// account address, which is what makes the service build and cache a transaction.
std::string base_body(const char* side, bool with_account, const std::string& amount, int slippage) {
  std::string body = "{";
  if (with_account) body += std::string(R"("tarvoAccountAddress":")") + kQuotingUser + R"(",)";
  return body + R"("side":")" + side + R"(","targetTokenAddress":")" + kWeth + R"(","chainId":8453,"amountIn":")" +
         amount + R"(","slippageBps":)" + std::to_string(slippage) + "}";
}

// A Sui (chain 101) buy of SUI with a fixed 5000000 amount and 50 bps slippage.
std::string sui_body(bool with_account) {
  std::string body = "{";
  if (with_account) body += std::string(R"("tarvoAccountAddress":")") + kQuotingUser + R"(",)";
  return body + R"("side":"buy","targetTokenAddress":"0x2::sui::SUI","chainId":101,"amountIn":"5000000","slippageBps":50})";
}

// A Solana (chain 900) buy of wrapped SOL; the defaults, 5000000 and 50 bps, are the amounts the
// expected fees, requests and record bytes in the tests are worked out from.
std::string solana_buy(bool with_account, const std::string& amount = "5000000", int slippage = 50) {
  std::string body = "{";
  if (with_account) body += std::string(R"("tarvoAccountAddress":")") + kQuotingUser + R"(",)";
  body += std::string(R"("side":"buy","targetTokenAddress":")") + kWrappedSol + R"(","chainId":900,"amountIn":")" +
          amount + R"(","slippageBps":)" + std::to_string(slippage) + "}";
  return body;
}

// Gives each test a fresh world in which the Tarvo node answers blockhash and account reads by
// default, and the Solana USDC has a unified-mint record.
class QuoteRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A blockhash of thirty-two 7 bytes; tests check that built transactions carry exactly this
    // value.
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(7);
    blockhash_ = tarvo_hash::Hash(bytes);
    world_.tarvo_node.set_result("getLatestBlockhash", e2e::blockhash_result(blockhash_));
    // Returning account data makes every mint look present, so no mint-creation transaction is
    // sent unless a test overrides this answer.
    world_.tarvo_node.set_result("getAccountInfo", e2e::account_result("AQID"));
    // The unified-mint record of the Solana USDC: its Tarvo mint is the Tarvo USDC.
    p_minter::state::pda::unified_mint_map::UnifiedMintMap usdc;
    // Byte 0 holds the record kind, bytes 12 to 15 the chain id 900 little-endian, bytes 16 to 47
    // the Tarvo mint and bytes 48 onward the canonical token address text.
    usdc.data[0] = p_minter::state::pda::unified_mint_map::UnifiedMintMap::KIND;
    for (int i = 0; i < 4; ++i) usdc.data[12 + i] = static_cast<std::uint8_t>(900u >> (8 * i));
    const auto mint = key(kTarvoUsdc).to_bytes();
    std::copy(mint.begin(), mint.end(), usdc.data.begin() + 16);
    const std::string canonical = kSolanaUsdc;
    std::copy(canonical.begin(), canonical.end(), usdc.data.begin() + 48);
    // Stored under the address that the byte-for-byte test derives from the "unified" seed, the
    // chain id and the token's hash, so the service finds it when it builds the Solana buy.
    world_.registry().tarvo_repository.unified_mints.insert_or_assign(kUsdcUnifiedMint, usdc);
  }

  // Owns every fake and the service registry; tests reach the cache, the repository and the clock
  // through it.
  e2e::ServiceWorld world_;
  tarvo_hash::Hash blockhash_;
};

// The main path: a Solana buy with an account is quoted once, turned into a four-instruction
// transaction, and cached under the returned swap-request PDA with its slippage.
TEST_F(QuoteRouteTest, SolanaBuyWithAnAccountIsPricedBuiltAndKeptForTheSecondCall) {
  // One canned Mirel reply; the assertions below check how the service turned the body into the
  // request it sent.
  world_.mirel.on("GET", "/quote", {test_support::FakeReply::json(mirel_reply("1000000"))});
  test_support::LogCapture log;
  const auto reply = world_.post("/quote", solana_buy(true));
  ASSERT_EQ(reply.status, 200u) << reply.body;

  const auto asked = world_.mirel.requests();
  ASSERT_EQ(asked.size(), 1u);
  const std::string target = asked[0].target;
  // A 15000 input fee is taken before quoting: 5000000 − 15000 = 4985000 is the amount asked of
  // Mirel.
  for (const std::string& part : {std::string("inputMint=") + kSolanaUsdc, std::string("outputMint=") + kWrappedSol,
                                 std::string("amount=4985000"), std::string("slippageBps=50"),
                                 std::string("maxAccounts=64")}) {
    EXPECT_NE(target.find(part), std::string::npos) << part << " in " << target;
  }

  const auto body = boost::json::parse(reply.body).as_object();
  // With the fee on the input side, amountOut and amountOutAfterFees are equal and the fee is
  // reported separately as inputFeeAmount.
  EXPECT_EQ(body.at("amountOut"), "995000");
  EXPECT_EQ(body.at("amountOutAfterFees"), "995000");
  EXPECT_EQ(body.at("inputFeeAmount"), "15000");
  const std::string pda(body.at("swapRequestPda").as_string());
  const auto wire = pellar_runtime::base64_decode(std::string(body.at("transaction").as_string()));
  ASSERT_TRUE(wire);
  auto tx = tarvo_sdk::read_tarvo_transaction_bytes(*wire);
  ASSERT_TRUE(tx);
  EXPECT_EQ(tx->message.recentBlockhash, blockhash_);
  // Two default (empty) signatures: the transaction is returned unsigned for the keeper and the
  // user.
  EXPECT_EQ(tx->signatures, std::vector<tarvo_signature::TypedSignature>(2));
  EXPECT_EQ(tx->message.header.numRequiredSignatures, 2);
  ASSERT_EQ(tx->message.instructions.size(), 4u);
  // The first two instructions carry fixed data bytes; the byte-for-byte test shows they belong to
  // the compute-budget program.
  EXPECT_EQ(tx->message.instructions[0].data, (std::vector<std::uint8_t>{0x02, 0x10, 0xeb, 0x09, 0x00}));
  EXPECT_EQ(tx->message.instructions[1].data,
            (std::vector<std::uint8_t>{0x03, 0x30, 0x57, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(tx->message.instructions[2].data, (std::vector<std::uint8_t>{0x01}));
  const auto& request_swap = tx->message.instructions[3].data;
  ASSERT_GT(request_swap.size(), 41u);
  // Tag 0, then the u32 length 32 of the request id string that follows.
  EXPECT_EQ(request_swap[0], 0);
  EXPECT_EQ((std::vector<std::uint8_t>(request_swap.begin() + 1, request_swap.begin() + 5)),
            (std::vector<std::uint8_t>{0x20, 0, 0, 0}));
  EXPECT_EQ(request_swap[37], 1);  // direction: pays with Tarvo USDC
  // Bytes 38 to 41 are the chain id 900, little-endian.
  EXPECT_EQ((std::vector<std::uint8_t>(request_swap.begin() + 38, request_swap.begin() + 42)),
            (std::vector<std::uint8_t>{0x84, 0x03, 0, 0}));

  // Kept under the reply's key: the very transaction, and the slippage.
  auto& cache = world_.registry().request_transaction_caching_service;
  // The cached entry must equal the returned transaction exactly, so a later call can match what
  // the user signed.
  EXPECT_EQ(test_support::run(cache.get_pre_sign_request_transaction(pda)), *tx);
  EXPECT_EQ(test_support::run(cache.get_swap_transaction_slippage_settings(pda)), std::int16_t{50});
  // One blockhash read while simulating for compute units and one while crafting the final
  // transaction, as the timer test shows.
  EXPECT_EQ(world_.tarvo_node.calls("getLatestBlockhash").size(), 2u);
  // The single account read is the check of the output mint.
  EXPECT_EQ(world_.tarvo_node.calls("getAccountInfo").size(), 1u);

  // No secret in any reply or log line.
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find(e2e::kMirelInternalKey), std::string::npos) << line;
    EXPECT_EQ(line.find(test_support::kKeeperKeypairBase58), std::string::npos) << line;
  }
  EXPECT_EQ(reply.body.find(e2e::kMirelInternalKey), std::string::npos);
}

// Without an account the service stops after pricing: transaction and PDA are JSON null and the
// Tarvo node is never called.
TEST_F(QuoteRouteTest, WithoutAnAccountTheSwapIsOnlyPricedAndNothingIsKept) {
  world_.mirel.on("GET", "/quote", [this](const test_support::RecordedRequest&) {
    // Advancing the fake clock inside the reply makes the quote appear to take 1.5s, which the
    // timer line reports.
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

// Requests rejected before any quote: each row must yield its status, code and message, and Mirel
// must never be asked.
TEST_F(QuoteRouteTest, RefusalsAndFailuresGetTheirCodes) {
  struct Row {
    const char* name;
    std::string body;
    unsigned status;
    std::string code;
    std::string message;
  };
  // 10001 bps lies outside the ±10000 range; an amount of 10000 cannot cover the 15000 fee seen in
  // the main test.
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

// Rebuilds every account and every byte of the request record independently and compares them with
// what the service produced.
TEST_F(QuoteRouteTest, SolanaBuyTransactionHoldsTheAccountListsAndTheRequestRecordByteForByte) {
  world_.mirel.on("GET", "/quote", {test_support::FakeReply::json(mirel_reply("1000000"))});
  const auto reply = world_.post("/quote", solana_buy(true));
  ASSERT_EQ(reply.status, 200u) << reply.body;
  const auto body = boost::json::parse(reply.body).as_object();
  auto tx = transaction_of(body);
  ASSERT_TRUE(tx);
  ASSERT_EQ(tx->message.instructions.size(), 4u);

  // The request id is the only drawn value: the record carries it, the swap request
  // account is derived from it.
  const auto& data = tx->message.instructions[3].data;
  ASSERT_GE(data.size(), 37u);
  // Bytes 5 to 36 are the 32-character request id, the only randomly drawn part of the record.
  const std::string request_id(data.begin() + 5, data.begin() + 37);
  // The id must be lowercase hex only.
  EXPECT_EQ(request_id.find_first_not_of("0123456789abcdef"), std::string::npos) << request_id;
  const Pubkey user = key(kQuotingUser);
  const auto user_bytes = user.to_bytes();
  // The swap-request PDA is derived from "swap_request", the user's key bytes and the request id,
  // so two quotes by the same user differ only through the id.
  const Pubkey swap_request = program_address({tarvo_pubkey::seed_of("swap_request"), user_bytes,
                                               tarvo_pubkey::seed_of(request_id)},
                                              tarvo_program_ids::BRIDGE_PROGRAM_ID);
  EXPECT_EQ(body.at("swapRequestPda"), swap_request.to_string().c_str());

  // The accounts, derived from their seeds; the operator and the unified-mint account are
  // also known by their addresses.
  const std::uint8_t chain_le[4] = {0x84, 0x03, 0, 0};
  const auto usdc_hash = sha256(kSolanaUsdc);
  // Pins the first and last hex digits of the USDC address hash, so a change in the hashing shows
  // up here and not only as a mismatched account.
  EXPECT_EQ(hex(usdc_hash).substr(0, 8), "f249bbf1");
  EXPECT_EQ(hex(usdc_hash).substr(58), "c83e24");
  const Pubkey operator_account =
      program_address({tarvo_pubkey::seed_of("operator"), chain_le}, tarvo_program_ids::BRIDGE_PROGRAM_ID);
  const Pubkey unified_mint = program_address({tarvo_pubkey::seed_of("unified"), chain_le, usdc_hash},
                                              tarvo_program_ids::MINTER_PROGRAM_ID);
  // The derived operator and unified-mint accounts must equal the fixed constants, which ties
  // `SetUp`'s record key to this derivation.
  EXPECT_EQ(operator_account.to_string(), kSolanaOperator);
  EXPECT_EQ(unified_mint.to_string(), kUsdcUnifiedMint);
  const Pubkey usdc_mint = key(kTarvoUsdc);
  const Pubkey user_token = token_account(user, usdc_mint);
  const Pubkey withholding = token_account(swap_request, usdc_mint);
  const Pubkey system = tarvo_program_ids::SYSTEM_PROGRAM_ID;
  const Pubkey token = tarvo_program_ids::TOKEN_PROGRAM_ID;

  // Header and key list: the keeper pays, the user signs too; four writable accounts, then
  // seven read-only ones, each group in byte order of its keys.
  expect_request_keys(*tx, keeper(), user, {swap_request, usdc_mint, user_token, withholding}, unified_mint,
                      operator_account);
  EXPECT_EQ(tx->message.recentBlockhash, blockhash_);

  // The instructions, their programs and accounts in order.
  EXPECT_EQ(program_of(*tx, 0), tarvo_program_ids::COMPUTE_BUDGET_PROGRAM_ID);
  EXPECT_EQ(program_of(*tx, 1), tarvo_program_ids::COMPUTE_BUDGET_PROGRAM_ID);
  EXPECT_TRUE(accounts_of(*tx, 0).empty());
  EXPECT_TRUE(accounts_of(*tx, 1).empty());
  EXPECT_EQ(program_of(*tx, 2), tarvo_program_ids::ASSOCIATED_TOKEN_ACCOUNT_PROGRAM_ID);
  // The associated-token-account instruction creates the withholding account owned by the
  // swap-request PDA, with the keeper paying.
  EXPECT_EQ(accounts_of(*tx, 2), (std::vector<Pubkey>{keeper(), withholding, swap_request, usdc_mint, system, token}));
  EXPECT_EQ(tx->message.instructions[2].data, (std::vector<std::uint8_t>{0x01}));
  EXPECT_EQ(program_of(*tx, 3), tarvo_program_ids::BRIDGE_PROGRAM_ID);
  // The bridge instruction's ten accounts in the exact order the program expects; the mint at
  // index 4 and the user's token account at index 5 are what the input token decides.
  EXPECT_EQ(accounts_of(*tx, 3), (std::vector<Pubkey>{keeper(), user, swap_request, key(kUsdcUnifiedMint), usdc_mint,
                                                      user_token, withholding, key(kSolanaOperator), token, system}));

  // request_swap: tag 0, then the record with the body's amount, not the quoted one.
  std::vector<std::uint8_t> expected = {0};
  put_text(expected, request_id);
  // Direction 1: the user pays with the Tarvo USDC.
  expected.push_back(1);
  expected.insert(expected.end(), std::begin(chain_le), std::end(chain_le));
  expected.insert(expected.end(), usdc_hash.begin(), usdc_hash.end());
  put_text(expected, kWrappedSol);
  // The requested amount from the body, before the 15000 fee.
  put_u256(expected, 5000000);
  // The slippage 50 as a little-endian i16.
  expected.insert(expected.end(), {0x32, 0x00});
  // The minimum output is the reply's amountOutAfterFees.
  put_u256(expected, 995000);
  EXPECT_EQ(hex(data), hex(expected));

  // The output mint was read once, found, and left alone.
  const auto reads = world_.tarvo_node.calls("getAccountInfo");
  ASSERT_EQ(reads.size(), 1u);
  // The only read is of the wrapped SOL's Tarvo mint; since it exists, nothing is sent.
  EXPECT_EQ(reads[0].params.as_array().at(0), kWrappedSolTarvoMint);
  EXPECT_TRUE(world_.tarvo_node.calls("sendTransaction").empty());
}

// Two quotes by the same user must get separate request ids, PDAs and cache entries, each with its
// own slippage.
TEST_F(QuoteRouteTest, EachQuoteWithAnAccountDrawsItsOwnRequestAndKeepsItApart) {
  world_.mirel.on("GET", "/quote", {test_support::FakeReply::json(mirel_reply("1000000"))});
  const auto first = world_.post("/quote", solana_buy(true));
  const auto second = world_.post("/quote", solana_buy(true, "5000000", 100));
  ASSERT_EQ(first.status, 200u) << first.body;
  ASSERT_EQ(second.status, 200u) << second.body;
  const auto a = boost::json::parse(first.body).as_object();
  const auto b = boost::json::parse(second.body).as_object();
  const std::string key_a(a.at("swapRequestPda").as_string());
  const std::string key_b(b.at("swapRequestPda").as_string());
  // Distinct PDAs show the random request id differs between calls.
  EXPECT_NE(key_a, key_b);
  auto& cache = world_.registry().request_transaction_caching_service;
  EXPECT_EQ(test_support::run(cache.get_pre_sign_request_transaction(key_a)), transaction_of(a));
  EXPECT_EQ(test_support::run(cache.get_pre_sign_request_transaction(key_b)), transaction_of(b));
  EXPECT_EQ(test_support::run(cache.get_swap_transaction_slippage_settings(key_a)), std::int16_t{50});
  EXPECT_EQ(test_support::run(cache.get_swap_transaction_slippage_settings(key_b)), std::int16_t{100});
  // Each record carries its own slippage, little-endian.
  auto tx = transaction_of(b);
  ASSERT_TRUE(tx);
  const auto& data = tx->message.instructions.at(3).data;
  ASSERT_GT(data.size(), 34u);
  // The two bytes before the final 32-byte minimum hold the slippage: 100 bps is 64 00.
  EXPECT_EQ(hex(std::vector<std::uint8_t>(data.end() - 34, data.end() - 32)), "6400");
}

// On a Base sell the fee comes out of the output and the user pays with the Tarvo mint of the sold
// token itself.
TEST_F(QuoteRouteTest, BaseSellTakesTheFeeFromTheOutputAndPaysWithTheTokenItself) {
  world_.aggregator.on("GET", "/swap", {test_support::FakeReply::json(aggregator_reply("1500000"))});
  test_support::LogCapture log;
  const auto reply = world_.post("/quote", base_body("sell", true, "2000000", 100));
  ASSERT_EQ(reply.status, 200u) << reply.body;

  ASSERT_EQ(world_.aggregator.requests().size(), 1u);
  const std::string target = world_.aggregator.requests()[0].target;
  // The aggregator takes slippage as a percentage: 100 bps is sent as "1".
  const std::pair<const char*, std::string> asked[] = {{"sellToken", kWeth},      {"buyToken", kBaseUsdc},
                                                       {"sellAmount", "2000000"}, {"slippage", "1"},
                                                       {"maxSlippage", "5"},      {"network", "base"}};
  for (const auto& [name, value] : asked) EXPECT_EQ(query_value(target, name), value) << name;

  const auto body = boost::json::parse(reply.body).as_object();
  // A 10000 fee is taken from the output, 1485000 − 10000 = 1475000, and nothing is taken from the
  // input.
  EXPECT_EQ(body.at("amountOut"), "1485000");
  EXPECT_EQ(body.at("amountOutAfterFees"), "1475000");
  EXPECT_EQ(body.at("inputFeeAmount"), "0");
  auto tx = transaction_of(body);
  ASSERT_TRUE(tx);
  ASSERT_EQ(tx->message.instructions.size(), 4u);
  const auto& data = tx->message.instructions[3].data;
  ASSERT_GT(data.size(), 32u);
  // Indices 37 and 42 to 73 are read, so the checks rely on the record being much longer than the
  // 32 bytes asserted.
  EXPECT_EQ(data[37], 0);  // direction: the input is not the Tarvo USDC
  std::vector<std::uint8_t> minimum;
  put_u256(minimum, 1475000);
  // The minimum output written into the record is the after-fee amount.
  EXPECT_EQ(hex(std::vector<std::uint8_t>(data.end() - 32, data.end())), hex(minimum));
  // The source-token hash field holds the hash of the WETH address being sold.
  EXPECT_EQ(hex(std::vector<std::uint8_t>(data.begin() + 42, data.begin() + 74)), hex(sha256(kWeth)));
  // With no unified-mint record for WETH, the input mint is the one `get_tarvo_mint` derives from
  // the address and chain.
  const Pubkey weth_mint = *omnichain_ledger_common::mint::get_tarvo_mint(kWeth, 8453);
  EXPECT_EQ(accounts_of(*tx, 3).at(4), weth_mint);
  // A sell reads no account from the Tarvo node.
  EXPECT_TRUE(world_.tarvo_node.calls("getAccountInfo").empty());
  EXPECT_EQ(world_.tarvo_node.calls("getLatestBlockhash").size(), 2u);

  // The aggregator key joins the other secrets that must not leak into logs or the reply.
  for (const std::string& secret : std::vector<std::string>{e2e::kAggregatorKey, e2e::kMirelInternalKey,
                                                            std::string(test_support::kKeeperKeypairBase58)}) {
    EXPECT_EQ(log.text().find(secret), std::string::npos) << secret;
    EXPECT_EQ(reply.body.find(secret), std::string::npos) << secret;
  }
}

// A stored unified-mint record for the input token overrides the derived Tarvo mint.
TEST_F(QuoteRouteTest, AUnifiedMintRecordOfTheInputTokenNamesTheInputMint) {
  world_.aggregator.on("GET", "/swap", {test_support::FakeReply::json(aggregator_reply("1500000"))});
  const std::uint8_t chain_le[4] = {0x05, 0x21, 0, 0};  // 8453
  const auto weth_hash = sha256(kWeth);
  const Pubkey unified = program_address({tarvo_pubkey::seed_of("unified"), chain_le, weth_hash},
                                         tarvo_program_ids::MINTER_PROGRAM_ID);
  // An arbitrary recorded mint, asserted to differ from the derived one so the test can tell which
  // was used.
  std::array<std::uint8_t, 32> recorded_bytes{};
  recorded_bytes.fill(5);
  const Pubkey recorded(recorded_bytes);
  ASSERT_NE(recorded, *omnichain_ledger_common::mint::get_tarvo_mint(kWeth, 8453));
  p_minter::state::pda::unified_mint_map::UnifiedMintMap record;
  // Only the kind and the mint bytes are set; the chain id and address text stay zero, so the test
  // shows the mint field alone decides the account.
  record.data[0] = p_minter::state::pda::unified_mint_map::UnifiedMintMap::KIND;
  std::copy(recorded_bytes.begin(), recorded_bytes.end(), record.data.begin() + 16);
  world_.registry().tarvo_repository.unified_mints.insert_or_assign(unified.to_string(), record);

  const auto reply = world_.post("/quote", base_body("sell", true, "2000000", 100));
  ASSERT_EQ(reply.status, 200u) << reply.body;
  auto tx = transaction_of(boost::json::parse(reply.body).as_object());
  ASSERT_TRUE(tx);
  const auto accounts = accounts_of(*tx, 3);
  ASSERT_EQ(accounts.size(), 10u);
  // The bridge instruction names the unified-mint account, the recorded mint and the user's token
  // account for that mint.
  EXPECT_EQ(accounts[3], unified);
  EXPECT_EQ(accounts[4], recorded);
  EXPECT_EQ(accounts[5], token_account(key(kQuotingUser), recorded));
  // Direction stays 0 because the input is still not the Tarvo USDC.
  EXPECT_EQ(tx->message.instructions[3].data.at(37), 0);
}

// A Sui buy is priced by a POST to the Sui quote server, and the reply reports its minimum output
// rather than its output amount.
TEST_F(QuoteRouteTest, SuiBuyIsPricedByTheQuoteServerWithItsOwnMinimum) {
  world_.sui_quotes.on("POST", "/quote",
                       {test_support::FakeReply::json(
                           R"({"inputToken":"a","outputToken":"b","inputAmount":"4985000","outputAmount":"130000",)"
                           R"("minOutputAmount":"123457","slippageBps":50})")});
  const auto reply = world_.post("/quote", sui_body(false));
  ASSERT_EQ(reply.status, 200u) << reply.body;
  ASSERT_EQ(world_.sui_quotes.requests().size(), 1u);
  // The server is asked for 4985000, the amount left after the 15000 fee, with the body's
  // slippage.
  EXPECT_EQ(world_.sui_quotes.requests()[0].body, std::string(R"({"inputToken":")") + kSuiUsdc +
                                                       R"(","outputToken":")" + kSui +
                                                       R"(","slippageBps":50,"inputAmount":"4985000"})");
  // amountOut is the server's minOutputAmount (123457), not its outputAmount (130000).
  EXPECT_EQ(reply.body,
            R"({"transaction":null,"amountOut":"123457","amountOutAfterFees":"123457","swapRequestPda":null,"inputFeeAmount":"15000"})");
  EXPECT_TRUE(world_.tarvo_node.calls().empty());
}

// A Base buy of a token whose Tarvo mint the node does not have: the keeper lands the
// mint's creation before the swap request transaction is built.
TEST_F(QuoteRouteTest, BaseBuyOfATokenWithoutATarvoMintCreatesTheMintFirst) {
  // Every row shares this world, so the metadata cache and the recorded call counts carry over
  // from one row to the next.
  world_.aggregator.on("GET", "/swap", {test_support::FakeReply::json(aggregator_reply("1000000"))});
  const Pubkey weth_mint = *omnichain_ledger_common::mint::get_tarvo_mint(kWeth, 8453);
  // Any transaction serves as the confirmed one.
  auto confirmed_message = tarvo_program::message::legacy::Message::new_with_blockhash(
      std::vector<tarvo_instruction::Instruction>{}, keeper(), blockhash_);
  const auto confirmed =
      pellar_runtime::base64_encode(*tarvo_sdk::write_tarvo_transaction_bytes(tarvo_sdk::Transaction::new_unsigned(*confirmed_message)));
  // A fetched-transaction reply whose meta "err" each row sets, to make the mint creation land or
  // fail.
  const auto fetched = [&](const std::string& err) {
    return boost::json::parse(R"({"slot":9,"transaction":[")" + confirmed + R"(","base64"],"meta":{"err":)" + err +
                              R"(,"status":{"Ok":null},"fee":5000,"preBalances":[],"postBalances":[],"computeUnitsConsumed":4100},"blockTime":1})");
  };
  // Simulation succeeds with a fixed unit count for every build in this test.
  world_.tarvo_node.set_result("simulateTransaction",
                               boost::json::parse(
                                   R"({"context":{"slot":3,"apiVersion":"2.1.6"},"value":{"err":null,"logs":[],"unitsConsumed":4100}})"));
  // The node answers a send with the transaction's own signature, as a node does.
  world_.tarvo_node.set_handler("sendTransaction", [](const test_support::RpcCall& call) -> test_support::RpcAnswer {
    const auto wire = pellar_runtime::base64_decode(std::string(call.params.as_array().at(0).as_string()));
    auto sent = tarvo_sdk::read_tarvo_transaction_bytes(wire.value_or(std::vector<std::uint8_t>{}));
    // An unreadable or unsigned transaction is refused with an RPC error instead of a signature.
    if (!sent || !sent->signature()) return test_support::RpcAnswer::rpc_error(-32602, "unreadable transaction");
    return boost::json::value(sent->signature()->to_string());
  });
  const std::string metadata = R"({"name":"Wrapped Ether","symbol":"WETH","decimals":18,"logo":"https://logo"})";

  struct Row {
    const char* name;
    bool mint_present;
    bool metadata_found;
    std::string landed_err;  // the confirmed transaction's "err"
    unsigned status;
    bool initialised;        // the success line
    unsigned metadata_reads;  // a found lookup stays cached for a day
  };
  // Rows run in order: the first row's failed lookup is not cached, so the second row reads
  // metadata again; the third and fourth rows find it cached and read none.
  const Row rows[] = {
      {"metadata lookup fails", false, false, "null", 500, false, 1},
      {"mint created", false, true, "null", 200, true, 1},
      {"creation fails on the chain", false, true, R"({"InstructionError":[0,{"Custom":1}]})", 200, false, 0},
      {"mint present", true, true, "null", 200, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Only the mint-present row returns account data; the others report the mint absent, which
    // triggers its creation.
    world_.tarvo_node.set_result("getAccountInfo", e2e::account_result(row.mint_present ? std::optional<std::string>("AQID")
                                                                                        : std::nullopt));
    if (row.metadata_found) {
      world_.base_node.set_result("alchemy_getTokenMetadata", boost::json::parse(metadata));
    } else {
      world_.base_node.set_error("alchemy_getTokenMetadata", -32000, "no such token");
    }
    world_.tarvo_node.set_result("getTransaction", fetched(row.landed_err));
    // Counts are taken before each row because the world and its call history persist across rows.
    const auto sends_before = world_.tarvo_node.calls("sendTransaction").size();
    const auto blockhashes_before = world_.tarvo_node.calls("getLatestBlockhash").size();
    const auto metadata_before = world_.base_node.calls("alchemy_getTokenMetadata").size();
    test_support::LogCapture log;

    const auto reply = world_.post("/quote", base_body("buy", true, "2000000", 100));
    ASSERT_EQ(reply.status, row.status) << reply.body;
    const auto body = boost::json::parse(reply.body).as_object();
    const auto sends = world_.tarvo_node.calls("sendTransaction");
    const auto errors = log.lines_at("error");
    const auto info = log.lines_at("info");
    const auto successes = std::count_if(info.begin(), info.end(), [](const std::string& line) {
      return line.starts_with("Successfully initialised output mint in this tarvo transaction: ");
    });
    // The success line appears only when the creation lands with a null "err".
    EXPECT_EQ(successes, row.initialised ? 1 : 0);
    EXPECT_EQ(world_.base_node.calls("alchemy_getTokenMetadata").size() - metadata_before, row.metadata_reads);

    // A failed metadata lookup fails the whole quote with 500 before any send or blockhash read.
    if (!row.metadata_found) {
      const std::string text = std::string("Failed to retrieve token: ") + kWeth + " metadata due to: ";
      EXPECT_EQ(body.at("code"), "InternalServerError");
      EXPECT_TRUE(std::string(body.at("message").as_string()).starts_with(text)) << body.at("message");
      EXPECT_EQ(std::count_if(errors.begin(), errors.end(), [&](const std::string& l) { return l.starts_with(text); }), 1);
      EXPECT_EQ(sends.size(), sends_before);
      EXPECT_EQ(world_.tarvo_node.calls("getLatestBlockhash").size(), blockhashes_before);
      continue;
    }
    // The swap request transaction is built whatever became of the creation.
    auto tx = transaction_of(body);
    ASSERT_TRUE(tx);
    ASSERT_EQ(tx->message.instructions.size(), 4u);
    const auto& data = tx->message.instructions[3].data;
    ASSERT_GT(data.size(), 74u);
    EXPECT_EQ(data[37], 1);  // pays with the Tarvo USDC
    // On a buy the source-token hash is that of the Base USDC, and the input mint at account index
    // 4 is the Tarvo USDC.
    EXPECT_EQ(hex(std::vector<std::uint8_t>(data.begin() + 42, data.begin() + 74)), hex(sha256(kBaseUsdc)));
    EXPECT_EQ(accounts_of(*tx, 3).at(4), key(kTarvoUsdc));
    EXPECT_EQ(tx->message.instructions[0].data, (std::vector<std::uint8_t>{0x02, 0x10, 0xeb, 0x09, 0x00}));
    // When the mint already exists nothing is sent.
    if (row.mint_present) {
      EXPECT_EQ(sends.size(), sends_before);
      continue;
    }
    // Exactly one creation transaction is sent per row that needs one.
    ASSERT_EQ(sends.size(), sends_before + 1) << log.text();
    const auto wire = pellar_runtime::base64_decode(std::string(sends.back().params.as_array().at(0).as_string()));
    ASSERT_TRUE(wire);
    auto init = tarvo_sdk::read_tarvo_transaction_bytes(*wire);
    ASSERT_TRUE(init);
    ASSERT_EQ(init->message.instructions.size(), 1u);
    EXPECT_EQ(init->message.accountKeys.at(0), keeper());
    EXPECT_EQ(program_of(*init, 0), tarvo_program_ids::MINTER_PROGRAM_ID);
    EXPECT_EQ(accounts_of(*init, 0).at(2), weth_mint);
    // The creation record: tag 1, the u32 chain 8453, the token address, its hash, 18 decimals,
    // then the name, symbol and logo from the metadata.
    std::vector<std::uint8_t> record = {1};
    put_u32(record, 8453);
    put_text(record, kWeth);
    const auto hashed = sha256(kWeth);
    record.insert(record.end(), hashed.begin(), hashed.end());
    record.push_back(18);
    put_text(record, "Wrapped Ether");
    put_text(record, "WETH");
    put_text(record, "https://logo");
    EXPECT_EQ(hex(init->message.instructions[0].data), hex(record));
    ASSERT_TRUE(init->signature());
    // The success line names the signature of the creation transaction that was sent.
    if (row.initialised) {
      EXPECT_NE(std::find(info.begin(), info.end(),
                          "Successfully initialised output mint in this tarvo transaction: " +
                              init->signature()->to_string()),
                info.end());
    }
  }
}

// Failures in pricing or building are mapped to codes; rows run in one world, so each row's
// arrangement stays in force for the rows after it.
TEST_F(QuoteRouteTest, PricingAndBuildingFailuresGetTheirCodes) {
  struct Row {
    const char* name;
    std::function<void(e2e::ServiceWorld&)> arrange;
    unsigned status;
    const char* code;
    const char* message_part;
    bool build_error_line;
  };
  // Installs a working Mirel quote so a row can fail in the build stage instead.
  const auto quoted = [](e2e::ServiceWorld& w) {
    w.mirel.on("GET", "/quote", {test_support::FakeReply::json(mirel_reply("1000000"))});
  };
  // The same checksum text maps to ChecksumMismatch (400) when Mirel reports it, but to
  // InternalServerError (500) when a build step fails with it.
  const Row rows[] = {
      {"a failed address checksum in the quote",
       [](e2e::ServiceWorld& w) {
         w.mirel.on("GET", "/quote",
                    {test_support::FakeReply::text("invalid outputMint: failed checksum [MismatchChainId]", 400)});
       },
       400, "ChecksumMismatch", "failed checksum [MismatchChainId]", false},
      {"a bridge error in the build",
       [&](e2e::ServiceWorld& w) {
         quoted(w);
         // A bracketed bridge error name in the node's message becomes the reply code.
         w.tarvo_node.set_error("getLatestBlockhash", -32002, "Transaction simulation failed: [MismatchChainId]");
       },
       500, "MismatchChainId", "[MismatchChainId]", true},
      {"a checksum text in the build",
       [&](e2e::ServiceWorld& w) {
         quoted(w);
         w.tarvo_node.set_error("getLatestBlockhash", -32002, "failed checksum");
       },
       500, "InternalServerError", "failed checksum", true},
      // Only an output mint the node reports absent is created; a failed read fails.
      {"a failed read of the output mint",
       [&](e2e::ServiceWorld& w) {
         quoted(w);
         // Restores a working blockhash reply, which the earlier rows broke, so only the account
         // read fails.
         w.tarvo_node.set_result("getLatestBlockhash", e2e::blockhash_result(tarvo_hash::Hash()));
         w.tarvo_node.set_error("getAccountInfo", -32005, "node is behind");
       },
       500, "InternalServerError", "Failed to retrieve account data for account: EA6xLVE2D2nyXpNq8es3BR6eJ4peNq6eKcjstPgushnb",
       true},
  };
  // Each row posts the same Solana buy with an account.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.arrange(world_);
    test_support::LogCapture log;
    const auto reply = world_.post("/quote", solana_buy(true));
    EXPECT_EQ(reply.status, row.status) << reply.body;
    const auto body = boost::json::parse(reply.body).as_object();
    EXPECT_EQ(body.at("code"), row.code);
    const std::string message(body.at("message").as_string());
    EXPECT_NE(message.find(row.message_part), std::string::npos) << message;
    const auto errors = log.lines_at("error");
    const auto build_lines = std::count_if(errors.begin(), errors.end(), [&](const std::string& line) {
      return line == "Failed to create swap request transaction due to: " + message;
    });
    // Build failures log one line quoting the reply message exactly; a failed quote logs no such
    // line.
    EXPECT_EQ(build_lines, row.build_error_line ? 1 : 0);
    if (row.build_error_line) {
      EXPECT_EQ(errors.size(), 1u) << log.text();
    }
    // No row may send a transaction.
    EXPECT_TRUE(world_.tarvo_node.calls("sendTransaction").empty());
  }
}

// A source that never answers must fail the quote once the time-out set here passes.
TEST_F(QuoteRouteTest, AHangingQuoteSourceEndsInAFailureAtItsTimeOut) {
  // The registry's quote service over sources with a short time-out and no resend.
  repositories::quote_repository::QuoteRepositoryOptions options;
  options.request_timeout = 200ms;
  options.mirel.request_timeout = 200ms;
  options.mirel.max_send_attempts = 1;
  auto quotes = repositories::quote_repository::QuoteRepository::create(*world_.registry().config, world_.clock, options);
  ASSERT_TRUE(quotes) << quotes.error();
  // Replaces the registry's quote service so the route uses these options.
  world_.registry().quote_service =
      services::quote_service::QuoteService(std::move(*quotes), world_.registry().tarvo_repository);

  // A reply flagged to hang never completes, so only the time-out ends the request.
  test_support::FakeReply hang;
  hang.hang = true;
  world_.mirel.on("GET", "/quote", {hang});
  world_.aggregator.on("GET", "/swap", {hang});
  world_.sui_quotes.on("POST", "/quote", {hang});
  const std::pair<std::string, std::string> rows[] = {
      {solana_buy(true), "Failed to get solana quote due to: "},
      {base_body("sell", true, "2000000", 100), "Failed to get evm quote due to: "},
      {sui_body(false), "Failed to get sui quote due to: "},
  };
  // Each chain reports its own failure prefix with a 500 InternalServerError.
  for (const auto& [request, prefix] : rows) {
    SCOPED_TRACE(prefix);
    const auto reply = world_.post("/quote", request);
    EXPECT_EQ(reply.status, 500u) << reply.body;
    const auto body = boost::json::parse(reply.body).as_object();
    EXPECT_EQ(body.at("code"), "InternalServerError");
    EXPECT_TRUE(std::string(body.at("message").as_string()).starts_with(prefix)) << body.at("message");
  }
  // Failed quotes never reach the Tarvo node.
  EXPECT_TRUE(world_.tarvo_node.calls().empty());
}

// Every stage is given a fixed clock cost so the timer lines can be compared exactly.
TEST_F(QuoteRouteTest, TimerLinesMeasureTheQuoteAndEachBuildStage) {
  world_.mirel.on("GET", "/quote", [this](const test_support::RecordedRequest&) {
    world_.clock.advance(1500ms);
    return test_support::FakeReply::json(mirel_reply("1000000"));
  });
  // The output mint read costs 1ms.
  world_.tarvo_node.set_handler("getAccountInfo", [this](const test_support::RpcCall&) -> test_support::RpcAnswer {
    world_.clock.advance(1ms);
    return e2e::account_result("AQID");
  });
  // Each blockhash read costs 2ms; there are two, one for simulation and one for crafting.
  world_.tarvo_node.set_handler("getLatestBlockhash", [this](const test_support::RpcCall&) -> test_support::RpcAnswer {
    world_.clock.advance(2ms);
    return e2e::blockhash_result(blockhash_);
  });
  test_support::LogCapture log;
  const auto reply = world_.post("/quote", solana_buy(true));
  ASSERT_EQ(reply.status, 200u) << reply.body;
  std::vector<std::string> timers;
  for (const auto& line : log.lines_at("info")) {
    if (line.starts_with("[Timer] ")) timers.push_back(line);
  }
  // The total is the sum of the build stages: 1ms for the mint read plus 2ms plus 2ms gives 5ms,
  // while the 1.5s quote is reported separately.
  EXPECT_EQ(timers, (std::vector<std::string>{
                        "[Timer] Retrieved quote for chain: 900 in 1.5s",
                        "[Timer] Simulating tarvo transaction for compute units took: 2ms",
                        "[Timer] Crafting unsigned tarvo transaction took: 2ms",
                        "[Timer] Swap request transaction created in: 5ms",
                    }));
}

}  // namespace
