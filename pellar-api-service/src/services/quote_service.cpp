/*
 * Implements the quote. It copies the chain's bridge configuration and, for a buy, takes the fee
 * from amount_in, so that only the remainder is quoted. It then calls the quote source that
 * matches the chain id and derives the minimum output; for a sell, it takes the fee from that
 * minimum. Solana and the EVM chains get their minimum from apply_slippage, while the Sui minimum
 * is used as its quote returns it. Every failure returns only its text, never a partial quote.
 */
#include "services/quote_service.hpp"

#include <utility>

#include <p_bridge/instructions/request_swap.hpp>
#include <spdlog/spdlog.h>

#include "helpers/text_result.hpp"
#include "tarvo_cross_chain_primitives/types/u256.hpp"

namespace services::quote_service {

namespace u256 = tarvo_cross_chain_primitives::types::u256;
using models::swap::SwapSideDirection;
using Result = helpers::text_result::Result<SwapQuote>;
using helpers::text_result::failure;

namespace {

constexpr std::uint32_t kSolana = 900;
constexpr std::uint32_t kSui = 101;
constexpr std::uint32_t kBase = 8453;
constexpr std::uint32_t kArbitrum = 42161;

// Wraps compute_fee_amount and turns its error into readable text, prefixed so the fee step can be
// recognised.
helpers::text_result::Result<U256> fee_of(const U256& amount, const U256& fee_bps, const U256& minimum_fee) {
  auto fee = p_bridge::instructions::request_swap::compute_fee_amount(amount, fee_bps, minimum_fee);
  if (!fee) return failure("Failed to compute the swap fee: " + std::string(p_bridge::instructions::request_swap::message(fee.error())));
  return *fee;
}

}  // namespace

helpers::text_result::Result<U256> apply_slippage(const U256& output_amount, std::int16_t slippage_bps) {
  // The bounds keep 10000 - slippage within 0..20000, so the unsigned cast never wraps. An output
  // of 1,000,000 at 50 bps keeps 9950, giving 995,000; at -100 bps it keeps 10100, giving
  // 1,010,000.
  if (slippage_bps < -10000 || slippage_bps > 10000) return failure("Slippage bps must be between -10000 and 10000");
  const U256 kept(static_cast<unsigned>(10000 - static_cast<int>(slippage_bps)));
  auto product = u256::checked_mul(kept, output_amount);
  if (!product) return failure("The minimum output amount exceeds 256 bits");
  return *product / 10000;
}

QuoteService::QuoteService(repositories::quote_repository::QuoteRepository quotes,
                           repositories::tarvo_repository::TarvoRepository tarvo)
    : quote_repository_(std::move(quotes)), tarvo_repository_(std::move(tarvo)) {}

boost::asio::awaitable<Result> QuoteService::get_quote(models::swap::RequestSwapBody body) const {
  // A copy of the configuration: no lock of the map is held past this line.
  auto chain_config = tarvo_repository_.chain_configs.get(body.chain_id);
  if (!chain_config) co_return "Chain config not found for chain id: " + std::to_string(body.chain_id);
  const U256 minimum_fee = U256(chain_config->minimum_fee()) * 10000;
  const U256 fee_bps(chain_config->fee_bps());

  U256 fee = 0;
  if (body.side == SwapSideDirection::Buy) {
    auto amount = u256::parse_decimal(body.amount_in);
    if (!amount) co_return std::string(u256::message(amount.error()));
    auto buy_fee = fee_of(*amount, fee_bps, minimum_fee);
    if (!buy_fee) co_return buy_fee.error();
    fee = *buy_fee;
    // The amount must exceed the fee strictly: an amount of 100 with a fee of 100 is refused, so
    // the amount left to quote is at least 1.
    if (*amount <= fee) co_return std::string(kAmountTooLowForFee);
    // From here on, the chain quote prices only the amount left after the fee.
    body.amount_in = u256::to_string(*amount - fee);
  }

  ChainQuote quote;
  U256 min_output = 0;
  switch (body.chain_id) {
    case kSolana: {
      // The boolean argument is true for a buy and false for a sell.
      auto solana = co_await quote_repository_.mirel_quote_client().get_solana_quote_for_pellar(
          body.amount_in, body.side == SwapSideDirection::Buy, body.target_token_address, body.slippage_bps, 0);
      if (!solana) {
        std::string text = "Failed to get solana quote due to: " + solana.error().message;
        spdlog::warn("{}", text);
        co_return text;
      }
      auto minimum = apply_slippage(U256(solana->out_amount), body.slippage_bps);
      if (!minimum) co_return minimum.error();
      min_output = *minimum;
      quote = std::move(*solana);
      break;
    }
    case kSui: {
      auto sui = co_await quote_repository_.get_sui_quote(body);
      if (!sui) {
        std::string text = "Failed to get sui quote due to: " + sui.error();
        spdlog::warn("{}", text);
        co_return text;
      }
      // No slippage is applied here; the Sui quote's own minimum becomes min_output.
      min_output = U256(sui->min_output_amount);
      quote = std::move(*sui);
      break;
    }
    // Both chains share the EVM path, and the chain id is passed on to the repository.
    case kBase:
    case kArbitrum: {
      auto evm = co_await quote_repository_.get_evm_quote(body, body.chain_id);
      if (!evm) {
        std::string text = "Failed to get evm quote due to: " + evm.error();
        spdlog::warn("{}", text);
        co_return text;
      }
      auto minimum = apply_slippage(evm->amount_out, body.slippage_bps);
      if (!minimum) co_return minimum.error();
      min_output = *minimum;
      quote = std::move(*evm);
      break;
    }
    // Any other chain id fails, after a buy has already computed and discarded its fee.
    default:
      co_return "Swaps are not quoted on chain id: " + std::to_string(body.chain_id);
  }

  if (body.side == SwapSideDirection::Sell) {
    // A sell's fee is charged on the minimum output after slippage, and that minimum must exceed
    // the fee strictly.
    auto sell_fee = fee_of(min_output, fee_bps, minimum_fee);
    if (!sell_fee) co_return sell_fee.error();
    fee = *sell_fee;
    if (min_output <= fee) co_return std::string(kAmountTooLowForFee);
  }
  co_return SwapQuote{std::move(quote), min_output, fee, body.side};
}

}  // namespace services::quote_service
