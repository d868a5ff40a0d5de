/*
 * Builds quote requests for EVM and Sui swaps from a swap request body, sends them with one shared
 * HTTP client and reads the replies into quote models; Solana quoting is left to the held mirel
 * client. Both quote paths first work out the trade legs, pairing the chain's USDC mint with the
 * target token according to the side. The EVM path picks one of the aggregator's routes through
 * the stored chooser and passes every failure text through redact to remove the API key.
 * Configuration and the chooser are fixed at creation, and calls only read them.
 */
#include "repositories/quote_repository.hpp"

#include <algorithm>
#include <charconv>
#include <random>

#include <spdlog/spdlog.h>

#include "common/helpers/tarvo_helper.hpp"
#include "http_client/client.hpp"
#include "json_record/json_record.hpp"
#include "omnichain_ledger_common/chain_id.hpp"
#include "tarvo_cross_chain_primitives/types/u256.hpp"

namespace repositories::quote_repository {

namespace u256 = tarvo_cross_chain_primitives::types::u256;
using boost::system::result;
using models::swap::SwapSideDirection;

namespace {

// The token given up and the token received: USDC of the chain on one side, the target on
// the other.
struct Legs {
  std::string sell_token;
  std::string buy_token;
};

// Buy sells USDC for the target; any other side sells the target for USDC. A chain without a known
// USDC mint fails with the helper's text.
result<Legs, std::string> legs_of(const RequestSwapBody& body) {
  auto usdc = common::helpers::tarvo_helper::get_chain_usdc_mint(body.chain_id);
  if (!usdc) return {boost::system::in_place_error, usdc.error().message};
  if (body.side == SwapSideDirection::Buy) return Legs{std::move(*usdc), body.target_token_address};
  return Legs{body.target_token_address, std::move(*usdc)};
}

// A failure text as the result of a call whose value type is also constructible from text.
struct Failure {
  std::string text;
  template <class T>
  operator result<T, std::string>() && {
    return {boost::system::in_place_error, std::move(text)};
  }
};

}  // namespace

std::size_t choose_route_uniformly(std::size_t count) {
  // Each thread seeds its own generator once, so no lock is needed. A draw falls between 0 and
  // count - 1 inclusive; for example, count 3 gives 0, 1 or 2.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return std::uniform_int_distribution<std::size_t>(0, count - 1)(generator);
}

std::string slippage_percentage(std::int16_t slippage_bps) {
  // Negative bps clamp to 0. For example, 50 bps gives 50 / 10000 × 100 = 0.5, and the int16
  // maximum of 32767 gives 327.67.
  const double percentage = static_cast<double>(std::max<std::int16_t>(slippage_bps, 0)) / 10000.0 * 100.0;
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof text, percentage, std::chars_format::fixed);
  (void)error;  // a percentage of at most 327.67 always fits
  return std::string(text, end);
}

result<QuoteRepository, std::string> QuoteRepository::create(const config::AppConfig& config,
                                                             pellar_runtime::Clock& clock,
                                                             QuoteRepositoryOptions options) {
  auto mirel_options = options.mirel;
  // The mirel client takes the shared extra CA file only when its own options name none.
  if (!mirel_options.extra_ca_file) mirel_options.extra_ca_file = options.extra_ca_file;
  auto mirel = MirelQuoteClient::create(clock, config.solana_quote_url, config.mirel_swap_internal_key,
                                        config.max_accounts_to_quote, config.exclude_dexes, std::move(mirel_options));
  // Mirel client errors are passed on with their own text and no prefix.
  if (!mirel) return mirel.error();
  http_client::ClientOptions http_options;
  http_options.timeout = options.request_timeout;
  http_options.extra_ca_file = options.extra_ca_file;
  auto http = http_client::Client::create(std::move(http_options));
  if (!http) return "could not create the quote HTTP client: " + http.error().message;
  QuoteRepository repository(std::move(*mirel));
  repository.evm_swap_aggregator_url_ = config.evm_swap_aggregator_url;
  repository.evm_swap_aggregator_api_key_ = config.evm_swap_aggregator_api_key;
  repository.evm_bank_impl_contract_address_ = config.evm_bank_impl_contract_address;
  repository.http_ = std::move(*http);
  repository.sui_swap_aggregator_api_ = config.sui_swap_aggregator_api;
  repository.request_timeout_ = options.request_timeout;
  // An empty chooser in the options falls back to the uniform one, so choose_route_ is always
  // callable.
  repository.choose_route_ = options.choose_route ? std::move(options.choose_route) : RouteChooser(choose_route_uniformly);
  return repository;
}

// Belt and braces: whatever the aggregator echoes into a text, the API key never leaves.
std::string QuoteRepository::redact(std::string text) const {
  // With no key configured there is nothing to hide, and a search for an empty string would match
  // at every position.
  if (evm_swap_aggregator_api_key_.empty()) return text;
  const std::string encoded = http_client::percent_encode(evm_swap_aggregator_api_key_);
  // Both the raw key and its percent-encoded form are replaced, since the key travels in the query
  // string, where it may appear encoded.
  for (const std::string* secret : {&evm_swap_aggregator_api_key_, &encoded}) {
    // The search resumes 10 characters past each hit, the length of "[redacted]", so it continues
    // right after the marker just inserted.
    for (std::size_t at = text.find(*secret); at != std::string::npos; at = text.find(*secret, at + 10)) {
      text.replace(at, secret->size(), "[redacted]");
    }
  }
  return text;
}

boost::asio::awaitable<result<EvmQuoteResponse, std::string>> QuoteRepository::get_evm_quote(RequestSwapBody body,
                                                                                           std::uint32_t chain_id) const {
  auto legs = legs_of(body);
  if (!legs) co_return Failure{legs.error()};
  const auto chain = omnichain_ledger_common::chain_id::from_u32(chain_id);
  // The id must name a known chain and that chain must have a network name; both failures share
  // one text.
  if (!chain) co_return Failure{"Failed to parse chain id: " + std::to_string(chain_id)};
  auto network = omnichain_ledger_common::chain_id::to_string(*chain);
  if (!network) co_return Failure{"Failed to parse chain id: " + std::to_string(chain_id)};

  http_client::Request request = http_client::Request::get(evm_swap_aggregator_url_ + "/swap");
  // The API key rides as the access_token parameter, which is why the failure texts below go
  // through redact. maxSlippage is fixed at "5" whatever the request says.
  request.query = {
      {"buyToken", legs->buy_token},
      {"sellToken", legs->sell_token},
      {"sellAmount", body.amount_in},
      {"slippage", slippage_percentage(body.slippage_bps)},
      {"maxSlippage", "5"},
      {"network", std::string(*network)},
      {"user", evm_bank_impl_contract_address_},
      {"access_token", evm_swap_aggregator_api_key_},
  };
  request.timeout = request_timeout_;
  auto reply = co_await http_->send(std::move(request));
  if (!reply) co_return Failure{redact(reply.error().message)};
  // The status is not looked at: an answer is read for what its body holds.
  auto value = json_record::parse(reply->body);
  // A body that is not JSON fails with the decode helper's text, redacted.
  if (!value) co_return Failure{redact(http_client::body_decode_error(*reply, value.error().message()).message)};
  auto aggregator = models::swap::model::read_evm_swap_aggregator_response(*value);
  if (!aggregator) {
    // The text is redacted before it is logged, so the log does not hold the key either.
    std::string text = redact("Failed to get quote from evm swap aggregator due to: " + aggregator.error().message());
    spdlog::error("{}", text);
    co_return Failure{std::move(text)};
  }
  if (aggregator->aggregators.empty()) co_return Failure{std::string("No route available in evm aggregator response")};
  const std::size_t count = aggregator->aggregators.size();
  // The min keeps a chooser result of count or more on the last route; for example, count 2 and a
  // result of 7 pick index 1.
  const std::size_t chosen = std::min(choose_route_(count), count - 1);
  const auto& route = aggregator->aggregators[chosen].data;

  // The output amount comes from the reply's aggregate data rather than from the chosen route,
  // parsed from decimal text into a 256-bit integer.
  auto amount_out = u256::parse_decimal(aggregator->data.avg_buy_token_amount);
  if (!amount_out) co_return Failure{std::string(u256::message(amount_out.error()))};
  // amount_in went to the aggregator as text; here it is parsed so the quote carries it as a
  // number.
  auto amount_in = u256::parse_decimal(body.amount_in);
  if (!amount_in) co_return Failure{std::string(u256::message(amount_in.error()))};

  EvmQuoteResponse quote;
  quote.amount_in = *amount_in;
  quote.amount_out = *amount_out;
  quote.sell_token = std::move(legs->sell_token);
  quote.buy_token = std::move(legs->buy_token);
  // Only the calldata, the target and the allowance spender come from the chosen route.
  quote.calldata = route.calldata;
  quote.to = route.to;
  quote.allowance_spender = route.allowance_spender;
  quote.chain_id = chain_id;
  co_return quote;
}

boost::asio::awaitable<result<SuiQuoteResponse, std::string>> QuoteRepository::get_sui_quote(RequestSwapBody body) const {
  auto legs = legs_of(body);
  if (!legs) co_return Failure{legs.error()};
  // inputToken is the sell leg and outputToken the buy leg. slippageBps is written as a raw number
  // with no clamping, unlike the EVM percentage, and inputAmount as text.
  json_record::Writer writer;
  writer.begin_object();
  writer.key("inputToken");
  writer.string(legs->sell_token);
  writer.key("outputToken");
  writer.string(legs->buy_token);
  writer.key("slippageBps");
  writer.int64(body.slippage_bps);
  writer.key("inputAmount");
  writer.string(body.amount_in);
  writer.end_object();
  http_client::Request request = http_client::Request::post_json(sui_swap_aggregator_api_ + "/quote", std::move(writer).take());
  request.timeout = request_timeout_;
  auto reply = co_await http_->send(std::move(request));
  // Unlike the EVM path, transport failures get a prefix and are not redacted, since no key goes
  // into this request.
  if (!reply) co_return Failure{"Failed to get sui quote due to: " + reply.error().message};
  // A non-success status fails with the reply body itself, read as UTF-8 lossily so that invalid
  // bytes still give a text.
  if (!reply->success()) {
    co_return Failure{"SUI quote server responded with bad request: " +
                      json_record::from_utf8_lossy(std::span(reinterpret_cast<const std::uint8_t*>(reply->body.data()),
                                                             reply->body.size()))};
  }
  auto quote = models::swap::model::read_sui_quote_response(reply->body);
  if (!quote) {
    co_return Failure{"Failed to parse sui quote response due to: " +
                      http_client::body_decode_error(*reply, quote.error().message()).message};
  }
  // The parsed quote is passed on unchanged.
  co_return std::move(*quote);
}

}  // namespace repositories::quote_repository
