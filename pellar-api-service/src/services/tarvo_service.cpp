/*
 * Builds the Tarvo service from the gateways, senders and clock that the registry hands it. The
 * operations themselves live in the other tarvo_service source files and read these members
 * directly.
 */
#include "services/tarvo_service.hpp"

namespace services::tarvo_service {

// Each handle is taken by value and moved into its member. The clock is kept only by address, so
// it has to outlive the service and every copy of it.
TarvoService::TarvoService(
    std::shared_ptr<const config::AppConfig> config,
    std::shared_ptr<const repositories::sui_repository::SuiRepository> sui_repository,
    repositories::tarvo_repository::TarvoRepository tarvo_repository,
    repositories::postgres_repository::PostgresRepository postgres_repository,
    repositories::transaction_retrieval_repository::TransactionRetrievalRepository transaction_retrieval_repository,
    repositories::quillan_client_repository::QuillanClientRepository quillan_client,
    repositories::token_cache_repository::TokenCacheRepository token_cache, queues::ChatAlertSender chat_alerts,
    pellar_runtime::Clock& clock)
    : config(std::move(config)),
      sui_repository(std::move(sui_repository)),
      tarvo_repository(std::move(tarvo_repository)),
      postgres_repository(std::move(postgres_repository)),
      transaction_retrieval_repository(std::move(transaction_retrieval_repository)),
      quillan_client(std::move(quillan_client)),
      token_cache(std::move(token_cache)),
      chat_alerts(std::move(chat_alerts)),
      clock(&clock) {}

}  // namespace services::tarvo_service
