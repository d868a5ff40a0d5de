#pragma once
// The service behind the second calls of swaps and withdrawals, and behind claims and
// sweeps: it lands request transactions with the keeper's signature, reads the request
// account they create back from the chain, and queues the execution request and the
// checkpoint events of its steps. Built once by the registry; copies share every member.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include <p_bridge/state/pda/request_account.hpp>
#include <tarvo_sdk/transaction.hpp>

#include "common/shared_structs/checkpoint_event_struct.hpp"
#include "config.hpp"
#include "helpers/text_result.hpp"
#include "models/metrics.hpp"
#include "pellar_runtime/clock.hpp"
#include "queues.hpp"
#include "repositories/tarvo_repository.hpp"

namespace services::intent_execution_service {

using helpers::text_result::Result;

/// The reads of a created request account (the first and ten retries) and the pause after
/// each failed one.
inline constexpr unsigned kMaxAccountReads = 11;
inline constexpr std::chrono::milliseconds kAccountReadPause{200};

/// What a landed request gives the endpoint: the landed transaction's signature in base58
/// and the head of the request account it created.
struct LandedRequest {
  std::string signature;
  p_bridge::state::pda::RequestAccount account;
};

/// Why a decoded request account may not be claimed at `now_seconds` (Unix seconds): it was
/// executed, it was claimed, or its validity window is still open, tested in that order.
std::optional<std::string> claim_refusal(const p_bridge::state::pda::RequestAccount& account,
                                         std::int64_t now_seconds);

class IntentExecutionService {
 public:
  /// Copies `sse_traces_base_url` out of the configuration and takes the other handles.
  IntentExecutionService(const config::AppConfig& config, repositories::tarvo_repository::TarvoRepository tarvo,
                         models::PromMetrics metrics, queues::IntentExecutionSender intent_sender,
                         queues::CheckpointEventSender checkpoint_sender,
                         pellar_runtime::Clock& clock = pellar_runtime::system_clock());

  /// Lands the user-signed swap request transaction, reads its swap request account back
  /// and queues a Swap execution request carrying `user_slippage_settings`. Both steps end
  /// with a checkpoint event under `parent_span_id`.
  boost::asio::awaitable<Result<LandedRequest>> send_swap(tarvo_sdk::Transaction transaction,
                                                          std::string request_account_address,
                                                          std::string parent_span_id,
                                                          std::int64_t absolute_start_time_ms,
                                                          std::int16_t user_slippage_settings) const;

  /// The same for a withdrawal request, without slippage.
  boost::asio::awaitable<Result<LandedRequest>> send_withdrawal(tarvo_sdk::Transaction transaction,
                                                                std::string request_account_address,
                                                                std::string parent_span_id,
                                                                std::int64_t absolute_start_time_ms) const;

  /// Reads the swap or withdrawal request account at `request_account_address` once and,
  /// when it may be claimed (Pending or Failed, owned by the bridge program, its validity
  /// window closed before the current second), queues a Claim execution request for its
  /// external chain; returns that chain id. The read and a failed validation each end with
  /// a checkpoint event under `parent_span_id`.
  boost::asio::awaitable<Result<std::uint32_t>> send_claim(std::string request_account_address,
                                                           std::string parent_span_id,
                                                           std::int64_t absolute_start_time_ms) const;

  /// Reads the deposit request account at `request_account_address`, its deposit-addresses
  /// account and its mint, and queues a Sweep execution request for the deposit's external
  /// chain; returns that chain id. A deposit already swept succeeds without queuing. Each
  /// of the three reads ends with a checkpoint event under `parent_span_id`.
  boost::asio::awaitable<Result<std::uint32_t>> send_sweep_deposit(std::string request_account_address,
                                                                   std::string parent_span_id,
                                                                   std::int64_t absolute_start_time_ms) const;

  /// Queues one list of checkpoint events; a refusal is logged at error level as
  /// "[Event] Failed to send {what} due to: {error}" and goes no further.
  void send_checkpoint_events(std::vector<common::shared_structs::checkpoint_event_struct::GenericOtelEventPayload> events,
                              std::string_view what) const;

  // Members in this order; all are shared handles.
  repositories::tarvo_repository::TarvoRepository tarvo_repository;
  std::string sse_traces_base_url;
  models::PromMetrics metrics;
  queues::IntentExecutionSender intent_sender;
  queues::CheckpointEventSender checkpoint_sender;
  /// Wall time of the events, the landing time and the read-back pauses.
  pellar_runtime::Clock* clock;
};

}  // namespace services::intent_execution_service

namespace services {
using intent_execution_service::IntentExecutionService;
}
