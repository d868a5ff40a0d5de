// Each route of the service, for each quick fault (reset, 429 with and without Retry-After,
// 500 with a body, a body that is not JSON, a body cut short) of each outside call it makes:
// the reply is the route's error status and text within the route's bound, the process
// stays up and "/health" keeps answering at once. One test a route group, so that ctest can
// run them side by side, each on a sandbox and service of its own.
#include "fault_fixture.hpp"

namespace faults {
namespace {

using namespace waits;

// The Tarvo node's own errors name it by scheme, host and port only.
constexpr const char* kNode = "http://127.0.0.1:";

TEST_F(RouteFaultsTest, QuoteAnswersEachSourcesErrorAtOnce) {
  run_quick({
      {"POST /quote (Solana)", [] { return quote(900); }, kMirelTimeout + kSlack,
       {{"mirel", "GET /quote", 500, "Failed to get solana quote due to: "},
        {"tarvo", "getAccountInfo", 500, "Failed to retrieve account data for account: "},
        {"tarvo", "getLatestBlockhash", 500, kNode}}},
      {"POST /quote (Base)", [] { return quote(8453); }, kRequestTimeout + kSlack,
       {{"aggregator", "GET /swap", 500, "Failed to get evm quote due to: "}}},
      {"POST /quote (Arbitrum)", [] { return quote(42161); }, kRequestTimeout + kSlack,
       {{"aggregator", "GET /swap", 500, "Failed to get evm quote due to: "}}},
      {"POST /quote (Sui)", [] { return quote(101); }, kRequestTimeout + kSlack,
       {{"sui-quotes", "POST /quote", 500, "Failed to get sui quote due to: "}}},
  });
}

// The plain 429 of a Tarvo call: five pauses of 500 ms, then the node's error.
TEST_F(RouteFaultsTest, AThrottledTarvoNodeIsAskedFiveTimesMoreThenFails) {
  HealthProber prober(port_);
  const auto before = request_counts();
  set_fault("tarvo", "getLatestBlockhash", json::object{{"fault", "429"}});
  const auto reply = send(quote(900), 60s);
  clear_faults();
  check_reply(reply, 500, "HTTP status client error (429 Too Many Requests) for http://127.0.0.1:", kTarvoThrottle + kSlack);
  EXPECT_GE(reply.took, kTarvoThrottle);
  const auto after = request_counts();
  EXPECT_EQ(after.at("tarvo getLatestBlockhash") - (before.count("tarvo getLatestBlockhash") ? before.at("tarvo getLatestBlockhash") : 0), 6);
  EXPECT_EQ(prober.failures(), 0u);
  EXPECT_LE(prober.slowest(), kHealthBound);
}

TEST_F(RouteFaultsTest, DepositAddressRoutesAnswerTheirErrorAtOnce) {
  const auto sui = [](const char* method) {
    return Target{"sui", method, 500, kDepositAddresses};
  };
  run_quick({
      {"GET /deposit-addresses (a new user)", &UpstreamFaults::fresh_deposit_addresses, kLanding + kSlack,
       {{"tarvo", "getAccountInfo", 500, kDepositAddresses},
        sui("suix_getDynamicFields"),
        sui("sui_getObject"),
        sui("suix_getOwnedObjects"),
        sui("suix_getReferenceGasPrice"),
        sui("sui_getNormalizedMoveFunction"),
        sui("sui_executeTransactionBlock"),
        {"tarvo", "getLatestBlockhash", 500, kDepositAddresses},
        // The simulation before a send is advisory: its failure is logged and the send goes on.
        {"tarvo", "simulateTransaction", 200, ""},
        {"tarvo", "sendTransaction", 500, kDepositAddresses},
        {"tarvo", "getTransaction", 500, kDepositAddresses}}},
  });
}

// The gas station sponsors the new user's sweep account; its coin is released after the
// execution. A failed sponsorship fails the route; a failed release is only logged.
TEST_F(RouteFaultsTest, ANewUsersDepositAddressesAnswerEachGasStationFault) {
  const std::string kSponsor = std::string(kDepositAddresses) +
                               "Failed to execute create sweep account for user due to: Failed to create sui sweep "
                               "account for user due to: ";
  const auto status = [](const char* code, const char* message) {
    return json::object{{"fault", "status"}, {"code", code}, {"message", message}};
  };
  struct Row {
    const char* method;
    json::object fault;
    unsigned status;
    std::string text;  // a part of the reply's "message" ("" for a 200)
    std::chrono::milliseconds bound;
  };
  const std::vector<Row> rows = {
      {"SponsorTransaction", status("UNAVAILABLE", "no gas coins left"), 500,
       kSponsor + "status: UNAVAILABLE, message: \"no gas coins left\"", kLanding + kSlack},
      {"SponsorTransaction", status("INTERNAL", "station exploded"), 500,
       kSponsor + "status: INTERNAL, message: \"station exploded\"", kLanding + kSlack},
      {"SponsorTransaction", json::object{{"fault", "malformed"}}, 500,
       kSponsor + "Failed to decode the sponsored transaction: ", kLanding + kSlack},
      {"SponsorTransaction", json::object{{"fault", "delay"}, {"ms", 300}}, 200, "", kLanding + 300ms + kSlack},
      // Past the deadline the service sets on the call.
      {"SponsorTransaction", json::object{{"fault", "hang"}}, 500, kSponsor + "status: DEADLINE_EXCEEDED",
       kGasStationCall + kSlack},
      {"ReleaseGasCoin", status("UNAVAILABLE", "station restarting"), 200, "", kLanding + kSlack},
      {"ReleaseGasCoin", status("INTERNAL", "release failed"), 200, "", kLanding + kSlack},
      // The reply says nothing was released.
      {"ReleaseGasCoin", json::object{{"fault", "malformed"}}, 200, "", kLanding + kSlack},
      {"ReleaseGasCoin", json::object{{"fault", "hang"}}, 200, "", kGasStationCall + kLanding + kSlack},
  };
  HealthProber prober(port_);
  const auto baseline = send(fresh_deposit_addresses(), 60s);
  ASSERT_EQ(baseline.status, 200u) << baseline.body;
  for (const Row& row : rows) {
    const std::string pair = std::string("gas-station ") + row.method;
    SCOPED_TRACE("GET /deposit-addresses (a new user) with " + pair + " " + json::serialize(row.fault));
    const Call call = fresh_deposit_addresses();
    const auto before = request_counts();
    const auto release_failures = logged("Failed to release gas coin");
    set_fault("gas-station", row.method, row.fault);
    const auto reply = send(call, row.bound + 30s);
    clear_faults();
    std::printf("[fault] GET /deposit-addresses (a new user) | %s | %s -> %u in %lld ms: %.200s\n", pair.c_str(),
                json::serialize(row.fault).c_str(), reply.status, static_cast<long long>(reply.took.count()),
                reply.body.c_str());
    EXPECT_EQ(called_since(before).count(pair), 1u) << "the route did not call " << pair;
    check_reply(reply, row.status, row.text.c_str(), row.bound);
    const bool release_failed = std::string(row.method) == "ReleaseGasCoin" && row.fault.at("fault") != "delay";
    EXPECT_EQ(logged("Failed to release gas coin") - release_failures, release_failed ? 1u : 0u);
    ASSERT_TRUE(alive()) << service_->err();
  }
  EXPECT_EQ(prober.failures(), 0u);
  EXPECT_LE(prober.slowest(), kHealthBound) << prober.probes() << " probes";
  std::printf("[fault] /health: %zu probes, slowest %lld ms\n", prober.probes(),
              static_cast<long long>(prober.slowest().count()));
}

TEST_F(RouteFaultsTest, TheMultichainReceiverAnswersItsErrorAtOnce) {
  constexpr const char* kInitialise = "Failed to initialise multichain receiver PDA account due to: ";
  run_quick({
      {"GET /multichain-receiver-deposit-addresses", &UpstreamFaults::multichain_receiver, kLanding + kSlack,
       {{"tarvo", "getAccountInfo", 500, kInitialise},
        {"tarvo", "getLatestBlockhash", 500, kInitialise},
        {"tarvo", "simulateTransaction", 200, ""},
        {"tarvo", "sendTransaction", 500, kInitialise},
        {"sui", "suix_getOwnedObjects", 500, "Failed to retrieve or initialise multichain deposit addresses due to: "},
        // Liquidity statuses are advisory: without them each chain keeps its configured status.
        {"liquidity", "GET /liquidity", 200, ""}}},
  });
}

TEST_F(RouteFaultsTest, VerifyDepositAnswersItsErrorAtOnceOnEachChain) {
  run_quick({
      {"POST /verify-deposit (Base)", [] { return verify_deposit(8453); }, 2 * kDepositFetch + kSlack,
       {{"base", "eth_getTransactionByHash", 400, kVerify},
        {"base", "eth_getTransactionReceipt", 400, kVerify},
        // Nothing accepted and the chain not reached: a retry is safe, so not a 200.
        {"tarvo", "submitCrossChainDeposit", 500, kVerify}}},
      {"POST /verify-deposit (Arbitrum)", [] { return verify_deposit(42161); }, 2 * kDepositFetch + kSlack,
       {{"arbitrum", "eth_getTransactionByHash", 400, kVerify},
        {"arbitrum", "eth_getTransactionReceipt", 400, kVerify},
        // The deposit alert goes through a queue after the reply: its failure fails nothing.
        {"chat", "POST /webhook", 200, "", false}}},
      {"POST /verify-deposit (Solana)", [] { return verify_deposit(900); }, kDepositFetch + kSlack,
       {{"solana", "getTransaction", 400, kVerify}}},
      {"POST /verify-deposit (Sui)", [] { return verify_deposit(101); }, kDepositFetch + kSlack,
       {{"sui", "sui_getTransactionBlock", 400, kVerify}}},
  });
}

TEST_F(RouteFaultsTest, WithdrawalRoutesAnswerTheirErrorAtOnce) {
  constexpr const char* kPrice = "Failed to get token price for tarvo mint: ";
  constexpr const char* kSend = "Failed to sign and send tarvo withdrawal request transaction due to: ";
  run_quick({
      {"POST /request-withdrawal", &UpstreamFaults::request_withdrawal, kRequestTimeout + kSlack,
       {{"quillan", "GET /mint-info", 500, kPrice},
        {"quillan", "GET /simple-price", 500, kPrice},
        {"tarvo", "getLatestBlockhash", 500, kNode}}},
      {"POST /withdraw", &UpstreamFaults::withdraw, kLanding + kReadBack + kSlack,
       {{"tarvo", "simulateTransaction", 200, ""},
        {"tarvo", "sendTransaction", 500, kSend},
        {"tarvo", "getTransaction", 500, kSend},
        {"tarvo", "getAccountInfo", 500, "Failed to retrieve withdrawal request account data after 10 retries"}}},
  });
}

TEST_F(RouteFaultsTest, SwapClaimAndSweepAnswerTheirErrorAtOnce) {
  constexpr const char* kSend = "Failed to sign and send tarvo swap request transaction due to: ";
  run_quick({
      {"POST /swap", &UpstreamFaults::swap, kLanding + kReadBack + kSlack,
       {{"tarvo", "simulateTransaction", 200, ""},
        {"tarvo", "sendTransaction", 500, kSend},
        {"tarvo", "getTransaction", 500, kSend},
        {"tarvo", "getAccountInfo", 500, "Failed to retrieve swap request account data after 10 retries"}}},
      {"POST /claim", &UpstreamFaults::claim, kTarvoThrottle + kSlack,
       {{"tarvo", "getAccountInfo", 500, "Failed to get claim request account data for PDA: "}}},
      {"POST /sweep-deposit", [] { return sweep_deposit(8453); }, kTarvoThrottle + kSlack,
       {{"tarvo", "getAccountInfo", 500, "Failed to get deposit request account data for PDA: "},
        {"tarvo", "getProgramAccounts", 500, "Failed to get deposit addresses PDA account data due to: "}}},
  });
}

}  // namespace
}  // namespace faults
