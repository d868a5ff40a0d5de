#pragma once
// The service's gateway to Redis: one counter operation over a shared pool of connections.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include "config.hpp"
#include "redis_client/client.hpp"

namespace repositories::redis_repository {

class RedisRepository {
 public:
  /// Builds the pool from `redis_url`; connects to nothing yet. Failure: "Failed to create
  /// Redis pool: {error}", the error never holding the URL's password.
  static boost::system::result<RedisRepository, std::string> create(const config::AppConfig& config,
                                                                    redis_client::PoolOptions options = {});

  /// Adds one to the counter under `key` and returns the new count; the count that opens
  /// the window (1) also gets the expiry `ttl_seconds`, in the same server-side step, so a
  /// window can never be left without one. Failures: "Failed to get Redis connection: {e}",
  /// "Failed to increment Redis key: {e}" (nothing changed), "Failed to set Redis TTL: {e}"
  /// (the counter is 1, without expiry).
  boost::asio::awaitable<boost::system::result<std::int64_t, std::string>> increment_with_ttl(
      std::string key, std::int64_t ttl_seconds) const;

 private:
  explicit RedisRepository(std::shared_ptr<redis_client::Pool> pool) : pool_(std::move(pool)) {}
  std::shared_ptr<redis_client::Pool> pool_;  // copies share it
};

}  // namespace repositories::redis_repository
