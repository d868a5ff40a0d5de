/*
 * Fetches a token's origin-chain price in two dependent HTTP steps and the per-chain liquidity
 * statuses in one, turning every failure into text. get_token_price first asks for the mint's
 * info, then uses the origin chain mint and chain id from that reply to ask for the price.
 * get_chain_liquidity_statuses wraps fetch_chain_liquidity_statuses. A success overwrites the
 * shared snapshot and stamps it with a steady-clock time, and a failure falls back to that
 * snapshot while it is young enough. The snapshot's shared mutex lets readers look at once while a
 * writer replaces it.
 */
#include "repositories/quillan_client_repository.hpp"

#include <cmath>
#include <mutex>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "http_client/status.hpp"
#include "http_client/client.hpp"
#include "json_record/json_record.hpp"
#include "pellar_runtime/clock.hpp"

namespace repositories::quillan_client_repository {

using boost::system::result;

namespace {

// The value types are records, so failures are built explicitly.
struct Failure {
  // Converts to any result<T, string> as an error, so a co_return can name a failure without
  // spelling out the value type. Only an rvalue converts, and it moves the text.
  std::string text;
  template <class T>
  operator result<T, std::string>() && {
    return {boost::system::in_place_error, std::move(text)};
  }
};

}  // namespace

result<QuillanClientRepository, std::string> QuillanClientRepository::create(const config::AppConfig& config,
                                                                             pellar_runtime::Clock& clock,
                                                                             QuillanClientRepositoryOptions options) {
  http_client::ClientOptions http_options;
  http_options.timeout = options.request_timeout;
  http_options.extra_ca_file = options.extra_ca_file;
  auto http = http_client::Client::create(std::move(http_options));
  // Only the HTTP client can fail here; the URLs are copied as given, without any check.
  if (!http) return "could not create the quillan HTTP client: " + http.error().message;
  QuillanClientRepository repository;
  repository.quillan_api_url_ = config.quillan_api_url;
  repository.liquidity_api_url_ = config.liquidity_api_url;
  repository.http_ = std::move(*http);
  // Starts empty, so until the first successful liquidity call a failure has nothing to fall back
  // on.
  repository.snapshot_ = std::make_shared<Snapshot>();
  // Only the address is kept, so the clock must outlive the repository and every copy of it.
  repository.clock_ = &clock;
  repository.request_timeout_ = options.request_timeout;
  return repository;
}

boost::asio::awaitable<result<TokenPrice, std::string>> QuillanClientRepository::get_token_price(std::string mint) const {
  http_client::Request info_request = http_client::Request::get(quillan_api_url_ + "/mint-info");
  info_request.query = {{"tarvoMint", mint}};
  info_request.timeout = request_timeout_;
  auto info_reply = co_await http_->send(std::move(info_request));
  if (!info_reply) co_return Failure{info_reply.error().message};
  // Whatever the status, the body is read for the token's record.
  auto info = json_record::read_text<TokenInfo>(info_reply->body);
  // A body that does not decode as a token record fails, whatever the status was, with the decode
  // detail from the HTTP client's helper.
  if (!info) {
    co_return Failure{"Failed to get token info from client-api due to: " +
                      http_client::body_decode_error(*info_reply, info.error().message()).message};
  }

  http_client::Request price_request = http_client::Request::get(quillan_api_url_ + "/simple-price");
  // The second request depends on the first: the price is looked up by the origin chain mint and
  // its chain id, not by the Tarvo mint.
  price_request.query = {{"addresses", info->origin_chain_mint}, {"chainId", std::to_string(info->origin_chain_id)}};
  price_request.timeout = request_timeout_;
  auto price_reply = co_await http_->send(std::move(price_request));
  if (!price_reply) co_return Failure{price_reply.error().message};
  auto prices = json_record::read_text<std::map<std::string, PriceData>>(price_reply->body);
  if (!prices) co_return Failure{http_client::body_decode_error(*price_reply, prices.error().message()).message};
  // The reply is a map keyed by address, so a reply without the exact origin mint key fails even
  // if it holds other prices.
  auto entry = prices->find(info->origin_chain_mint);
  if (entry == prices->end()) co_return Failure{"No price data found for token " + mint};
  // A price that is zero, negative or not finite would price a withdrawal at nothing or
  // at infinity: refused.
  const double value = entry->second.value;
  // isfinite rules out NaN and the infinities; NaN would otherwise pass value <= 0, since every
  // comparison with NaN is false.
  if (!std::isfinite(value) || value <= 0) {
    co_return Failure{"Invalid price for token " + mint + ": " + json_record::format_double(value)};
  }
  // The price record is moved out of the map and paired with the decimals from the first reply.
  co_return TokenPrice{std::move(entry->second), info->decimals};
}

boost::asio::awaitable<result<ChainStatuses, std::string>> QuillanClientRepository::fetch_chain_liquidity_statuses() const {
  http_client::Request request = http_client::Request::get(liquidity_api_url_ + "/liquidity");
  request.timeout = request_timeout_;
  auto reply = co_await http_->send(std::move(request));
  if (!reply) co_return Failure{reply.error().message};
  // Unlike get_token_price, a non-success status fails here before the body is read.
  if (!reply->success()) {
    co_return Failure{"Liquidity API returned HTTP " + http_client::status_with_reason(reply->status)};
  }
  auto response = json_record::read_text<LiquidityApiResponse>(reply->body);
  if (!response) {
    co_return Failure{"Failed to deserialize liquidity API response: " +
                      http_client::body_decode_error(*reply, response.error().message()).message};
  }
  ChainStatuses statuses;
  // ChainStatuses is a std::map, so the statuses come out ordered by ascending chain id.
  for (auto& chain : response->chains) statuses.insert_or_assign(chain.chain_id, std::move(chain.status));
  co_return statuses;
}

boost::asio::awaitable<result<ChainStatuses, std::string>> QuillanClientRepository::get_chain_liquidity_statuses() const {
  auto fetched = co_await fetch_chain_liquidity_statuses();  // no lock is held across the call
  // The time is read after the fetch returns, so a stored snapshot is stamped with the time its
  // data arrived.
  const auto now = clock_->steady_now();
  if (fetched) {
    std::unique_lock lock(snapshot_->mutex);
    // emplace on the optional replaces any earlier snapshot, and the exclusive lock keeps readers
    // from seeing it half-written.
    snapshot_->stored.emplace(*fetched, now);
    co_return fetched;
  }
  // A shared lock is enough for the fallback, which only reads. It stays held until the coroutine
  // returns, which covers the copy of the stored statuses.
  std::shared_lock lock(snapshot_->mutex);
  if (snapshot_->stored) {
    // Example: with data stored at 100 s, a failure at 125 s has age 25 s, under the 30 s limit,
    // so the cached statuses are returned. At 130 s the age equals the limit, so the failure is
    // returned.
    const auto age = now - snapshot_->stored->second;
    if (age < kLiquiditySnapshotMaxAge) {
      const double seconds = std::chrono::duration<double>(age).count();
      spdlog::warn("Liquidity API call failed, serving cached data ({:.1f}s old): {}", seconds, fetched.error());
      co_return snapshot_->stored->first;
    }
  }
  // With no snapshot, or one too old, the fresh failure text goes back unchanged.
  co_return fetched;
}

}  // namespace repositories::quillan_client_repository
