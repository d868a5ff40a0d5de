/*
 * Serves the pricing call of a swap: validate the body, fetch a quote and turn it into the reply
 * amounts, stopping there unless a Tarvo account address was given. With an account, it builds the
 * swap request transaction from the after-fee amount. It then caches the transaction and the
 * slippage under the request account's string form, and returns the encoded transaction with that
 * key.
 */
#include "controllers/post_request_swap.hpp"

#include <utility>

#include <spdlog/spdlog.h>

#include "json_record/json_record.hpp"
#include "models/error.hpp"
#include "pellar_runtime/base64.hpp"
#include "pellar_runtime/elapsed.hpp"
#include "services/service_register.hpp"
#include "tarvo_cross_chain_primitives/types/u256.hpp"

namespace controllers::post_request_swap {

namespace u256 = tarvo_cross_chain_primitives::types::u256;
using models::swap::SwapSideDirection;

QuoteAmounts quote_amounts(const services::quote_service::SwapQuote& quote) {
  // Example: a min output of 1000 and a fee of 30 give a sell {1000, 970, 0} and a buy {1000,
  // 1000, 30}.
  if (quote.side == SwapSideDirection::Sell) {
    // The quote service refuses a sell whose minimum output does not exceed the fee.
    return {quote.min_output_amount, quote.min_output_amount - quote.fee_amount, 0};
  }
  return {quote.min_output_amount, quote.min_output_amount, quote.fee_amount};
}

boost::asio::awaitable<http_server::Response> get_quote(models::swap::RequestSwapBody body,
                                                        std::shared_ptr<const services::ServiceRegister> registry) {
  if (auto valid = body.validate(); !valid) co_return models::invalid_input("Invalid request body: " + valid.error());
  pellar_runtime::Clock& clock = *registry->clock;

  const auto quote_started = clock.steady_now();
  auto quote = co_await registry->quote_service.get_quote(body);
  if (!quote) {
    // A quote error whose text contains "failed checksum" gets its own error kind; every other
    // quote error goes out as a service failure.
    if (quote.error().find("failed checksum") != std::string::npos) {
      co_return models::error::error_reply(models::ErrorCode::Kind::ChecksumMismatch, quote.error());
    }
    co_return models::service_failure(quote.error());
  }
  spdlog::info("[Timer] Retrieved quote for chain: {} in {}", body.chain_id,
               pellar_runtime::format_elapsed(clock.steady_now() - quote_started));

  const QuoteAmounts amounts = quote_amounts(*quote);
  models::swap::RequestSwapResponseBody reply;
  reply.amount_out = u256::to_string(amounts.amount_out);
  reply.amount_out_after_fees = u256::to_string(amounts.amount_out_after_fees);
  reply.input_fee_amount = u256::to_string(amounts.input_fee_amount);
  // Without an account only the three amounts are returned, and nothing is built or cached.
  if (!body.tarvo_account_address) co_return http_server::Response::json(200, json_record::write_json(reply));

  const auto build_started = clock.steady_now();
  // The request is built from the after-fee amount, so for a sell the fee is already taken off the
  // output it asks for.
  services::tarvo_service::SwapRequestInputs inputs{body.target_token_address, body.amount_in,
                                                    *body.tarvo_account_address, body.chain_id,
                                                    body.slippage_bps, body.side, amounts.amount_out_after_fees};
  auto built = co_await registry->tarvo_service.create_swap_request_transaction(std::move(inputs));
  if (!built) {
    spdlog::error("Failed to create swap request transaction due to: {}", built.error());
    co_return models::service_failure(built.error());
  }
  spdlog::info("[Timer] Swap request transaction created in: {}",
               pellar_runtime::format_elapsed(clock.steady_now() - build_started));

  std::string key = built->request_account.to_string();
  // Both cache entries share the request account key, which is also returned as swap_request_pda
  // so the second call can find them.
  co_await registry->request_transaction_caching_service.insert_pre_sign_request_transaction(key, built->transaction);
  co_await registry->request_transaction_caching_service.insert_swap_transaction_slippage_settings(key,
                                                                                                   body.slippage_bps);
  auto wire = tarvo_sdk::write_tarvo_transaction_bytes(built->transaction);
  if (!wire) co_return models::internal_server_error("Failed to encode the swap request transaction");
  // The transaction goes out as base64 over its Tarvo wire bytes.
  reply.transaction = pellar_runtime::base64_encode(*wire);
  reply.swap_request_pda = std::move(key);
  co_return http_server::Response::json(200, json_record::write_json(reply));
}

}  // namespace controllers::post_request_swap
