// Each route of the service, for each quick fault (reset, 429 with and without Retry-After,
// 500 with a body, a body that is not JSON, a body cut short) of each outside call it makes:
// the reply is the route's error status and text within the route's bound, the process
// stays up and "/health" keeps answering at once. One test a route group, so that ctest can
// run them side by side, each on a sandbox and service of its own.
#include "fault_fixture.hpp"

namespace faults {
namespace {

using namespace waits;

constexpr const char* kDepositAddresses = "Failed to retrieve or initialise user deposit addresses due to: ";
constexpr const char* kVerify = "Failed to verify user deposit request due to: ";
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
