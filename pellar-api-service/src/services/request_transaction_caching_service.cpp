/*
 * Keeps two caches keyed by text: one for pre-sign request transactions and one for the slippage
 * of swap transactions. Both run on one clock with the same entry lifetime and capacity. The
 * caches are held by shared pointers, so copies of the service share them. Every method finishes
 * without suspending, and lookups copy the string_view key into a std::string, the key type of the
 * caches.
 */
#include "services/request_transaction_caching_service.hpp"

#include <utility>

namespace services::request_transaction_caching_service {

RequestTransactionCachingService::RequestTransactionCachingService(pellar_runtime::Clock& clock, std::size_t capacity)
    : pre_sign_request_transaction_cache_(
          std::make_shared<TransactionCache>(clock, kEntryTimeToLive, std::nullopt, 16, capacity)),
      swap_transaction_slippage_settings_cache_(
          std::make_shared<SlippageCache>(clock, kEntryTimeToLive, std::nullopt, 16, capacity)) {}

boost::asio::awaitable<void> RequestTransactionCachingService::insert_pre_sign_request_transaction(
    std::string key, Transaction transaction) const {
  pre_sign_request_transaction_cache_->insert(std::move(key), std::move(transaction));
  co_return;
}

boost::asio::awaitable<std::optional<RequestTransactionCachingService::Transaction>>
RequestTransactionCachingService::get_pre_sign_request_transaction(std::string_view key) const {
  co_return pre_sign_request_transaction_cache_->get(std::string(key));
}

boost::asio::awaitable<void> RequestTransactionCachingService::insert_swap_transaction_slippage_settings(
    std::string key, std::int16_t slippage_bps) const {
  swap_transaction_slippage_settings_cache_->insert(std::move(key), slippage_bps);
  co_return;
}

boost::asio::awaitable<std::optional<std::int16_t>>
RequestTransactionCachingService::get_swap_transaction_slippage_settings(std::string_view key) const {
  co_return swap_transaction_slippage_settings_cache_->get(std::string(key));
}

}  // namespace services::request_transaction_caching_service
