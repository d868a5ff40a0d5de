/*
 * Reads the EVM aggregator's reply from a parsed JSON value and the Sui quote reply from raw text,
 * and supplies the decimal-string codec for 128-bit amounts that the Sui reply's amount fields
 * use. U128Text::read checks that the value is a JSON string, then hands it to parse_u128.
 */
#include "models/swap/model.hpp"

#include "json_record/write.hpp"

namespace models::swap::model {

namespace jr = json_record;

jr::Result<EvmSwapAggregatorResponse> read_evm_swap_aggregator_response(const jr::Value& value) {
  return jr::read<EvmSwapAggregatorResponse>(value, jr::ReadContext::parsed_value());
}

jr::Result<U128> parse_u128(std::string_view text) {
  if (text.empty()) return jr::Error::custom("cannot parse integer from empty string");
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty()) return jr::Error::custom("invalid digit found in string");
  }
  const U128 max = ~U128(0);
  U128 acc = 0;
  bool overflow = false;
  for (char c : text) {
    if (c < '0' || c > '9') return jr::Error::custom("invalid digit found in string");
    // Once overflow is seen, the scan goes on through every character, so a bad character after
    // the overflow still reports "invalid digit" instead of "number too large".
    if (overflow) continue;
    const unsigned digit = static_cast<unsigned>(c - '0');
    // Keeping acc at or below floor((max - digit) / 10) guarantees that acc * 10 + digit is at
    // most max, so the multiply never wraps.
    if (acc > (max - digit) / 10) {
      overflow = true;
      continue;
    }
    acc = acc * 10 + digit;
  }
  if (overflow) return jr::Error::custom("number too large to fit in target type");
  return acc;
}

jr::Result<U128> U128Text::read(const jr::Value& v, jr::ReadContext) {
  if (!v.is_string()) return jr::Error::invalid_type(jr::describe(v), "a string");
  return parse_u128(v.as_string());
}

void U128Text::write(jr::Writer& w, const U128& v) { w.string(v.str()); }

jr::Result<SuiQuoteResponse> read_sui_quote_response(std::string_view json_text) {
  return jr::read_text<SuiQuoteResponse>(json_text);
}

}  // namespace models::swap::model
