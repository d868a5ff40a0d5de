#pragma once
// The reply of POST "/request-withdrawal".
#include <string>

#include "json_record/json_record.hpp"

namespace models::withdrawal::response {

struct RequestWithdrawalResponse {
  /// The unsigned withdrawal request transaction: standard base64 of its wire form.
  std::string transaction;
  /// The withdrawal request account it creates (base58), which also keys the cached copy.
  std::string withdrawal_request_pda;

  friend bool operator==(const RequestWithdrawalResponse&, const RequestWithdrawalResponse&) = default;
};

inline auto json_description(json_record::tag_t<RequestWithdrawalResponse>) {
  using json_record::field;
  using R = RequestWithdrawalResponse;
  return json_record::record<R>("RequestWithdrawalResponse", field("transaction", &R::transaction),
                                field("withdrawalRequestPda", &R::withdrawal_request_pda));
}

}  // namespace models::withdrawal::response

namespace models::withdrawal {
using response::RequestWithdrawalResponse;
}
