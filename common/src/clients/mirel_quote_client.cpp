/*
 * Fetches a Solana swap quote between USDC and a given token from the Mirel quote HTTP API, and
 * lowers the route's account budget and resends when the server reports the result as too large.
 * create builds the HTTP client and keeps a pointer to the caller's clock, so the clock must
 * outlive the client. get_solana_quote_for_pellar parses the amount, fills a MirelQuoteRequest,
 * appends the internal key as the last query pair, and loops until it returns. Transport failures
 * are retried after a pause up to the configured attempt count, too-large answers lower
 * maxAccounts by kAccountsStep, and any other outcome returns. Error texts pass through redact
 * before being logged or returned.
 */
#include "common/clients/mirel_quote_client.hpp"

#include <spdlog/spdlog.h>

#include "http_client/client.hpp"
#include "pellar_runtime/clock.hpp"
#include "tarvo_cross_chain_primitives/types/u256.hpp"

namespace common::clients::mirel_quote_client {

using boost::system::result;
namespace quote = common::shared_structs::quote;
namespace u256 = tarvo_cross_chain_primitives::types::u256;

namespace {
// Amount by which maxAccounts drops after each too-large answer; a budget below this value is not
// lowered further.
constexpr std::uint64_t kAccountsStep = 5;
}

result<MirelQuoteClient, std::string> MirelQuoteClient::create(pellar_runtime::Clock& clock, std::string base_url,
                                                               std::string internal_key, std::uint64_t max_accounts,
                                                               std::vector<std::string> exclude_dexes,
                                                               MirelQuoteClientOptions options) {
  http_client::ClientOptions http_options;
  http_options.timeout = options.request_timeout;
  http_options.extra_ca_file = options.extra_ca_file;
  auto http = http_client::Client::create(std::move(http_options));
  // No client is returned when the HTTP client cannot be built; the error text carries the
  // transport's message.
  if (!http) return "could not create the mirel quote HTTP client: " + http.error().message;
  MirelQuoteClient client;
  client.http_ = std::move(*http);
  client.base_url_ = std::move(base_url);
  client.internal_key_ = std::move(internal_key);
  client.exclude_dexes_ = std::move(exclude_dexes);
  client.max_accounts_ = max_accounts;
  client.options_ = std::move(options);
  client.clock_ = &clock;
  return client;
}

// Belt and braces: whatever a server or a transport error echoes, the internal key (as
// sent, or form-encoded) never leaves this client in a text.
std::string MirelQuoteClient::redact(std::string text) const {
  // With an empty key there is nothing to hide, and searching for an empty string would match at
  // every position.
  if (internal_key_.empty()) return text;
  // form_urlencode of the pair ("", key) yields "=" followed by the encoded key, so dropping the
  // first character leaves the key as it appears in the URL.
  const std::string encoded = quote::form_urlencode({{"", internal_key_}}).substr(1);
  for (const std::string* secret : {&internal_key_, &encoded}) {
    // The next search starts 10 characters past the match, the length of "[redacted]", so replaced
    // text is not scanned again.
    for (std::size_t at = text.find(*secret); at != std::string::npos; at = text.find(*secret, at + 10)) {
      text.replace(at, secret->size(), "[redacted]");
    }
  }
  return text;
}

boost::asio::awaitable<result<MirelQuoteResponse, MirelQuoteError>> MirelQuoteClient::get_solana_quote_for_pellar(
    std::string amount, bool is_buy, std::string target_token, std::int16_t slippage_bps,
    std::uint64_t accounts_reduction) const {
  using R = result<MirelQuoteResponse, MirelQuoteError>;
  spdlog::info("Starting to get solana quote for amount: {}", amount);

  quote::MirelQuoteRequest request;
  // A buy spends USDC for the target token; a sell spends the target token for USDC.
  request.input_mint = is_buy ? std::string(kSolanaUsdcMint) : target_token;
  request.output_mint = is_buy ? target_token : std::string(kSolanaUsdcMint);
  const std::pair<std::string, std::string> internal{"internal", internal_key_};
  // Saturating subtraction: with max_accounts_ 64 and a reduction of 70 the budget is 0 instead of
  // wrapping.
  std::uint64_t current_max_accounts = max_accounts_ > accounts_reduction ? max_accounts_ - accounts_reduction : 0;

  auto parsed = u256::parse_decimal(amount);
  if (!parsed) co_return R(MirelQuoteError{std::string(u256::message(parsed.error())), std::nullopt});
  // The API's amount is 64 bits wide: a larger amount is refused here rather than cut.
  if (*parsed > u256::U256(UINT64_MAX)) {
    co_return R(MirelQuoteError{std::string(u256::message(u256::ParseU256Error::PosOverflow)), std::nullopt});
  }
  request.amount = static_cast<std::uint64_t>(*parsed);
  // Clearing dynamic slippage keeps the dynamicSlippage parameter out of the query, so the fixed
  // slippageBps applies.
  request.dynamic_slippage.reset();
  // A negative slippage becomes 0 so the cast to unsigned cannot wrap.
  request.slippage_bps = static_cast<std::uint16_t>(slippage_bps > 0 ? slippage_bps : 0);
  request.exclude_dexes = exclude_dexes_;

  const std::string url = base_url_ + "/quote";
  unsigned send_failures = 0;
  for (;;) {
    // Set on every pass because a too-large answer lowers the budget before the next request.
    request.max_accounts = current_max_accounts;
    auto pairs = request.query_pairs();
    pairs.push_back(internal);
    // Uses '&' when the base URL already has a query string, '?' otherwise.
    auto http_request = http_client::Request::get(url + (url.find('?') == std::string::npos ? "?" : "&") +
                                                  quote::form_urlencode(pairs));
    http_request.timeout = options_.request_timeout;
    auto response = co_await http_->send(std::move(http_request));
    if (!response) {
      const std::string text = "Failed to send quote request to Mirel quote API: " + redact(response.error().message);
      spdlog::error("{}", text);
      // send_failures counts consecutive transport failures; std::max keeps at least one attempt
      // when max_send_attempts is 0, and with 3 attempts the third failure in a row returns.
      if (++send_failures >= std::max(1u, options_.max_send_attempts)) co_return R(MirelQuoteError{text, std::nullopt});
      co_await clock_->sleep(options_.resend_pause);
      continue;
    }
    // A response arrived, so later transport failures count from zero again.
    send_failures = 0;
    auto decoded = quote::check_status_code_and_deserialize(*response);
    if (decoded) co_return R(std::move(*decoded));

    ClientError client_error = decoded.error();
    // Both fields are redacted before the text is built, logged or returned.
    client_error.body = redact(std::move(client_error.body));
    client_error.error = redact(std::move(client_error.error));
    const std::string text = client_error.to_string();
    const bool transaction_too_large = text.find("VersionedTransaction too large") != std::string::npos;
    const bool message_too_large = !transaction_too_large && text.find("decoded message is too large") != std::string::npos;
    // Both phrases are matched anywhere in the error text, body included; the budget steps 20, 15,
    // 10, 5, 0, and a too-large answer once it is under 5 falls through to the error below.
    if ((transaction_too_large || message_too_large) && current_max_accounts >= kAccountsStep) {
      if (transaction_too_large) {
        spdlog::warn(
            "VersionedTransaction for quote is too large, reducing max accounts by 5, current current_max_accounts: {}",
            current_max_accounts);
      } else {
        spdlog::warn("Decoded message is too large, reducing max accounts by 5, current current_max_accounts: {}",
                     current_max_accounts);
      }
      current_max_accounts -= kAccountsStep;
      continue;
    }
    // Any other answer, or a too-large answer once the budget cannot go lower.
    spdlog::error("Failed to deserialize quote response: {}", text);
    // The redacted ClientError is returned with the text so callers can inspect its status and
    // body.
    co_return R(MirelQuoteError{text, std::move(client_error)});
  }
}

}  // namespace common::clients::mirel_quote_client
