#pragma once
// POST "/quote": the first call of a swap. Prices the swap and, when the body names the
// user's Tarvo account, builds the unsigned swap request transaction, keeps it and the
// user's slippage for the second call, and returns it base64-encoded for signing.
#include <memory>

#include "http/message.hpp"
#include "models/swap/request.hpp"
#include "models/swap/response.hpp"
#include "services/quote_service.hpp"

namespace services {
struct ServiceRegister;
}

namespace controllers::post_request_swap {

/// The reply's three amounts from a quote: for a buy the fee came off the input, so the
/// output stays; for a sell it comes off the minimum output.
struct QuoteAmounts {
  services::quote_service::U256 amount_out;
  services::quote_service::U256 amount_out_after_fees;
  services::quote_service::U256 input_fee_amount;
};
QuoteAmounts quote_amounts(const services::quote_service::SwapQuote& quote);

boost::asio::awaitable<http_server::Response> get_quote(models::swap::RequestSwapBody body,
                                                        std::shared_ptr<const services::ServiceRegister> registry);

}  // namespace controllers::post_request_swap

namespace controllers {
using post_request_swap::get_quote;
}
