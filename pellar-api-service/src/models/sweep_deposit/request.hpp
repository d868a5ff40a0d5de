#pragma once
// The body of POST "/sweep-deposit": the API's one snake_case key.
#include <string>

#include "json_record/json_record.hpp"

namespace models::sweep_deposit::request {

struct SweepDepositRequest {
  /// The deposit request account to sweep (base58).
  std::string deposit_request_pda;
};

inline auto json_description(json_record::tag_t<SweepDepositRequest>) {
  return json_record::record<SweepDepositRequest>(
      "SweepDepositRequest", json_record::field("deposit_request_pda", &SweepDepositRequest::deposit_request_pda));
}

}  // namespace models::sweep_deposit::request

namespace models::sweep_deposit {
using request::SweepDepositRequest;
}
