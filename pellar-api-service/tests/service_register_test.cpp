#include "services/service_register.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/shared_structs/checkpoint_event_struct.hpp"
#include "common/transaction_execution_struct.hpp"
#include "test_support/fake_gas_station.hpp"
#include "test_support/fake_rpc_node.hpp"
#include "test_support/keeper_key.hpp"

namespace {

namespace checkpoint = common::shared_structs::checkpoint_event_struct;
namespace execution = common::transaction_execution_struct;

template <typename T>
T run(boost::asio::io_context& io, boost::asio::awaitable<T> task) {
  auto future = boost::asio::co_spawn(io, std::move(task), boost::asio::use_future);
  io.restart();
  io.run();
  return future.get();
}

// The gas station and the Sui node that building the registry connects to, shared by every
// test of this file for the life of the process.
struct SuiWorld {
  SuiWorld() {
    sui_node.set_result("rpc.discover", boost::json::object{{"info", boost::json::object{{"version", "1.0"}}}});
  }
  test_support::FakeGasStation gas_station{"station-key"};
  test_support::FakeRpcNode sui_node;
};

SuiWorld& sui_world() {
  static SuiWorld* world = new SuiWorld();  // never destroyed: registries may outlive a test
  return *world;
}

// Fills every setting the test left empty with a usable value; nothing but the Sui world is
// contacted while the registry is built.
void fill_usable_defaults(config::AppConfig& config) {
  auto set = [](std::string& field, std::string_view value) {
    if (field.empty()) field = std::string(value);
  };
  set(config.tarvo_keeper_keypair, test_support::kKeeperKeypairBase58);
  set(config.database_url, "postgresql://pellar@127.0.0.1:9/pellar");
  set(config.multichain_receiver_table_name, "multichain_receivers");
  set(config.solana_rpc_url, "http://127.0.0.1:9/solana");
  set(config.base_rpc_url, "http://127.0.0.1:9/base");
  set(config.arbitrum_rpc_url, "http://127.0.0.1:9/arbitrum");
  if (config.sui_rpc_url.empty()) config.sui_rpc_url = sui_world().sui_node.url();
  if (config.sui_gas_station_grpc_url.empty()) config.sui_gas_station_grpc_url = sui_world().gas_station.url();
  set(config.sui_gas_station_api_key, "station-key");
  set(config.redis_url, "redis://:redis-secret@127.0.0.1:9/2");  // connected on first use
}

// The registry as start-up builds it, with the receiving ends kept by the test.
class ServiceRegisterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built_config = std::make_shared<config::AppConfig>();
    built_config->sse_traces_base_url = "https://traces.example";
    built_config->tarvo_keeper_keypair = test_support::kKeeperKeypairBase58;
    built_config->tarvo_explorer_url = "https://explorer.example";
    fill_usable_defaults(*built_config);
    config_ = built_config;
    auto checkpoint_events = queues::unbounded_channel<queues::CheckpointEventBatch>();
    auto intent_executions = queues::unbounded_channel<queues::IntentExecutionItem>();
    auto chat_alerts = queues::unbounded_channel<queues::ChatAlert>();
    checkpoint_receiver_.emplace(std::move(checkpoint_events.second));
    intent_receiver_.emplace(std::move(intent_executions.second));
    alert_receiver_.emplace(std::move(chat_alerts.second));

    // The awaitable's result is not default-constructible, so it is collected by hand.
    std::optional<boost::system::result<services::ServiceRegister, services::RegisterError>> built;
    boost::asio::co_spawn(
        io_,
        [&]() -> boost::asio::awaitable<void> {
          built = co_await services::ServiceRegister::create(config_, metrics_, std::move(checkpoint_events.first),
                                                             std::move(intent_executions.first),
                                                             std::move(chat_alerts.first));
        },
        [](std::exception_ptr error) {
          if (error) std::rethrow_exception(error);
        });
    io_.run();
    ASSERT_TRUE(built.has_value());
    ASSERT_TRUE(*built) << built->error().message();
    registry_.emplace(std::move(**built));
  }

  boost::asio::io_context io_;
  std::shared_ptr<const config::AppConfig> config_;
  models::PromMetrics metrics_;
  std::optional<queues::CheckpointEventReceiver> checkpoint_receiver_;
  std::optional<queues::IntentExecutionReceiver> intent_receiver_;
  std::optional<queues::ChatAlertReceiver> alert_receiver_;
  std::optional<services::ServiceRegister> registry_;
};

TEST_F(ServiceRegisterTest, SharesTheConfigurationAndTheMetricsInsteadOfCopyingThem) {
  EXPECT_EQ(registry_->config.get(), config_.get());
  EXPECT_EQ(registry_->metrics.registry.get(), metrics_.registry.get());
  EXPECT_EQ(registry_->metrics.tarvo_tx_landing_duration_millis.get(),
            metrics_.tarvo_tx_landing_duration_millis.get());
}

TEST_F(ServiceRegisterTest, EachSenderFeedsItsOwnQueue) {
  checkpoint::GenericOtelEventPayload event;
  event.name = "tarvo_tx_landed";
  ASSERT_TRUE(registry_->intent_execution_service.checkpoint_sender.send(queues::CheckpointEventBatch{event, event}));
  execution::TransactionExecutionRequest request;
  request.request_account_address = "request-account";
  ASSERT_TRUE(registry_->intent_execution_service.intent_sender.send(queues::IntentExecutionItem{42161, request}));
  ASSERT_TRUE(registry_->chat_alerts.send("deposit alert"));

  const auto batches = run(io_, checkpoint_receiver_->receive_many(queues::kBatchLimit));
  ASSERT_EQ(batches.size(), 1u);
  ASSERT_EQ(batches[0].size(), 2u);
  EXPECT_EQ(batches[0][0].name, "tarvo_tx_landed");

  const auto intents = run(io_, intent_receiver_->receive_many(queues::kBatchLimit));
  ASSERT_EQ(intents.size(), 1u);
  EXPECT_EQ(intents[0].first, 42161u);
  EXPECT_EQ(intents[0].second.request_account_address, "request-account");

  const auto alerts = run(io_, alert_receiver_->receive_many(queues::kBatchLimit));
  EXPECT_EQ(alerts, (std::vector<std::string>{"deposit alert"}));
}

TEST_F(ServiceRegisterTest, TheQueuesStayOpenWhileTheRegistryLives) {
  EXPECT_FALSE(registry_->intent_execution_service.checkpoint_sender.is_closed());
  // The registry holds the only senders: once it is gone the receivers see the end.
  registry_.reset();
  EXPECT_TRUE(run(io_, alert_receiver_->receive_many(queues::kBatchLimit)).empty());
  EXPECT_TRUE(run(io_, intent_receiver_->receive_many(queues::kBatchLimit)).empty());
}

TEST_F(ServiceRegisterTest, HoldsATarvoRepositoryWithTheConfiguredExplorerAndEmptyMaps) {
  EXPECT_EQ(registry_->tarvo_repository.explorer_url, "https://explorer.example");
  EXPECT_EQ(registry_->tarvo_repository.chain_configs.size(), 0u);
  EXPECT_NE(registry_->tarvo_repository.read_rpc_client, registry_->tarvo_repository.tx_sending_rpc_client);
}

TEST_F(ServiceRegisterTest, TheIntentExecutionServiceSharesTheTarvoMapsTheMetricsAndTheTraceBase) {
  const auto& service = registry_->intent_execution_service;
  EXPECT_EQ(service.sse_traces_base_url, "https://traces.example");
  EXPECT_EQ(service.metrics.tarvo_tx_landing_duration_millis.get(), metrics_.tarvo_tx_landing_duration_millis.get());
  registry_->tarvo_repository.chain_configs.insert_or_assign(900, {});
  EXPECT_EQ(service.tarvo_repository.chain_configs.size(), 1u);
  EXPECT_EQ(service.tarvo_repository.read_rpc_client, registry_->tarvo_repository.read_rpc_client);
}

}  // namespace

namespace {

// Builds a registry from `config` alone (with node URLs that are never contacted), for the
// steps that refuse a configuration.
boost::system::result<services::ServiceRegister, services::RegisterError> build(config::AppConfig config) {
  fill_usable_defaults(config);
  auto checkpoint_events = queues::unbounded_channel<queues::CheckpointEventBatch>();
  auto intent_executions = queues::unbounded_channel<queues::IntentExecutionItem>();
  auto chat_alerts = queues::unbounded_channel<queues::ChatAlert>();
  std::optional<boost::system::result<services::ServiceRegister, services::RegisterError>> built;
  boost::asio::io_context io;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        built = co_await services::ServiceRegister::create(
            std::make_shared<const config::AppConfig>(std::move(config)), models::PromMetrics{},
            std::move(checkpoint_events.first), std::move(intent_executions.first), std::move(chat_alerts.first));
      },
      [](std::exception_ptr error) {
        if (error) std::rethrow_exception(error);
      });
  io.run();
  return std::move(*built);
}

TEST(ServiceRegisterConstruction, AnUnusableDepositNodeUrlStopsItNamingTheOptionOnly) {
  config::AppConfig config;
  config.arbitrum_rpc_url = "ws://127.0.0.1:9/arbitrum/SECRETKEY";
  auto built = build(config);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().text, "Failed to create transaction retrieval repository");
  EXPECT_EQ(built.error().message(),
            "Failed to create transaction retrieval repository: arbitrum_rpc_url: invalid URL: unsupported scheme "
            "(only http and https are supported)");
}

TEST(ServiceRegisterPostgres, HoldsTheRepositoryForTheConfiguredTableWithoutConnecting) {
  config::AppConfig config;
  config.database_url = "postgresql://pellar:hunter2@127.0.0.1:9/pellar";
  config.multichain_receiver_table_name = "public.multichain_receivers";
  auto registry = build(config);
  ASSERT_TRUE(registry) << registry.error().message();
  EXPECT_THAT(registry->postgres_repository.insert_statement(),
              ::testing::StartsWith("INSERT INTO \"public\".\"multichain_receivers\" "));
  EXPECT_EQ(registry->postgres_repository.pool_stats().open, 0u);
}

TEST(ServiceRegisterPostgres, ADatabaseSettingThatCannotBeUsedStopsStartUpWithoutShowingTheUrl) {
  struct Case {
    const char* url;
    const char* table;
    const char* cause;
  };
  const Case cases[] = {
      {"postgresql://pellar:hunter2@[::1/pellar", "receivers",
       "Failed to create database pool: database_url is not a valid PostgreSQL connection URL"},
      {"postgresql://pellar:hunter2@localhost/pellar", "x; DROP TABLE y",
       "Invalid multichain_receiver_table_name: a table name is lower-case letters, digits and underscores, not "
       "starting with a digit, at most 63 bytes, optionally after a schema name of the same form and a dot"},
      {"postgresql://pellar:hunter2@localhost/pellar?sslmode=disable", "receivers",
       "Failed to create database pool: sslmode=disable in database_url is refused: database connections always "
       "use TLS with the server's certificate verified"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.cause);
    config::AppConfig config;
    config.database_url = row.url;
    config.multichain_receiver_table_name = row.table;
    const auto registry = build(config);
    ASSERT_FALSE(registry);
    EXPECT_EQ(registry.error().text, "Failed to create postgres repository");
    EXPECT_EQ(registry.error().cause, row.cause);
    EXPECT_THAT(registry.error().message(), ::testing::Not(::testing::HasSubstr("hunter2")));
  }
}

TEST(ServiceRegisterKeeper, AnInvalidKeeperKeyStopsConstructionWithoutShowingTheKey) {
  config::AppConfig config;
  config.tarvo_keeper_keypair = "not-a-keypair-0OIl";
  auto built = build(config);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message(), "Invalid TARVO_KEEPER_KEYPAIR: the text is not base58");
}

TEST(ServiceRegisterRedis, AnUnreadableRedisUrlStopsConstructionWithoutShowingThePassword) {
  config::AppConfig config;
  config.redis_url = "redis://:redis-secret@127.0.0.1:6379/not-a-db";
  auto built = build(config);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().text, "Failed to create redis repository");
  EXPECT_EQ(built.error().cause, "Failed to create Redis pool: invalid database index in Redis URL");
}

}  // namespace
