// The two-call swap and withdrawal flows through the HTTP server and the full registry: the
// first call builds and keeps the request transaction, the test signs it as the user, the
// second call checks it against the kept one and lands it on the fake Tarvo node. Where the
// real RabbitMQ is at hand, both publisher jobs run and the execution request and the
// checkpoint events are read back from the broker.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <p_bridge/instructions/request_swap.hpp>
#include <p_bridge/instructions/request_withdrawal.hpp>
#include <p_minter/state/pda/unified_mint_map.hpp>
#include <tarvo_program_ids/program_ids.hpp>

#include "common/shared_structs/checkpoint_event_struct.hpp"
#include "common/transaction_execution_struct.hpp"
#include "e2e/broker_jobs.hpp"
#include "e2e/service_world.hpp"
#include "e2e/transaction_accounts.hpp"
#include "http/prometheus.hpp"
#include "models/intent_execution/request_transactions.hpp"
#include "models/token_addresses.hpp"
#include "pellar_runtime/base64.hpp"
#include "tarvo_sdk/transaction.hpp"
#include "test_support/keeper_key.hpp"
#include "test_support/log_capture.hpp"
#include "test_support/request_accounts.hpp"
#include "test_support/run.hpp"
#include "test_support/services.hpp"

namespace {

using namespace std::chrono_literals;
namespace rt = request_transactions;
using tarvo_sdk::Transaction;

using models_test::kBaseUsdc;
using models_test::kSolanaUsdc;
using models_test::kWrappedSol;
// The withdrawal destination text. It is read back unchanged as the record's destination_address.
constexpr const char* kDestination = "0x1b5e2a1c0f6d9f3f1d6f3a5e7c9b2a4d6e8f0a1c";
// SHA-256 of the Base USDC address text.
constexpr const char* kBaseUsdcHash = "a674ffd2fb85bde6baa7b8bb7fd47d0ecbb20871c3ae3aeddbd7951aa4a8e5d7";

// The canned /quote answer of the swap quote service: ExactIn with slippageBps 50.
std::string mirel_quote_reply() {
  return std::string(R"({"inputMint":")") + kSolanaUsdc + R"(","inAmount":"4985000","outputMint":")" + kWrappedSol +
         R"(","outAmount":"1000000","otherAmountThreshold":"990000","swapMode":"ExactIn","slippageBps":50,)"
         R"("priceImpactPct":"0","routePlan":[]})";
}

// A buy of kWrappedSol on chain 900 for 5000000 with 50 bps slippage. The 50 later comes back as
// user_slippage_settings in the queued request.
std::string swap_quote_body() {
  return R"({"tarvoAccountAddress":")" + rt::user().pubkey().to_string() + R"(","side":"buy","targetTokenAddress":")" +
         kWrappedSol + R"(","chainId":900,"amountIn":"5000000","slippageBps":50})";
}

// The amount is passed as text because the route parses it into a U256. The "abc" row relies on
// this.
std::string withdrawal_body(const std::string& amount) {
  return R"({"tarvoAccountAddress":")" + rt::user().pubkey().to_string() + R"(","destinationAddress":")" +
         kDestination + R"(","mintOriginAddress":")" + kSolanaUsdc + R"(","amount":")" + amount +
         R"(","chainId":8453})";
}

// The decimals vary by fee row (6 or 9) and scale the fee into base units.
std::string mint_info(int decimals) {
  return R"({"decimals":)" + std::to_string(decimals) + R"(,"originChainId":8453,"originChainMint":")" + kBaseUsdc +
         R"("})";
}
// The value is inserted unquoted, so a row's "NaN" makes the whole reply invalid JSON. That is the
// "syntax error" row.
std::string price_of(const std::string& value) {
  return std::string(R"({")") + kBaseUsdc + R"(":{"value":)" + value +
         R"(,"updateUnixTime":1700000000,"updateHumanTime":"2023-11-14T22:13:20","priceChange24h":0}})";
}

using e2e::transaction_accounts::hex;

// Turns a reply's base64 text into a Transaction. A decode failure is recorded as a test failure.
Transaction decode(const boost::json::value& text) {
  auto wire = pellar_runtime::base64_decode(std::string(text.as_string()));
  EXPECT_TRUE(wire);
  auto tx = tarvo_sdk::read_tarvo_transaction_bytes(*wire);
  EXPECT_TRUE(tx);
  return *tx;
}

// A 592-byte swap request account with byte 8 set to 0 and chain 900 at offset 44. The read-back
// decodes it; the 591-byte account in the retry test does not decode.
std::vector<std::uint8_t> swap_account() {
  return test_support::request_accounts::Account(592, 1).byte(8, 0).le<std::uint32_t>(44, 900).data();
}
// A 672-byte withdrawal request account with chain 8453 at offset 44.
std::vector<std::uint8_t> withdrawal_account() {
  return test_support::request_accounts::Account(672, 2).byte(8, 0).le<std::uint32_t>(44, 8453).data();
}

// The Tarvo node of the world: every transaction simulates cleanly, a sent one is answered
// with its first (the keeper's) signature and confirmed at once, and accounts put here are
// read back owned by the bridge program; any other account holds three bytes.
class TarvoChain {
 public:
  explicit TarvoChain(test_support::FakeRpcNode& node) : node_(node) {
    // A fixed blockhash means every built transaction carries rt::blockhash(). The "other
    // blockhash" row changes exactly this.
    node.set_result("getLatestBlockhash", e2e::blockhash_result(rt::blockhash()));
    node.set_result("simulateTransaction",
                    boost::json::parse(R"({"context":{"slot":3},"value":{"err":null,"logs":[],"unitsConsumed":1}})"));
    // Keeps the wire text under the lock and answers with the transaction's first signature. That
    // signature comes back to the caller as tarvoRequestTransactionId.
    node.set_handler("sendTransaction", [this](const test_support::RpcCall& call) -> test_support::RpcAnswer {
      const std::string wire(call.params.as_array().at(0).as_string());
      auto tx = tarvo_sdk::read_tarvo_transaction_bytes(*pellar_runtime::base64_decode(wire));
      std::lock_guard lock(mutex_);
      sent_.push_back(wire);
      return boost::json::value(boost::json::string(tx->signature()->to_string()));
    });
    // Reports the most recently sent transaction as landed without error. The landing is then
    // confirmed on its first status read.
    node.set_handler("getTransaction", [this](const test_support::RpcCall&) -> test_support::RpcAnswer {
      std::lock_guard lock(mutex_);
      return boost::json::parse(R"({"slot":9,"transaction":[")" + sent_.back() +
                                R"(","base64"],"meta":{"err":null,"status":{"Ok":null},"fee":5000,"preBalances":[],)"
                                R"("postBalances":[],"computeUnitsConsumed":4100},"blockTime":1700000000})");
    });
    // Accounts given to put() are served owned by p_bridge::ID, with their size as space. Other
    // addresses get the three-byte "AQID" data.
    node.set_handler("getAccountInfo", [this](const test_support::RpcCall& call) -> test_support::RpcAnswer {
      const std::string address(call.params.as_array().at(0).as_string());
      std::lock_guard lock(mutex_);
      auto found = accounts_.find(address);
      if (found == accounts_.end()) return e2e::account_result("AQID");
      return boost::json::parse(R"({"context":{"slot":5},"value":{"lamports":1000,"data":[")" +
                                pellar_runtime::base64_encode(found->second) + R"(","base64"],"owner":")" +
                                p_bridge::ID.to_string() + R"(","executable":false,"rentEpoch":0,"space":)" +
                                std::to_string(found->second.size()) + "}}");
    });
  }

  // Locked because the node's handlers read accounts_ on the node's own thread.
  void put(const std::string& address, std::vector<std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    accounts_[address] = std::move(data);
  }
  // Decodes each kept wire text again, in the order the transactions were sent.
  std::vector<Transaction> sent() const {
    std::lock_guard lock(mutex_);
    std::vector<Transaction> out;
    for (const auto& wire : sent_) {
      out.push_back(*tarvo_sdk::read_tarvo_transaction_bytes(*pellar_runtime::base64_decode(wire)));
    }
    return out;
  }
  // Simulations plus sends. Zero proves that a request was refused before any landing step.
  std::size_t landing_calls() const {
    return node_.calls("simulateTransaction").size() + node_.calls("sendTransaction").size();
  }

 private:
  test_support::FakeRpcNode& node_;
  // mutable so that the const sent() can still lock.
  mutable std::mutex mutex_;
  std::vector<std::string> sent_;
  std::map<std::string, std::vector<std::uint8_t>> accounts_;
};

// jobs_ is declared first, world_ next and chain_ last. chain_ holds a reference to
// world_.tarvo_node, so it must be built after world_ and destroyed before it.
class IntentRouteTest : public ::testing::Test {
 protected:
  // The swap request built by POST /quote for the fixtures' user: the kept transaction and
  // its request account.
  std::pair<Transaction, std::string> quote_swap() {
    // Each quote is answered with the canned reply. The body returns the kept transaction and the
    // swap request PDA it names.
    world_.mirel.on("GET", "/quote", {test_support::FakeReply::json(mirel_quote_reply())});
    const auto reply = world_.post("/quote", swap_quote_body());
    EXPECT_EQ(reply.status, 200u) << reply.body;
    const auto body = boost::json::parse(reply.body).as_object();
    return {decode(body.at("transaction")), std::string(body.at("swapRequestPda").as_string())};
  }

  // Sets the chain's withdrawal fee setting and the token's price and decimals.
  void price_withdrawals(std::uint16_t fee_setting, const std::string& price, int decimals) {
    // The fee setting goes little-endian into bytes 84 and 85 of the chain config. For example,
    // 150 is written as 0x96, 0x00.
    auto config = e2e::chain_config(8453, 1, 30);
    config.data[84] = static_cast<std::uint8_t>(fee_setting);
    config.data[85] = static_cast<std::uint8_t>(fee_setting >> 8);
    // insert_or_assign lets a later call, as in the fee table, replace the previous setting.
    world_.registry().tarvo_repository.chain_configs.insert_or_assign(8453, config);
    world_.quillan.on("GET", "/mint-info", {test_support::FakeReply::json(mint_info(decimals))});
    world_.quillan.on("GET", "/simple-price", {test_support::FakeReply::json(price_of(price))});
  }

  static std::string second_call_body(const char* key, const std::string& pda, const Transaction& tx) {
    // The second call's body: the transaction as base64 wire text, plus the request PDA under the
    // route's own key.
    return std::string(R"({"transaction":")") + rt::wire_base64(tx) + R"(",")" + key + R"(":")" + pda + R"("})";
  }

  // Before the world: the publisher jobs outlive the queues' senders that the registry
  // holds, whose last goodbye ends the jobs.
  e2e::BrokerJobs jobs_;
  e2e::ServiceWorld world_;
  TarvoChain chain_{world_.tarvo_node};
};

class IntentRouteBrokerTest : public IntentRouteTest {
 protected:
  // The exchanges are declared and the checkpoint queue is bound here. The jobs do not start yet,
  // so until start_publishers everything stays in the world's receivers and can also be checked
  // there.
  void SetUp() override {
    PELLAR_REQUIRE_SERVICE(url_, test_support::kAmqpUrlVar);
    jobs_.declare(url_);
    checkpoint_queue_ = jobs_.checkpoint_queue();
  }
  // Hands the world's queues to the publisher jobs once the second call has queued
  // everything it queues.
  void start_publishers() {
    // Moves the world's receivers into the jobs. After this, world_.intent_receiver and
    // checkpoint_receiver are empty.
    jobs_.start(world_);
  }

  std::string url_;
  std::string checkpoint_queue_;
};

// The sent transaction is the kept message with the keeper's and the user's valid signatures.
void expect_landed_as_kept(const std::vector<Transaction>& sent, const Transaction& kept,
                           const std::string& signature) {
  // Exactly one transaction was sent. Its message is the kept one and it has two signature slots.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message, kept.message);
  ASSERT_EQ(sent[0].signatures.size(), 2u);
  const auto message = sent[0].message_data();
  // The first slot must verify under the keeper's key over the sent message and must match the id
  // in the reply.
  EXPECT_TRUE(tarvo_sdk::verify_signature(rt::keeper().pubkey(), message, *sent[0].signature()));
  EXPECT_EQ(sent[0].signature()->to_string(), signature);
  const auto user_slot = sent[0].signatures[1].bytes();
  // The user's slot is 65 bytes with a leading 0. It equals what rt::signed_by puts there for the
  // kept transaction.
  ASSERT_EQ(user_slot.size(), 65u);
  EXPECT_EQ(user_slot[0], 0);
  EXPECT_EQ(sent[0].signatures[1], rt::signed_by(kept).signatures[1]);
}

boost::json::object body_of(const test_support::ReceivedMessage& message) {
  return boost::json::parse(message.body).as_object();
}

// Turns the JSON number array of request_account_data back into bytes, so it can be compared with
// the account the node served.
std::vector<std::uint8_t> bytes_of(const boost::json::value& array) {
  std::vector<std::uint8_t> out;
  for (const auto& b : array.as_array()) out.push_back(static_cast<std::uint8_t>(b.as_int64()));
  return out;
}

TEST_F(IntentRouteBrokerTest, ASignedSwapIsLandedAndItsRequestAndEventsReachTheBroker) {
  // Queues for chains 900 and 8453. Only the first should get the swap request.
  const auto chain_queue = jobs_.intent_queue(900);
  const auto other_queue = jobs_.intent_queue(8453);
  auto [kept, pda] = quote_swap();
  chain_.put(pda, swap_account());
  // Taken before /swap. The manual clock does not move during the call, so absolute_start_time_ms
  // must equal this value exactly.
  const std::int64_t started_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(world_.clock.now().time_since_epoch()).count();

  const auto reply = world_.post("/swap", second_call_body("swapRequestPda", pda, rt::signed_by(kept)));
  ASSERT_EQ(reply.status, 200u) << reply.body;
  const auto body = boost::json::parse(reply.body).as_object();
  const std::string signature(body.at("tarvoRequestTransactionId").as_string());
  EXPECT_EQ(body.at("swapRequestPda"), pda.c_str());
  EXPECT_EQ(body.at("sseTraceUrl"), ("https://traces.example/streams/request/" + pda).c_str());
  expect_landed_as_kept(chain_.sent(), kept, signature);
  // One landing time is observed for the one landed swap.
  EXPECT_EQ(world_.registry().intent_execution_service.metrics.tarvo_tx_landing_duration_millis->snapshot().count, 1u);

  start_publishers();
  std::vector<test_support::ReceivedMessage> requests;
  // collect waits for the expected count, then drains whatever else is queued. An unexpected extra
  // message therefore shows up as a larger size.
  ASSERT_TRUE(jobs_.collect(chain_queue, 1, requests));
  std::vector<test_support::ReceivedMessage> events;
  ASSERT_TRUE(jobs_.collect(checkpoint_queue_, 3, events));

  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].routing_key, "900");
  EXPECT_EQ(requests[0].exchange, jobs_.intent_exchange);
  EXPECT_EQ(requests[0].headers, (std::vector<std::tuple<std::string, char, std::string>>{
                                     {"x-deduplication-header", 'S', pda + ":swap"}}));
  const auto request = body_of(requests[0]);
  EXPECT_EQ(request.at("type"), "Swap");
  EXPECT_EQ(request.at("request_account_address"), pda.c_str());
  EXPECT_EQ(request.at("user_slippage_settings"), 50);
  EXPECT_EQ(request.at("tarvo_tx_hash"), signature.c_str());
  EXPECT_EQ(bytes_of(request.at("request_account_data")), swap_account());
  EXPECT_EQ(request.at("absolute_start_time_ms"), started_ms);
  EXPECT_TRUE(request.at("deserialized_execution_data").is_object());

  ASSERT_EQ(events.size(), 3u);  // no root event: the trace stays open
  const auto send = body_of(events[0]);
  const auto read = body_of(events[1]);
  const auto job = body_of(events[2]);
  EXPECT_EQ(send.at("name"), "Send Tarvo transaction");
  EXPECT_EQ(read.at("name"), "Get Tarvo PDA account data");
  EXPECT_EQ(job.at("name"), "Send swap request to Tarvo");
  // The send event and the read-back event are children of the job span. The job's parent is the
  // root span id, which is the PDA followed by "swap".
  EXPECT_EQ(send.at("parent_span_id"), job.at("span_id"));
  EXPECT_EQ(read.at("parent_span_id"), job.at("span_id"));
  EXPECT_EQ(job.at("parent_span_id"), (pda + "swap").c_str());
  EXPECT_EQ(read.at("attributes").at("external_chain_id"), 900);
  EXPECT_EQ(job.at("attributes").at("external_chain_id"), 900);
  EXPECT_EQ(job.at("attributes").at("tarvo_tx_hash"), signature.c_str());
  for (const auto* event : {&send, &read, &job}) {
    EXPECT_TRUE(event->at("error").is_null()) << boost::json::serialize(*event);
    EXPECT_EQ(event->at("is_trace_terminating"), false);
  }
  // With a count of 0 nothing is waited for and the queue is only drained. A size still at 1 means
  // 8453 got nothing.
  EXPECT_TRUE(jobs_.collect(other_queue, 0, requests));
  EXPECT_EQ(requests.size(), 1u);  // nothing for another chain
}

TEST_F(IntentRouteBrokerTest, ASignedWithdrawalIsLandedAndItsRequestReachesTheQueueOfItsChain) {
  const auto chain_queue = jobs_.intent_queue(8453);
  // Fee setting 150 at price 1.0 with 6 decimals gives a fee of 1500000, so the amount passes
  // exactly at the fee.
  price_withdrawals(150, "1.0", 6);
  const auto first = world_.post("/request-withdrawal", withdrawal_body("1500000"));
  ASSERT_EQ(first.status, 200u) << first.body;
  const auto built = boost::json::parse(first.body).as_object();
  const Transaction kept = decode(built.at("transaction"));
  const std::string pda(built.at("withdrawalRequestPda").as_string());
  chain_.put(pda, withdrawal_account());

  const auto reply = world_.post("/withdraw", second_call_body("withdrawalRequestPda", pda, rt::signed_by(kept)));
  ASSERT_EQ(reply.status, 200u) << reply.body;
  const auto body = boost::json::parse(reply.body).as_object();
  const std::string signature(body.at("tarvoRequestTransactionId").as_string());
  EXPECT_EQ(body.at("withdrawalRequestPda"), pda.c_str());
  EXPECT_EQ(body.at("sseTraceUrl"), ("https://traces.example/streams/request/" + pda).c_str());
  expect_landed_as_kept(chain_.sent(), kept, signature);

  start_publishers();
  std::vector<test_support::ReceivedMessage> requests;
  ASSERT_TRUE(jobs_.collect(chain_queue, 1, requests));
  std::vector<test_support::ReceivedMessage> events;
  ASSERT_TRUE(jobs_.collect(checkpoint_queue_, 3, events));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].routing_key, "8453");
  EXPECT_EQ(requests[0].headers, (std::vector<std::tuple<std::string, char, std::string>>{
                                     {"x-deduplication-header", 'S', pda + ":withdrawal"}}));
  const auto request = body_of(requests[0]);
  EXPECT_EQ(request.at("type"), "Withdrawal");
  EXPECT_TRUE(request.at("user_slippage_settings").is_null());
  EXPECT_EQ(request.at("tarvo_tx_hash"), signature.c_str());
  EXPECT_EQ(bytes_of(request.at("request_account_data")), withdrawal_account());
  ASSERT_EQ(events.size(), 3u);
  // The third event is the job, and its parent is the root "<pda>withdrawal".
  EXPECT_EQ(body_of(events[2]).at("name"), "Send withdrawal request to Tarvo");
  EXPECT_EQ(body_of(events[2]).at("parent_span_id"), (pda + "withdrawal").c_str());
}

// The withdrawal request transaction: four instructions around the request of the Base USDC
// (asked with the Solana USDC text), kept 30 seconds with no slippage.
TEST_F(IntentRouteTest, AWithdrawalRequestIsBuiltAroundTheRewrittenMintAndKeptWithoutSlippage) {
  price_withdrawals(150, "1.0", 6);
  const auto reply = world_.post("/request-withdrawal", withdrawal_body("1500000"));
  ASSERT_EQ(reply.status, 200u) << reply.body;
  const auto body = boost::json::parse(reply.body).as_object();
  const Transaction tx = decode(body.at("transaction"));
  const std::string pda(body.at("withdrawalRequestPda").as_string());

  // Two calls to the price API for one build: mint-info and the price itself.
  const auto info = world_.quillan.requests();
  ASSERT_EQ(info.size(), 2u);
  EXPECT_EQ(tx.message.recentBlockhash, rt::blockhash());
  // Both signature slots are empty. The keeper's is filled at landing and the user's by the
  // client.
  EXPECT_EQ(tx.signatures, std::vector<tarvo_signature::TypedSignature>(2));
  EXPECT_EQ(tx.message.accountKeys.at(0), rt::keeper().pubkey());
  ASSERT_EQ(tx.message.instructions.size(), 4u);
  const auto program = [&](std::size_t i) {
    return tx.message.accountKeys.at(tx.message.instructions[i].programIdIndex);
  };
  EXPECT_EQ(tx.message.instructions[0].data, (std::vector<std::uint8_t>{0x02, 0x10, 0xEB, 0x09, 0x00}));  // 650000
  EXPECT_EQ(tx.message.instructions[1].data,
            (std::vector<std::uint8_t>{0x03, 0x30, 0x57, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00}));  // 350000
  EXPECT_EQ(program(2), tarvo_program_ids::ASSOCIATED_TOKEN_ACCOUNT_PROGRAM_ID);
  EXPECT_EQ(program(3), p_bridge::ID);
  const auto& data = tx.message.instructions[3].data;
  ASSERT_FALSE(data.empty());
  // Byte 0 is 5, and the rest deserializes as a RequestWithdrawal record.
  EXPECT_EQ(data[0], 5);
  auto record = p_bridge::instructions::RequestWithdrawal::deserialize_reader(std::span(data).subspan(1));
  ASSERT_TRUE(record);
  EXPECT_EQ(hex(record->hashed_mint_address), kBaseUsdcHash);
  EXPECT_EQ(record->chain_id, 8453u);
  EXPECT_EQ(record->mint_external_token_address, kBaseUsdc);
  EXPECT_EQ(record->destination_address, kDestination);
  // The amount string "1500000" arrives as a U256.
  EXPECT_EQ(record->amount.to_u256(), tarvo_cross_chain_primitives::U256(1'500'000));
  EXPECT_EQ(record->price, 1.0);

  auto& cache = world_.registry().request_transaction_caching_service;
  // The transaction is kept under its PDA with no slippage entry. Thirty seconds on the clock
  // remove it.
  EXPECT_EQ(test_support::run(cache.get_pre_sign_request_transaction(pda)), tx);
  EXPECT_EQ(test_support::run(cache.get_swap_transaction_slippage_settings(pda)), std::nullopt);
  world_.clock.advance(30s);
  EXPECT_EQ(test_support::run(cache.get_pre_sign_request_transaction(pda)), std::nullopt);
}

// With a unified-mint record of the token, the record names the Tarvo mint, the mint's chain
// and its canonical address; every account of the transaction follows from them. A canonical
// address that is no text fails the request.
TEST_F(IntentRouteTest, AUnifiedMintRecordNamesTheWithdrawnMintItsChainAndItsCanonicalAddress) {
  namespace ta = e2e::transaction_accounts;
  using tarvo_pubkey::Pubkey;
  price_withdrawals(150, "1.0", 6);
  const std::uint8_t chain_le[4] = {0x05, 0x21, 0, 0};  // 8453
  const auto usdc_hash = ta::sha256(kBaseUsdc);
  ASSERT_EQ(ta::hex(usdc_hash), kBaseUsdcHash);
  // The unified-mint address is derived from "unified", the chain id and the token hash under the
  // minter program. Storing the record there lets the withdrawal lookup find it.
  const Pubkey unified = ta::program_address({tarvo_pubkey::seed_of("unified"), chain_le, usdc_hash},
                                             tarvo_program_ids::MINTER_PROGRAM_ID);
  std::array<std::uint8_t, 32> recorded_bytes{};
  // The recorded mint is thirty-two bytes of 9, so it cannot match any fixture mint.
  recorded_bytes.fill(9);
  const Pubkey recorded(recorded_bytes);
  const std::string canonical = "0xCanonicalUsdcOfTheRecord";
  p_minter::state::pda::unified_mint_map::UnifiedMintMap record;
  // Record layout: the kind at byte 0, the origin chain little-endian in bytes 12 to 15, the Tarvo
  // mint in 16 to 47 and the canonical text from 48.
  record.data[0] = p_minter::state::pda::unified_mint_map::UnifiedMintMap::KIND;
  const std::uint32_t origin_chain = 42161;
  for (int i = 0; i < 4; ++i) record.data[12 + i] = static_cast<std::uint8_t>(origin_chain >> (8 * i));
  std::copy(recorded_bytes.begin(), recorded_bytes.end(), record.data.begin() + 16);
  std::copy(canonical.begin(), canonical.end(), record.data.begin() + 48);
  auto& unified_mints = world_.registry().tarvo_repository.unified_mints;
  unified_mints.insert_or_assign(unified.to_string(), record);

  const auto reply = world_.post("/request-withdrawal", withdrawal_body("1500000"));
  ASSERT_EQ(reply.status, 200u) << reply.body;
  const auto body = boost::json::parse(reply.body).as_object();
  const Transaction tx = decode(body.at("transaction"));
  const Pubkey request = *Pubkey::from_str(std::string(body.at("withdrawalRequestPda").as_string()));

  // The price is asked for the recorded mint.
  const auto asked = world_.quillan.requests();
  ASSERT_FALSE(asked.empty());
  // The price API call names the recorded mint, not the mint of the request body.
  EXPECT_NE(asked[0].target.find(recorded.to_string()), std::string::npos) << asked[0].target;

  ASSERT_EQ(tx.message.instructions.size(), 4u);
  auto written = p_bridge::instructions::RequestWithdrawal::deserialize_reader(
      std::span(tx.message.instructions[3].data).subspan(1));
  ASSERT_TRUE(written);
  EXPECT_EQ(written->chain_id, 8453u);
  EXPECT_EQ(written->mint_chain_id, origin_chain);
  EXPECT_EQ(written->mint_external_token_address, canonical);
  EXPECT_EQ(ta::hex(written->hashed_mint_address), kBaseUsdcHash);

  const Pubkey user = rt::user().pubkey();
  const Pubkey keeper = rt::keeper().pubkey();
  // The operator account is derived from "operator" and the chain id under the bridge program.
  const Pubkey operator_account =
      ta::program_address({tarvo_pubkey::seed_of("operator"), chain_le}, tarvo_program_ids::BRIDGE_PROGRAM_ID);
  // Both token accounts are for the recorded mint: the user's, and the withholding one owned by
  // the request account.
  const Pubkey user_token = ta::token_account(user, recorded);
  const Pubkey withholding = ta::token_account(request, recorded);
  const Pubkey system = tarvo_program_ids::SYSTEM_PROGRAM_ID;
  const Pubkey token = tarvo_program_ids::TOKEN_PROGRAM_ID;
  ta::expect_request_keys(tx, keeper, user, {request, recorded, user_token, withholding}, unified, operator_account);

  // The instructions, their programs and accounts in order.
  EXPECT_EQ(ta::program_of(tx, 0), tarvo_program_ids::COMPUTE_BUDGET_PROGRAM_ID);
  EXPECT_EQ(ta::program_of(tx, 1), tarvo_program_ids::COMPUTE_BUDGET_PROGRAM_ID);
  EXPECT_TRUE(ta::accounts_of(tx, 0).empty());
  EXPECT_TRUE(ta::accounts_of(tx, 1).empty());
  EXPECT_EQ(ta::program_of(tx, 2), tarvo_program_ids::ASSOCIATED_TOKEN_ACCOUNT_PROGRAM_ID);
  // The associated-token instruction creates the withholding account for the request account, paid
  // by the keeper.
  EXPECT_EQ(ta::accounts_of(tx, 2), (std::vector<Pubkey>{keeper, withholding, request, recorded, system, token}));
  EXPECT_EQ(ta::program_of(tx, 3), p_bridge::ID);
  EXPECT_EQ(ta::accounts_of(tx, 3), (std::vector<Pubkey>{keeper, user, unified, request, recorded, user_token,
                                                         withholding, operator_account, token, system}));

  // A canonical address that is not UTF-8.
  record.data[48] = 0xff;
  unified_mints.insert_or_assign(unified.to_string(), record);
  const auto refused = world_.post("/request-withdrawal", withdrawal_body("1500000"));
  EXPECT_EQ(refused.status, 500u) << refused.body;
  const auto error = boost::json::parse(refused.body).as_object();
  EXPECT_EQ(error.at("code"), "InternalServerError");
  EXPECT_EQ(error.at("message"), "Invalid String");
}

// The fee is the setting in hundredths over the price, in base units: an amount equal to it
// passes, one unit less does not; bad amounts and prices are refused with their own replies.
TEST_F(IntentRouteTest, WithdrawalAmountsAreHeldAgainstTheFeeOfTheTokensPrice) {
  struct Row {
    const char* what;
    std::uint16_t fee_setting;
    std::string price;
    int decimals;
    std::string amount;
    unsigned status;
    // An empty code goes with a 200 row, whose body is not checked.
    std::string code;  // empty: a 200
    std::string message;
  };
  // Fee = setting/100 divided by the price, times 10^decimals. With 150 at 1.0 and 6 decimals: 1.5
  // × 10^6 = 1500000. With 100 at 150.0 and 9 decimals: 0.00666… × 10^9 = 6666666.67, cut down to
  // 6666666.
  const std::vector<Row> rows = {
      {"the fee itself", 150, "1.0", 6, "1500000", 200, "", ""},
      {"one below the fee", 150, "1.0", 6, "1499999", 500, "InsufficientAmountForFees",
       "Requested withdrawal amount is less than fee charges [RequestedAmountTooLow]"},
      {"a fee truncated to 6666666", 100, "150.0", 9, "6666666", 200, "", ""},
      {"one below the truncated fee", 100, "150.0", 9, "6666665", 500, "InsufficientAmountForFees",
       "Requested withdrawal amount is less than fee charges [RequestedAmountTooLow]"},
      {"no fee", 0, "1.0", 6, "0", 200, "", ""},
      {"an amount that is no number", 150, "1.0", 6, "abc", 400, "InvalidInputParams",
       "Invalid request body: Failed to parse amount to U256 integer: invalid digit found in string"},
      {"a zero price", 150, "0", 6, "1500000", 500, "InternalServerError",
       "Failed to get token price for tarvo mint: {mint} due to: Invalid price for token {mint}: 0.0"},
      {"a negative price", 150, "-1", 6, "1500000", 500, "InternalServerError",
       "Failed to get token price for tarvo mint: {mint} due to: Invalid price for token {mint}: -1.0"},
      {"a price that is no number", 150, "NaN", 6, "1500000", 500, "InternalServerError",
       "Failed to get token price for tarvo mint: {mint} due to: error decoding response body from {quillan}: syntax "
       "error at line 1 column 55"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Rows share one world, so each row sets its own fee, price and decimals before the call.
    price_withdrawals(row.fee_setting, row.price, row.decimals);
    // The count before the call. A 400 row must leave it unchanged, proving the body was refused
    // before pricing.
    const auto before = world_.quillan.requests().size();
    const auto reply = world_.post("/request-withdrawal", withdrawal_body(row.amount));
    EXPECT_EQ(reply.status, row.status) << reply.body;
    if (row.status == 200) continue;
    const auto body = boost::json::parse(reply.body).as_object();
    EXPECT_EQ(body.at("code"), row.code.c_str());
    // The price API is asked for the Tarvo USDC mint, and named by its origin only.
    std::string message = row.message;
    // Puts the Tarvo USDC mint in place of every "{mint}" in the expected message.
    for (auto at = message.find("{mint}"); at != std::string::npos; at = message.find("{mint}")) {
      message.replace(at, 6, tarvo_program_ids::TARVO_USDC_MINT.to_string());
    }
    // The decode error names the price service by its base URL, which is known only at run time.
    if (auto at = message.find("{quillan}"); at != std::string::npos) message.replace(at, 9, world_.quillan.base_url());
    EXPECT_EQ(body.at("message"), message.c_str());
    if (row.status == 400) {
      EXPECT_EQ(world_.quillan.requests().size(), before);  // refused before pricing
    }
  }
}

// A swap kept by POST /quote, submitted changed in one way per row: each change is refused
// with its status and text before anything is simulated or sent.
TEST_F(IntentRouteTest, ChangedOrMisdirectedSecondCallsAreRefusedBeforeTheLanding) {
  using p_bridge::instructions::RequestSwap;
  // One quote serves every row. Each row starts from a copy of the kept transaction, so changes
  // never pile up.
  auto [kept, pda] = quote_swap();
  chain_.put(pda, swap_account());
  // Leaves the transaction as it is, for rows that change only the signing, the route or the PDA.
  const auto none = [](Transaction&) {};
  struct Row {
    const char* what;
    std::function<void(Transaction&)> change;
    bool resign;
    unsigned status;
    std::string code;
    std::string message;
    std::string route = "/swap";
    std::string pda_text = "";  // empty: the kept request account
  };
  const std::string mismatch = "TransactionMismatch";
  const std::vector<Row> rows = {
      {"input amount changed",
       [](Transaction& t) {
         rt::rewrite_bridge<RequestSwap>(
             t, [](RequestSwap& r) { r.input_amount = p_shared_lib::account::AlignedU256::from_u256(5'000'001); });
       },
       true, 400, mismatch, "Request swap instruction data's input amount had been modified"},
      {"extra instruction", [](Transaction& t) { t.message.instructions.push_back(t.message.instructions[0]); }, true,
       400, mismatch, "Additional instructions found in transaction"},
      {"two bridge keys swapped",
       [](Transaction& t) { std::swap(t.message.instructions[3].accounts[3], t.message.instructions[3].accounts[4]); },
       true, 400, mismatch, "Bridge instruction accounts ordering had been modified"},
      {"other blockhash", [](Transaction& t) { t.message.recentBlockhash = rt::blockhash(8); }, true, 400, mismatch,
       "Transaction recent blockhash had been modified"},
      {"header changed", [](Transaction& t) { t.message.header.numReadonlyUnsignedAccounts -= 1; }, true, 400,
       mismatch, "Transaction message header had been modified"},
      {"keys reordered", [](Transaction& t) { rt::exchange_keys(t, 2, 3); }, true, 400, mismatch,
       "Transaction account keys had been modified"},
      {"user slot empty", none, false, 400, mismatch, "User signature verification failed"},
      {"signed by another key", [](Transaction& t) { t = rt::signed_by(std::move(t), rt::user_with_seed(6)); }, false,
       400, mismatch, "User signature verification failed"},
      {"one signature", [](Transaction& t) { t.signatures.pop_back(); }, false, 400, mismatch,
       "Additional signers detected in tx"},
      {"three signatures", [](Transaction& t) { t.signatures.push_back({}); }, false, 400, mismatch,
       "Additional signers detected in tx"},
      {"the swap sent to /withdraw", none, true, 400, mismatch, "Request transaction kind does not match the endpoint",
       "/withdraw"},
      {"a request account never quoted", none, true, 400, "TransactionExpiredFromCache",
       "Transaction has expired from local cache", "/swap", rt::key_of(9).to_string()},
      {"a request account that is no key", none, true, 400, "InvalidInputParams",
       "Failed to parse swap intent execution request request pda: String is the wrong size", "/swap", "abc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Transaction submitted = kept;
    row.change(submitted);
    // Re-signing as the user keeps the signature valid over the changed message. The refusal then
    // comes from comparing with the kept transaction, while rows without re-signing test the
    // signatures themselves.
    if (row.resign) submitted = rt::signed_by(std::move(submitted));
    const std::string address = row.pda_text.empty() ? pda : row.pda_text;
    // The body key follows the route. The "/withdraw" row sends the swap under the withdrawal key
    // and is refused for its kind.
    const char* key = row.route == "/swap" ? "swapRequestPda" : "withdrawalRequestPda";
    test_support::LogCapture log;
    const auto reply = world_.post(row.route, second_call_body(key, address, submitted));
    EXPECT_EQ(reply.status, row.status) << reply.body;
    const auto body = boost::json::parse(reply.body).as_object();
    EXPECT_EQ(body.at("code"), row.code.c_str());
    EXPECT_EQ(body.at("message"), row.message.c_str());
    // A refused second call writes no error line.
    EXPECT_TRUE(log.lines_at("error").empty());
  }
  // A body whose transaction is no base64 never reaches the caches.
  const auto unpadded = world_.post("/swap", R"({"transaction":"AQI","swapRequestPda":")" + pda + R"("})");
  EXPECT_EQ(unpadded.status, 400u);
  EXPECT_EQ(boost::json::parse(unpadded.body).at("message"),
            "Failed to decode base64 transaction for swap intent execution request");
  // None of the refusals simulated, sent or queued a checkpoint event.
  EXPECT_EQ(chain_.landing_calls(), 0u);
  EXPECT_EQ(world_.checkpoint_receiver->size(), 0u);

  // The slippage is left to the user.
  Transaction other_slippage = kept;
  // Only the slippage is changed. The request passes because slippage_bps is not compared with the
  // kept value.
  rt::rewrite_bridge<RequestSwap>(other_slippage, [](RequestSwap& r) { r.slippage_bps = 300; });
  const auto passed = world_.post("/swap", second_call_body("swapRequestPda", pda, rt::signed_by(other_slippage)));
  EXPECT_EQ(passed.status, 200u) << passed.body;
  EXPECT_EQ(chain_.sent().size(), 1u);

  // Thirty seconds after the quote the kept transaction is gone.
  world_.clock.advance(30s);
  const auto expired = world_.post("/swap", second_call_body("swapRequestPda", pda, rt::signed_by(kept)));
  EXPECT_EQ(expired.status, 400u);
  const auto body = boost::json::parse(expired.body).as_object();
  EXPECT_EQ(body.at("code"), "TransactionExpiredFromCache");
  EXPECT_EQ(body.at("message"), "Transaction has expired from local cache");
  // The expired call sent nothing; the one send is still the earlier passing one.
  EXPECT_EQ(chain_.sent().size(), 1u);
}

// A landed swap's second call, sent once more: it is decoded, finds both kept entries (they
// stay until they expire), matches the kept transaction and is landed again; only the chain
// can refuse it. Once the entries expire the same call is refused before the landing.
TEST_F(IntentRouteTest, TheSameSecondCallAgainFindsTheKeptEntriesAndIsLandedAgain) {
  auto [kept, pda] = quote_swap();
  chain_.put(pda, swap_account());
  // The same body text is sent every time, so the transaction and its signatures are identical.
  const std::string call = second_call_body("swapRequestPda", pda, rt::signed_by(kept));
  const auto first = world_.post("/swap", call);
  ASSERT_EQ(first.status, 200u) << first.body;

  const auto again = world_.post("/swap", call);
  ASSERT_EQ(again.status, 200u) << again.body;
  // The reply is the same because the fake node answers with the same first signature.
  EXPECT_EQ(again.body, first.body);
  const auto sent = chain_.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].message, kept.message);
  EXPECT_EQ(sent[1].signatures, sent[0].signatures);

  world_.clock.advance(30s);
  const auto expired = world_.post("/swap", call);
  EXPECT_EQ(expired.status, 400u);
  EXPECT_EQ(boost::json::parse(expired.body).at("code"), "TransactionExpiredFromCache");
  EXPECT_EQ(chain_.sent().size(), 2u);
}

// Every queued checkpoint event list, oldest first.
std::vector<queues::CheckpointEventBatch> queued_events(e2e::ServiceWorld& world) {
  // Takes batches of at most kBatchLimit until the receiver is empty. The batch order is the queue
  // order.
  std::vector<queues::CheckpointEventBatch> out;
  while (world.checkpoint_receiver->size() > 0) {
    for (auto& batch : test_support::run(world.checkpoint_receiver->receive_many(queues::kBatchLimit))) {
      out.push_back(std::move(batch));
    }
  }
  return out;
}

// A bridge error in the simulation ends the call with the error's name as code; only the
// landing's own event is sent, nothing is queued and no landing time is observed.
TEST_F(IntentRouteTest, ABridgeErrorInTheSimulationFailsTheSwapWithItsName) {
  auto [kept, pda] = quote_swap();
  // push_result queues this simulation answer ahead of the fixed one: a custom error in
  // instruction 3, which the reply is expected to name MismatchChainId.
  world_.tarvo_node.push_result(
      "simulateTransaction",
      boost::json::parse(R"({"context":{"slot":3},"value":{"err":{"InstructionError":[3,{"Custom":14}]},"logs":[]}})"));
  test_support::LogCapture log;
  const auto reply = world_.post("/swap", second_call_body("swapRequestPda", pda, rt::signed_by(kept)));
  EXPECT_EQ(reply.status, 500u);
  const auto body = boost::json::parse(reply.body).as_object();
  EXPECT_EQ(body.at("code"), "MismatchChainId");
  const std::string error =
      "Failed to sign and send tarvo swap request transaction due to: Tarvo transaction simulation resulted in an "
      "error in p_bridge program, error: [MismatchChainId]";
  EXPECT_EQ(body.at("message"), error.c_str());
  EXPECT_TRUE(world_.tarvo_node.calls("sendTransaction").empty());
  // Nothing was queued for the executor and no landing time was observed.
  EXPECT_EQ(world_.intent_receiver->size(), 0u);
  EXPECT_EQ(world_.registry().intent_execution_service.metrics.tarvo_tx_landing_duration_millis->snapshot().count, 0u);

  const auto batches = queued_events(world_);
  // Two batches: first the landing's event carrying the simulation error, then the job and the
  // root "Swap Requested", which ends the trace with the full text.
  ASSERT_EQ(batches.size(), 2u);
  ASSERT_EQ(batches[0].size(), 1u);
  EXPECT_EQ(batches[0][0].name, "Send Tarvo transaction");
  EXPECT_EQ(batches[0][0].error,
            "Tarvo transaction simulation resulted in an error in p_bridge program, error: [MismatchChainId]");
  ASSERT_EQ(batches[1].size(), 2u);
  EXPECT_EQ(batches[1][0].name, "Send swap request to Tarvo");
  EXPECT_EQ(batches[1][1].name, "Swap Requested");
  EXPECT_EQ(batches[1][1].error, error);
  EXPECT_TRUE(batches[1][1].is_trace_terminating);
  const auto errors = log.lines_at("error");
  EXPECT_NE(std::find(errors.begin(), errors.end(), "Error sending swap request for execution due to: " + error),
            errors.end());
}

// A request account that never decodes: eleven reads with ten pauses of 200 ms on the
// clock, then a 500 whose text closes the read-back event, the job and the root.
TEST_F(IntentRouteTest, ARequestAccountThatNeverDecodesFailsTheSwapAfterTenRetries) {
  auto [kept, pda] = quote_swap();
  // 591 bytes is one short of the decodable 592, so every read-back fails.
  chain_.put(pda, std::vector<std::uint8_t>(591, 1));
  const auto reads_before = world_.tarvo_node.calls("getAccountInfo").size();
  const auto sleeps_before = world_.clock.sleeps().size();
  const auto reply = world_.post("/swap", second_call_body("swapRequestPda", pda, rt::signed_by(kept)));
  EXPECT_EQ(reply.status, 500u);
  const std::string error = "Failed to retrieve swap request account data after 10 retries";
  const auto body = boost::json::parse(reply.body).as_object();
  EXPECT_EQ(body.at("code"), "InternalServerError");
  EXPECT_EQ(body.at("message"), error.c_str());
  // Eleven reads after the call: the first read and ten retries.
  EXPECT_EQ(world_.tarvo_node.calls("getAccountInfo").size() - reads_before, 11u);
  const auto sleeps = world_.clock.sleeps();
  // Every pause the manual clock recorded since the call, each 200 ms, compared as a list.
  EXPECT_EQ(std::vector<std::chrono::milliseconds>(sleeps.begin() + static_cast<std::ptrdiff_t>(sleeps_before),
                                                   sleeps.end()),
            std::vector<std::chrono::milliseconds>(11, 200ms));
  EXPECT_EQ(world_.intent_receiver->size(), 0u);

  const auto batches = queued_events(world_);
  // Three batches: the landing, the failed read-back carrying the error, and then the job and the
  // terminating root, both carrying it.
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[1].at(0).name, "Get Tarvo PDA account data");
  EXPECT_EQ(batches[1].at(0).error, error);
  ASSERT_EQ(batches[2].size(), 2u);
  EXPECT_EQ(batches[2][0].error, error);
  EXPECT_EQ(batches[2][1].error, error);
  EXPECT_FALSE(batches[2][0].is_trace_terminating);
  EXPECT_TRUE(batches[2][1].is_trace_terminating);
}

// With the checkpoint publisher gone the swap still lands and answers 200; each refused
// event list adds one error line.
TEST_F(IntentRouteTest, AGoneCheckpointPublisherLeavesTheReplyUnchanged) {
  auto [kept, pda] = quote_swap();
  chain_.put(pda, swap_account());
  // Dropping the receiver closes the channel, so each send of a checkpoint event list fails with
  // "channel closed".
  world_.checkpoint_receiver.reset();
  test_support::LogCapture log;
  const auto reply = world_.post("/swap", second_call_body("swapRequestPda", pda, rt::signed_by(kept)));
  EXPECT_EQ(reply.status, 200u) << reply.body;
  // The execution request is still queued even though every event send failed.
  EXPECT_EQ(world_.intent_receiver->size(), 1u);
  const auto errors = log.lines_at("error");
  EXPECT_NE(std::find(errors.begin(), errors.end(),
                      "[Event] Failed to send successful swap request execution due to: channel closed"),
            errors.end())
      << log.text();
}

}  // namespace
