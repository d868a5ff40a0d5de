#pragma once
// A token amount as a node writes it in token balances.
#include <cstdint>
#include <optional>
#include <string>

#include <json_record/read.hpp>

namespace tarvo_account_decoder_client_types::token {

struct UiTokenAmount {
  std::optional<double> ui_amount;
  std::uint8_t decimals = 0;
  std::string amount;            // raw amount, decimal digits
  std::string ui_amount_string;  // amount scaled by the decimals
  friend bool operator==(const UiTokenAmount&, const UiTokenAmount&) = default;
};

inline auto json_description(json_record::tag_t<UiTokenAmount>) {
  using json_record::field;
  return json_record::record<UiTokenAmount>(
      "UiTokenAmount", field("uiAmount", &UiTokenAmount::ui_amount),
      field("decimals", &UiTokenAmount::decimals), field("amount", &UiTokenAmount::amount),
      field("uiAmountString", &UiTokenAmount::ui_amount_string));
}

}  // namespace tarvo_account_decoder_client_types::token
