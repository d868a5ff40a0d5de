/*
 * Handles the swap and withdrawal execution endpoints through one shared coroutine, with a
 * constant Endpoint record supplying what differs between them. The steps run in a fixed order.
 * The submitted transaction is decoded against the request address and kind. The cached pre-sign
 * transaction is fetched, plus the swap slippage for swaps. The signed transaction is checked
 * against the cached one, and the cached one must carry the endpoint's own bridge instruction.
 * Only after all checks pass are diagnostic events prepared and the request sent. A failure emits
 * job and root events and returns a service failure; a success emits the job event and returns a
 * JSON reply with a trace stream URL.
 */
#include "controllers/post_intent_execution.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <p_bridge/instructions/builder.hpp>
#include <spdlog/spdlog.h>

#include "common/shared_structs/checkpoint_event_struct.hpp"
#include "helpers/diagnostic_event_helper.hpp"
#include "json_record/json_record.hpp"
#include "models/error.hpp"
#include "models/intent_execution/response.hpp"
#include "services/service_register.hpp"

namespace controllers::post_intent_execution {

namespace {

namespace events = common::shared_structs::checkpoint_event_struct;
namespace diagnostics = helpers::diagnostic_event_helper;
using models::intent_execution::request::ExtractedInstruction;

// What tells the swap endpoint from the withdrawal endpoint.
struct Endpoint {
  // Passed to the request validator, so a transaction decoded for one kind is rejected by the
  // other endpoint.
  std::string_view kind;
  events::EventName root_name;
  events::EventName job_name;
  events::EventIntent intent;
  // The text used in the error log and in both checkpoint batch labels, as in "failed swap request
  // execution".
  std::string_view word;
  /// The bridge instruction the cached transaction must carry.
  std::uint8_t bridge_tag;
};

constexpr Endpoint kSwap{models::intent_execution::request::kSwapRequestKind, events::EventName::SwapRequested,
                         events::EventName::SendSwapRequestToTarvo, events::EventIntent::Swap, "swap",
                         p_bridge::instructions::kRequestSwapTag};
constexpr Endpoint kWithdrawal{models::intent_execution::request::kWithdrawalRequestKind,
                               events::EventName::WithdrawalRequested, events::EventName::SendWithdrawalRequestToTarvo,
                               events::EventIntent::Withdrawal, "withdrawal",
                               p_bridge::instructions::kRequestWithdrawalTag};

// A missing transaction and missing swap slippage both return this message.
constexpr std::string_view kExpired = "Transaction has expired from local cache";
constexpr std::string_view kKindMismatch = "Request transaction kind does not match the endpoint";

// Whether the cached transaction's bridge instruction is the endpoint's own: a swap landed
// through "/withdraw" would lock the user's tokens with no execution request to follow.
bool carries_bridge_instruction(const tarvo_sdk::Transaction& cached, std::uint8_t tag) {
  // An instruction counts only when its program id is the bridge's and its first data byte equals
  // the tag. Empty data is skipped before data[0] is read. With no matching instruction, including
  // no instructions at all, the result is false.
  for (const ExtractedInstruction& instruction : models::intent_execution::request::extract_instructions(cached.message)) {
    if (instruction.program_id == p_bridge::ID && !instruction.data.empty() && instruction.data[0] == tag) return true;
  }
  return false;
}

// Steps shared by both endpoints; `reply` writes the success record.
template <class Reply>
boost::asio::awaitable<http_server::Response> execute(const Endpoint& endpoint, const std::string& transaction_text,
                                                      const std::string& address,
                                                      const services::ServiceRegister& registry, Reply reply) {
  // Decoding comes before any cache read, so malformed input returns invalid_input without
  // touching the cache.
  auto decoded =
      models::intent_execution::request::validate_intent_execution_request(address, transaction_text, endpoint.kind);
  if (!decoded) co_return models::invalid_input(std::move(decoded).error());

  // The cache is keyed by the request address; a missing entry is reported as an expired
  // transaction.
  auto cached = co_await registry.request_transaction_caching_service.get_pre_sign_request_transaction(address);
  if (!cached) co_return models::error::error_reply(models::ErrorCode::Kind::TransactionExpiredFromCache, std::string(kExpired));
  // Filled only for swaps. Withdrawals leave it empty, and their branch below never dereferences
  // it.
  std::optional<std::int16_t> slippage;
  if (endpoint.intent == events::EventIntent::Swap) {
    slippage = co_await registry.request_transaction_caching_service.get_swap_transaction_slippage_settings(address);
    if (!slippage) {
      co_return models::error::error_reply(models::ErrorCode::Kind::TransactionExpiredFromCache, std::string(kExpired));
    }
  }
  // The checker's own error text becomes the mismatch message.
  if (auto checked = models::intent_execution::request::validate_signed_request_transaction(*cached, *decoded);
      !checked) {
    co_return models::error::error_reply(models::ErrorCode::Kind::TransactionMismatch, std::move(checked).error());
  }
  // Runs after the structural check, so a transaction that matches but carries the other
  // endpoint's instruction is still rejected.
  if (!carries_bridge_instruction(*cached, endpoint.bridge_tag)) {
    co_return models::error::error_reply(models::ErrorCode::Kind::TransactionMismatch, std::string(kKindMismatch));
  }

  const auto& service = registry.intent_execution_service;
  const pellar_runtime::Clock& clock = *service.clock;
  // The same start time goes to the root event and to the send call.
  const std::int64_t started_ms = diagnostics::now_ms(clock);
  auto root = diagnostics::get_root_otel_event_payload(address, started_ms, events::to_string(endpoint.root_name),
                                                       endpoint.intent);
  // This span id is both the job event's span and the id passed to send_swap or send_withdrawal.
  const std::string job_span_id = diagnostics::generate_span_id();
  auto job = diagnostics::get_job_otel_event_payload(address, job_span_id, events::to_string(endpoint.job_name),
                                                     endpoint.intent, clock);

  // (No co_await inside a conditional expression: g++ 12 destroys its temporary twice.)
  services::intent_execution_service::Result<services::intent_execution_service::LandedRequest> landed(
      boost::system::in_place_error, std::string());
  // The swap branch can dereference slippage because a swap without it has already returned.
  if (endpoint.intent == events::EventIntent::Swap) {
    landed = co_await service.send_swap(std::move(*decoded), address, job_span_id, started_ms, *slippage);
  } else {
    landed = co_await service.send_withdrawal(std::move(*decoded), address, job_span_id, started_ms);
  }
  if (!landed) {
    const std::string& error = landed.error();
    spdlog::error("Error sending {} request for execution due to: {}", endpoint.word, error);
    // Failure attributes carry no signature and chain id 0, since nothing landed.
    auto attributes =
        diagnostics::get_minimal_intent_engine_event_attributes(address, endpoint.intent, std::nullopt, 0).serialize();
    // Copied into the job first, because the next use moves the same value into the root.
    job.attributes = attributes;
    job.ended_at_ms = diagnostics::now_ms(clock);
    job.error = error;
    root.attributes = std::move(attributes);
    root.ended_at_ms = diagnostics::now_ms(clock);
    root.error = error;
    // Only the failure path ends the trace here; the success path sends the job event alone.
    root.is_trace_terminating = true;
    service.send_checkpoint_events({std::move(job), std::move(root)},
                                   "failed " + std::string(endpoint.word) + " request execution");
    co_return models::service_failure(error);
  }

  // On success the attributes carry the landed signature and the request account's external chain
  // id.
  job.attributes = diagnostics::get_minimal_intent_engine_event_attributes(address, endpoint.intent, landed->signature,
                                                                          landed->account.external_chain_id)
                       .serialize();
  job.ended_at_ms = diagnostics::now_ms(clock);
  service.send_checkpoint_events({std::move(job)}, "successful " + std::string(endpoint.word) + " request execution");
  // The trace URL is the base followed by "/streams/request/" and the address; for example, base B
  // and address A give "B/streams/request/A".
  co_return http_server::Response::json(
      200, json_record::write_json(reply(landed->signature, service.sse_traces_base_url + "/streams/request/" + address)));
}

}  // namespace

boost::asio::awaitable<http_server::Response> execute_swap(models::intent_execution::SwapIntentExecutionRequest body,
                                                           std::shared_ptr<const services::ServiceRegister> registry) {
  // The reply lambda captures address by reference. address lives in this coroutine's frame, which
  // stays alive while execute is awaited.
  const std::string address = body.swap_request_pda;
  co_return co_await execute(kSwap, body.transaction, address, *registry,
                             [&](std::string signature, std::string trace_url) {
                               // The reply holds the landed signature, the request address and the
                               // trace URL, in the record's field order.
                               return models::intent_execution::SwapIntentExecutionResponse{
                                   std::move(signature), address, std::move(trace_url)};
                             });
}

boost::asio::awaitable<http_server::Response> execute_withdrawal(
    models::intent_execution::WithdrawalIntentExecutionRequest body,
    std::shared_ptr<const services::ServiceRegister> registry) {
  // The withdrawal request address is both the cache key and the address echoed in the reply.
  const std::string address = body.withdrawal_request_pda;
  co_return co_await execute(kWithdrawal, body.transaction, address, *registry,
                             [&](std::string signature, std::string trace_url) {
                               return models::intent_execution::WithdrawalIntentExecutionResponse{
                                   std::move(signature), address, std::move(trace_url)};
                             });
}

}  // namespace controllers::post_intent_execution
