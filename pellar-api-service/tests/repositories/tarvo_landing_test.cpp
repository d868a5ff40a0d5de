// Landing keeper-signed transactions against two loopback nodes (sending and reading), on a
// manual clock: what is simulated, sent and read, the pauses, the log lines and the outcome.
#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tarvo_program_ids/program_ids.hpp>
#include <tarvo_sdk/keypair.hpp>

#include "http/prometheus.hpp"
#include "models/metrics.hpp"
#include "repositories/tarvo_repository.hpp"
#include "test_support/fake_rpc_node.hpp"
#include "test_support/keeper_key.hpp"
#include "test_support/log_capture.hpp"
#include "test_support/manual_clock.hpp"
#include "test_support/run.hpp"

namespace {

using namespace std::chrono_literals;
using repositories::tarvo_repository::TarvoRepository;
using tarvo_instruction::Instruction;
using tarvo_instruction::InstructionAccountRef;
using tarvo_pubkey::Pubkey;
using tarvo_rpc_client::RpcClient;
using tarvo_transaction_status_client_types::UiTransactionEncoding;
using test_support::FakeReply;
using test_support::FakeRpcNode;
using testing::StartsWith;

constexpr std::string_view kExplorer = "https://explorer.tarvo.example/";

// All-7 blockhash shared by the user's request and the keeper's signing, so both sign the same
// message.
tarvo_hash::Hash blockhash() {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(7);
  return tarvo_hash::Hash(bytes);
}

// The user's key comes from an all-5 seed, so it is the same in every test.
tarvo_sdk::Keypair user_key() {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(5);
  return tarvo_sdk::Keypair::from_seed(seed);
}

// The same keeper text is given to the repository, so the signature made here matches the one the
// repository makes.
tarvo_sdk::Keypair keeper_key() { return *tarvo_sdk::Keypair::from_base58_string(test_support::kKeeperKeypairBase58); }

// Two token-program instructions, then a bridge instruction the user signs, paid by the
// keeper, already signed by the user.
tarvo_sdk::Transaction user_signed_request(const Pubkey& fee_payer) {
  // The order fixes the instruction indices the cases use: 0 and 1 are token-program instructions,
  // 2 is the bridge instruction.
  const auto user = user_key();
  std::vector<Instruction> instructions = {
      Instruction::new_with_bytes(tarvo_program_ids::TOKEN_PROGRAM_ID, {1},
                                  {InstructionAccountRef::writable(fee_payer, true)}),
      Instruction::new_with_bytes(tarvo_program_ids::TOKEN_PROGRAM_ID, {2},
                                  {InstructionAccountRef::writable(fee_payer, true)}),
      Instruction::new_with_bytes(tarvo_program_ids::BRIDGE_PROGRAM_ID, {0, 9},
                                  {InstructionAccountRef::writable(user.pubkey(), true)}),
  };
  // The fee payer becomes the first account and signer; when one test passes the user here, the
  // keeper is left out of the signers.
  auto message = tarvo_program::message::legacy::Message::new_with_blockhash(instructions, fee_payer, blockhash());
  auto tx = tarvo_sdk::Transaction::new_unsigned(*message);
  // Only the user signs, so the keeper's signature slot stays empty for the repository to fill.
  EXPECT_TRUE(tx.try_partial_sign({user}, blockhash()));
  return tx;
}

// Builds a simulateTransaction reply with err inserted as raw JSON, so "null" means a clean
// simulation and any other text is the error value; unitsConsumed 4100 is what later shows in the
// logged result.
std::string simulation(std::string_view err) {
  return R"({"context":{"slot":3,"apiVersion":"2.1.6"},"value":{"err":)" + std::string(err) +
         R"(,"logs":["Program log: request"],"unitsConsumed":4100}})";
}

// Builds a getTransaction reply holding the landed transaction in base64 with the given meta; a
// meta of "null" models a transaction that is found but has no status.
std::string fetched(const std::string& wire_base64, std::string_view meta) {
  return R"({"slot":9,"transaction":[")" + wire_base64 + R"(","base64"],"meta":)" + std::string(meta) +
         R"(,"blockTime":1700000000})";
}

constexpr std::string_view kMetaOk = R"({"err":null,"status":{"Ok":null},"fee":5000,"preBalances":[],"postBalances":[],"computeUnitsConsumed":4100})";
// Meta of a transaction that landed but failed with custom code 6 in instruction 0; the repository
// reports it as Some(InstructionError(0, Custom(6))).
constexpr std::string_view kMetaFailed =
    R"({"err":{"InstructionError":[0,{"Custom":6}]},"status":{"Err":{"InstructionError":[0,{"Custom":6}]}},)"
    R"("fee":5000,"preBalances":[],"postBalances":[],"computeUnitsConsumed":4100})";

// One landing set-up: a manual clock, the two nodes, a repository over them and the
// user-signed transaction with what its sends must carry.
struct Landing {
  // clock, sending and reading are declared before repository, so they exist when this initializer
  // takes their URLs and the clock; reordering the members would hand the repository unbuilt
  // objects.
  Landing()
      : repository(*TarvoRepository::from_clients(std::make_shared<RpcClient>(RpcClient::new_client(sending.url())),
                                                  std::make_shared<RpcClient>(RpcClient::new_client(reading.url())),
                                                  std::string(test_support::kKeeperKeypairBase58),
                                                  std::string(kExplorer), clock)),
        given(user_signed_request(keeper_key().pubkey())),
        landed(given) {
    // landed starts as a copy of given and gets the keeper's signature here, giving the fully
    // signed transaction the repository is expected to produce.
    EXPECT_TRUE(landed.try_partial_sign({keeper_key()}, blockhash()));
    signature = landed.signature()->to_string();
    // wire is the base64 form of the fully signed transaction; every simulate and send is checked
    // against these bytes.
    wire = *RpcClient::serialize_and_encode(landed, UiTransactionEncoding::Base64);
  }

  // Every simulation answered without error and every send taken.
  void accept_everything() {
    sending.set_result("simulateTransaction", boost::json::parse(simulation("null")));
    // sendTransaction answers with the expected signature, as a node does.
    sending.set_result("sendTransaction", boost::json::string(signature));
  }
  void simulate_with(std::string_view err) {
    sending.set_result("simulateTransaction", boost::json::parse(simulation(err)));
  }
  void confirm_with(std::string_view meta) {
    // A standing getTransaction answer; replies queued with push_result are answered before it.
    reading.set_result("getTransaction", boost::json::parse(fetched(wire, meta)));
  }
  repositories::tarvo_repository::Result<std::string> land() {
    // Lands given, which only the user signed, so the keeper's signing is left to the repository.
    return test_support::run(repository.sign_and_send_tarvo_transaction(given));
  }

  test_support::ManualClock clock;
  FakeRpcNode sending;
  FakeRpcNode reading;
  TarvoRepository repository;
  tarvo_sdk::Transaction given;
  tarvo_sdk::Transaction landed;
  std::string signature;
  std::string wire;
};

// Counts lines equal to text, not lines that merely contain it.
std::size_t count_of(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), text));
}

TEST(TarvoLanding, FollowsTheNodeScriptToItsOutcome) {
  using Script = std::function<void(Landing&)>;
  struct Case {
    const char* name;
    Script script;
    // Expected calls of each method, and how many 100 ms pauses the manual clock records.
    std::size_t simulations, sends, reads, pauses;
    bool lands;
    std::string error;
  };
  const std::string bridge_failure = "Tarvo transaction simulation resulted in an error in p_bridge program, error: ";
  const std::string max_retries = "Failed to submit transaction after max retries";
  // An attempt is a simulation and a send followed by up to 12 reads with a 100 ms pause after
  // each miss, and there are 11 attempts, so "always null" gives 11 simulations, 11 sends, 11 × 12
  // = 132 reads and 132 pauses.
  const std::vector<Case> cases = {
      {"confirmed at the first read", [](Landing& l) { l.accept_everything(); l.confirm_with(kMetaOk); }, 1, 1, 1, 0,
       true, ""},
      {"two nulls, then confirmed",
       [](Landing& l) {
         l.accept_everything();
         // The two queued nulls are answered before the standing confirmed result: 3 reads and 2
         // pauses.
         l.reading.push_result("getTransaction", nullptr);
         l.reading.push_result("getTransaction", nullptr);
         l.confirm_with(kMetaOk);
       },
       1, 1, 3, 2, true, ""},
      {"always null", [](Landing& l) { l.accept_everything(); l.reading.set_result("getTransaction", nullptr); }, 11,
       11, 132, 132, false, max_retries},
      {"always without meta", [](Landing& l) { l.accept_everything(); l.confirm_with("null"); }, 11, 11, 132, 132,
       false, max_retries},
      {"every send refused",
       [](Landing& l) {
         l.accept_everything();
         // A refused send is followed by one pause and no reads, so 11 attempts give 11 pauses.
         l.sending.set_error("sendTransaction", -32005, "Node is behind by 42 slots");
       },
       11, 11, 0, 11, false, max_retries},
      {"bridge instruction fails with custom 3",
       [](Landing& l) {
         l.accept_everything();
         // Index 2 is the bridge instruction, so its custom code is named from the bridge's error
         // list: 3 reads UnexpectedFeeAmount, and nothing is sent.
         l.simulate_with(R"({"InstructionError":[2,{"Custom":3}]})");
       },
       1, 0, 0, 0, false, bridge_failure + "[UnexpectedFeeAmount]"},
      {"bridge instruction fails with custom 16",
       [](Landing& l) {
         l.accept_everything();
         // Code 16 of the bridge instruction reads ChainIdSuspended.
         l.simulate_with(R"({"InstructionError":[2,{"Custom":16}]})");
       },
       1, 0, 0, 0, false, bridge_failure + "[ChainIdSuspended]"},
      {"bridge instruction fails with custom 4096",
       [](Landing& l) {
         l.accept_everything();
         // 4096 is not in the bridge's list, so the message reports the bare code instead of a
         // name.
         l.simulate_with(R"({"InstructionError":[2,{"Custom":4096}]})");
       },
       1, 0, 0, 0, false, "Tarvo transaction simulation resulted in an unknown p_bridge error code: [4096]"},
      {"token-program instruction fails with custom 3: sent anyway",
       [](Landing& l) {
         l.accept_everything();
         // An error in a token-program instruction, index 0, does not stop the send.
         l.simulate_with(R"({"InstructionError":[0,{"Custom":3}]})");
         l.confirm_with(kMetaOk);
       },
       1, 1, 1, 0, true, ""},
      {"error of the whole transaction in simulation: sent anyway",
       [](Landing& l) {
         l.accept_everything();
         // A transaction-level error that is a plain string, not an InstructionError, does not
         // stop the send either.
         l.simulate_with(R"("BlockhashNotFound")");
         l.confirm_with(kMetaOk);
       },
       1, 1, 1, 0, true, ""},
      {"simulation answered 500: sent anyway",
       [](Landing& l) {
         l.accept_everything();
         // The one queued HTTP 500 answers the simulation; the send after it goes through as
         // usual.
         l.sending.push_http(FakeReply::text("overloaded", 500));
         l.confirm_with(kMetaOk);
       },
       0, 1, 1, 0, true, ""},
      {"landed with an on-chain error", [](Landing& l) { l.accept_everything(); l.confirm_with(kMetaFailed); }, 1, 1,
       1, 0, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Landing l;
    c.script(l);
    test_support::LogCapture log;
    // Scripting and the capture both come before land, so the capture holds only this landing's
    // lines.
    const auto result = l.land();

    // A 500 reply is recorded by the HTTP server only, not as an answered call.
    EXPECT_EQ(l.sending.calls("simulateTransaction").size(), c.simulations);
    EXPECT_EQ(l.sending.calls("sendTransaction").size(), c.sends);
    EXPECT_EQ(l.reading.calls("getTransaction").size(), c.reads);
    // The pause list must be exactly c.pauses entries of 100 ms each.
    EXPECT_EQ(l.clock.sleeps(), std::vector<std::chrono::milliseconds>(c.pauses, 100ms));
    if (c.lands) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, l.signature);
      // The last info line of a landing names its signature.
      EXPECT_EQ(log.lines_at("info").back(), "Tarvo transaction submitted at this tx hash: " + l.signature);
    } else {
      ASSERT_FALSE(result);
      // The on-chain failure message embeds the signature, which is only known once the Landing
      // exists, so it is compared here instead of through the table's error field.
      if (std::string_view(c.name) == "landed with an on-chain error") {
        EXPECT_EQ(result.error(),
                  "Tarvo transaction submitted and failed due to: Some(InstructionError(0, Custom(6))) "
                  "[on-chain transaction](https://explorer.tarvo.example//tx/" + l.signature + ")");
      } else {
        EXPECT_EQ(result.error(), c.error);
      }
    }
    // Every send carries the user's and the keeper's signatures, the same bytes each time.
    for (const auto& call : l.sending.calls("sendTransaction")) {
      // params[0] of each call is the encoded transaction.
      EXPECT_EQ(call.params.as_array().at(0).as_string(), l.wire);
    }
    for (const auto& call : l.sending.calls("simulateTransaction")) {
      EXPECT_EQ(call.params.as_array().at(0).as_string(), l.wire);
    }
  }
}

TEST(TarvoLanding, LogsEachMissAndEachRefusedSend) {
  {
    Landing l;
    l.accept_everything();
    l.reading.set_result("getTransaction", nullptr);
    test_support::LogCapture log;
    ASSERT_FALSE(l.land());
    const auto warnings = log.lines_at("warning");
    // Each attempt logs 11 plain retry warnings for its first 11 misses and one "not found after
    // max retries" warning after the 12th, so 11 × 11 + 11 = 132 = 12 × 11 warnings in all.
    EXPECT_EQ(count_of(warnings, "Failed to retrieve submitted transaction. Retrying..."), 11u * 11u);
    EXPECT_EQ(count_of(warnings,
                       "Failed to retrieve submitted transaction: Transaction submitted but not found on chain after "
                       "max retries. Retrying..."),
              11u);
    EXPECT_EQ(warnings.size(), 12u * 11u);
    const auto info = log.lines_at("info");
    // One simulation line is logged per attempt, 11 in all.
    EXPECT_EQ(std::count_if(info.begin(), info.end(),
                            [](const std::string& line) {
                              return line.starts_with("[sign_and_send_tarvo_transaction] Simulation result: ");
                            }),
              11);
  }
  {
    Landing l;
    l.accept_everything();
    l.sending.set_error("sendTransaction", -32005, "Node is behind by 42 slots");
    test_support::LogCapture log;
    ASSERT_FALSE(l.land());
    const auto warnings = log.lines_at("warning");
    ASSERT_EQ(warnings.size(), 11u);
    for (const auto& line : warnings) {
      // The client's error text ends in "; " and the repository appends ". Retrying...", which
      // gives the "; . " in the middle.
      EXPECT_EQ(line, "Failed to submit transaction due to: RPC response error -32005: Node is behind by 42 slots; . "
                      "Retrying...");
    }
  }
}

TEST(TarvoLanding, LogsTheSimulationReplyAndAFailedSimulation) {
  {
    Landing l;
    l.accept_everything();
    l.confirm_with(kMetaOk);
    test_support::LogCapture log;
    ASSERT_TRUE(l.land());
    const auto info = log.lines_at("info");
    // A clean landing logs exactly two info lines: the simulation result, then the submitted hash.
    ASSERT_EQ(info.size(), 2u);
    EXPECT_THAT(info[0], StartsWith("[sign_and_send_tarvo_transaction] Simulation result: Response { context: "));
    // The logged result contains the reply's unitsConsumed of 4100.
    EXPECT_THAT(info[0], testing::HasSubstr("units_consumed: Some(4100)"));
  }
  {
    Landing l;
    l.accept_everything();
    l.sending.push_http(FakeReply::text("overloaded", 500));
    l.confirm_with(kMetaOk);
    test_support::LogCapture log;
    ASSERT_TRUE(l.land());
    EXPECT_EQ(l.sending.http().requests().size(), 2u);  // the refused simulation, then the send
    const auto errors = log.lines_at("error");
    // A failed simulation logs one error, and the landing goes on to the send.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], StartsWith("Failed to simulate transaction due to: HTTP status server error (500 "
                                      "Internal Server Error) for http://127.0.0.1:"));
  }
}

TEST(TarvoLanding, AKeeperThatIsNoSignerFailsAtOnceWithoutAnyCall) {
  Landing l;
  l.accept_everything();
  l.given = user_signed_request(user_key().pubkey());  // paid by the user: the keeper signs nothing
  test_support::LogCapture log;
  const auto result = l.land();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to sign tarvo transaction due to: keypair-pubkey mismatch");
  // The failure is logged once, with the same text that is returned.
  EXPECT_EQ(log.lines_at("error"), std::vector<std::string>{result.error()});
  // Signing fails before any RPC call, so neither node is called and the clock never pauses.
  EXPECT_TRUE(l.sending.calls().empty());
  EXPECT_TRUE(l.reading.calls().empty());
  EXPECT_TRUE(l.clock.sleeps().empty());
}

TEST(TarvoLanding, SendsWithTheFixedParameters) {
  Landing l;
  l.accept_everything();
  l.confirm_with(kMetaOk);
  ASSERT_TRUE(l.land());
  // Returns the serialized configuration object, params[1], of the first call of method.
  const auto params = [](const FakeRpcNode& node, const std::string& method) {
    return boost::json::serialize(node.calls(method).at(0).params.as_array().at(1));
  };
  // Simulation checks signatures, keeps the transaction's own blockhash and reads at finalized
  // commitment.
  EXPECT_EQ(params(l.sending, "simulateTransaction"),
            R"({"sigVerify":true,"replaceRecentBlockhash":false,"commitment":"finalized","encoding":"base64",)"
            R"("accounts":null,"minContextSlot":null,"innerInstructions":false})");
  // The send skips the node's preflight and leaves maxRetries unset, so retries are the
  // repository's own.
  EXPECT_EQ(params(l.sending, "sendTransaction"),
            R"({"skipPreflight":true,"preflightCommitment":"processed","encoding":"base64","maxRetries":null,)"
            R"("minContextSlot":null})");
  // The reading node is asked by signature, at confirmed commitment.
  EXPECT_EQ(l.reading.calls("getTransaction").at(0).params.as_array().at(0).as_string(), l.signature);
  EXPECT_EQ(params(l.reading, "getTransaction"),
            R"({"encoding":"base64","commitment":"confirmed","maxSupportedTransactionVersion":0})");
}

// Timed as the intent execution service does: from the call's start on the injected clock,
// observed only when the landing succeeds.
TEST(TarvoLanding, ASuccessfulLandingAddsItsDurationToTheHistogramAndAFailedOneNothing) {
  models::PromMetrics metrics;
  const auto land_timed = [&](Landing& l) {
    // The manual clock moves only with the repository's pauses, so the elapsed time equals the
    // total pause time.
    const auto start = l.clock.steady_now();
    auto result = l.land();
    if (result) {
      const auto elapsed = l.clock.steady_now() - start;
      metrics.tarvo_tx_landing_duration_millis->observe(
          static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    }
    return result;
  };
  Landing two_misses;
  two_misses.accept_everything();
  two_misses.reading.push_result("getTransaction", nullptr);
  two_misses.reading.push_result("getTransaction", nullptr);
  two_misses.confirm_with(kMetaOk);
  // Two misses mean two 100 ms pauses, so 200 ms is observed.
  ASSERT_TRUE(land_timed(two_misses));
  Landing refused;
  refused.accept_everything();
  refused.sending.set_error("sendTransaction", -32005, "Node is behind by 42 slots");
  // The refused landing pauses 11 × 100 ms but fails, so nothing is observed for it.
  ASSERT_FALSE(land_timed(refused));

  const auto snapshot = metrics.tarvo_tx_landing_duration_millis->snapshot();
  EXPECT_EQ(snapshot.count, 1u);
  // One observation of 200 ms: the failed landing added neither count nor time.
  EXPECT_EQ(snapshot.sum, 200.0);
}

}  // namespace
