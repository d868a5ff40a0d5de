/*
 * Serves token metadata through a shared expiring cache and fills misses from one of three
 * chain-specific sources. get_token_meta looks up the key built by token_metadata_key. On a miss,
 * fetch_cache_missed_token_metadata picks fetch_sui, fetch_vessom or fetch_evm by chain id. Each
 * fetcher stamps the record with the requested address and chain, so the entry written back lands
 * under the same key that missed. Failures travel as text in the result's error slot, and
 * get_token_meta adds one prefix to them. create builds the cache and both clients, so every fetch
 * depends on it having succeeded.
 */
#include "repositories/token_cache_repository.hpp"

#include <limits>

#include "http_client/client.hpp"
#include "json_record/json_record.hpp"
#include "omnichain_ledger_common/chain_id.hpp"
#include "sui_sdk/sui_client.hpp"

namespace repositories::token_cache_repository {

namespace jr = json_record;
using boost::system::result;
using Fetched = result<TokenMetadata, std::string>;

namespace {

constexpr std::string_view kNotFound = "Token metadata not found";
constexpr std::string_view kInvalidChain = "Invalid chain id provided";

// TokenMetadata is constructible from text, so failures are built explicitly.
Fetched failure(std::string text) { return {boost::system::in_place_error, std::move(text)}; }

// What an HTTP header value may hold: tab, visible ASCII and space, and bytes past ASCII.
bool is_header_value(std::string_view text) {
  // Bytes are read as unsigned, so every byte from 0x80 up passes. Only C0 controls other than
  // tab, and DEL, are refused. For example, "ab\ncd" fails at the line feed, 0x0a.
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

// These four readers are thin calls into json_record, so the shapes they accept come from the
// json_description given for TokenMetadata.
jr::Result<TokenMetadata> token_metadata_from_text(std::string_view json_text) { return jr::read_text<TokenMetadata>(json_text); }

jr::Result<std::vector<TokenMetadata>> token_metadata_list_from_text(std::string_view json_text) {
  return jr::read_text<std::vector<TokenMetadata>>(json_text);
}

jr::Result<TokenMetadata> token_metadata_from_value(const jr::Value& value) { return jr::read<TokenMetadata>(value); }

jr::Result<std::vector<TokenMetadata>> token_metadata_list_from_value(const jr::Value& value) {
  return jr::read<std::vector<TokenMetadata>>(value);
}

// The address is kept byte for byte, so "0xABC" and "0xabc" on chain 8453 give two distinct keys,
// "0xABC:8453" and "0xabc:8453".
std::string token_metadata_key(std::string_view address, std::uint32_t chain_id) {
  std::string key(address);
  key += ':';
  key += std::to_string(chain_id);
  return key;
}

result<TokenCacheRepository, std::string> TokenCacheRepository::create(const config::AppConfig& config,
                                                                       std::map<std::uint32_t, std::string> rpc_urls,
                                                                       pellar_runtime::Clock& clock,
                                                                       TokenCacheRepositoryOptions options) {
  // One options value feeds both clients: the Sui client receives the same time-out and extra CA
  // file as the HTTP client.
  http_client::ClientOptions http_options;
  http_options.timeout = options.request_timeout;
  http_options.extra_ca_file = options.extra_ca_file;
  auto http = http_client::Client::create(http_options);
  if (!http) return "could not create the token metadata HTTP client: " + http.error().message;
  auto sui = sui_sdk::SuiClient::create(config.sui_rpc_url, http_options);
  if (!sui) return sui.error().message;
  TokenCacheRepository repository;
  // The cache sits behind a shared_ptr, so every copy of the repository, and every holder of
  // cache(), reads and writes the same entries.
  repository.cache_ = std::make_shared<TokenMetadataCache>(clock, kTokenMetadataTimeToLive);
  repository.vessom_key_ = config.vessom_key;
  repository.vessom_base_url_ = config.vessom_base_url;
  repository.rpc_urls_ = std::move(rpc_urls);
  repository.http_ = std::move(*http);
  repository.sui_client_ = std::move(*sui);
  repository.request_timeout_ = options.request_timeout;
  return repository;
}

boost::asio::awaitable<Fetched> TokenCacheRepository::get_token_meta(std::string address, std::uint32_t chain_id) const {
  if (auto hit = cache_->get(token_metadata_key(address, chain_id))) co_return std::move(*hit);
  auto fetched = co_await fetch_cache_missed_token_metadata(address, chain_id);
  if (!fetched) co_return failure("Failed to retrieve token metadata: " + fetched.error());
  // Every fetcher sets address to the requested text, so the fallback of value_or is never used
  // and this insert key equals the lookup key above. A failed fetch caches nothing, so the next
  // call asks the source again.
  cache_->insert(token_metadata_key(fetched->address.value_or(""), chain_id), *fetched);
  co_return fetched;
}

boost::asio::awaitable<Fetched> TokenCacheRepository::fetch_cache_missed_token_metadata(std::string address,
                                                                                       std::uint32_t chain_id) const {
  using omnichain_ledger_common::ChainId;
  // from_u32 yields nothing for ids it does not map, and such ids fail as an invalid chain before
  // any request is made.
  const auto chain = omnichain_ledger_common::chain_id::from_u32(chain_id);
  if (!chain) co_return failure(std::string(kInvalidChain));
  switch (*chain) {
    case ChainId::Sui: co_return co_await fetch_sui(std::move(address));
    case ChainId::Solana: co_return co_await fetch_vessom(std::move(address));
    case ChainId::Base:
    case ChainId::Arbitrum: co_return co_await fetch_evm(std::move(address), chain_id);
    case ChainId::Ethereum:
    case ChainId::Optimism:
    case ChainId::Bsc:
    case ChainId::Polygon:
    // These chains are recognised but have no source here, so they fail as not found without any
    // request.
    case ChainId::Avalanche: co_return failure(std::string(kNotFound));
    case ChainId::NotSupported: break;
  }
  // Reached for NotSupported and for any enum value the switch does not list.
  co_return failure(std::string(kInvalidChain));
}

boost::asio::awaitable<Fetched> TokenCacheRepository::fetch_sui(std::string address) const {
  auto metadata = co_await sui_client_->get_coin_metadata(address);
  if (!metadata) co_return failure(metadata.error().message);
  // The outer result carries transport errors. An empty inner value means the node answered
  // without metadata for this address, which is reported as not found.
  if (!*metadata) co_return failure(std::string(kNotFound));
  TokenMetadata record;
  record.address = std::move(address);
  record.chain_id = omnichain_ledger_common::chain_id::to_u32(omnichain_ledger_common::ChainId::Sui);
  record.decimals = (*metadata)->decimals;
  record.symbol = std::move((*metadata)->symbol);
  record.name = std::move((*metadata)->name);
  record.icon = std::move((*metadata)->icon_url);
  co_return record;
}

boost::asio::awaitable<Fetched> TokenCacheRepository::fetch_vessom(std::string address) const {
  // The key is checked before the request is built, so a key holding a line break or another
  // control byte fails here instead of being placed in a header.
  if (!is_header_value(vessom_key_)) co_return failure("the vessom API key is not a valid header value");
  http_client::Request request = http_client::Request::get(vessom_base_url_ + "/v1/assets/search");
  request.query = {{"query", address}};
  request.headers = {{std::string(kVessomKeyHeader), vessom_key_}};
  request.timeout = request_timeout_;
  auto reply = co_await http_->send(std::move(request));
  if (!reply) co_return failure(reply.error().message);
  // Any status outside success is reported as not found, and the status itself is dropped.
  if (!reply->success()) co_return failure(std::string(kNotFound));
  auto records = token_metadata_list_from_text(reply->body);
  if (!records) co_return failure(http_client::body_decode_error(*reply, records.error().message()).message);
  if (records->empty()) co_return failure(std::string(kNotFound));
  // Only the first search hit is used. Its address and chain id are overwritten with the requested
  // address and Solana, so the cache key does not depend on what the API returned.
  TokenMetadata record = std::move(records->front());
  record.address = std::move(address);
  record.chain_id = omnichain_ledger_common::chain_id::to_u32(omnichain_ledger_common::ChainId::Solana);
  co_return record;
}

boost::asio::awaitable<Fetched> TokenCacheRepository::fetch_evm(std::string address, std::uint32_t chain_id) const {
  const auto url = rpc_urls_.find(chain_id);
  // A chain with no configured URL fails before any HTTP request is sent.
  if (url == rpc_urls_.end()) co_return failure("no EVM JSON-RPC URL for chain " + std::to_string(chain_id));
  jr::Writer body;
  // Builds a JSON-RPC 2.0 request whose params array holds only the address, with a fixed request
  // id.
  body.begin_object();
  body.key("jsonrpc");
  body.string("2.0");
  body.key("method");
  body.string("alchemy_getTokenMetadata");
  body.key("params");
  body.begin_array();
  body.string(address);
  body.end_array();
  body.key("id");
  body.uint64(42);
  body.end_object();
  http_client::Request request = http_client::Request::post_json(url->second, std::move(body).take());
  request.timeout = request_timeout_;
  auto reply = co_await http_->send(std::move(request));
  if (!reply) co_return failure(reply.error().message);
  // A JSON-RPC error sent with a success status is not caught here; it fails the "result" check
  // below instead.
  if (!reply->success()) co_return failure(std::string(kNotFound));
  auto parsed = jr::parse(reply->body);
  if (!parsed) co_return failure(http_client::body_decode_error(*reply, parsed.error().message()).message);

  const std::string invalid = "Invalid token metadata reply for token: " + address + ": ";
  const jr::Value* result = parsed->find("result");
  if (!result || !result->is_object()) co_return failure(invalid + "\"result\" is not an object");
  const jr::Value* name = result->find("name");
  if (!name || !name->is_string()) co_return failure(invalid + "\"name\" is not a text");
  const jr::Value* symbol = result->find("symbol");
  if (!symbol || !symbol->is_string()) co_return failure(invalid + "\"symbol\" is not a text");
  const jr::Value* decimals = result->find("decimals");
  if (!decimals) co_return failure(invalid + "\"decimals\" is missing");
  // Decimals are first read as any unsigned 64-bit value, so the range check below, not a read
  // error, reports values above a byte. For example, 18 passes and is cast to 18, while 256 is
  // rejected.
  auto places = jr::read_unsigned(*decimals, std::numeric_limits<std::uint64_t>::max(), "u64");
  if (!places) co_return failure(invalid + "\"decimals\": " + places.error().message());
  // Zero places, or more than a byte can hold, are no usable token.
  if (*places == 0 || *places > std::numeric_limits<std::uint8_t>::max()) {
    const auto chain = omnichain_ledger_common::chain_id::from_u32(chain_id);
    co_return failure("Invalid decimals for token: " + address + ", chain_id: " +
                      std::string(omnichain_ledger_common::chain_id::debug_name(*chain)));
  }
  TokenMetadata record;
  record.address = std::move(address);
  record.chain_id = chain_id;
  record.decimals = static_cast<std::uint8_t>(*places);
  record.symbol = symbol->as_string();
  record.name = name->as_string();
  // A missing, non-text or empty logo leaves icon unset rather than storing an empty string.
  if (const jr::Value* logo = result->find("logo"); logo && logo->is_string() && !logo->as_string().empty()) {
    record.icon = logo->as_string();
  }
  co_return record;
}

}  // namespace repositories::token_cache_repository
