/*
 * Decodes per-user deposit-address accounts into the repository's Solana, EVM and Sui deposit
 * maps, one account at a time in decode_one. The sync loop hands each reply to
 * update_deposit_addresses, which gives a parallel decode pass to run_off_loop. run_off_loop posts
 * the pass to a one-thread pool, resumes the coroutine on its own executor afterwards and rethrows
 * any exception from the pass there. PassesInProgress, a service on the runtime's execution
 * context, counts passes from posting to resumption, so shutting the runtime down waits for them.
 */
#include "background/sync_deposit_addresses.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <cstdint>
#include <exception>
#include <span>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <p_deposit_addresses/state/deposit_addresses_account.hpp>
#include <spdlog/spdlog.h>
#include <tarvo_program_ids/program_ids.hpp>

#include "omnichain_ledger_common/address.hpp"
#include "omnichain_ledger_common/keccak.hpp"

namespace background::sync_deposit_addresses {
namespace {

using p_deposit_addresses::state::DepositAddressesAccount;
using repositories::tarvo_repository::TarvoRepository;

bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

void decode_one(const tarvo_rpc_client::Account& account, TarvoRepository& repository) {
  auto parsed = DepositAddressesAccount::from_account_data(account.data);
  // An account whose data does not parse adds nothing to any map.
  if (!parsed) return;
  const tarvo_pubkey::Pubkey& user = parsed->user;
  if (!all_zero(parsed->solana_deposit_address.as_bytes())) {
    repository.solana_deposit_accounts.insert_or_assign(parsed->solana_deposit_address, user);
  }
  if (!all_zero(parsed->evm_deposit_address)) {
    auto key = omnichain_ledger_common::address::checksum_address(
        omnichain_ledger_common::address::to_lower_hex(parsed->evm_deposit_address));
    // If the checksummed text cannot be formed, only the EVM entry is skipped; the Solana and Sui
    // entries of the same account still go in.
    if (key) repository.evm_deposit_accounts.insert_or_assign(std::move(*key), user);
  }
  if (parsed->has_sui_deposit_address()) {
    // The 32-byte id fills exactly 64 hex digits; this buffer is where to_hex writes them, and the
    // text it returns is appended after "0x".
    std::array<char, 64> digits{};
    std::string key = "0x";
    key += omnichain_ledger_common::keccak::to_hex(parsed->sui_deposit_address, digits);
    repository.sui_deposit_accounts.insert_or_assign(std::move(key), user);
  }
}

// The thread that runs the parallel passes, so that no runtime thread waits on one.
boost::asio::thread_pool& off_loop_pool() {
  // The pool has one thread, so passes posted here run one after another; the static pool lives
  // until program exit, past any runtime.
  static boost::asio::thread_pool pool(1);
  return pool;
}

// Passes in progress for one runtime. A runtime that is destroyed waits here for them, so
// that a pass never resumes its job on a runtime that is gone.
class PassesInProgress final : public boost::asio::execution_context::service {
 public:
  // This is the key under which use_service finds or creates the single instance per execution
  // context.
  static inline boost::asio::execution_context::id id;
  explicit PassesInProgress(boost::asio::execution_context& context) : service(context) {}

  void begin() {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  void end() {
    std::lock_guard lock(mutex_);
    --running_;
    done_.notify_all();
  }

 private:
  // Called when the execution context shuts down. It blocks that thread until every begun pass has
  // called end, so no pass posts to a context that is being torn down.
  void shutdown() override {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return running_ == 0; });
  }

  std::mutex mutex_;
  std::condition_variable done_;
  std::size_t running_ = 0;
};

}  // namespace

void decode_deposit_accounts(const sync_accounts::AccountList& accounts, TarvoRepository& repository) {
  // With grain size 64, each task handles blocks of up to 64 accounts; an empty reply gives an
  // empty range and inserts nothing.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, accounts.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        decode_one(accounts[i].second, repository);
                      }
                    });
}

void decode_deposit_accounts_sequentially(const sync_accounts::AccountList& accounts, TarvoRepository& repository) {
  for (const auto& entry : accounts) decode_one(entry.second, repository);
}

boost::asio::awaitable<void> run_off_loop(std::function<void()> work) {
  std::exception_ptr failure;
  // work and failure are captured by reference because both live in this coroutine's frame, which
  // stays suspended until the handler is posted back, so they outlive the pass.
  co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
      [&](auto handler) {
        // The handler's associated executor is the awaiting coroutine's executor, which is where
        // the coroutine must resume.
        auto executor = boost::asio::get_associated_executor(handler);
        auto& passes = boost::asio::use_service<PassesInProgress>(
            boost::asio::query(executor, boost::asio::execution::context));
        // The pass is counted before it is posted, so a shutdown that starts while the pass waits
        // in the pool still waits for it.
        passes.begin();
        boost::asio::post(off_loop_pool(), [&work, &failure, &passes, resume = std::optional(executor),
                                            handler = std::move(handler)]() mutable {
          try {
            work();
          } catch (...) {
            failure = std::current_exception();
          }
          // This resumes the coroutine on its own executor; an exception from the pass travels in
          // failure and is rethrown there after resumption.
          boost::asio::post(*resume, std::move(handler));
          resume.reset();  // nothing of the runtime is held once it may go
          // end comes last, after the handler is posted and the executor is dropped, so shutdown
          // cannot finish while the pass still touches the runtime.
          passes.end();
        });
      },
      boost::asio::use_awaitable);
  if (failure) std::rethrow_exception(failure);
}

boost::asio::awaitable<void> update_deposit_addresses(sync_accounts::AccountList accounts,
                                                      TarvoRepository repository) {
  // accounts and repository are by-value parameters, so they live in this frame for the whole pass
  // that references them.
  co_await run_off_loop([&] { decode_deposit_accounts(accounts, repository); });
  // These sizes include entries from earlier replies, since nothing is ever removed.
  spdlog::debug("Updated Solana deposit account cache with {} accounts", repository.solana_deposit_accounts.size());
  spdlog::debug("Updated evm deposit account cache with {} accounts", repository.evm_deposit_accounts.size());
  spdlog::debug("Updated sui deposit account cache with {} accounts", repository.sui_deposit_accounts.size());
}

boost::asio::awaitable<void> start_syncing_deposit_addresses(std::string tarvo_read_rpc_url,
                                                             TarvoRepository repository,
                                                             pellar_runtime::Clock& clock) {
  sync_accounts::SyncJob job{"Deposit addresses", tarvo_program_ids::DEPOSIT_ADDRESSES_PROGRAM_ID,
                             DepositAddressesAccount::KIND,
                             [repository](sync_accounts::AccountList accounts) -> boost::asio::awaitable<void> {
                               // The lambda returns the update's awaitable instead of awaiting it.
                               // The update takes its own copies of the list and the repository,
                               // so nothing the lambda holds needs to outlive this call.
                               return update_deposit_addresses(std::move(accounts), repository);
                             }};
  co_await sync_accounts::run_forever(std::move(tarvo_read_rpc_url), std::move(job), clock);
}

}  // namespace background::sync_deposit_addresses
