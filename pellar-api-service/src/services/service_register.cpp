#include "services/service_register.hpp"

#include <exception>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "tarvo_rpc_client/http_sender.hpp"

namespace services {

boost::asio::awaitable<boost::system::result<ServiceRegister, RegisterError>> ServiceRegister::create(
    std::shared_ptr<const config::AppConfig> config, models::PromMetrics metrics,
    queues::CheckpointEventSender checkpoint_events, queues::IntentExecutionSender intent_executions,
    queues::ChatAlertSender chat_alerts, pellar_runtime::Clock& clock) {
  // Construction order; each step is added here with its gateway or service and finishes
  // before the next starts. Failures return a RegisterError with the text shown.
  //   1. the EVM node URLs by chain id: 8453 base_rpc_url, then 42161 arbitrum_rpc_url
  std::map<std::uint32_t, std::string> rpc_urls;
  rpc_urls.emplace(8453, config->base_rpc_url);
  rpc_urls.emplace(42161, config->arbitrum_rpc_url);
  //   2. the Sui repository: the gas-station API-key interceptor ("Failed to create gas
  //      station apikey middleware"), the endpoint ("Invalid gas station URL"), the channel,
  //      connected now ("Failed to connect to gas station"), the info line "Connected to gas
  //      station at: <url>", the gas-station client, the Sui client, then the Sui settings
  auto sui_repository = co_await repositories::sui_repository::SuiRepository::create(*config, clock);
  if (!sui_repository) co_return RegisterError{sui_repository.error(), ""};
  //   3. the Tarvo repository
  auto tarvo_repository = repositories::tarvo_repository::TarvoRepository::create(*config, clock);
  if (!tarvo_repository) co_return RegisterError{tarvo_repository.error(), ""};
  //   4. the PostgreSQL repository ("Failed to create postgres repository")
  auto postgres_repository = repositories::postgres_repository::PostgresRepository::create(*config);
  if (!postgres_repository) co_return RegisterError{"Failed to create postgres repository", postgres_repository.error()};
  //   5. the deposit transaction repository: the EVM clients, the Solana client, the Sui
  //      client and the two EVM topics
  std::optional<repositories::transaction_retrieval_repository::TransactionRetrievalRepository> retrieval;
  try {
    auto built = repositories::transaction_retrieval_repository::TransactionRetrievalRepository::create(
        *config, tarvo_rpc_client::http_sender::shared_http_client(), clock);
    if (!built) co_return RegisterError{"Failed to create transaction retrieval repository", built.error()};
    retrieval.emplace(std::move(*built));
  } catch (const std::exception& e) {  // the process-wide HTTP client could not be built
    co_return RegisterError{"Failed to create transaction retrieval repository", e.what()};
  }
  //   6. the quillan client
  auto quillan_client = repositories::quillan_client_repository::QuillanClientRepository::create(*config, clock);
  if (!quillan_client) co_return RegisterError{quillan_client.error(), ""};
  //   7. the token metadata cache (24-hour entries), with its own HTTP and Sui clients
  auto token_cache = repositories::token_cache_repository::TokenCacheRepository::create(*config, std::move(rpc_urls), clock);
  if (!token_cache) co_return RegisterError{token_cache.error(), ""};
  //   8. the quote repository
  auto quote_repository = repositories::quote_repository::QuoteRepository::create(*config, clock);
  if (!quote_repository) co_return RegisterError{quote_repository.error(), ""};
  //   9. the Redis repository ("Failed to create redis repository")
  auto redis_repository = repositories::redis_repository::RedisRepository::create(*config);
  if (!redis_repository) co_return RegisterError{"Failed to create redis repository", redis_repository.error()};
  //  10. the request transaction caching service
  request_transaction_caching_service::RequestTransactionCachingService request_transaction_caching_service(clock);
  //  11. the Tarvo service (takes the chat alert sender)
  auto sui = std::make_shared<const repositories::sui_repository::SuiRepository>(std::move(*sui_repository));
  tarvo_service::TarvoService tarvo_service(config, sui, *tarvo_repository, *postgres_repository, *retrieval,
                                            *quillan_client, *token_cache, chat_alerts, clock);
  //  12. the intent execution service (takes the metrics and the intent execution and
  //      checkpoint event senders)
  //  13. the quote service
  //  14. the claim rate limit
  //  15. the registry of the five services
  co_return ServiceRegister{.config = std::move(config),
                            .metrics = std::move(metrics),
                            .checkpoint_events = std::move(checkpoint_events),
                            .intent_executions = std::move(intent_executions),
                            .chat_alerts = std::move(chat_alerts),
                            .clock = &clock,
                            .sui_repository = std::move(sui),
                            .tarvo_repository = std::move(*tarvo_repository),
                            .postgres_repository = std::move(*postgres_repository),
                            .transaction_retrieval_repository = std::move(*retrieval),
                            .quillan_client = std::move(*quillan_client),
                            .token_cache = std::move(*token_cache),
                            .quote_repository = std::move(*quote_repository),
                            .redis_repository = std::move(*redis_repository),
                            .request_transaction_caching_service = std::move(request_transaction_caching_service),
                            .tarvo_service = std::move(tarvo_service)};
}

}  // namespace services
