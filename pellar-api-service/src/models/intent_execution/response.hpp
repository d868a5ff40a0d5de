#pragma once
// The replies of the intent calls: the landed transaction, the request account and where
// the call's trace can be followed ("{sse_traces_base_url}/streams/request/{account}").
#include <string>

#include "json_record/json_record.hpp"

namespace models::intent_execution::response {

struct SwapIntentExecutionResponse {
  std::string tarvo_request_transaction_id;  ///< base58 signature of the landed transaction
  std::string swap_request_pda;
  std::string sse_trace_url;

  friend bool operator==(const SwapIntentExecutionResponse&, const SwapIntentExecutionResponse&) = default;
};

struct WithdrawalIntentExecutionResponse {
  std::string tarvo_request_transaction_id;
  std::string withdrawal_request_pda;
  std::string sse_trace_url;

  friend bool operator==(const WithdrawalIntentExecutionResponse&, const WithdrawalIntentExecutionResponse&) = default;
};

/// The reply of the one-call intents, claims and sweeps: only the trace.
struct SseTraceUrlResponse {
  std::string sse_trace_url;

  friend bool operator==(const SseTraceUrlResponse&, const SseTraceUrlResponse&) = default;
};

/// Claims and sweeps answer alike, with one record and one writer.
using ClaimIntentExecutionResponse = SseTraceUrlResponse;

inline auto json_description(json_record::tag_t<SwapIntentExecutionResponse>) {
  using json_record::field;
  using R = SwapIntentExecutionResponse;
  return json_record::record<R>("SwapIntentExecutionResponse",
                                field("tarvoRequestTransactionId", &R::tarvo_request_transaction_id),
                                field("swapRequestPda", &R::swap_request_pda), field("sseTraceUrl", &R::sse_trace_url));
}

inline auto json_description(json_record::tag_t<WithdrawalIntentExecutionResponse>) {
  using json_record::field;
  using R = WithdrawalIntentExecutionResponse;
  return json_record::record<R>("WithdrawalIntentExecutionResponse",
                                field("tarvoRequestTransactionId", &R::tarvo_request_transaction_id),
                                field("withdrawalRequestPda", &R::withdrawal_request_pda),
                                field("sseTraceUrl", &R::sse_trace_url));
}

inline auto json_description(json_record::tag_t<SseTraceUrlResponse>) {
  using json_record::field;
  return json_record::record<SseTraceUrlResponse>("SseTraceUrlResponse",
                                                  field("sseTraceUrl", &SseTraceUrlResponse::sse_trace_url));
}

}  // namespace models::intent_execution::response

namespace models::intent_execution {
using response::ClaimIntentExecutionResponse;
using response::SseTraceUrlResponse;
using response::SwapIntentExecutionResponse;
using response::WithdrawalIntentExecutionResponse;
}  // namespace models::intent_execution
