#pragma once
// The job that mirrors the deposit-addresses program's per-user accounts (3304 bytes, type
// byte 0) into the Tarvo repository's three deposit maps, each entry leading to the user's
// Tarvo key:
//   - `solana_deposit_accounts`: the Solana deposit address (bytes 72..104);
//   - `evm_deposit_accounts`: "0x" and the EIP-55 text of the EVM deposit address (bytes
//     48..68);
//   - `sui_deposit_accounts`: "0x" and the 64 lower-case hex digits of the Sui sweep account
//     id (bytes 104..136).
// An all-zero address gets no entry: no Sui account is bound yet, and the zero EVM address
// and the zero Solana key (the system program) are where burned tokens go, so an entry
// would credit burns to that user.
//
// A reply is decoded by a oneTBB parallel pass on a thread outside the asynchronous
// runtime; the job resumes on its own executor when the pass is over, so the other jobs and
// requests on the runtime's threads never wait for it.
#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "background/sync_accounts.hpp"
#include "pellar_runtime/clock.hpp"
#include "repositories/tarvo_repository.hpp"

namespace background::sync_deposit_addresses {

/// Enters the entries of every account of one reply, in parallel (which of two accounts
/// with the same key stays is not fixed). Blocks the calling thread until done.
void decode_deposit_accounts(const sync_accounts::AccountList& accounts,
                             repositories::tarvo_repository::TarvoRepository& repository);
/// The same one account after another (for comparison).
void decode_deposit_accounts_sequentially(const sync_accounts::AccountList& accounts,
                                          repositories::tarvo_repository::TarvoRepository& repository);

/// Runs `work` on a thread outside the runtime and resumes the caller on its own executor
/// once `work` has returned.
boost::asio::awaitable<void> run_off_loop(std::function<void()> work);

/// Decodes one reply off the loop, then logs at debug level "Updated Solana deposit account
/// cache with {n} accounts", "Updated evm deposit account cache with {n} accounts" and
/// "Updated sui deposit account cache with {n} accounts", each n its map's size.
boost::asio::awaitable<void> update_deposit_addresses(sync_accounts::AccountList accounts,
                                                      repositories::tarvo_repository::TarvoRepository repository);

/// Runs forever on its own RPC client of `tarvo_read_rpc_url`.
boost::asio::awaitable<void> start_syncing_deposit_addresses(
    std::string tarvo_read_rpc_url, repositories::tarvo_repository::TarvoRepository repository,
    pellar_runtime::Clock& clock = pellar_runtime::system_clock());

}  // namespace background::sync_deposit_addresses
