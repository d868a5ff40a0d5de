#pragma once
// The claim limit: at most two claims of one request account address in a 24-hour window
// that opens with its first claim, counted in Redis. A Redis failure never refuses a claim.
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include "repositories/redis_repository.hpp"

namespace services::claim_rate_limit_service {

/// Counters live under "claim:rate_limit:{address}".
inline constexpr std::string_view kKeyPrefix = "claim:rate_limit";
inline constexpr std::int64_t kMaxRequests = 2;
inline constexpr std::int64_t kWindowSeconds = 86400;

/// The counter key of an address: the prefix, ":" and the address as sent.
std::string rate_limit_key(std::string_view address);

class ClaimRateLimitService {
 public:
  explicit ClaimRateLimitService(repositories::redis_repository::RedisRepository redis) : redis_(std::move(redis)) {}

  /// Counts one claim of `address`. Refused (the error text) once the count is above the
  /// maximum: "Rate limit exceeded for address {address}. Maximum 2 requests per 24 hours
  /// allowed."; a failing Redis is logged and lets the claim through.
  boost::asio::awaitable<boost::system::result<void, std::string>> check_and_increment(
      const std::string& address) const;

 private:
  repositories::redis_repository::RedisRepository redis_;  // shares the pool
};

}  // namespace services::claim_rate_limit_service
