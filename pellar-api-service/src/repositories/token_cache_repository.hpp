#pragma once
// Token metadata (symbol, name, decimal places, image) of tokens on the external chains,
// kept in memory for 24 hours from the last write and asked of the chain's source on a miss:
// the Sui node for Sui (101), the vessom token API for Solana (900), the chain's EVM JSON-RPC
// endpoint for Base (8453) and Arbitrum (42161). Copies share the cache and both clients.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include "config.hpp"
#include "json_record/read.hpp"
#include "pellar_runtime/expiring_cache.hpp"

namespace http_client {
class Client;
}
namespace sui_sdk {
class SuiClient;
}

namespace repositories::token_cache_repository {

struct TokenMetadata {
  std::optional<std::string> address;
  std::optional<std::uint32_t> chain_id;
  std::uint8_t decimals = 0;
  std::string symbol;
  std::string name;
  std::optional<std::string> icon;
  friend bool operator==(const TokenMetadata&, const TokenMetadata&) = default;
};

inline auto json_description(json_record::tag_t<TokenMetadata>) {
  using json_record::field;
  using R = TokenMetadata;
  return json_record::record<R>("TokenMetadata", field("address", &R::address), field("chainId", &R::chain_id),
                                field("decimals", &R::decimals), field("symbol", &R::symbol), field("name", &R::name),
                                field("icon", &R::icon));
}

/// Readers of one record and of a list of records, from JSON text or a parsed value: an
/// object (keys in any order, others skipped) or an array of the six values in order.
json_record::Result<TokenMetadata> token_metadata_from_text(std::string_view json_text);
json_record::Result<std::vector<TokenMetadata>> token_metadata_list_from_text(std::string_view json_text);
json_record::Result<TokenMetadata> token_metadata_from_value(const json_record::Value& value);
json_record::Result<std::vector<TokenMetadata>> token_metadata_list_from_value(const json_record::Value& value);

/// "{address}:{chain id}": the address exactly as given, the chain id in decimal.
std::string token_metadata_key(std::string_view address, std::uint32_t chain_id);

using TokenMetadataCache = pellar_runtime::ExpiringCache<std::string, TokenMetadata>;
inline constexpr std::chrono::seconds kTokenMetadataTimeToLive{86400};

/// The vessom header that carries the API key.
inline constexpr std::string_view kVessomKeyHeader = "tarvo-pellar-token-api-key";

struct TokenCacheRepositoryOptions {
  /// Total time-out of one vessom or EVM request.
  std::chrono::milliseconds request_timeout{std::chrono::seconds(30)};
  /// Extra PEM file of trusted CAs (tests).
  std::optional<std::string> extra_ca_file;
};

class TokenCacheRepository {
 public:
  /// Builds the cache on `clock`, the HTTP client and the Sui client of `sui_rpc_url`
  /// (60-second requests). `rpc_urls`: the EVM JSON-RPC URL of 8453 and of 42161. Fails
  /// with the Sui client's or the HTTP client's error.
  static boost::system::result<TokenCacheRepository, std::string> create(
      const config::AppConfig& config, std::map<std::uint32_t, std::string> rpc_urls, pellar_runtime::Clock& clock,
      TokenCacheRepositoryOptions options = {});

  /// The token's metadata from the cache, or from its chain's source and then cached.
  /// Failure: "Failed to retrieve token metadata: " and the source's text.
  boost::asio::awaitable<boost::system::result<TokenMetadata, std::string>> get_token_meta(std::string address,
                                                                                          std::uint32_t chain_id) const;

  /// Asks the chain's source, touching no cache entry. Failures: "Token metadata not
  /// found", "Invalid chain id provided", "Invalid decimals for token: {address}, chain_id:
  /// {Base|Arbitrum}", or the HTTP, Sui or reader text.
  boost::asio::awaitable<boost::system::result<TokenMetadata, std::string>> fetch_cache_missed_token_metadata(
      std::string address, std::uint32_t chain_id) const;

  /// The shared cache: the token-list job writes into it too.
  TokenMetadataCache& cache() const { return *cache_; }

 private:
  TokenCacheRepository() = default;
  boost::asio::awaitable<boost::system::result<TokenMetadata, std::string>> fetch_sui(std::string address) const;
  boost::asio::awaitable<boost::system::result<TokenMetadata, std::string>> fetch_vessom(std::string address) const;
  boost::asio::awaitable<boost::system::result<TokenMetadata, std::string>> fetch_evm(std::string address,
                                                                                      std::uint32_t chain_id) const;

  std::shared_ptr<TokenMetadataCache> cache_;
  std::string vessom_key_;  // secret: sent as a header value, never shown
  std::string vessom_base_url_;
  std::map<std::uint32_t, std::string> rpc_urls_;
  std::shared_ptr<http_client::Client> http_;
  std::shared_ptr<sui_sdk::SuiClient> sui_client_;
  std::chrono::milliseconds request_timeout_{};
};

}  // namespace repositories::token_cache_repository
