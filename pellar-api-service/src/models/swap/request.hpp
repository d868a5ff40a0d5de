#pragma once
// The body of POST "/quote" and its validator.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/system/result.hpp>

#include "json_record/json_record.hpp"

namespace models::swap::request {

/// The side of a swap, against the USDC of the chain.
enum class SwapSideDirection : std::uint8_t {
  Buy = 0,   ///< "buy": the user pays USDC for the target token
  Sell = 1,  ///< "sell": the user sells the target token for USDC
};

inline auto json_description(json_record::tag_t<SwapSideDirection>) {
  return json_record::enumeration<SwapSideDirection>("SwapSideDirection", {"buy", "sell"},
                                                     {SwapSideDirection::Buy, SwapSideDirection::Sell});
}

struct RequestSwapBody {
  /// The user's Tarvo account (base58); without it the swap is only priced.
  std::optional<std::string> tarvo_account_address;
  SwapSideDirection side = SwapSideDirection::Buy;
  /// The token bought or sold on the external chain; `validate` may spell it out.
  std::string target_token_address;
  std::uint32_t chain_id = 0;
  /// Decimal text of an unsigned 256-bit amount of the token given up.
  std::string amount_in;
  std::int16_t slippage_bps = 0;

  /// Checks the form of the body, in a fixed order, and returns the first failure's text.
  /// The Sui short coin type "0x2::sui::SUI" is first rewritten to its full form, whatever
  /// the chain; the rewrite stays in the body whether or not the rest passes.
  boost::system::result<void, std::string> validate();
};

inline auto json_description(json_record::tag_t<RequestSwapBody>) {
  using json_record::field;
  return json_record::record<RequestSwapBody>(
      "RequestSwapBody", field("tarvoAccountAddress", &RequestSwapBody::tarvo_account_address),
      field("side", &RequestSwapBody::side), field("targetTokenAddress", &RequestSwapBody::target_token_address),
      field("chainId", &RequestSwapBody::chain_id), field("amountIn", &RequestSwapBody::amount_in),
      field("slippageBps", &RequestSwapBody::slippage_bps));
}

/// Not empty, an ASCII letter or "_" first, then ASCII letters, digits and "_" only.
bool is_valid_identifier(std::string_view text) noexcept;

/// Three parts split at "::": "0x" and exactly 64 hexadecimal digits, then two
/// identifiers ("0x…02::sui::SUI"). Type arguments are not accepted.
bool is_valid_sui_coin_type(std::string_view text) noexcept;

}  // namespace models::swap::request

namespace models::swap {
using request::RequestSwapBody;
using request::SwapSideDirection;
}  // namespace models::swap
