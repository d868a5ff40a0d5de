#pragma once
// Records of the swap quotes of the EVM chains and Sui: the EVM swap aggregator's reply (five
// records), the EVM quote the quote gateway builds from it, and the Sui quote server's reply.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/multiprecision/cpp_int.hpp>

#include "json_record/read.hpp"
#include "tarvo_cross_chain_primitives/types/u256.hpp"

namespace models::swap::model {

using tarvo_cross_chain_primitives::U256;
using U128 = boost::multiprecision::uint128_t;

/// A token as the EVM swap aggregator describes it.
struct TokenDetails {
  std::string address;
  std::string name;
  std::string symbol;
  std::uint8_t decimals = 0;
  double price = 0;
  std::string chain_id;
  friend bool operator==(const TokenDetails&, const TokenDetails&) = default;
};

/// The summary over all routes of one aggregator reply.
struct SwapData {
  TokenDetails sell_token;
  TokenDetails buy_token;
  std::string sell_token_amount;
  std::string buy_token_amount;
  std::string avg_buy_token_amount;
  std::string worst_buy_token_amount;
  double slippage = 0;
  double max_slippage = 0;
  std::uint64_t total_aggregators = 0;
  friend bool operator==(const SwapData&, const SwapData&) = default;
};

/// One route as offered by one aggregator.
struct SwapAggregatorData {
  TokenDetails sell_token;
  TokenDetails buy_token;
  std::string sell_token_amount;
  std::string buy_token_amount;
  std::string unit_amt;
  std::string slippage;
  std::string price_impact;
  std::string calldata;
  std::string to;
  std::string allowance_spender;
  std::string value;
  friend bool operator==(const SwapAggregatorData&, const SwapAggregatorData&) = default;
};

struct SwapAggregator {
  std::string name;
  std::string display_name;
  SwapAggregatorData data;
  friend bool operator==(const SwapAggregator&, const SwapAggregator&) = default;
};

/// The whole reply of GET "/swap" of the EVM swap aggregator.
struct EvmSwapAggregatorResponse {
  SwapData data;
  std::vector<SwapAggregator> aggregators;
  friend bool operator==(const EvmSwapAggregatorResponse&, const EvmSwapAggregatorResponse&) = default;
};

inline auto json_description(json_record::tag_t<TokenDetails>) {
  using json_record::field;
  using R = TokenDetails;
  return json_record::record<R>("TokenDetails", field("address", &R::address), field("name", &R::name),
                                field("symbol", &R::symbol), field("decimals", &R::decimals),
                                field("price", &R::price), field("chainId", &R::chain_id));
}

inline auto json_description(json_record::tag_t<SwapData>) {
  using json_record::field;
  using R = SwapData;
  return json_record::record<R>(
      "SwapData", field("sellToken", &R::sell_token), field("buyToken", &R::buy_token),
      field("sellTokenAmount", &R::sell_token_amount), field("buyTokenAmount", &R::buy_token_amount),
      field("avgBuyTokenAmount", &R::avg_buy_token_amount),
      field("worstBuyTokenAmount", &R::worst_buy_token_amount), field("slippage", &R::slippage),
      field("maxSlippage", &R::max_slippage), field("totalAggregators", &R::total_aggregators));
}

inline auto json_description(json_record::tag_t<SwapAggregatorData>) {
  using json_record::field;
  using R = SwapAggregatorData;
  return json_record::record<R>(
      "SwapAggregatorData", field("sellToken", &R::sell_token), field("buyToken", &R::buy_token),
      field("sellTokenAmount", &R::sell_token_amount), field("buyTokenAmount", &R::buy_token_amount),
      field("unitAmt", &R::unit_amt), field("slippage", &R::slippage), field("priceImpact", &R::price_impact),
      field("calldata", &R::calldata), field("to", &R::to), field("allowanceSpender", &R::allowance_spender),
      field("value", &R::value));
}

inline auto json_description(json_record::tag_t<SwapAggregator>) {
  using json_record::field;
  using R = SwapAggregator;
  return json_record::record<R>("SwapAggregator", field("name", &R::name),
                                field("displayName", &R::display_name), field("data", &R::data));
}

inline auto json_description(json_record::tag_t<EvmSwapAggregatorResponse>) {
  using json_record::field;
  using R = EvmSwapAggregatorResponse;
  return json_record::record<R>("EvmSwapAggregatorResponse", field("data", &R::data),
                                field("aggregators", &R::aggregators));
}

/// Reads the aggregator's reply from a parsed JSON value (a key given twice counts with its
/// later value).
json_record::Result<EvmSwapAggregatorResponse> read_evm_swap_aggregator_response(const json_record::Value& value);

/// What the quote gateway returns for an EVM swap: the amounts and the chosen route.
struct EvmQuoteResponse {
  U256 amount_in;
  /// The reply's summary average buy amount, not the chosen route's own.
  U256 amount_out;
  std::string sell_token;
  std::string buy_token;
  std::string calldata;
  std::string to;
  std::string allowance_spender;
  std::uint32_t chain_id = 0;
  friend bool operator==(const EvmQuoteResponse&, const EvmQuoteResponse&) = default;
};

/// An unsigned 128-bit amount carried as a JSON string of decimal digits (one optional
/// leading "+"). A JSON number in its place is an invalid type; other text fails with
/// "cannot parse integer from empty string", "invalid digit found in string" or "number too
/// large to fit in target type". Written back as a string of digits.
struct U128Text {
  static json_record::Result<U128> read(const json_record::Value& v, json_record::ReadContext ctx);
  static void write(json_record::Writer& w, const U128& v);
};

/// Digits of a 128-bit amount, with the integer parser's failure texts (see U128Text).
json_record::Result<U128> parse_u128(std::string_view text);

/// The Sui quote server's reply to POST "/quote".
struct SuiQuoteResponse {
  std::string input_token;
  std::string output_token;
  U128 input_amount = 0;
  U128 output_amount = 0;
  /// The minimum after the slippage the server was sent; used as it is.
  U128 min_output_amount = 0;
  std::int16_t slippage_bps = 0;
  friend bool operator==(const SuiQuoteResponse&, const SuiQuoteResponse&) = default;
};

inline auto json_description(json_record::tag_t<SuiQuoteResponse>) {
  using json_record::field;
  using R = SuiQuoteResponse;
  return json_record::record<R>("SuiQuoteResponse", field("inputToken", &R::input_token),
                                field("outputToken", &R::output_token),
                                field<U128Text>("inputAmount", &R::input_amount),
                                field<U128Text>("outputAmount", &R::output_amount),
                                field<U128Text>("minOutputAmount", &R::min_output_amount),
                                field("slippageBps", &R::slippage_bps));
}

/// Reads the Sui quote server's reply text (a key given twice is refused); failures carry
/// the reader's message and position.
json_record::Result<SuiQuoteResponse> read_sui_quote_response(std::string_view json_text);

}  // namespace models::swap::model
