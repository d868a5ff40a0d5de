#pragma once
// The whole service on a loopback port for end-to-end suites: the full registry, built as
// start-up builds it, with every outside URL at a loopback fake (the Tarvo and Base nodes,
// the mirel quote API, the EVM swap aggregator, the Sui quote server, the Sui node, the gas
// station and the quillan price API) and a manual clock. A suite sets the fakes' answers, then calls `post` or
// `get` and reads what the fakes were asked.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

#include <p_bridge/state/pda/chain_config.hpp>

#include "http/test_client.hpp"
#include "models/metrics.hpp"
#include "server.hpp"
#include "services/service_register.hpp"
#include "tarvo_hash/hash.hpp"
#include "test_support/fake_gas_station.hpp"
#include "test_support/fake_http_server.hpp"
#include "test_support/fake_rpc_node.hpp"
#include "test_support/keeper_key.hpp"
#include "test_support/manual_clock.hpp"

namespace e2e {

/// Secrets of the world's configuration: no reply and no log line may carry them.
inline constexpr const char* kMirelInternalKey = "sentinel-mirel-internal-key";
inline constexpr const char* kAggregatorKey = "sentinel-aggregator-key";

/// A chain configuration account with the given minimum fee count and fee rate.
inline p_bridge::state::pda::chain_config::ChainConfig chain_config(std::uint32_t chain_id, std::uint16_t minimum_fee,
                                                                    std::uint16_t fee_bps) {
  p_bridge::state::pda::chain_config::ChainConfig config;
  config.data[0] = p_bridge::state::pda::chain_config::ChainConfig::KIND;
  for (int i = 0; i < 4; ++i) config.data[12 + i] = static_cast<std::uint8_t>(chain_id >> (8 * i));
  config.data[80] = static_cast<std::uint8_t>(minimum_fee);
  config.data[81] = static_cast<std::uint8_t>(minimum_fee >> 8);
  config.data[82] = static_cast<std::uint8_t>(fee_bps);
  config.data[83] = static_cast<std::uint8_t>(fee_bps >> 8);
  return config;
}

/// The "getLatestBlockhash" result for a blockhash.
inline boost::json::value blockhash_result(const tarvo_hash::Hash& hash) {
  return boost::json::parse(R"({"context":{"slot":2},"value":{"blockhash":")" + hash.to_string() +
                            R"(","lastValidBlockHeight":300}})");
}

/// The "getAccountInfo" result of an account holding `data_base64`, or of none.
inline boost::json::value account_result(std::optional<std::string> data_base64) {
  if (!data_base64) return boost::json::parse(R"({"context":{"slot":5},"value":null})");
  return boost::json::parse(R"({"context":{"slot":5},"value":{"data":[")" + *data_base64 +
                            R"(","base64"],"executable":false,"lamports":1000,"owner":"11111111111111111111111111111111","rentEpoch":0,"space":0}})");
}

class ServiceWorld {
 public:
  /// `adjust` may change the configuration before the registry is built (a real Redis, say).
  explicit ServiceWorld(const std::function<void(config::AppConfig&)>& adjust = {}) {
    sui_node.set_result("rpc.discover", boost::json::object{{"info", boost::json::object{{"version", "1.0"}}}});
    auto config = std::make_shared<config::AppConfig>();
    config->tarvo_tx_sending_rpc_url = tarvo_node.url();
    config->tarvo_read_rpc_url = tarvo_node.url();
    config->tarvo_keeper_keypair = test_support::kKeeperKeypairBase58;
    config->tarvo_explorer_url = "https://explorer.example";
    config->solana_quote_url = mirel.base_url();
    config->mirel_swap_internal_key = kMirelInternalKey;
    config->max_accounts_to_quote = 64;
    config->evm_swap_aggregator_url = aggregator.base_url();
    config->evm_swap_aggregator_api_key = kAggregatorKey;
    config->sui_swap_aggregator_api = sui_quotes.base_url();
    config->database_url = "postgresql://pellar@127.0.0.1:9/pellar";
    config->multichain_receiver_table_name = "multichain_receivers";
    config->solana_rpc_url = "http://127.0.0.1:9/solana";
    config->base_rpc_url = base_node.url();
    config->arbitrum_rpc_url = "http://127.0.0.1:9/arbitrum";
    config->sui_rpc_url = sui_node.url();
    config->sui_gas_station_grpc_url = gas_station.url();
    config->sui_gas_station_api_key = "station-key";
    config->redis_url = "redis://127.0.0.1:9/2";  // connected on first use
    config->sse_traces_base_url = "https://traces.example";
    config->quillan_api_url = quillan.base_url();
    if (adjust) adjust(*config);
    config_ = config;

    auto checkpoint_events = queues::unbounded_channel<queues::CheckpointEventBatch>();
    auto intent_executions = queues::unbounded_channel<queues::IntentExecutionItem>();
    auto chat_alerts = queues::unbounded_channel<queues::ChatAlert>();
    checkpoint_receiver.emplace(std::move(checkpoint_events.second));
    intent_receiver.emplace(std::move(intent_executions.second));
    alert_receiver.emplace(std::move(chat_alerts.second));

    boost::asio::io_context io;
    std::optional<boost::system::result<services::ServiceRegister, services::RegisterError>> built;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          built = co_await services::ServiceRegister::create(config_, metrics_, std::move(checkpoint_events.first),
                                                             std::move(intent_executions.first),
                                                             std::move(chat_alerts.first), clock);
        },
        [](std::exception_ptr error) {
          if (error) std::rethrow_exception(error);
        });
    io.run();
    if (!built || !*built) throw std::runtime_error("cannot build the registry: " + (*built).error().message());
    registry_ = std::make_shared<services::ServiceRegister>(std::move(**built));

    for (std::uint32_t chain : {101u, 900u, 8453u, 42161u}) {
      registry_->tarvo_repository.chain_configs.insert_or_assign(chain, chain_config(chain, 1, 30));
    }
    auto server = server::make_http_server({.port = 0, .workers = 2}, registry_,
                                           models::setup_prometheus_metrics({}), "127.0.0.1");
    if (!server) throw std::runtime_error("cannot bind the test server: " + server.error());
    server_ = std::move(*server);
    server_->start();
  }

  ~ServiceWorld() {
    server_->stop(http_server::StopMode::immediate);
    (void)server_->wait();
  }

  ServiceWorld(const ServiceWorld&) = delete;
  ServiceWorld& operator=(const ServiceWorld&) = delete;

  std::uint16_t port() const { return server_->port(); }
  /// The registry the server uses; its maps and caches may be read and filled by a suite.
  services::ServiceRegister& registry() { return *registry_; }

  http_test::Reply post(const std::string& target, const std::string& json) const {
    http_test::RawClient client(port());
    return client.roundtrip(http_test::request("POST", target, "Content-Type: application/json\r\n", json));
  }
  http_test::Reply get(const std::string& target) const {
    http_test::RawClient client(port());
    return client.roundtrip(http_test::request("GET", target));
  }

  // The fakes first, so that they outlive the server that calls them.
  test_support::ManualClock clock;
  test_support::FakeGasStation gas_station{"station-key"};
  test_support::FakeRpcNode sui_node;
  test_support::FakeRpcNode tarvo_node;
  test_support::FakeRpcNode base_node;
  test_support::FakeHttpServer mirel;
  test_support::FakeHttpServer aggregator;
  test_support::FakeHttpServer sui_quotes;
  test_support::FakeHttpServer quillan;
  std::optional<queues::CheckpointEventReceiver> checkpoint_receiver;
  std::optional<queues::IntentExecutionReceiver> intent_receiver;
  std::optional<queues::ChatAlertReceiver> alert_receiver;

 private:
  std::shared_ptr<const config::AppConfig> config_;
  models::PromMetrics metrics_;
  std::shared_ptr<services::ServiceRegister> registry_;
  std::unique_ptr<http_server::Server> server_;
};

}  // namespace e2e
