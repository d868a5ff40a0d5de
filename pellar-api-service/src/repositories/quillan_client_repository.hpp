#pragma once
// Client of the quillan client API (a Tarvo mint's origin token and its USD price) and of
// the liquidity API (a status per external chain). The last good liquidity reply is kept, so
// that a short outage of the liquidity API does not change what callers see. Copies share
// the HTTP client and that snapshot.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include "config.hpp"
#include "json_record/read.hpp"
#include "models/deposit_addresses/status_info.hpp"

namespace http_client {
class Client;
}
namespace pellar_runtime {
class Clock;
}

namespace repositories::quillan_client_repository {

using models::deposit_addresses::StatusInfo;

struct TokenInfo {
  std::uint8_t decimals = 0;
  std::uint32_t origin_chain_id = 0;
  std::string origin_chain_mint;
  friend bool operator==(const TokenInfo&, const TokenInfo&) = default;
};

struct PriceData {
  /// USD per whole token.
  double value = 0;
  std::int64_t update_unix_time = 0;
  std::string update_human_time;
  double price_change_24h = 0;
  friend bool operator==(const PriceData&, const PriceData&) = default;
};

struct LiquidityApiChain {
  std::uint32_t chain_id = 0;
  StatusInfo status;
  friend bool operator==(const LiquidityApiChain&, const LiquidityApiChain&) = default;
};

struct LiquidityApiResponse {
  std::vector<LiquidityApiChain> chains;
  friend bool operator==(const LiquidityApiResponse&, const LiquidityApiResponse&) = default;
};

inline auto json_description(json_record::tag_t<TokenInfo>) {
  using json_record::field;
  return json_record::record<TokenInfo>("TokenInfo", field("decimals", &TokenInfo::decimals),
                                        field("originChainId", &TokenInfo::origin_chain_id),
                                        field("originChainMint", &TokenInfo::origin_chain_mint));
}

inline auto json_description(json_record::tag_t<PriceData>) {
  using json_record::field;
  return json_record::record<PriceData>("PriceData", field("value", &PriceData::value),
                                        field("updateUnixTime", &PriceData::update_unix_time),
                                        field("updateHumanTime", &PriceData::update_human_time),
                                        field("priceChange24h", &PriceData::price_change_24h));
}

inline auto json_description(json_record::tag_t<LiquidityApiChain>) {
  using json_record::field;
  return json_record::record<LiquidityApiChain>("LiquidityApiChain", field("chainId", &LiquidityApiChain::chain_id),
                                                field("status", &LiquidityApiChain::status));
}

inline auto json_description(json_record::tag_t<LiquidityApiResponse>) {
  using json_record::field;
  return json_record::record<LiquidityApiResponse>("LiquidityApiResponse",
                                                   field("chains", &LiquidityApiResponse::chains));
}

/// The price of a token's origin token, with the token's decimal places.
struct TokenPrice {
  PriceData price;
  std::uint8_t decimals = 0;
};

using ChainStatuses = std::map<std::uint32_t, StatusInfo>;

/// A failed liquidity call is answered from a snapshot younger than this.
inline constexpr std::chrono::seconds kLiquiditySnapshotMaxAge{30};

struct QuillanClientRepositoryOptions {
  /// Total time-out of one request.
  std::chrono::milliseconds request_timeout{std::chrono::seconds(30)};
  /// Extra PEM file of trusted CAs (tests).
  std::optional<std::string> extra_ca_file;
};

class QuillanClientRepository {
 public:
  /// Copies the two base URLs and creates the HTTP client and an empty snapshot; fails only
  /// when the HTTP client's TLS set-up fails. Snapshot ages are measured on `clock`.
  static boost::system::result<QuillanClientRepository, std::string> create(const config::AppConfig& config,
                                                                            pellar_runtime::Clock& clock,
                                                                            QuillanClientRepositoryOptions options = {});

  /// The USD price of the mint's origin token and the mint's decimals: GET "/mint-info",
  /// then GET "/simple-price". Failures: the HTTP client's text, "Failed to get token info
  /// from client-api due to: {e}", "No price data found for token {mint}", "Invalid price
  /// for token {mint}: {value}" (a price that is not positive and finite).
  boost::asio::awaitable<boost::system::result<TokenPrice, std::string>> get_token_price(std::string mint) const;

  /// One GET "/liquidity": the status of each chain, the later of two entries of one chain
  /// winning. Failures: the HTTP client's text, "Liquidity API returned HTTP {status}",
  /// "Failed to deserialize liquidity API response: {e}".
  boost::asio::awaitable<boost::system::result<ChainStatuses, std::string>> fetch_chain_liquidity_statuses() const;

  /// A fresh call, which replaces the snapshot on success; on failure the snapshot when it
  /// is younger than 30 seconds (logged at WARN), else the failure.
  boost::asio::awaitable<boost::system::result<ChainStatuses, std::string>> get_chain_liquidity_statuses() const;

 private:
  struct Snapshot {
    mutable std::shared_mutex mutex;
    std::optional<std::pair<ChainStatuses, std::chrono::steady_clock::time_point>> stored;
  };

  QuillanClientRepository() = default;

  std::string quillan_api_url_;
  std::string liquidity_api_url_;
  std::shared_ptr<http_client::Client> http_;
  std::shared_ptr<Snapshot> snapshot_;
  pellar_runtime::Clock* clock_ = nullptr;
  std::chrono::milliseconds request_timeout_{};
};

}  // namespace repositories::quillan_client_repository
