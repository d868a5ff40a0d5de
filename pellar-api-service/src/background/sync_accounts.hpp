#pragma once
// The loop shared by the four jobs that mirror Tarvo program accounts into the Tarvo
// repository's maps. Each cycle reads every account of one program whose first byte is the
// job's type byte (one getProgramAccounts call: a memcmp filter on that byte, data in
// base64, commitment processed), hands the reply to the job's decoder, which inserts what
// it finds, and pauses 500 ms on the job's clock, whatever the outcome. Nothing is ever
// removed from a map. A failed call touches no map; the first failure after a good cycle
// is logged once as a warning, and the next good cycle once at info level.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <tarvo_pubkey/pubkey.hpp>
#include <tarvo_rpc_client/rpc_client.hpp>
#include <tarvo_rpc_client_api/config.hpp>

#include "pellar_runtime/clock.hpp"

namespace background::sync_accounts {

using AccountList = std::vector<std::pair<tarvo_pubkey::Pubkey, tarvo_rpc_client::Account>>;

/// The pause after every cycle.
inline constexpr std::chrono::milliseconds kSyncPause{500};

/// The reply bound of the jobs' own RPC clients. One call returns every account of a type:
/// a deposit-addresses account is about 4.6 KB as base64, so the shared 64 MiB bound would
/// stop that job past about 14,500 users.
inline constexpr std::size_t kSyncReplyCapBytes = std::size_t{1} << 30;

/// The query of one cycle: exactly one memcmp filter at offset 0 on `type_byte` (raw
/// bytes), encoding base64, commitment processed, nothing else set.
tarvo_rpc_client_api::RpcProgramAccountsConfig sync_query(std::uint8_t type_byte);

/// A job's RPC client of `url`, with the larger reply bound.
tarvo_rpc_client::RpcClient sync_client(std::string url);

/// Whether a job's cycles fail, logged only when that changes.
class CycleHealth {
 public:
  explicit CycleHealth(std::string job) : job_(std::move(job)) {}
  /// After a good cycle: "{job} sync recovered" at info level when the last cycle failed
  /// after a good one.
  void succeeded();
  /// After a failed call: "{job} sync failed, keeping the last entries: {error}" at warning
  /// level when the last cycle was good; silent otherwise (also before the first good one).
  void failed(std::string_view error);

 private:
  std::string job_;
  bool healthy_ = false;
  bool warned_ = false;
};

/// What one job needs of the loop.
struct SyncJob {
  std::string name;  // for the health lines: "Chain config", "Deposit addresses"...
  tarvo_pubkey::Pubkey program_id;
  std::uint8_t type_byte = 0;
  /// Turns one reply into map entries and writes the job's size lines.
  std::function<boost::asio::awaitable<void>(AccountList)> decode;
};

/// One cycle of `job` through `client`: the call, then the decoder when it succeeded.
boost::asio::awaitable<void> run_cycle(const tarvo_rpc_client::RpcClient& client, const SyncJob& job,
                                       CycleHealth& health);

/// Runs `job` forever: one cycle, then `kSyncPause` on `clock`, again and again.
boost::asio::awaitable<void> run_forever(std::string url, SyncJob job, pellar_runtime::Clock& clock);

}  // namespace background::sync_accounts
