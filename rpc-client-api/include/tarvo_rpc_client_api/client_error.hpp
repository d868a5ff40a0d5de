#pragma once
// Errors of the Tarvo RPC client: the RPC-level errors read from a JSON-RPC error object
// (`request::RpcError` with its `RpcResponseErrorData`), and `client_error::Error`, the
// error of every client call: an optional request kind and an `ErrorKind`.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include <boost/system/result.hpp>
#include <json_record/error.hpp>

#include "tarvo_rpc_client_api/request.hpp"

namespace tarvo_rpc_client_api {
struct RpcSimulateTransactionResult;
}

namespace tarvo_rpc_client_api::request {

/// What a JSON-RPC error object's "data" held, as far as the client reads it.
class RpcResponseErrorData {
 public:
  struct Empty {};
  struct SendTransactionPreflightFailure {
    std::shared_ptr<const RpcSimulateTransactionResult> result;
    // Taken from the result when it is made (see `preflight_failure`), so that the error
    // texts need no knowledge of the simulation record.
    std::optional<std::vector<std::string>> logs;
    std::string result_debug;
  };
  struct NodeUnhealthy {
    std::optional<std::uint64_t> num_slots_behind;
  };
  using Variant = std::variant<Empty, SendTransactionPreflightFailure, NodeUnhealthy>;

  RpcResponseErrorData() = default;
  RpcResponseErrorData(Variant value) : value_(std::move(value)) {}  // NOLINT: implicit
  /// `logs` and `result_debug` are the result's log lines and debug text.
  static RpcResponseErrorData preflight_failure(std::shared_ptr<const RpcSimulateTransactionResult> result,
                                                std::optional<std::vector<std::string>> logs, std::string result_debug) {
    return RpcResponseErrorData(SendTransactionPreflightFailure{std::move(result), std::move(logs), std::move(result_debug)});
  }

  const Variant& value() const noexcept { return value_; }
  bool is_empty() const noexcept { return std::holds_alternative<Empty>(value_); }
  /// The simulation result of a preflight failure, else null.
  const RpcSimulateTransactionResult* preflight_result() const noexcept;
  /// The slots behind of a node-unhealthy error (none when not given or another kind).
  std::optional<std::uint64_t> num_slots_behind() const noexcept;

  /// Empty, except for a preflight failure with log lines: "{n} log messages:\n" and each
  /// line as "  {line}\n".
  std::string text() const;
  std::string debug() const;

 private:
  Variant value_;
};

class RpcError {
 public:
  struct RpcRequestError {
    std::string message;
  };
  struct RpcResponseError {
    std::int64_t code = 0;
    std::string message;
    RpcResponseErrorData data;
  };
  struct ParseError {
    std::string expected;
  };
  struct ForUser {
    std::string message;
  };
  using Variant = std::variant<RpcRequestError, RpcResponseError, ParseError, ForUser>;

  RpcError(Variant value) : value_(std::move(value)) {}  // NOLINT: implicit

  static RpcError request_error(std::string message) { return RpcError(RpcRequestError{std::move(message)}); }
  static RpcError response_error(std::int64_t code, std::string message, RpcResponseErrorData data = {}) {
    return RpcError(RpcResponseError{code, std::move(message), std::move(data)});
  }
  static RpcError parse_error(std::string expected) { return RpcError(ParseError{std::move(expected)}); }
  static RpcError for_user(std::string message) { return RpcError(ForUser{std::move(message)}); }

  const Variant& value() const noexcept { return value_; }
  template <class T>
  const T* get() const noexcept {
    return std::get_if<T>(&value_);
  }

  /// "RPC request error: {}", "RPC response error {code}: {message}; {data}",
  /// "parse error: expected {}", or the message alone.
  std::string text() const;
  std::string debug() const;

 private:
  Variant value_;
};

/// A JSON-RPC error object as the sender reads it: "code" and "message", both required;
/// other members ("data" among them) are ignored.
struct RpcErrorObject {
  std::int64_t code = 0;
  std::string message;
  /// Reads the object form or the array form [code, message].
  static json_record::Result<RpcErrorObject> read(const json_record::Value& value);
};

/// The "data" of a node-unhealthy error: "numSlotsBehind", optional.
struct NodeUnhealthyErrorData {
  std::optional<std::uint64_t> num_slots_behind;
  static json_record::Result<NodeUnhealthyErrorData> read(const json_record::Value& value);
};

}  // namespace tarvo_rpc_client_api::request

namespace tarvo_rpc_client_api::client_error {

using request::RpcError;
using request::RpcRequest;

/// A failure of the HTTP exchange: connection, time-out, a status outside 200 to 299, or a
/// reply body that cannot be decoded. The text never names more of the URL than its
/// scheme, host and port.
struct HttpTransportError {
  std::string message;
  std::optional<unsigned> status;  // set for a status failure
  bool timed_out = false;
  std::optional<std::string> cause;  // what the HTTP client's error carried beneath it
};

class ErrorKind {
 public:
  struct Io {
    std::error_code error;
  };
  struct HttpTransport {
    HttpTransportError error;
  };
  struct Middleware {
    std::string message;
  };
  struct Rpc {
    RpcError error;
  };
  struct JsonDecode {
    json_record::Error error;
  };
  // The chain core's signing and transaction errors, carried by their texts: the client
  // itself never raises these kinds, callers wrap their own errors with them.
  struct SigningError {
    std::string text;
    std::string debug;
    std::optional<std::string> cause;  // the wrapped transaction or presigner error's text
  };
  struct TransactionError {
    std::string text;
    std::string debug;
  };
  struct Custom {
    std::string message;
  };
  using Variant = std::variant<Io, HttpTransport, Middleware, Rpc, JsonDecode, SigningError, TransactionError, Custom>;

  ErrorKind() : value_(Custom{}) {}
  ErrorKind(Variant value) : value_(std::move(value)) {}  // NOLINT: implicit
  ErrorKind(RpcError error) : value_(Rpc{std::move(error)}) {}  // NOLINT: implicit
  ErrorKind(json_record::Error error) : value_(JsonDecode{std::move(error)}) {}  // NOLINT: implicit
  ErrorKind(HttpTransportError error) : value_(HttpTransport{std::move(error)}) {}  // NOLINT: implicit
  static ErrorKind custom(std::string message) { return ErrorKind(Custom{std::move(message)}); }

  const Variant& value() const noexcept { return value_; }
  template <class T>
  const T* get() const noexcept {
    return std::get_if<T>(&value_);
  }
  /// The RPC error carried by an `RpcError` kind, else null.
  const RpcError* rpc_error() const noexcept;

  /// The kind's text: the carried error's text, "Middleware: {}" or "Custom: {}".
  std::string text() const;
  /// The kind's name and the debug form of what it carries, in parentheses.
  std::string debug() const;
  /// The text of the underlying cause, when the kind has one.
  std::optional<std::string> cause() const;

 private:
  Variant value_;
};

class Error {
 public:
  Error() = default;  // an empty Custom error; results need a default error
  Error(ErrorKind kind) : kind_(std::move(kind)) {}  // NOLINT: implicit
  Error(std::optional<RpcRequest> request, ErrorKind kind) : request_(std::move(request)), kind_(std::move(kind)) {}
  Error(RpcError error) : kind_(std::move(error)) {}                     // NOLINT: implicit
  Error(json_record::Error error) : kind_(std::move(error)) {}           // NOLINT: implicit
  Error(HttpTransportError error) : kind_(std::move(error)) {}           // NOLINT: implicit

  /// The request kind of the failed call, when known.
  const std::optional<RpcRequest>& request() const noexcept { return request_; }
  const ErrorKind& kind() const noexcept { return kind_; }
  /// The same error with its request kind replaced.
  Error with_request(RpcRequest request) && {
    request_ = std::move(request);
    return std::move(*this);
  }

  /// The failed call behind an error that wraps one in a text of its own (the
  /// "AccountNotFound: pubkey=…: …" of an account read whose call failed); null otherwise.
  /// Lets a caller tell a failed call from an account that the node does not have.
  const std::shared_ptr<const Error>& wrapped() const noexcept { return wrapped_; }
  Error with_wrapped(Error inner) && {
    wrapped_ = std::make_shared<const Error>(std::move(inner));
    return std::move(*this);
  }

  /// The text of the kind alone; the request kind does not appear.
  std::string text() const { return kind_.text(); }
  std::string what() const { return kind_.text(); }
  /// `Error { request: Some(GetAccountInfo), kind: ... }`.
  std::string debug() const;

 private:
  std::optional<RpcRequest> request_;
  ErrorKind kind_;
  std::shared_ptr<const Error> wrapped_;
};

template <class T>
using Result = boost::system::result<T, Error>;

/// The client version whose text goes into the client-identification header.
struct Version {
  std::uint16_t major = 2;
  std::uint16_t minor = 1;
  std::uint16_t patch = 6;
  /// "2.1.6".
  std::string text() const;
};

[[noreturn]] void throw_exception_from_error(const Error& e, const boost::source_location& loc);

}  // namespace tarvo_rpc_client_api::client_error
