#pragma once
// The reply of POST "/quote".
#include <optional>
#include <string>

#include "json_record/json_record.hpp"

namespace models::swap::response {

struct RequestSwapResponseBody {
  /// The unsigned swap request transaction, base64 of its wire form; none when the body
  /// named no Tarvo account (the swap was only priced).
  std::optional<std::string> transaction;
  std::string amount_out;             ///< decimal, after the user's slippage
  std::string amount_out_after_fees;  ///< decimal, after the bridge fee
  /// The swap request account the transaction creates (base58); none exactly when
  /// `transaction` is none.
  std::optional<std::string> swap_request_pda;
  std::string input_fee_amount;  ///< decimal bridge fee taken from the input

  friend bool operator==(const RequestSwapResponseBody&, const RequestSwapResponseBody&) = default;
};

/// Written with all five keys in this order; an absent text as null.
inline auto json_description(json_record::tag_t<RequestSwapResponseBody>) {
  using json_record::field;
  using R = RequestSwapResponseBody;
  return json_record::record<R>("RequestSwapResponseBody", field("transaction", &R::transaction),
                                field("amountOut", &R::amount_out),
                                field("amountOutAfterFees", &R::amount_out_after_fees),
                                field("swapRequestPda", &R::swap_request_pda),
                                field("inputFeeAmount", &R::input_fee_amount));
}

}  // namespace models::swap::response

namespace models::swap {
using response::RequestSwapResponseBody;
}
