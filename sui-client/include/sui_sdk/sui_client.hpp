#pragma once
// JSON-RPC 2.0 client of one Sui full node, on the service's HTTP client.
//
// Every call is one HTTP POST with its own request id; it has the client's time-out
// (60 s unless given) and is never retried. A 2xx reply is read as a JSON-RPC response:
// an "error" object becomes an `Error` of kind `rpc` ("Sui RPC error {code}: {message}"),
// anything else yields "result". Error texts name the node only by scheme, host and port.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <json_record/value.hpp>

#include "http_client/client.hpp"
#include "sui_sdk/error.hpp"
#include "sui_sdk/rpc_types.hpp"

namespace sui_sdk {

inline constexpr std::chrono::milliseconds kDefaultRequestTimeout = std::chrono::seconds(60);

class SuiClient {
 public:
  /// A client on an HTTP client of its own with the default time-out. Fails when the URL is
  /// not an absolute http or https URL or the HTTP client cannot be built.
  static Result<std::shared_ptr<SuiClient>> create(std::string url, http_client::ClientOptions options = {});

  /// A client on the given HTTP client; every request has `timeout`.
  SuiClient(std::string url, std::shared_ptr<http_client::Client> http,
            std::chrono::milliseconds timeout = kDefaultRequestTimeout);

  SuiClient(const SuiClient&) = delete;
  SuiClient& operator=(const SuiClient&) = delete;

  /// One JSON-RPC call: `params` is the JSON array of the method's parameters. Yields the
  /// reply's "result" (null when absent).
  boost::asio::awaitable<Result<json_record::Value>> call(std::string_view method, json_record::Value params) const;

  /// One call whose result is read as `T` (a record of rpc_types); a result of another
  /// shape is a `decode` error naming the method.
  template <class T>
  boost::asio::awaitable<Result<T>> call_as(std::string_view method, json_record::Value params) const {
    auto result = co_await call(method, std::move(params));
    if (!result) co_return result.error();
    co_return decode_result<T>(method, *result);
  }

  /// "suix_getCoinMetadata": the metadata of a coin type ("0x2::sui::SUI"), or none when
  /// the node knows none (a null result).
  boost::asio::awaitable<Result<std::optional<rpc_types::SuiCoinMetadata>>> get_coin_metadata(
      std::string_view coin_type) const;

  /// The node URL as given (may carry a key: never log it).
  const std::string& url() const noexcept { return url_; }

  /// Reads a call's result as `T`.
  template <class T>
  static Result<T> decode_result(std::string_view method, const json_record::Value& result) {
    auto value = json_record::read<T>(result, json_record::ReadContext::buffered());
    if (!value) return decode_error(method, value.error().message());
    return std::move(*value);
  }

  static Error decode_error(std::string_view method, std::string_view cause);

 private:
  std::string url_;
  std::shared_ptr<http_client::Client> http_;
  std::chrono::milliseconds timeout_;
  mutable std::atomic<std::uint64_t> next_id_{1};
};

}  // namespace sui_sdk
