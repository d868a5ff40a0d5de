/*
 * Lands a swap or withdrawal request and hands it to the execution queue. send_swap and
 * send_withdrawal each pass a Twin for their kind to land_request, which signs and sends the
 * transaction, records landing time, reads the request account back with retries until it decodes
 * as that kind, and sends a TransactionExecutionRequest carrying the account's JSON view on
 * intent_sender, keyed by the account's external chain id. Each step emits a checkpoint event
 * through send_checkpoint_events. Failures to send or read end the call with an error, while a
 * failed queue send is only logged.
 */
#include "services/intent_execution_service.hpp"

#include <optional>
#include <utility>

#include <spdlog/spdlog.h>

#include "common/shared_structs/bridge_program_pda.hpp"
#include "common/transaction_execution_struct.hpp"
#include "helpers/diagnostic_event_helper.hpp"
#include "http/prometheus.hpp"
#include "pellar_runtime/retry.hpp"

namespace services::intent_execution_service {

namespace events = common::shared_structs::checkpoint_event_struct;
namespace execution = common::transaction_execution_struct;
namespace pda_views = common::shared_structs::bridge_program_pda;
namespace diagnostics = helpers::diagnostic_event_helper;
using p_bridge::state::pda::RequestAccount;
using p_bridge::state::pda::RequestAccountKind;

namespace {

// Builds an error Result holding the text; T defaults to LandedRequest for land_request's returns.
template <class T = LandedRequest>
Result<T> failure(std::string text) {
  return Result<T>(boost::system::in_place_error, std::move(text));
}

// What tells the swap twin from the withdrawal twin.
struct Twin {
  events::EventIntent intent;
  RequestAccountKind kind;
  execution::TransactionExecutionRequestType type;
  std::string_view word;  // "swap" or "withdrawal", in log and error texts
};

// kSwap and kWithdrawal are the two Twins passed to land_request; its `kind` chooses both the
// decoder check and the JSON view.
constexpr Twin kSwap{events::EventIntent::Swap, RequestAccountKind::Swap, execution::TransactionExecutionRequestType::Swap,
                     "swap"};
constexpr Twin kWithdrawal{events::EventIntent::Withdrawal, RequestAccountKind::Withdrawal,
                           execution::TransactionExecutionRequestType::Withdrawal, "withdrawal"};

// The account's text view as a JSON object value.
Result<json_record::Value> account_view(const Twin& twin, std::span<const std::uint8_t> data) {
  // Any kind other than Swap decodes as a withdrawal view; a decode failure becomes an error with
  // the decoder's message.
  if (twin.kind == RequestAccountKind::Swap) {
    auto view = pda_views::BridgeSwapRequestPda::from_program_account(data);
    if (!view) return failure<json_record::Value>(view.error().message);
    return view->to_json();
  }
  auto view = pda_views::BridgeWithdrawalRequestPda::from_program_account(data);
  if (!view) return failure<json_record::Value>(view.error().message);
  return view->to_json();
}

// Every event shares the parent span and intent attributes; a nullopt error marks the step as
// successful, and chain id 0 is passed while the account has not been read.
events::GenericOtelEventPayload step_event(const IntentExecutionService& service, const std::string& parent_span_id,
                                           std::int64_t started_at_ms, events::EventName name,
                                           const std::optional<std::string>& error, const std::string& address,
                                           const Twin& twin, const std::optional<std::string>& tarvo_tx_hash,
                                           std::uint32_t external_chain_id) {
  auto event = diagnostics::get_micro_step_otel_event_payload(parent_span_id, started_at_ms, events::to_string(name),
                                                              error, *service.clock);
  event.attributes =
      diagnostics::get_minimal_intent_engine_event_attributes(address, twin.intent, tarvo_tx_hash, external_chain_id)
          .serialize();
  return event;
}

boost::asio::awaitable<Result<LandedRequest>> land_request(const IntentExecutionService& service, const Twin& twin,
                                                           tarvo_sdk::Transaction transaction, std::string address,
                                                           std::string parent_span_id,
                                                           std::int64_t absolute_start_time_ms,
                                                           std::optional<std::int16_t> slippage) {
  // landing_started times the landing metric on the steady clock; step_started_ms is the event
  // start time and is reset before each step.
  const auto landing_started = service.clock->steady_now();
  std::int64_t step_started_ms = diagnostics::now_ms(*service.clock);

  // On failure: log, send a failed SendTarvoTransaction event with no hash and chain id 0, and
  // return the error without reading the account.
  auto landed = co_await service.tarvo_repository.sign_and_send_tarvo_transaction(std::move(transaction));
  if (!landed) {
    std::string text = "Failed to sign and send tarvo " + std::string(twin.word) +
                       " request transaction due to: " + landed.error();
    spdlog::error("{}", text);
    service.send_checkpoint_events({step_event(service, parent_span_id, step_started_ms,
                                               events::EventName::SendTarvoTransaction, landed.error(), address, twin,
                                               std::nullopt, 0)},
                                   "failed tarvo transaction execution");
    co_return failure(std::move(text));
  }
  // The signature becomes tarvo_tx_hash in later events and in the queued request.
  const std::string signature = std::move(*landed);

  // Observed only for transactions that landed.
  const auto landing_time = service.clock->steady_now() - landing_started;
  service.metrics.tarvo_tx_landing_duration_millis->observe(
      static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(landing_time).count()));
  service.send_checkpoint_events({step_event(service, parent_span_id, step_started_ms,
                                             events::EventName::SendTarvoTransaction, std::nullopt, address, twin,
                                             signature, 0)},
                                 "successful tarvo transaction execution");
  // Reset so the account-read event covers only the reads.
  step_started_ms = diagnostics::now_ms(*service.clock);

  // Read the created account back until it decodes as the request account of this kind.
  std::optional<std::vector<std::uint8_t>> data;
  std::optional<RequestAccount> account;
  // Parsed once; if it fails, every attempt fails with the parser's message, so all attempts are
  // spent before the call fails.
  const auto key = tarvo_pubkey::Pubkey::from_str(address);
  // The callback co_returns true once data and account are both set, and nullopt to ask for
  // another attempt, bounded by kMaxAccountReads with kAccountReadPause between attempts.
  co_await pellar_runtime::retry_times(
      *service.clock, kMaxAccountReads, kAccountReadPause, [&](unsigned) -> boost::asio::awaitable<std::optional<bool>> {
        // (No co_await inside a conditional expression: g++ 12 destroys its temporary twice.)
        Result<std::vector<std::uint8_t>> read = failure<std::vector<std::uint8_t>>(
            key ? std::string() : std::string(tarvo_pubkey::message(key.error())));
        // read starts as an error so the no-key case falls into the warning branch below.
        if (key) read = co_await service.tarvo_repository.get_account_data(*key);
        if (!read) {
          spdlog::warn("Failed to retrieve {} request account data due to: {}. Retrying...", twin.word, read.error());
        } else if (auto decoded = RequestAccount::from_account_data(*read); !decoded || decoded->kind != twin.kind) {
          spdlog::warn("Failed to deserialize {} request account data due to: {}. Retrying...", twin.word,
                       tarvo_program_pack::name(tarvo_program_pack::ProgramError::InvalidAccountData));
        } else {
          data = std::move(*read);
          account = *decoded;
          co_return true;
        }
        co_return std::nullopt;
      });
  // data and account are set together, so an empty account means every attempt failed.
  if (!account) {
    std::string text = "Failed to retrieve " + std::string(twin.word) + " request account data after 10 retries";
    spdlog::error("{}", text);
    service.send_checkpoint_events(
        {step_event(service, parent_span_id, step_started_ms, events::EventName::GetTarvoPdaAccountData, text, address,
                    twin, signature, 0)},
        "failed get " + std::string(twin.word) + " request account data event");
    co_return failure(std::move(text));
  }

  // The account's chain id tags the event and keys the queued request.
  const std::uint32_t chain_id = account->external_chain_id;
  service.send_checkpoint_events({step_event(service, parent_span_id, step_started_ms,
                                             events::EventName::GetTarvoPdaAccountData, std::nullopt, address, twin,
                                             signature, chain_id)},
                                 "get " + std::string(twin.word) + " request account data event");

  // A view failure returns an error with no event, after the success events were already sent.
  auto view = account_view(twin, *data);
  if (!view) co_return failure(std::move(view).error());

  execution::TransactionExecutionRequest request;
  request.type = twin.type;
  request.request_account_data = std::move(*data);
  request.request_account_address = address;
  request.user_slippage_settings = slippage;
  request.tarvo_tx_hash = signature;
  request.absolute_start_time_ms = absolute_start_time_ms;
  request.deserialized_execution_data = std::move(*view);
  // A failed queue send is only logged; the caller still gets LandedRequest.
  if (auto sent = service.intent_sender.send({chain_id, std::move(request)}); !sent) {
    spdlog::error("Failed to broadcast successful {} request creation to unbounded channel due to: {}", twin.word,
                  sent.error().message);
  }
  co_return LandedRequest{signature, *account};
}

}  // namespace

// Only a pointer to the clock is kept, so the clock must outlive the service.
IntentExecutionService::IntentExecutionService(const config::AppConfig& config,
                                               repositories::tarvo_repository::TarvoRepository tarvo,
                                               models::PromMetrics metrics_handle,
                                               queues::IntentExecutionSender intents,
                                               queues::CheckpointEventSender checkpoints, pellar_runtime::Clock& clock_)
    : tarvo_repository(std::move(tarvo)),
      sse_traces_base_url(config.sse_traces_base_url),
      metrics(std::move(metrics_handle)),
      intent_sender(std::move(intents)),
      checkpoint_sender(std::move(checkpoints)),
      clock(&clock_) {}

void IntentExecutionService::send_checkpoint_events(std::vector<events::GenericOtelEventPayload> batch,
                                                    std::string_view what) const {
  // Send failures are logged with the `what` label and not passed back to the caller.
  if (auto sent = checkpoint_sender.send(std::move(batch)); !sent) {
    spdlog::error("[Event] Failed to send {} due to: {}", what, sent.error().message);
  }
}

// Only swaps carry slippage; send_withdrawal passes nullopt.
boost::asio::awaitable<Result<LandedRequest>> IntentExecutionService::send_swap(
    tarvo_sdk::Transaction transaction, std::string request_account_address, std::string parent_span_id,
    std::int64_t absolute_start_time_ms, std::int16_t user_slippage_settings) const {
  co_return co_await land_request(*this, kSwap, std::move(transaction), std::move(request_account_address),
                                  std::move(parent_span_id), absolute_start_time_ms, user_slippage_settings);
}

boost::asio::awaitable<Result<LandedRequest>> IntentExecutionService::send_withdrawal(
    tarvo_sdk::Transaction transaction, std::string request_account_address, std::string parent_span_id,
    std::int64_t absolute_start_time_ms) const {
  co_return co_await land_request(*this, kWithdrawal, std::move(transaction), std::move(request_account_address),
                                  std::move(parent_span_id), absolute_start_time_ms, std::nullopt);
}

}  // namespace services::intent_execution_service
