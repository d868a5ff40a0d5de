#include "services/service_register.hpp"

#include <utility>

namespace services {

boost::asio::awaitable<boost::system::result<ServiceRegister, RegisterError>> ServiceRegister::create(
    std::shared_ptr<const config::AppConfig> config, models::PromMetrics metrics,
    queues::CheckpointEventSender checkpoint_events, queues::IntentExecutionSender intent_executions,
    queues::ChatAlertSender chat_alerts, pellar_runtime::Clock& clock) {
  // Construction order; each step is added here with its gateway or service and finishes
  // before the next starts. Failures return a RegisterError with the text shown.
  //   1. the EVM node URLs by chain id: 8453 base_rpc_url, then 42161 arbitrum_rpc_url
  //   2. the Sui repository: the gas-station API-key interceptor ("Failed to create gas
  //      station apikey middleware"), the endpoint ("Invalid gas station URL"), the channel,
  //      connected now ("Failed to connect to gas station"), the info line "Connected to gas
  //      station at: <url>", the gas-station client, the Sui client, then the Sui settings
  //   3. the Tarvo repository
  //   4. the PostgreSQL repository ("Failed to create postgres repository")
  //   5. the deposit transaction repository: the EVM clients, the Solana client, the Sui
  //      client and the two EVM topics
  //   6. the quillan client
  //   7. the token metadata cache (24-hour entries), with its own HTTP and Sui clients
  //   8. the quote repository
  //   9. the Redis repository ("Failed to create redis repository")
  //  10. the request transaction caching service
  //  11. the Tarvo service (takes the chat alert sender)
  //  12. the intent execution service (takes the metrics and the intent execution and
  //      checkpoint event senders)
  //  13. the quote service
  //  14. the claim rate limit
  //  15. the registry of the five services
  auto sui_repository = co_await repositories::sui_repository::SuiRepository::create(*config, clock);
  if (!sui_repository) co_return RegisterError{sui_repository.error(), ""};

  co_return ServiceRegister{std::move(config),
                            std::move(metrics),
                            std::move(checkpoint_events),
                            std::move(intent_executions),
                            std::move(chat_alerts),
                            &clock,
                            std::make_shared<const repositories::sui_repository::SuiRepository>(std::move(*sui_repository))};
}

}  // namespace services
