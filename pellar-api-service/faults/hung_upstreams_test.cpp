// Hung outside calls: the route ends in its error at the client's time-out (every attempt of
// it), the routes that call nothing hung keep their own pace, and "/health" keeps answering
// at once. The rows of a round hang together, each on a call that no other row of the round
// makes first, so a round costs one time-out; each round is a test of its own, so that ctest
// runs them side by side.
#include <future>

#include "fault_fixture.hpp"

namespace faults {
namespace {

using namespace waits;

// Time-out rows get more slack than quick ones: the time-out itself is measured by the
// service's own timers on a loaded machine.
constexpr auto kHangSlack = 15s;

struct HungRow {
  const char* route;
  Call call;
  unsigned status;
  const char* text;
  std::chrono::milliseconds bound;  // the client's time-out, every attempt, and slack
};

struct Bystander {
  const char* name;
  Call (*make)();
};

class HungUpstreams : public UpstreamFaults {
 protected:
  // Hangs `hung` ("service", "method") pairs, sends every row at once, checks each
  // bystander beside them against its own pace without the hang, then each row's reply.
  void run_round(const std::vector<std::pair<std::string, std::string>>& hung, std::vector<HungRow> rows,
                 const std::vector<Bystander>& bystanders) {
    std::vector<RawReply> baselines;
    for (const auto& bystander : bystanders) baselines.push_back(send(bystander.make(), 60s));
    std::vector<Call> bystander_calls;
    for (const auto& bystander : bystanders) bystander_calls.push_back(bystander.make());
    HealthProber prober(port_);
    for (const auto& [service, method] : hung) set_fault(service, method, json::object{{"fault", "hang"}});
    std::vector<std::future<RawReply>> replies;
    for (const auto& row : rows) {
      replies.push_back(std::async(std::launch::async, [&row] { return send(row.call, 180s); }));
    }
    std::this_thread::sleep_for(300ms);  // the rows are in flight
    for (std::size_t i = 0; i < bystanders.size(); ++i) {
      SCOPED_TRACE(std::string(bystanders[i].name) + " beside the hung calls");
      const auto reply = send(bystander_calls[i], 60s);
      EXPECT_EQ(reply.status, baselines[i].status) << reply.body;
      EXPECT_LE(reply.took, baselines[i].took + 2s);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(std::string(rows[i].route) + " beside hung calls");
      const RawReply reply = replies[i].get();
      std::printf("[fault] %s | hang -> %u in %lld ms: %.160s\n", rows[i].route, reply.status,
                  static_cast<long long>(reply.took.count()), reply.body.c_str());
      check_reply(reply, rows[i].status, rows[i].text, rows[i].bound);
    }
    clear_faults();
    ASSERT_TRUE(alive()) << service_->err();
    EXPECT_EQ(prober.failures(), 0u);
    EXPECT_LE(prober.slowest(), kHealthBound) << prober.probes() << " probes";
    std::printf("[fault] /health beside hung calls: %zu probes, slowest %lld ms\n", prober.probes(),
                static_cast<long long>(prober.slowest().count()));
  }
};

const Bystander kDocument{"the served document", [] { return Call{"GET", "/api-docs/openapi.json", ""}; }};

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

}  // namespace
}  // namespace faults
