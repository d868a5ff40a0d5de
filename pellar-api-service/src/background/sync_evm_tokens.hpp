#pragma once
// The hourly job that pre-fills the token metadata cache from the public EVM token list:
// one GET of the list, every record with a chain id entered under "{address}:{chainId}"
// (the address exactly as written, empty when absent) in document order, then an hour's
// pause on the job's clock, whatever the outcome.
//
// A request that gets no reply, and a body that is not a JSON object with a "tokens" array
// of token records, are logged at warning level as "Failed to retrieve token list:
// {error}"; one record that cannot be read refuses the whole list. A reply status outside
// 200-299 is dropped silently.
#include <chrono>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "http_client/client.hpp"
#include "pellar_runtime/clock.hpp"
#include "repositories/token_cache_repository.hpp"

namespace background::sync_evm_tokens {

/// The pause after every fetch.
inline constexpr std::chrono::seconds kTokenListPause{3600};

/// One fetch of the list at `url` through `client`, and its inserts.
boost::asio::awaitable<void> refresh_token_list(http_client::Client& client, const std::string& url,
                                                const repositories::token_cache_repository::TokenCacheRepository& repository);

/// Runs forever on one HTTP client of its own (the client's defaults: a 30-second
/// time-out per request).
boost::asio::awaitable<void> start_syncing_for_evm_token_list(
    repositories::token_cache_repository::TokenCacheRepository repository, std::string evm_token_list_url,
    pellar_runtime::Clock& clock = pellar_runtime::system_clock());

}  // namespace background::sync_evm_tokens
