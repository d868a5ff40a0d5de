/*
 * Mirrors the minter's unified-mint accounts into the repository's unified_mints map through the
 * shared sync loop. start_syncing_unified_mints wraps update_unified_mints as the job's decoder,
 * and run_forever passes it each successful reply, which is decoded in reply order.
 */
#include "background/sync_unified_mints.hpp"

#include <utility>

#include <spdlog/spdlog.h>
#include <tarvo_program_ids/program_ids.hpp>

namespace background::sync_unified_mints {

using repositories::tarvo_repository::TarvoRepository;
using repositories::tarvo_repository::UnifiedMintMap;

void update_unified_mints(const sync_accounts::AccountList& accounts, TarvoRepository& repository) {
  for (const auto& [address, account] : accounts) {
    auto mint = UnifiedMintMap::from_account_data(account.data);
    if (!mint) continue;
    // Keys come from each account's own address, so a mint account seen again overwrites its
    // entry. An account whose data does not parse is skipped, and its old entry, if any, stays.
    repository.unified_mints.insert_or_assign(address.to_string(), std::move(*mint));
  }
  // The logged count is the map's size, including entries kept from earlier replies.
  spdlog::debug("Updated unified mints map cache with {} accounts", repository.unified_mints.size());
}

boost::asio::awaitable<void> start_syncing_unified_mints(std::string tarvo_read_rpc_url, TarvoRepository repository,
                                                         pellar_runtime::Clock& clock) {
  sync_accounts::SyncJob job{"Unified mints", tarvo_program_ids::MINTER_PROGRAM_ID, UnifiedMintMap::KIND,
                             [repository](sync_accounts::AccountList accounts) mutable -> boost::asio::awaitable<void> {
                               update_unified_mints(accounts, repository);
                               co_return;
                             }};
  co_await sync_accounts::run_forever(std::move(tarvo_read_rpc_url), std::move(job), clock);
}

}  // namespace background::sync_unified_mints
