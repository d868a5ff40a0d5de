/*
 * Keeps one kind of program account in sync by polling an RPC node. `run_forever` builds one
 * client and one `CycleHealth`, then alternates a cycle with a `kSyncPause` sleep without end. A
 * cycle fetches the filtered accounts and passes them to the job's decoder, or reports the error
 * instead. `CycleHealth` warns only on the first failure after a healthy cycle and logs a recovery
 * only after such a warning, so a long outage gives one pair of lines.
 */
#include "background/sync_accounts.hpp"

#include <spdlog/spdlog.h>

namespace background::sync_accounts {

namespace api = tarvo_rpc_client_api;

// Matches the first byte of account data against `type_byte`, so only accounts of that type come
// back.
api::RpcProgramAccountsConfig sync_query(std::uint8_t type_byte) {
  api::RpcProgramAccountsConfig config;
  config.filters = std::vector{api::RpcFilterType::memcmp(api::MemcmpFilter::new_raw_bytes(0, {type_byte}))};
  config.account_config.encoding = tarvo_rpc_client_api::UiAccountEncoding::Base64;
  config.account_config.commitment = api::CommitmentConfig::processed();
  return config;
}

tarvo_rpc_client::RpcClient sync_client(std::string url) {
  // Replies are capped at `kSyncReplyCapBytes`.
  return tarvo_rpc_client::RpcClient::new_client_with_reply_cap(std::move(url), kSyncReplyCapBytes);
}

void CycleHealth::succeeded() {
  if (warned_) spdlog::info("{} sync recovered", job_);
  healthy_ = true;
  warned_ = false;
}

void CycleHealth::failed(std::string_view error) {
  // Later failures in a row stay silent.
  if (healthy_) {
    spdlog::warn("{} sync failed, keeping the last entries: {}", job_, error);
    warned_ = true;
  }
  healthy_ = false;
}

boost::asio::awaitable<void> run_cycle(const tarvo_rpc_client::RpcClient& client, const SyncJob& job,
                                       CycleHealth& health) {
  auto accounts = co_await client.get_program_accounts_with_config(job.program_id, sync_query(job.type_byte));
  // On failure `decode` is not called at all.
  if (!accounts) {
    health.failed(accounts.error().text());
    co_return;
  }
  health.succeeded();
  co_await job.decode(std::move(*accounts));
}

boost::asio::awaitable<void> run_forever(std::string url, SyncJob job, pellar_runtime::Clock& clock) {
  const tarvo_rpc_client::RpcClient client = sync_client(std::move(url));
  CycleHealth health(job.name);
  for (;;) {
    co_await run_cycle(client, job, health);
    // The pause follows every cycle, failed or not.
    co_await clock.sleep(kSyncPause);
  }
}

}  // namespace background::sync_accounts
