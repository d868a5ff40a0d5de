/*
 * Counts claims per address in Redis and refuses a claim once its count in the current window
 * passes the maximum; a failed Redis call lets the claim through.
 */
#include "services/claim_rate_limit_service.hpp"

#include <spdlog/spdlog.h>

namespace services::claim_rate_limit_service {

std::string rate_limit_key(std::string_view address) {
  std::string key(kKeyPrefix);
  key += ':';
  key += address;
  return key;
}

boost::asio::awaitable<boost::system::result<void, std::string>> ClaimRateLimitService::check_and_increment(
    const std::string& address) const {
  // The increment comes before the check, so a refused claim is still counted: with a maximum of
  // 2, the third call in a window sees 3 and is refused.
  auto count = co_await redis_.increment_with_ttl(rate_limit_key(address), kWindowSeconds);
  if (!count) {
    spdlog::error("Redis rate limit check failed for {}: {}. Allowing request.", address, count.error());
    co_return boost::system::result<void, std::string>{};
  }
  if (*count > kMaxRequests) {
    co_return boost::system::result<void, std::string>(
        boost::system::in_place_error, "Rate limit exceeded for address " + address + ". Maximum " +
                                           std::to_string(kMaxRequests) + " requests per 24 hours allowed.");
  }
  spdlog::debug("Claim request {}/{} for address {}", *count, kMaxRequests, address);
  co_return boost::system::result<void, std::string>{};
}

}  // namespace services::claim_rate_limit_service
