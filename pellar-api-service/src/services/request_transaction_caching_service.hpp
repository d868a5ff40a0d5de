#pragma once
// The state that a swap or withdrawal carries from its first call to its second: the
// unsigned request transaction that the first call built and returned, and the slippage that
// a swap's first call asked for, both under the request account's base58 address. Entries
// live 30 seconds from their last write; reads never extend them and hand out copies.
// Copies of the service share its two caches.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "pellar_runtime/clock.hpp"
#include "pellar_runtime/expiring_cache.hpp"
#include "tarvo_sdk/transaction.hpp"

namespace services::request_transaction_caching_service {

/// How long an entry lives after its last write.
inline constexpr std::chrono::seconds kEntryTimeToLive{30};
/// The most entries each cache holds: past it, expired entries go first, then the oldest
/// write (whose second call then finds nothing), so callers cannot grow memory at will.
inline constexpr std::size_t kMaxEntriesPerCache = 65'536;

class RequestTransactionCachingService {
 public:
  using Transaction = tarvo_sdk::transaction::Transaction;

  explicit RequestTransactionCachingService(pellar_runtime::Clock& clock = pellar_runtime::system_clock(),
                                            std::size_t capacity = kMaxEntriesPerCache);

  /// Stores the transaction under the request account address, replacing any entry there.
  boost::asio::awaitable<void> insert_pre_sign_request_transaction(std::string key, Transaction transaction) const;
  /// A copy of the transaction stored under the key within the last 30 seconds, or nothing.
  boost::asio::awaitable<std::optional<Transaction>> get_pre_sign_request_transaction(std::string_view key) const;

  /// Stores the swap's slippage in basis points under the swap request account address.
  boost::asio::awaitable<void> insert_swap_transaction_slippage_settings(std::string key, std::int16_t slippage_bps) const;
  /// The slippage stored under the key within the last 30 seconds, or nothing.
  boost::asio::awaitable<std::optional<std::int16_t>> get_swap_transaction_slippage_settings(
      std::string_view key) const;

 private:
  using TransactionCache = pellar_runtime::ExpiringCache<std::string, Transaction>;
  using SlippageCache = pellar_runtime::ExpiringCache<std::string, std::int16_t>;

  std::shared_ptr<TransactionCache> pre_sign_request_transaction_cache_;
  std::shared_ptr<SlippageCache> swap_transaction_slippage_settings_cache_;
};

}  // namespace services::request_transaction_caching_service
