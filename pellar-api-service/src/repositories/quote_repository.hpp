#pragma once
// The gateway to the three quote services: the mirel quote API for Solana (through the held
// `MirelQuoteClient`), the EVM swap aggregator for Base and Arbitrum, and the Sui quote
// server. Built once, shared read-only by every quote request; it keeps no request state.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include "common/clients/mirel_quote_client.hpp"
#include "config.hpp"
#include "models/swap/model.hpp"
#include "models/swap/request.hpp"

namespace http_client {
class Client;
}
namespace pellar_runtime {
class Clock;
}

namespace repositories::quote_repository {

using common::clients::mirel_quote_client::MirelQuoteClient;
using models::swap::model::EvmQuoteResponse;
using models::swap::model::SuiQuoteResponse;
using models::swap::request::RequestSwapBody;

/// Picks one of `count` (at least 1) routes: an index below `count`, each equally likely.
using RouteChooser = std::function<std::size_t(std::size_t count)>;

/// The default chooser: a generator private to the calling thread, seeded at random.
std::size_t choose_route_uniformly(std::size_t count);

/// The aggregator's "slippage" value: max(bps, 0) / 10000.0 × 100.0, written in the shortest
/// fixed-notation text that reads back to the same double ("0.5", "1", "0.06999999999999999").
std::string slippage_percentage(std::int16_t slippage_bps);

struct QuoteRepositoryOptions {
  /// Total time-out of one aggregator or Sui quote request.
  std::chrono::milliseconds request_timeout{std::chrono::seconds(30)};
  /// Extra PEM file of trusted CAs (tests).
  std::optional<std::string> extra_ca_file;
  RouteChooser choose_route = choose_route_uniformly;
  common::clients::mirel_quote_client::MirelQuoteClientOptions mirel;
};

class QuoteRepository {
 public:
  /// Builds the mirel client and the HTTP client of the EVM and Sui calls; fails only when an
  /// HTTP client's TLS set-up fails.
  static boost::system::result<QuoteRepository, std::string> create(const config::AppConfig& config,
                                                                    pellar_runtime::Clock& clock,
                                                                    QuoteRepositoryOptions options = {});

  const MirelQuoteClient& mirel_quote_client() const { return mirel_; }

  /// Quotes an EVM swap with GET "{evm_swap_aggregator_url}/swap" and one route of the reply
  /// chosen at random. Failures: the chain helper's text, "Failed to parse chain id: {id}",
  /// the HTTP client's text, "Failed to get quote from evm swap aggregator due to: {e}"
  /// (also logged), "No route available in evm aggregator response", or an amount's parse
  /// text. No text holds the request's query.
  boost::asio::awaitable<boost::system::result<EvmQuoteResponse, std::string>> get_evm_quote(RequestSwapBody body,
                                                                                             std::uint32_t chain_id) const;

  /// Quotes a Sui swap with POST "{sui_swap_aggregator_api}/quote". Failures: the chain
  /// helper's text, "Failed to get sui quote due to: {e}", "SUI quote server responded with
  /// bad request: {body}", "Failed to parse sui quote response due to: {e}".
  boost::asio::awaitable<boost::system::result<SuiQuoteResponse, std::string>> get_sui_quote(RequestSwapBody body) const;

 private:
  QuoteRepository(MirelQuoteClient mirel) : mirel_(std::move(mirel)) {}
  std::string redact(std::string text) const;

  MirelQuoteClient mirel_;
  std::string evm_swap_aggregator_url_;
  std::string evm_swap_aggregator_api_key_;  // secret: sent as "access_token", never shown
  std::string evm_bank_impl_contract_address_;
  std::shared_ptr<http_client::Client> http_;
  std::string sui_swap_aggregator_api_;
  std::chrono::milliseconds request_timeout_{};
  RouteChooser choose_route_;
};

}  // namespace repositories::quote_repository
