/*
 * Pre-fills the token metadata cache from an EVM token list fetched over HTTP.
 * start_syncing_for_evm_token_list creates one client, then alternates refresh_token_list with a
 * kTokenListPause sleep, forever. Each refresh parses the body, reads the "tokens" member and
 * inserts every record that has a chain id; it stops at the first problem and inserts nothing in
 * that case.
 */
#include "background/sync_evm_tokens.hpp"

#include <stdexcept>
#include <utility>

#include <spdlog/spdlog.h>

#include "json_record/value.hpp"

namespace background::sync_evm_tokens {
namespace {

namespace tokens = repositories::token_cache_repository;

void warn(std::string_view error) { spdlog::warn("Failed to retrieve token list: {}", error); }

}  // namespace

boost::asio::awaitable<void> refresh_token_list(http_client::Client& client, const std::string& url,
                                                const tokens::TokenCacheRepository& repository) {
  auto reply = co_await client.send(http_client::Request::get(url));
  if (!reply) {
    warn(reply.error().message);
    co_return;
  }
  // A reply with a non-success status ends the refresh without a warning.
  if (!reply->success()) co_return;
  auto document = json_record::parse(reply->body);
  // Swapping with an empty string frees the body's buffer once the text has been parsed, which
  // clear would not do because it keeps the capacity.
  std::string().swap(reply->body);
  if (!document) {
    warn(document.error().message());
    co_return;
  }
  if (!document->is_object()) {
    warn("the token list is not a JSON object");
    co_return;
  }
  const json_record::Value* listed = document->find("tokens");
  if (listed == nullptr) {
    warn("the token list has no \"tokens\"");
    co_return;
  }
  // The records are converted as a whole, so one unreadable record rejects the list before any
  // insert.
  auto records = tokens::token_metadata_list_from_value(*listed);
  if (!records) {
    warn(records.error().message());
    co_return;
  }
  for (auto& record : *records) {
    if (!record.chain_id) continue;
    // A record without an address is keyed with an empty address rather than skipped.
    std::string key = tokens::token_metadata_key(record.address.value_or(""), *record.chain_id);
    repository.cache().insert(std::move(key), std::move(record));
  }
}

boost::asio::awaitable<void> start_syncing_for_evm_token_list(tokens::TokenCacheRepository repository,
                                                              std::string evm_token_list_url,
                                                              pellar_runtime::Clock& clock) {
  auto client = http_client::Client::create();
  // If the client cannot be built, the job throws before its first fetch; failed fetches after
  // that never end the loop.
  if (!client) throw std::runtime_error("could not create the token list HTTP client: " + client.error().message);
  for (;;) {
    co_await refresh_token_list(**client, evm_token_list_url, repository);
    co_await clock.sleep(kTokenListPause);
  }
}

}  // namespace background::sync_evm_tokens
