/*
 * Mirrors the bridge program's chain configuration accounts into the repository's chain_configs
 * map, keyed by chain id, through the shared sync loop. start_syncing_chain_config_accounts builds
 * a SyncJob whose decoder is update_chain_configs, and run_forever calls that decoder with each
 * successful reply.
 */
#include "background/sync_chain_config.hpp"

#include <utility>

#include <tarvo_program_ids/program_ids.hpp>
#include <spdlog/spdlog.h>

namespace background::sync_chain_config {

using repositories::tarvo_repository::ChainConfig;
using repositories::tarvo_repository::TarvoRepository;

void update_chain_configs(const sync_accounts::AccountList& accounts, TarvoRepository& repository) {
  for (const auto& [address, account] : accounts) {
    auto config = ChainConfig::from_account_data(account.data);
    // An account whose data does not parse is skipped, and so is one in the skipped state; an
    // entry kept from an earlier reply for that chain id is not touched.
    if (!config || config->chain_state() == ChainConfig::kSkippedChainState) continue;
    const std::uint32_t chain_id = config->chain_id();
    // Keys are chain ids, so an account whose id is already present overwrites that entry, while
    // entries for ids absent from this reply stay.
    repository.chain_configs.insert_or_assign(chain_id, std::move(*config));
  }
  // The count is the map's size after the pass, including entries kept from earlier replies, not
  // the length of the reply.
  spdlog::debug("Updated chain config map cache with {} accounts", repository.chain_configs.size());
}

boost::asio::awaitable<void> start_syncing_chain_config_accounts(std::string tarvo_read_rpc_url,
                                                                 TarvoRepository repository,
                                                                 pellar_runtime::Clock& clock) {
  // The lambda is mutable because update_chain_configs needs a non-const reference to the lambda's
  // own copy of the repository.
  sync_accounts::SyncJob job{"Chain config", tarvo_program_ids::BRIDGE_PROGRAM_ID, ChainConfig::KIND,
                             [repository](sync_accounts::AccountList accounts) mutable -> boost::asio::awaitable<void> {
                               update_chain_configs(accounts, repository);
                               co_return;
                             }};
  co_await sync_accounts::run_forever(std::move(tarvo_read_rpc_url), std::move(job), clock);
}

}  // namespace background::sync_chain_config
