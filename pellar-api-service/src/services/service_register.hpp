#pragma once
// The composition root: the one object that owns every service (and through them every
// gateway) that request handling uses, with the senders of the three in-process queues and
// the metrics. Built once at start-up and then shared read-only by every HTTP worker; a
// handler receives it and uses its members directly.
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include "config.hpp"
#include "pellar_runtime/clock.hpp"
#include "models/metrics.hpp"
#include "queues.hpp"
#include "repositories/postgres_repository.hpp"
#include "repositories/tarvo_repository.hpp"
#include "repositories/transaction_retrieval_repository.hpp"
#include "repositories/sui_repository/sui_repository.hpp"
#include "repositories/quillan_client_repository.hpp"
#include "repositories/quote_repository.hpp"
#include "repositories/redis_repository.hpp"
#include "repositories/token_cache_repository.hpp"
#include "services/request_transaction_caching_service.hpp"
#include "services/tarvo_service.hpp"

namespace services {

/// Why the registry could not be built: a failure text such as "Failed to create redis
/// repository", and the cause that the failing constructor gave (possibly empty).
struct RegisterError {
  std::string text;
  std::string cause;

  /// The text, then ": " and the cause when there is one.
  std::string message() const { return cause.empty() ? text : text + ": " + cause; }
};

struct ServiceRegister {
  // The services, in this order, each added here when it is built (see `create`):
  //   1. request_transaction_caching_service  RequestTransactionCachingService
  //   2. tarvo_service                        TarvoService: the configuration handle, the Sui
  //      repository, a Tarvo repository handle, the PostgreSQL repository, the deposit
  //      transaction repository, the quillan client, the token metadata cache and the chat
  //      alert sender
  //   3. intent_execution_service             IntentExecutionService: a Tarvo repository
  //      handle, the traces base URL, the metrics, the intent execution and checkpoint
  //      event senders
  //   4. quote_service                        QuoteService: the quote repository and the
  //      Tarvo repository
  //   5. claim_rate_limit_service             ClaimRateLimitService: the Redis repository
  // Until a service exists, the registry holds directly what that service will take over.

  /// The shared, read-only configuration.
  std::shared_ptr<const config::AppConfig> config;
  /// The metrics registry with the landing-time histogram.
  models::PromMetrics metrics;
  /// Batches of checkpoint events, for the checkpoint publisher.
  queues::CheckpointEventSender checkpoint_events;
  /// Execution requests with their external chain id, for the intent publisher.
  queues::IntentExecutionSender intent_executions;
  /// Chat alert texts, for the alert publisher.
  queues::ChatAlertSender chat_alerts;
  /// The clock every gateway and service waits and stamps times on (a manual one in tests).
  pellar_runtime::Clock* clock = &pellar_runtime::system_clock();
  /// The Sui gateway with its gas-station client (for the Tarvo service).
  std::shared_ptr<const repositories::sui_repository::SuiRepository> sui_repository;
  /// The Tarvo chain gateway; the services take copies of it, which share its clients and maps.
  repositories::tarvo_repository::TarvoRepository tarvo_repository;
  /// The receiver records in PostgreSQL (for the Tarvo service).
  repositories::postgres_repository::PostgresRepository postgres_repository;
  /// The deposit transaction reads of the external chains (for the Tarvo service).
  repositories::transaction_retrieval_repository::TransactionRetrievalRepository transaction_retrieval_repository;
  /// Token prices and chain liquidity statuses (for the Tarvo service).
  repositories::quillan_client_repository::QuillanClientRepository quillan_client;
  /// The 24-hour token metadata cache (for the Tarvo service and the token-list job).
  repositories::token_cache_repository::TokenCacheRepository token_cache;
  /// The quote gateway (for the quote service).
  repositories::quote_repository::QuoteRepository quote_repository;
  /// The Redis counter (for the claim rate limit).
  repositories::redis_repository::RedisRepository redis_repository;

  // The services, in the order above.
  /// The 30-second state between the first and the second call of a swap or withdrawal.
  request_transaction_caching_service::RequestTransactionCachingService request_transaction_caching_service;
  /// Building, checking and landing Tarvo transactions; reading deposits.
  tarvo_service::TarvoService tarvo_service;

  /// Builds the registry, one step at a time; the first failure ends construction and
  /// releases what was built. Connects to the gas station and the Sui node.
  static boost::asio::awaitable<boost::system::result<ServiceRegister, RegisterError>> create(
      std::shared_ptr<const config::AppConfig> config, models::PromMetrics metrics,
      queues::CheckpointEventSender checkpoint_events, queues::IntentExecutionSender intent_executions,
      queues::ChatAlertSender chat_alerts, pellar_runtime::Clock& clock = pellar_runtime::system_clock());
};

}  // namespace services
