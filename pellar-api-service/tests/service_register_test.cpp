#include "services/service_register.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include "common/shared_structs/checkpoint_event_struct.hpp"
#include "common/transaction_execution_struct.hpp"
#include "test_support/fake_gas_station.hpp"
#include "test_support/fake_rpc_node.hpp"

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

// The registry as start-up builds it, with the receiving ends kept by the test.
class ServiceRegisterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built_config = std::make_shared<config::AppConfig>();
    built_config->sse_traces_base_url = "https://traces.example";
    built_config->sui_gas_station_grpc_url = gas_station_.url();
    built_config->sui_gas_station_api_key = "station-key";
    sui_node_.set_result("rpc.discover", boost::json::object{{"info", boost::json::object{{"version", "1.0"}}}});
    built_config->sui_rpc_url = sui_node_.url();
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

  test_support::FakeGasStation gas_station_{"station-key"};
  test_support::FakeRpcNode sui_node_;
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
  ASSERT_TRUE(registry_->checkpoint_events.send(queues::CheckpointEventBatch{event, event}));
  execution::TransactionExecutionRequest request;
  request.request_account_address = "request-account";
  ASSERT_TRUE(registry_->intent_executions.send(queues::IntentExecutionItem{42161, request}));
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
  EXPECT_FALSE(registry_->checkpoint_events.is_closed());
  // The registry holds the only senders: once it is gone the receivers see the end.
  registry_.reset();
  EXPECT_TRUE(run(io_, alert_receiver_->receive_many(queues::kBatchLimit)).empty());
  EXPECT_TRUE(run(io_, intent_receiver_->receive_many(queues::kBatchLimit)).empty());
}

}  // namespace
