#pragma once
// The job that mirrors the minter's unified-mint accounts (336 bytes, type byte 2) into the
// Tarvo repository's `unified_mints`, by the base58 text of each account's own address.
#include <string>

#include <boost/asio/awaitable.hpp>

#include "background/sync_accounts.hpp"
#include "pellar_runtime/clock.hpp"
#include "repositories/tarvo_repository.hpp"

namespace background::sync_unified_mints {

/// Enters the accounts of one reply in reply order, then logs "Updated unified mints map
/// cache with {n} accounts" at debug level, n being the map's size.
void update_unified_mints(const sync_accounts::AccountList& accounts,
                          repositories::tarvo_repository::TarvoRepository& repository);

/// Runs forever on its own RPC client of `tarvo_read_rpc_url`.
boost::asio::awaitable<void> start_syncing_unified_mints(std::string tarvo_read_rpc_url,
                                                         repositories::tarvo_repository::TarvoRepository repository,
                                                         pellar_runtime::Clock& clock = pellar_runtime::system_clock());

}  // namespace background::sync_unified_mints
