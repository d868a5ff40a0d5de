#pragma once
// The job that mirrors the bridge program's chain configurations (112-byte accounts, type
// byte 3) into the Tarvo repository's `chain_configs`, by chain id. A configuration whose
// byte 8 holds `ChainConfig::kSkippedChainState` is left out.
#include <string>

#include <boost/asio/awaitable.hpp>

#include "background/sync_accounts.hpp"
#include "pellar_runtime/clock.hpp"
#include "repositories/tarvo_repository.hpp"

namespace background::sync_chain_config {

/// Enters the configurations of one reply in reply order (a later account with the same
/// chain id replaces an earlier one), then logs "Updated chain config map cache with {n}
/// accounts" at debug level, n being the map's size.
void update_chain_configs(const sync_accounts::AccountList& accounts,
                          repositories::tarvo_repository::TarvoRepository& repository);

/// Runs forever on its own RPC client of `tarvo_read_rpc_url`.
boost::asio::awaitable<void> start_syncing_chain_config_accounts(
    std::string tarvo_read_rpc_url, repositories::tarvo_repository::TarvoRepository repository,
    pellar_runtime::Clock& clock = pellar_runtime::system_clock());

}  // namespace background::sync_chain_config
