// Hung outside calls: the route ends in its error at the client's time-out, the routes that
// call nothing hung keep their own pace, and "/health" keeps answering at once. Each round is
// a test of its own, so that ctest runs them side by side.
#include "hung_round.hpp"

namespace faults {
namespace {

using namespace waits;

TEST_F(HungUpstreams, HungQuoteSourcesPricesAndLiquidityEndAtTheirTimeOut) {
  run_round({{"mirel", "GET /quote"},
             {"sui-quotes", "POST /quote"},
             {"aggregator", "GET /swap"},
             {"quillan", "GET /mint-info"},
             {"liquidity", "GET /liquidity"}},
            {{"POST /quote (Solana) with mirel hung", quote(900), 500, "Failed to get solana quote due to: ",
              kMirelTimeout + kHangSlack},
             {"POST /quote (Sui) with the Sui quote API hung", quote(101), 500, "Failed to get sui quote due to: ",
              kRequestTimeout + kHangSlack},
             {"POST /quote (Base) with the aggregator hung", quote(8453), 500, "Failed to get evm quote due to: ",
              kRequestTimeout + kHangSlack},
             {"POST /request-withdrawal with quillan hung", request_withdrawal(), 500,
              "Failed to get token price for tarvo mint: ", kRequestTimeout + kHangSlack},
             // Without the liquidity statuses each chain keeps its configured status.
             {"GET /multichain-receiver-deposit-addresses with liquidity hung", multichain_receiver(), 200, "",
              kRequestTimeout + kHangSlack}},
            {kDocument,
             {"the Solana deposit check", [] { return verify_deposit(900); }},
             {"a new user's deposit addresses", &UpstreamFaults::fresh_deposit_addresses}});
}

TEST_F(HungUpstreams, AHungTarvoAccountReadEndsEachRouteAtItsTimeOut) {
  // Calls that land a swap first are made before the hang.
  const Call claim_call = claim();
  const Call sweep_call = sweep_deposit(8453);
  run_round({{"tarvo", "getAccountInfo"}},
            {{"POST /quote (Solana) with getAccountInfo hung", quote(900), 500,
              "Failed to retrieve account data for account: ", kRequestTimeout + kHangSlack},
             {"POST /claim with getAccountInfo hung", claim_call, 500, "Failed to get claim request account data for PDA: ",
              kRequestTimeout + kHangSlack},
             {"POST /sweep-deposit with getAccountInfo hung", sweep_call, 500,
              "Failed to get deposit request account data for PDA: ", kRequestTimeout + kHangSlack},
             {"GET /deposit-addresses (a new user) with getAccountInfo hung", fresh_deposit_addresses(), 500,
              "Failed to retrieve or initialise user deposit addresses due to: ", kRequestTimeout + kHangSlack}},
            {kDocument, {"the Base deposit check", [] { return verify_deposit(8453); }}});
}

TEST_F(HungUpstreams, AHungTarvoBlockhashReadEndsEachRouteAtItsTimeOut) {
  run_round({{"tarvo", "getLatestBlockhash"}},
            {{"POST /request-withdrawal with getLatestBlockhash hung", request_withdrawal(), 500, "http://127.0.0.1:",
              kRequestTimeout + kHangSlack},
             {"POST /quote (Solana) with getLatestBlockhash hung", quote(900), 500, "http://127.0.0.1:",
              kRequestTimeout + kHangSlack}},
            // Every quote builds a transaction on a fresh blockhash: the bystander is a deposit check.
            {kDocument, {"the Solana deposit check", [] { return verify_deposit(900); }}});
}

// A hung simulation is advisory: each landing sends once the simulation's time-out has passed.
TEST_F(HungUpstreams, AHungSimulationDelaysEachLandingByOneTimeOut) {
  const Call swap_call = swap();
  const Call withdraw_call = withdraw();
  run_round({{"tarvo", "simulateTransaction"}},
            {{"POST /swap with simulateTransaction hung", swap_call, 200, "",
              kRequestTimeout + kLanding + kReadBack + kHangSlack},
             {"POST /withdraw with simulateTransaction hung", withdraw_call, 200, "",
              kRequestTimeout + kLanding + kReadBack + kHangSlack},
             {"GET /deposit-addresses (a new user) with simulateTransaction hung", fresh_deposit_addresses(), 200, "",
              kRequestTimeout + kLanding + kHangSlack},
             // Two landings: the receiver's, then its deposit addresses'.
             {"GET /multichain-receiver-deposit-addresses with simulateTransaction hung", multichain_receiver(), 200, "",
              2 * (kRequestTimeout + kLanding) + kHangSlack}},
            {kDocument, {"the Base quote", [] { return quote(8453); }}, {"the Solana deposit check", [] { return verify_deposit(900); }}});
}

// Hung to the end, a confirmation read would cost 11 landings of 12 reads of 30 s, and a Sui
// deposit fetch 11 tries of 60 s. Here each read hangs past one time-out and is asked again;
// once the node answers, the landing and the fetch go on to their success. The EVM fetches
// hang on the calls that the retried round leaves answering (the receipt on Base, the
// transaction on Arbitrum).
TEST_F(HungUpstreams, AReadThatTimedOutIsAskedAgainAndTheRouteGoesOnOnceTheNodeAnswers) {
  const Call swap_call = swap();
  const Call withdraw_call = withdraw();
  run_round({{"tarvo", "getTransaction"},
             {"sui", "sui_getTransactionBlock"},
             {"base", "eth_getTransactionReceipt"},
             {"arbitrum", "eth_getTransactionByHash"}},
            {{"POST /swap with getTransaction hung for one time-out", swap_call, 200, "",
              kRequestTimeout + kLanding + kReadBack + kHangSlack},
             {"POST /withdraw with getTransaction hung for one time-out", withdraw_call, 200, "",
              kRequestTimeout + kLanding + kReadBack + kHangSlack},
             {"GET /deposit-addresses (a new user) with getTransaction hung for one time-out", fresh_deposit_addresses(),
              200, "", kRequestTimeout + kLanding + kHangSlack},
             {"POST /verify-deposit (Sui) with sui_getTransactionBlock hung for one time-out", verify_deposit(101), 200, "",
              kSuiRequestTimeout + kDepositFetch + kHangSlack},
             {"POST /verify-deposit (Base) with eth_getTransactionReceipt hung for one time-out", verify_deposit(8453),
              200, "", kRequestTimeout + kDepositFetch + kHangSlack},
             {"POST /verify-deposit (Arbitrum) with eth_getTransactionByHash hung for one time-out",
              verify_deposit(42161), 200, "", kRequestTimeout + kDepositFetch + kHangSlack}},
            {kDocument, {"the Base quote", [] { return quote(8453); }}},
            [](const RequestCounts& before) {
              // Each landing's first read timed out and its second one hangs: the node answers again.
              EXPECT_TRUE(wait_for_requests(before, "tarvo getTransaction", 6, kRequestTimeout + kHangSlack));
              set_fault("tarvo", "getTransaction", json::object{{"fault", "none"}});
              // Each EVM fetch's first try timed out and its second one hangs.
              for (const auto& [chain, method] : {std::pair{"base", "eth_getTransactionReceipt"},
                                                  std::pair{"arbitrum", "eth_getTransactionByHash"}}) {
                const std::string pair = std::string(chain) + " " + method;
                EXPECT_TRUE(wait_for_requests(before, pair, 2, kRequestTimeout + kHangSlack)) << pair;
                set_fault(chain, method, json::object{{"fault", "none"}});
              }
              EXPECT_TRUE(wait_for_requests(before, "sui sui_getTransactionBlock", 2, kSuiRequestTimeout + kHangSlack));
              set_fault("sui", "sui_getTransactionBlock", json::object{{"fault", "none"}});
            });
}

}  // namespace
}  // namespace faults
