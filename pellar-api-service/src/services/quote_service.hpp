#pragma once
// Prices one swap between the USDC of an external chain and a token of that chain: the
// chain's quote service gives the output, the user's slippage gives the minimum output, and
// the chain's bridge configuration gives the fee, always counted in USDC (taken from the
// input of a buy before quoting, from the minimum output of a sell after it).
#include <cstdint>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include "common/shared_structs/quote.hpp"
#include "models/swap/model.hpp"
#include "models/swap/request.hpp"
#include "repositories/quote_repository.hpp"
#include "repositories/tarvo_repository.hpp"

namespace services::quote_service {

using models::swap::model::U256;

/// The chain's quote, as its quote service returned it.
using ChainQuote = std::variant<common::shared_structs::quote::MirelQuoteResponse,
                                models::swap::model::EvmQuoteResponse, models::swap::model::SuiQuoteResponse>;

struct SwapQuote {
  ChainQuote quote;
  /// The output after the user's slippage, in the output token's base units.
  U256 min_output_amount = 0;
  /// The bridge fee in USDC base units: taken from the input of a buy, from
  /// `min_output_amount` of a sell.
  U256 fee_amount = 0;
  models::swap::SwapSideDirection side = models::swap::SwapSideDirection::Buy;
};

/// The text of a buy whose amount, or a sell whose minimum output, does not exceed the fee.
inline constexpr std::string_view kAmountTooLowForFee =
    "Requested amount is too low to cover the swap fee [RequestedAmountTooLow]";

/// floor((10000 - slippage) * output / 10000) for a slippage from -10000 to 10000; fails
/// when the product does not fit 256 bits.
boost::system::result<U256, std::string> apply_slippage(const U256& output_amount, std::int16_t slippage_bps);

class QuoteService {
 public:
  QuoteService(repositories::quote_repository::QuoteRepository quotes,
               repositories::tarvo_repository::TarvoRepository tarvo);

  /// Quotes the validated body: "Chain config not found for chain id: {id}", the fee
  /// failure above, or "Failed to get {solana|sui|evm} quote due to: {e}" (also logged).
  boost::asio::awaitable<boost::system::result<SwapQuote, std::string>> get_quote(
      models::swap::RequestSwapBody body) const;

 private:
  repositories::quote_repository::QuoteRepository quote_repository_;
  repositories::tarvo_repository::TarvoRepository tarvo_repository_;
};

}  // namespace services::quote_service
