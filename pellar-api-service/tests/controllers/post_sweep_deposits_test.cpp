// POST "/sweep-deposit" over the intent execution service and a fake Tarvo node.
#include "controllers/post_sweep_deposits.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tarvo_program_ids/program_ids.hpp>

#include "controllers/intent_world.hpp"
#include "test_support/log_capture.hpp"
#include "test_support/mint_fixture.hpp"

namespace {

using intent_world::fresh_key;
using intent_world::IntentWorld;
using tarvo_pubkey::Pubkey;
using ::testing::Contains;
using ::testing::HasSubstr;
namespace execution = common::transaction_execution_struct;

// Tests the sweep-deposit controller against an in-memory IntentWorld that stands in for the Tarvo
// node, the intent queue and the checkpoint-event queue. Each test writes bridge deposit-request
// and mint accounts with the helpers below. Where the deposit-addresses lookup is reached, it
// queues a getProgramAccounts answer. It then calls sweep() and checks three things: the HTTP
// reply, the RPC calls made, and what reached the intent and checkpoint channels. Failures must
// end the trace with a closing batch, and a pending deposit must be queued once with its matched
// deposit-addresses index.
const Pubkey kBridgeProgram = tarvo_program_ids::BRIDGE_PROGRAM_ID;
const Pubkey kToken = tarvo_program_ids::TOKEN_PROGRAM_ID;
const Pubkey kDepositAddresses = tarvo_program_ids::DEPOSIT_ADDRESSES_PROGRAM_ID;

// Twenty bytes that the tests expect as the memcmp filter for an address stored as kEvmText, with
// or without "0x", so the two constants must be changed together.
const std::vector<std::uint8_t> kEvm = {0x52, 0x90, 0x8a, 0xbc, 0xde, 0xf0, 0x12, 0x34, 0x56, 0x78,
                                        0x9a, 0xbc, 0xde, 0xf0, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc};
const std::string kEvmText = "52908abcdef0123456789abcdef0123456789abc";

// Builds the bridge account data for a deposit request. Kind goes at byte 0, 32 bytes of 0x11 at
// 8..39, the mint at 40..71, an amount at 72, and the address text from 104. The chain goes
// little-endian at 232..235, the status at 236 and a tx text at 240. In the tests status 0 is
// queued, 1 counts as completed, and 2..4 or kind 1 fail to deserialize.
std::vector<std::uint8_t> deposit_request(const Pubkey& mint, const std::string& address, std::uint32_t chain,
                                          std::uint8_t status, std::uint8_t kind = 0, std::size_t len = 504) {
  std::vector<std::uint8_t> data(len, 0);
  // A buffer shorter than 504 bytes cannot hold the layout, so it comes back all zero.
  if (len < 504) return data;
  data[0] = kind;
  for (int i = 0; i < 32; ++i) data[8 + i] = 0x11;
  std::copy(mint.to_bytes().begin(), mint.to_bytes().end(), data.begin() + 40);
  data[72] = 0x40;  // amount 64
  std::copy(address.begin(), address.end(), data.begin() + 104);
  // Little-endian: chain 8453 (0x2105) fills 232..235 with 0x05, 0x21, 0x00, 0x00.
  for (int i = 0; i < 4; ++i) data[232 + i] = static_cast<std::uint8_t>(chain >> (8 * i));
  data[236] = status;
  const std::string tx = "0xdeposit";
  std::copy(tx.begin(), tx.end(), data.begin() + 240);
  return data;
}

// Deposit-addresses account data: the index is little-endian at 40..47 and kEvm sits at 48..67,
// the offset the expected memcmp filter compares. The default 3304 bytes deserializes, while the
// tests expect 3303 to fail with InvalidAccountData.
std::vector<std::uint8_t> deposit_addresses(std::uint64_t index, std::size_t len = 3304) {
  std::vector<std::uint8_t> data(len, 0);
  for (int i = 0; i < 8; ++i) data[40 + i] = static_cast<std::uint8_t>(index >> (8 * i));
  std::copy(kEvm.begin(), kEvm.end(), data.begin() + 48);
  return data;
}

// One getProgramAccounts result element, {"pubkey":…,"account":…}, whose account is owned by the
// deposit-addresses program.
std::string keyed(const Pubkey& address, const std::vector<std::uint8_t>& data) {
  return R"({"pubkey":")" + address.to_string() + R"(","account":)" +
         intent_world::account_json({kDepositAddresses, data}) + "}";
}

// Renders bytes as a JSON array of decimals, e.g. {1, 255} becomes "[1,255]", matching how the
// filter's "bytes" field serializes.
std::string raw_bytes(const std::vector<std::uint8_t>& bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) out += (i ? "," : "") + std::to_string(bytes[i]);
  return out + "]";
}

class SweepEndpointTest : public ::testing::Test {
 protected:
  // Runs the controller to completion on the world's service and returns the finished HTTP
  // response.
  http_server::Response sweep(const std::string& address) {
    return test_support::run(controllers::sweep_deposit_with({address}, *world_.service));
  }
  // A deposit request on `chain` to `address`, with its mint; returns the request account.
  Pubkey deposit(const std::string& address, std::uint32_t chain, std::uint8_t status) {
    const Pubkey request = fresh_key();
    world_.put(request, kBridgeProgram, deposit_request(mint_, address, chain, status));
    // The mint is rewritten on each call, so repeated deposits in one test share mint_ and its
    // metadata fixture.
    world_.put(mint_, kToken, test_support::mint_fixture::mint_with_metadata({}));
    return request;
  }

  IntentWorld world_;
  // One mint per fixture instance; the failure cases use their own fresh mints instead.
  Pubkey mint_ = fresh_key();
};

TEST_F(SweepEndpointTest, APendingDepositIsQueuedWithTheSameFilterWhateverTheAddressForm) {
  // Both address forms must lead to the same filter bytes, so the "0x" prefix is dropped before
  // the address is turned into bytes.
  for (const std::string& stored : {"0x" + kEvmText, kEvmText}) {
    SCOPED_TRACE(stored);
    const Pubkey request = deposit(stored, 8453, 0);
    // Two matches are queued; the checks below expect the first one (index 7) to be used.
    world_.reading.push_result("getProgramAccounts", boost::json::parse("[" + keyed(fresh_key(), deposit_addresses(7)) +
                                                                        "," + keyed(fresh_key(), deposit_addresses(9)) + "]"));
    const std::string a = request.to_string();
    const auto reply = sweep(a);
    ASSERT_EQ(reply.status, 200u) << reply.body;
    EXPECT_EQ(reply.body, R"({"sseTraceUrl":"https://traces.example/base/streams/request/)" + a + R"("})");

    // Recorded calls accumulate across iterations, so only the latest getProgramAccounts call is
    // checked.
    const auto calls = world_.reading.calls("getProgramAccounts");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(boost::json::serialize(calls.back().params),
              "[\"" + kDepositAddresses.to_string() +
                  R"(",{"filters":[{"memcmp":{"offset":48,"encoding":"bytes","bytes":)" + raw_bytes(kEvm) +
                  R"(}}],"encoding":"base64","dataSlice":null,"commitment":"confirmed","minContextSlot":null,)"
                  R"("withContext":null,"sortResults":null}])");

    // Both iterations expect exactly one intent and four batches, so the test relies on intents()
    // and checkpoint_batches() returning only what arrived since the previous read.
    const auto intents = world_.intents();
    ASSERT_EQ(intents.size(), 1u);
    EXPECT_EQ(intents[0].first, 8453u);
    const auto& item = intents[0].second;
    EXPECT_EQ(item.type, execution::TransactionExecutionRequestType::Sweep);
    // The queued item carries the raw request account bytes exactly as stored.
    EXPECT_EQ(item.request_account_data, world_.accounts.at(a).data);
    EXPECT_EQ(item.deduplication_header(), a + ":sweep");
    EXPECT_FALSE(item.user_slippage_settings);
    EXPECT_FALSE(item.tarvo_tx_hash);
    const auto view = boost::json::parse(json_record::write_json(*item.deserialized_execution_data)).as_object();
    EXPECT_EQ(view.size(), 16u);
    EXPECT_EQ(view.at("user_deposit_addresses_idx"), 7);  // the first match
    EXPECT_EQ(view.at("tarvo_mint").as_string(), mint_.to_string());
    EXPECT_EQ(view.at("symbol"), "USDC");
    EXPECT_EQ(view.at("sweep_status"), "Pending");

    // One batch per step: the deposit-request read, the deposit-addresses read, the mint read,
    // then the closing queue batch.
    const auto batches = world_.checkpoint_batches();
    ASSERT_EQ(batches.size(), 4u);
    EXPECT_EQ(batches[0][0].name, "Get Tarvo PDA account data");
    EXPECT_EQ(batches[1][0].name, "Get Tarvo PDA account data");
    EXPECT_EQ(batches[2][0].name, "Get Tarvo mint account data");
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(batches[i][0].error);
    ASSERT_EQ(batches[3].size(), 1u);
    EXPECT_EQ(batches[3][0].name, "Send sweep request to queue");
    // The closing span hangs under the request key plus "sweep", and the step spans hang under the
    // closing span.
    EXPECT_EQ(batches[3][0].parent_span_id, a + "sweep");
    EXPECT_EQ(batches[0][0].parent_span_id, batches[3][0].span_id);
    EXPECT_THAT(intent_world::attributes_text(batches[3][0]), HasSubstr(R"("external_chain_id":8453)"));
  }
}

// Status 1 stops the sweep after the first read. There is no addresses lookup, no intent, and only
// the request-read batch plus the closing batch.
TEST_F(SweepEndpointTest, ACompletedDepositAnswers200WithoutQueuing) {
  const Pubkey request = deposit("0x" + kEvmText, 8453, 1);
  test_support::LogCapture logs;
  const auto reply = sweep(request.to_string());
  EXPECT_EQ(reply.status, 200u);
  EXPECT_THAT(logs.lines_at("warning"), Contains("Deposit request has already been completed"));
  EXPECT_TRUE(world_.intents().empty());
  const auto batches = world_.checkpoint_batches();
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0][0].name, "Get Tarvo PDA account data");
  EXPECT_EQ(batches[1][0].name, "Send sweep request to queue");
  EXPECT_TRUE(world_.reading.calls("getProgramAccounts").empty());
}

// Each case arranges one failure point and returns the exact message expected in the body, the
// error log and the closing span.
TEST_F(SweepEndpointTest, FailedSweepsAnswer500WithTheirTextAndEndTheTrace) {
  const std::string invalid = "Failed to deserialize deposit request account data due to: InvalidAccountData";
  struct Case {
    const char* name;
    std::function<std::string(IntentWorld&, const Pubkey& request, const Pubkey& mint)> arrange;  // the text
    // How many step batches come before the closing batch: 1 for request-read failures, 2 for
    // deposit-addresses failures, 3 for mint failures.
    std::size_t step_events;
  };
  const std::string evm = "0x" + kEvmText;
  // Queues a single deposit-addresses match so the flow gets past the lookup and fails at the mint
  // step.
  auto found = [](IntentWorld& w) {
    w.reading.push_result("getProgramAccounts", boost::json::parse("[" + keyed(fresh_key(), deposit_addresses(3)) + "]"));
  };
  const std::vector<Case> cases = {
      {"ordinary wallet", [&](IntentWorld& w, const Pubkey& r, const Pubkey&) {
         // Empty data under a default owner key; the expected outcome is InvalidAccountData.
         w.put(r, Pubkey(), {});
         return invalid;
       }, 1},
      {"kind 1", [&](IntentWorld& w, const Pubkey& r, const Pubkey& m) {
         w.put(r, kBridgeProgram, deposit_request(m, evm, 8453, 0, 1));
         return invalid;
       }, 1},
      {"status 2", [&](IntentWorld& w, const Pubkey& r, const Pubkey& m) {
         w.put(r, kBridgeProgram, deposit_request(m, evm, 8453, 2));
         return invalid;
       }, 1},
      {"status 3", [&](IntentWorld& w, const Pubkey& r, const Pubkey& m) {
         w.put(r, kBridgeProgram, deposit_request(m, evm, 8453, 3));
         return invalid;
       }, 1},
      {"status 4", [&](IntentWorld& w, const Pubkey& r, const Pubkey& m) {
         w.put(r, kBridgeProgram, deposit_request(m, evm, 8453, 4));
         return invalid;
       }, 1},
      {"deposit not the bridge program's", [&](IntentWorld& w, const Pubkey& r, const Pubkey& m) {
         w.put(r, fresh_key(), deposit_request(m, evm, 8453, 0));
         return std::string("Failed to deserialize deposit request account data due to: InvalidAccountOwner");
       }, 1},
      {"no deposit request", [&](IntentWorld&, const Pubkey& r, const Pubkey&) {
         // Nothing is written for the request key, so the read itself reports the account as not
         // found.
         return "Failed to get deposit request account data for PDA: " + r.to_string() + " due to: Account: " +
                r.to_string() + " not found";
       }, 1},
      {"chain 43114", [&](IntentWorld& w, const Pubkey& r, const Pubkey& m) {
         // This case and the next fail before any lookup result is needed, so no
         // getProgramAccounts answer is queued.
         w.put(r, kBridgeProgram, deposit_request(m, evm, 43114, 0));
         return std::string("Failed to get deposit addresses PDA account data due to: Invalid chain id: 43114");
       }, 2},
      {"bad Solana address", [&](IntentWorld& w, const Pubkey& r, const Pubkey& m) {
         // On chain 900 the stored address is expected to be parsed as base58, and "0OIl" is
         // rejected with its own message.
         w.put(r, kBridgeProgram, deposit_request(m, "0OIl", 900, 0));
         return std::string("Failed to get deposit addresses PDA account data due to: Invalid Solana address: 0OIl is "
                            "not a base58 public key");
       }, 2},
      {"no match", [&](IntentWorld& w, const Pubkey& r, const Pubkey& m) {
         w.put(r, kBridgeProgram, deposit_request(m, evm, 8453, 0));
         w.reading.push_result("getProgramAccounts", boost::json::parse("[]"));
         return "Failed to get deposit addresses PDA account data due to: No deposit addresses PDA found for chain: "
                "8453, external chain deposit address: " + evm;
       }, 2},
      {"3303 bytes", [&](IntentWorld& w, const Pubkey& r, const Pubkey& m) {
         w.put(r, kBridgeProgram, deposit_request(m, evm, 8453, 0));
         w.reading.push_result("getProgramAccounts",
                               boost::json::parse("[" + keyed(fresh_key(), deposit_addresses(3, 3303)) + "]"));
         return std::string("Failed to deserialize deposit addresses PDA account data due to: InvalidAccountData");
       }, 2},
      {"mint missing", [&](IntentWorld& w, const Pubkey& r, const Pubkey& m) {
         w.put(r, kBridgeProgram, deposit_request(m, evm, 8453, 0));
         found(w);
         return "Failed to get tarvo mint token metadata due to: Account: " + m.to_string() + " not found";
       }, 3},
      {"mint not the token program's", [&](IntentWorld& w, const Pubkey& r, const Pubkey& m) {
         w.put(r, kBridgeProgram, deposit_request(m, evm, 8453, 0));
         w.put(m, fresh_key(), test_support::mint_fixture::mint_with_metadata({}));
         found(w);
         return "Failed to get tarvo mint token metadata due to: Mint account " + m.to_string() +
                " is not owned by the token program";
       }, 3},
  };
  // The world is shared across cases, but each case gets fresh request and mint keys so earlier
  // accounts cannot match.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Pubkey request = fresh_key();
    const Pubkey mint = fresh_key();
    const std::string text = c.arrange(world_, request, mint);
    test_support::LogCapture logs;
    const auto reply = sweep(request.to_string());
    EXPECT_EQ(reply.status, 500u);
    // Both bodies are parsed before comparing, so key order and escaping in the reply do not
    // matter.
    EXPECT_EQ(boost::json::parse(reply.body),
              boost::json::parse(boost::json::serialize(boost::json::object{{"code", "InternalServerError"}, {"message", text}})));
    EXPECT_THAT(logs.lines_at("error"), Contains("Failed to send sweep deposit request for execution due to: " + text));
    EXPECT_TRUE(world_.intents().empty());
    const auto batches = world_.checkpoint_batches();
    // Every failure ends with one extra batch of two events: the errored queue span, then the
    // trace-terminating "Sweep requested".
    ASSERT_EQ(batches.size(), c.step_events + 1);
    const auto& closing = batches.back();
    ASSERT_EQ(closing.size(), 2u);
    EXPECT_EQ(closing[0].name, "Send sweep request to queue");
    EXPECT_EQ(closing[0].error, text);
    EXPECT_EQ(closing[1].name, "Sweep requested");
    EXPECT_TRUE(closing[1].is_trace_terminating);
  }
}

// A bracketed word inside the failure text must not be taken as an error code; the code stays
// InternalServerError.
TEST_F(SweepEndpointTest, ABracketedNameInTheFailureIsNoErrorCode) {
  const Pubkey request = fresh_key();
  world_.put(request, kBridgeProgram, deposit_request(mint_, "[Unauthorized]", 900, 0));
  const auto reply = sweep(request.to_string());
  EXPECT_EQ(reply.status, 500u);
  const auto body = boost::json::parse(reply.body).as_object();
  EXPECT_EQ(body.at("code"), "InternalServerError");
  EXPECT_THAT(std::string(body.at("message").as_string()), HasSubstr("[Unauthorized]"));
}

// A key that does not parse is refused as invalid input before any RPC call is made.
TEST_F(SweepEndpointTest, AnAddressThatDoesNotParseIsInvalidInput) {
  const auto reply = sweep("0OIl");
  EXPECT_EQ(reply.status, 400u);
  const auto body = boost::json::parse(reply.body).as_object();
  EXPECT_EQ(body.at("code"), "InvalidInputParams");
  EXPECT_THAT(std::string(body.at("message").as_string()),
              ::testing::StartsWith("Invalid request body: Invalid tarvo deposit request pda: "));
  EXPECT_TRUE(world_.reading.calls().empty());
}

// Dropping both receivers closes the channels. Each failed send is only logged, and the reply
// stays 200.
TEST_F(SweepEndpointTest, WithBothPublishersGoneASweepStillAnswers200) {
  const Pubkey request = deposit("0x" + kEvmText, 8453, 0);
  world_.reading.push_result("getProgramAccounts", boost::json::parse("[" + keyed(fresh_key(), deposit_addresses(1)) + "]"));
  world_.checkpoint_receiver.reset();
  world_.intent_receiver.reset();
  test_support::LogCapture logs;
  EXPECT_EQ(sweep(request.to_string()).status, 200u);
  const auto errors = logs.lines_at("error");
  EXPECT_THAT(errors, Contains("Failed to broadcast sweep request to unbounded channel due to: channel closed"));
  EXPECT_THAT(errors, Contains("[Event] Failed to send successful get tarvo pda account data due to: channel closed"));
  EXPECT_THAT(errors, Contains("[Event] Failed to send successful sweep request initiation due to: channel closed"));
}

}  // namespace
