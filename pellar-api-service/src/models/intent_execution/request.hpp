#pragma once
// The bodies of the second calls (POST "/swap", POST "/withdraw") and of POST "/claim".
// Reading checks the shape only; the values reach the endpoint exactly as sent.
#include <string>

#include "json_record/json_record.hpp"

namespace models::intent_execution::request {

struct SwapIntentExecutionRequest {
  /// The user-signed swap request transaction, base64 of its wire form.
  std::string transaction;
  /// The swap request account that POST "/quote" returned (base58).
  std::string swap_request_pda;
};

struct WithdrawalIntentExecutionRequest {
  /// The user-signed withdrawal request transaction, base64 of its wire form.
  std::string transaction;
  /// The withdrawal request account that POST "/request-withdrawal" returned (base58).
  std::string withdrawal_request_pda;
};

struct ClaimIntentExecutionRequest {
  /// The swap or withdrawal request account to claim (base58).
  std::string request_account_address;
};

inline auto json_description(json_record::tag_t<SwapIntentExecutionRequest>) {
  using json_record::field;
  using R = SwapIntentExecutionRequest;
  return json_record::record<R>("SwapIntentExecutionRequest", field("transaction", &R::transaction),
                                field("swapRequestPda", &R::swap_request_pda));
}

inline auto json_description(json_record::tag_t<WithdrawalIntentExecutionRequest>) {
  using json_record::field;
  using R = WithdrawalIntentExecutionRequest;
  return json_record::record<R>("WithdrawalIntentExecutionRequest", field("transaction", &R::transaction),
                                field("withdrawalRequestPda", &R::withdrawal_request_pda));
}

inline auto json_description(json_record::tag_t<ClaimIntentExecutionRequest>) {
  using json_record::field;
  using R = ClaimIntentExecutionRequest;
  return json_record::record<R>("ClaimIntentExecutionRequest",
                                field("requestAccountAddress", &R::request_account_address));
}

}  // namespace models::intent_execution::request

namespace models::intent_execution {
using request::ClaimIntentExecutionRequest;
using request::SwapIntentExecutionRequest;
using request::WithdrawalIntentExecutionRequest;
}  // namespace models::intent_execution
