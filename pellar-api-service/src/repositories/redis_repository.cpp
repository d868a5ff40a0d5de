/*
 * Counts hits per key in Redis and sets an expiry on the first hit. create builds the connection
 * pool once, and increment_with_ttl runs a cached Lua script through it. Each reply is turned into
 * either the new count or an error text. A successful reply is an integer; when EXPIRE was
 * refused, the reply is a two-element array holding the count and the error text.
 */
#include "repositories/redis_repository.hpp"

namespace repositories::redis_repository {

namespace {

// INCR, and EXPIRE when the count opens the window, as one step on the server. A refused
// INCR ends the script before EXPIRE; a refused EXPIRE comes back beside the count.
const redis_client::Script& increment_script() {
  // A function-local static, so the script object is built on first use and shared by every later
  // call.
  static const redis_client::Script script(R"lua(local count = redis.call('INCR', KEYS[1])
if count == 1 then
  local set = redis.pcall('EXPIRE', KEYS[1], ARGV[1])
  if type(set) == 'table' and set.err then
    return {count, set.err}
  end
end
return count
)lua");
  return script;
}

}  // namespace

boost::system::result<RedisRepository, std::string> RedisRepository::create(const config::AppConfig& config,
                                                                            redis_client::PoolOptions options) {
  auto pool = redis_client::Pool::create(config.redis_url, std::move(options));
  if (!pool) return "Failed to create Redis pool: " + pool.error();
  return RedisRepository(std::move(*pool));
}

boost::asio::awaitable<boost::system::result<std::int64_t, std::string>> RedisRepository::increment_with_ttl(
    std::string key, std::int64_t ttl_seconds) const {
  std::vector<std::string> keys;
  keys.push_back(std::move(key));
  std::vector<std::string> args;
  args.push_back(std::to_string(ttl_seconds));
  // KEYS holds the one key and ARGV holds the TTL as decimal text; for example, 60 becomes "60".
  // Pool errors of kind connection get their own message, apart from every other eval failure.
  auto reply = co_await pool_->eval(increment_script(), std::move(keys), std::move(args));
  if (!reply) {
    if (reply.error().code == redis_client::Error::Code::connection) {
      co_return "Failed to get Redis connection: " + reply.error().message;
    }
    co_return "Failed to increment Redis key: " + reply.error().message;
  }
  using Type = redis_client::Reply::Type;
  if (reply->type == Type::integer) co_return reply->integer;
  // Matches only the script's {count, err} array. Any other array or reply type falls through to
  // the generic message below.
  if (reply->type == Type::array && reply->elements.size() == 2 && reply->elements[1].type == Type::bulk_string) {
    co_return "Failed to set Redis TTL: " + reply->elements[1].text;
  }
  co_return "Failed to increment Redis key: the reply is not an integer but " + redis_client::describe(*reply);
}

}  // namespace repositories::redis_repository
