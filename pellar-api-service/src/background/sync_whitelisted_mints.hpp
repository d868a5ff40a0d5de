#pragma once
// The job that mirrors the minter's whitelisted deposit-mint accounts (232 bytes, type byte
// 1) into the Tarvo repository's `whitelisted_deposit_mints`, by origin token address: the
// 128-byte origin field as UTF-8 text with every NUL removed.
#include <string>

#include <boost/asio/awaitable.hpp>

#include "background/sync_accounts.hpp"
#include "pellar_runtime/clock.hpp"
#include "repositories/tarvo_repository.hpp"

namespace background::sync_whitelisted_mints {

/// Enters the accounts of one reply in reply order; an origin field that is not UTF-8 is
/// logged at error level ("Failed to decode whitelisted deposit mint origin address to
/// string: {error}") and skipped. Then logs "Updated whitelisted deposit mint cache with
/// {n} accounts" at debug level, n being the map's size.
void update_whitelisted_deposit_mints(const sync_accounts::AccountList& accounts,
                                      repositories::tarvo_repository::TarvoRepository& repository);

/// Runs forever on its own RPC client of `tarvo_read_rpc_url`.
boost::asio::awaitable<void> start_syncing_whitelisted_deposit_mints(
    std::string tarvo_read_rpc_url, repositories::tarvo_repository::TarvoRepository repository,
    pellar_runtime::Clock& clock = pellar_runtime::system_clock());

}  // namespace background::sync_whitelisted_mints
