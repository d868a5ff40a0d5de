// The CPU path of the second swap call beside one Ed25519 signature and one verification on
// the same machine, and the whole "/quote" route with instant loopback upstreams.
//
// The swap path is what the route does between reading the body and landing: read the JSON
// body, decode the base64 transaction, check it against the cached one (with the user's
// signature), decode the keeper key pair and sign, and encode the signed transaction for
// the node. The transaction is the one POST "/quote" built, signed by the user.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/json.hpp>
#include <spdlog/spdlog.h>

#include "e2e/service_world.hpp"
#include "http/extract.hpp"
#include "http/test_client.hpp"
#include "models/intent_execution/request.hpp"
#include "pellar_runtime/base64.hpp"
#include "tarvo_sdk/keypair.hpp"
#include "tarvo_sdk/transaction.hpp"
#include "test_support/keeper_key.hpp"
#include "test_support/run.hpp"

namespace {

constexpr const char* kWrappedSol = "So11111111111111111111111111111111111111112";
constexpr const char* kSolanaUsdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";

std::string quote_body(const std::string& user) {
  return std::string(R"({"tarvoAccountAddress":")") + user + R"(","side":"buy","targetTokenAddress":")" + kWrappedSol +
         R"(","chainId":900,"amountIn":"5000000","slippageBps":50})";
}

/// The service on loopback with every upstream of a Solana buy answering at once.
struct QuoteWorld {
  e2e::ServiceWorld world;
  tarvo_sdk::Keypair user = tarvo_sdk::Keypair::from_seed(std::array<std::uint8_t, 32>{42});
  std::string body = quote_body(user.pubkey().to_string());

  QuoteWorld() {
    spdlog::set_level(spdlog::level::warn);  // the routes' info lines would flood the run
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(7);
    world.tarvo_node.set_result("getLatestBlockhash", e2e::blockhash_result(tarvo_hash::Hash(bytes)));
    world.tarvo_node.set_result("getAccountInfo", e2e::account_result("AQID"));
    const std::string reply = std::string(R"({"inputMint":")") + kSolanaUsdc +
                              R"(","inAmount":"4985000","outputMint":")" + kWrappedSol +
                              R"(","outAmount":"1000000","otherAmountThreshold":"990000","swapMode":"ExactIn","slippageBps":50,"priceImpactPct":"0","routePlan":[]})";
    world.mirel.on("GET", "/quote",
                   [reply](const test_support::RecordedRequest&) { return test_support::FakeReply::json(reply); });
  }

  boost::json::object quote() {
    const auto reply = world.post("/quote", body);
    if (reply.status != 200) throw std::runtime_error("quote failed: " + reply.body);
    return boost::json::parse(reply.body).as_object();
  }
};

/// One body of the second call, user-signed, and the transaction the first call cached.
struct SwapCall {
  http_server::Request request;
  tarvo_sdk::Transaction cached;
};

SwapCall swap_call() {
  QuoteWorld quote;
  const auto reply = quote.quote();
  const std::string pda(reply.at("swapRequestPda").as_string());
  auto cached = test_support::run(
      quote.world.registry().request_transaction_caching_service.get_pre_sign_request_transaction(pda));
  if (!cached) throw std::runtime_error("no cached transaction");
  tarvo_sdk::Transaction submitted = *cached;
  if (!submitted.try_partial_sign({quote.user}, submitted.message.recentBlockhash)) {
    throw std::runtime_error("the user cannot sign");
  }
  const auto wire = tarvo_sdk::write_tarvo_transaction_bytes(submitted).value();
  boost::json::object body{{"transaction", pellar_runtime::base64_encode(wire)}, {"swapRequestPda", pda}};
  SwapCall call;
  call.request.method = "POST";
  call.request.headers.add("Content-Type", "application/json");
  call.request.body = boost::json::serialize(body);
  call.cached = std::move(*cached);
  return call;
}

void BM_SwapCpuPath(benchmark::State& state) {
  namespace request = models::intent_execution::request;
  const SwapCall call = swap_call();
  for (auto _ : state) {
    auto body = http_server::extract_json<models::intent_execution::SwapIntentExecutionRequest>(call.request);
    if (!body) return state.SkipWithError("the body does not read");
    auto submitted =
        request::validate_intent_execution_request(body->swap_request_pda, body->transaction, request::kSwapRequestKind);
    if (!submitted) return state.SkipWithError(submitted.error().c_str());
    if (auto checked = request::validate_signed_request_transaction(call.cached, *submitted); !checked) {
      return state.SkipWithError(checked.error().c_str());
    }
    auto keeper = tarvo_sdk::Keypair::from_base58_string(test_support::kKeeperKeypairBase58);
    if (!keeper || !submitted->try_partial_sign({*keeper}, submitted->message.recentBlockhash)) {
      return state.SkipWithError("the keeper cannot sign");
    }
    auto wire = tarvo_sdk::write_tarvo_transaction_bytes(*submitted);
    if (!wire) return state.SkipWithError("the transaction does not encode");
    benchmark::DoNotOptimize(pellar_runtime::base64_encode(*wire));
  }
}
BENCHMARK(BM_SwapCpuPath)->Unit(benchmark::kMicrosecond);

// The floor of the swap path: one signature and one verification over the same message.
void BM_Ed25519SignAndVerify(benchmark::State& state) {
  const SwapCall call = swap_call();
  const auto message = call.cached.message_data();
  const auto keeper = tarvo_sdk::Keypair::from_base58_string(test_support::kKeeperKeypairBase58).value();
  for (auto _ : state) {
    const auto signature = keeper.sign_message(message);
    if (!tarvo_sdk::verify_signature(keeper.pubkey(), message, signature)) return state.SkipWithError("no verify");
    benchmark::DoNotOptimize(signature);
  }
}
BENCHMARK(BM_Ed25519SignAndVerify)->Unit(benchmark::kMicrosecond);

// POST "/quote" of a Solana buy with an account, end to end on loopback: one quote API
// call and three Tarvo node calls, all answered at once, and the transaction kept. `send`
// makes one request and gives its reply.
template <class Send>
void quote_route(benchmark::State& state, QuoteWorld& quote, Send send) {
  quote.world.mirel.set_record_limit(16);
  quote.world.tarvo_node.set_record_limit(16);
  for (auto _ : state) {
    const auto reply = send();
    if (reply.status != 200) return state.SkipWithError(reply.body.c_str());
    benchmark::DoNotOptimize(reply.body);
  }
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The requests one after the other over one kept-alive connection, as a single client would
// send them, so that each iteration is the route itself rather than a TCP handshake.
void BM_QuoteRoute(benchmark::State& state) {
  QuoteWorld quote;
  http_test::RawClient client(quote.world.port());
  const std::string request = http_test::request("POST", "/quote", "Content-Type: application/json\r\n", quote.body);
  quote_route(state, quote, [&] { return client.roundtrip(request); });
}
BENCHMARK(BM_QuoteRoute)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Each request on a connection of its own: the route plus a TCP handshake and close.
void BM_QuoteRouteNewConnection(benchmark::State& state) {
  QuoteWorld quote;
  quote_route(state, quote, [&] { return quote.world.post("/quote", quote.body); });
}
BENCHMARK(BM_QuoteRouteNewConnection)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
