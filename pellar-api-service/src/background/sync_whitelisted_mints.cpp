/*
 * Mirrors the minter's whitelisted deposit-mint accounts into the repository's
 * whitelisted_deposit_mints map through the shared sync loop.
 * start_syncing_whitelisted_deposit_mints wraps update_whitelisted_deposit_mints as the job's
 * decoder. That decoder keys each parsed mint by its origin token address turned into text.
 */
#include "background/sync_whitelisted_mints.hpp"

#include <utility>

#include <spdlog/spdlog.h>
#include <tarvo_program_ids/program_ids.hpp>

#include "common/helpers/tarvo_helper.hpp"

namespace background::sync_whitelisted_mints {

using repositories::tarvo_repository::TarvoRepository;
using repositories::tarvo_repository::WhitelistedDepositMint;

void update_whitelisted_deposit_mints(const sync_accounts::AccountList& accounts, TarvoRepository& repository) {
  for (const auto& [address, account] : accounts) {
    auto mint = WhitelistedDepositMint::from_account_data(account.data);
    if (!mint) continue;
    // The key comes from the mint's origin field, not from the account's address. Two accounts
    // with the same origin therefore share one entry, and the later one in the reply wins.
    auto origin = common::helpers::tarvo_helper::bytes_to_string_without_padding(mint->origin_token_address());
    if (!origin) {
      // A bad origin skips only this account; the rest of the reply is still entered, and any
      // earlier entry for it stays.
      spdlog::error("Failed to decode whitelisted deposit mint origin address to string: {}", origin.error().message);
      continue;
    }
    repository.whitelisted_deposit_mints.insert_or_assign(std::move(*origin), std::move(*mint));
  }
  // The count is the map's size after the pass, not the number of accounts in this reply.
  spdlog::debug("Updated whitelisted deposit mint cache with {} accounts", repository.whitelisted_deposit_mints.size());
}

boost::asio::awaitable<void> start_syncing_whitelisted_deposit_mints(std::string tarvo_read_rpc_url,
                                                                     TarvoRepository repository,
                                                                     pellar_runtime::Clock& clock) {
  sync_accounts::SyncJob job{"Whitelisted deposit mints", tarvo_program_ids::MINTER_PROGRAM_ID,
                             WhitelistedDepositMint::KIND,
                             [repository](sync_accounts::AccountList accounts) mutable -> boost::asio::awaitable<void> {
                               update_whitelisted_deposit_mints(accounts, repository);
                               co_return;
                             }};
  co_await sync_accounts::run_forever(std::move(tarvo_read_rpc_url), std::move(job), clock);
}

}  // namespace background::sync_whitelisted_mints
