#pragma once
// A JSON-RPC 2.0 caller for the nodes of the external chains (Solana, the EVM chains), on
// the service's one HTTP client and JSON layer.
//
// Each call posts {"jsonrpc":"2.0","id":n,"method":...,"params":...} to the node's URL with
// the caller's time-out and reads the whole reply. A 2xx reply must be a JSON object that
// echoes the id and carries either a "result" (returned, null included) or an "error" object
// (an `ErrorKind::rpc` error with the node's code and message). Every error text names the
// node only by scheme, host and port: node URLs carry API keys in their paths and queries.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>
#include <json_record/value.hpp>

#include "http_client/client.hpp"

namespace chain_rpc::json_rpc {

enum class ErrorKind {
  transport,  // no reply: connection, TLS, sending or reading failed
  timeout,    // no whole reply within the call's time-out
  status,     // a reply whose status is not 2xx
  rpc,        // the node answered with a JSON-RPC error object
  decode,     // a reply that is not a JSON-RPC answer, or a result the reader refuses
};

struct Error {
  ErrorKind kind = ErrorKind::transport;
  /// The complete text, for example "JSON-RPC error -32602 from https://node.example:443:
  /// invalid params".
  std::string message;
  /// The node's error code, for `ErrorKind::rpc`.
  std::optional<std::int64_t> code;

  const std::string& what() const noexcept { return message; }
};

template <class T>
using Result = boost::system::result<T, Error>;

/// The largest node error message quoted in an error text; longer ones are cut there.
inline constexpr std::size_t kMaxQuotedMessage = 256;

class Caller {
 public:
  /// A caller for the node at `url`; fails, naming no part of the URL, when the HTTP client
  /// cannot send requests there (not an absolute http or https URL with a host).
  static boost::system::result<Caller, std::string> create(std::shared_ptr<http_client::Client> http,
                                                           std::string url, std::chrono::milliseconds timeout);

  /// One call; yields the reply's "result" (possibly null) or the error.
  boost::asio::awaitable<Result<json_record::Value>> call(std::string_view method, json_record::Value params) const;

  /// "scheme://host:port" of the node, for texts.
  const std::string& origin() const noexcept;
  std::chrono::milliseconds timeout() const noexcept;

  struct State;

 private:
  explicit Caller(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;  // shared by copies: one id sequence per node
};

/// A decode error about a result the caller's reader refused: "invalid {what} from
/// {origin}: {reason}".
Error decode_error(std::string_view what, const std::string& origin, std::string_view reason);

}  // namespace chain_rpc::json_rpc
