#pragma once
// The service's one outbound HTTP client: HTTP/1.1 over TCP or TLS, used by every gateway,
// quote client, webhook and RPC sender.
//
// - TLS verifies the server against the system's trusted roots (plus an optional extra CA
//   file), checks the host name and sends it as SNI.
// - Each exchange runs on the calling coroutine's own executor: the client owns no threads.
//   Connections are kept alive and reused per scheme, host and port, each by one request at a
//   time. An idle connection waits on the execution context of the caller that last used it,
//   for the next caller there. When that context shuts down, its idle plain connections go to
//   their client as bare sockets, for callers on other contexts; its TLS ones are closed.
// - A client may be shared by callers on any number of contexts at once, some run by several
//   threads; it may go before or after those contexts.
// - Every request has a total time-out (the client's default or the request's own).
// - Response bodies are bounded; gzip and deflate bodies are decoded.
// - Redirects are not followed: a 3xx reply is returned as it is.
// - Error texts name the server only by scheme, host and port: never the path, the query or
//   user information, which may carry keys.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

namespace http_client {

using Headers = std::vector<std::pair<std::string, std::string>>;

enum class Method { get, post, put, patch, delete_, head };

/// The method's name as written in a request line ("GET", "POST", ...).
std::string_view method_name(Method method);

struct Request {
  Method method = Method::get;
  /// Absolute http or https URL; it may carry a path and a query of its own.
  std::string url;
  /// Sent after the client's default headers; a header of the same name replaces the default.
  Headers headers;
  /// Appended to the URL's query; names and values are percent-encoded here.
  std::vector<std::pair<std::string, std::string>> query;
  /// Request body; sent with `content_type` when that is not empty.
  std::optional<std::string> body;
  std::string content_type;
  /// Total time-out of this request; the client's default when unset.
  std::optional<std::chrono::milliseconds> timeout;

  static Request get(std::string url);
  /// A POST of a JSON text with Content-Type "application/json".
  static Request post_json(std::string url, std::string json_text);
};

struct Response {
  unsigned status = 0;
  Headers headers;
  std::string body;
  /// Scheme, host and port of the server that answered (for diagnostics).
  std::string origin;

  /// First header of that name, compared without regard to case.
  std::optional<std::string_view> header(std::string_view name) const;
  bool success() const { return status >= 200 && status <= 299; }
  /// One line for logs: origin, status and headers (never the body).
  std::string describe() const;
};

enum class ErrorCode {
  invalid_url,
  unsupported_scheme,
  resolve,
  connect,
  tls,
  timeout,
  send,
  receive,
  body_too_large,
  decode,
  status,  // made by `status_error` for callers that treat a status as a failure
};

struct Error {
  ErrorCode code = ErrorCode::send;
  /// Complete text, for example "error sending request to https://node.example:443: timed out".
  std::string message;
  /// The reply's status, for `ErrorCode::status`.
  std::optional<unsigned> status;
  /// What lies beneath, when the failure has a cause of its own (the system's connection
  /// error, the TLS library's reason, the decoder's reason): the tail of `message`.
  std::optional<std::string> cause;

  const std::string& what() const { return message; }
};

/// The error for a reply whose status the caller does not accept:
/// "HTTP status client error (429 Too Many Requests) for https://host:443".
Error status_error(const Response& response);

/// The error for a reply whose body the caller cannot read as it expects:
/// "error decoding response body from https://host:443: {cause}", with `cause` as its cause.
Error body_decode_error(const Response& response, std::string_view cause);

struct ClientOptions {
  /// Sent with every request.
  Headers default_headers;
  /// Total time-out per request.
  std::chrono::milliseconds timeout = std::chrono::seconds(30);
  /// Largest response body accepted, after decoding.
  std::size_t max_body_bytes = 64 * 1024 * 1024;
  /// Idle connections kept per origin (on each execution context that calls): enough for the
  /// calls that a busy service has in flight to one upstream at once, so that a burst does not
  /// end in closing and reopening.
  std::size_t max_idle_per_origin = 1024;
  /// Idle connections older than this are closed rather than reused.
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(30);
  /// Extra PEM file of trusted CAs (tests); the system roots are always trusted.
  std::optional<std::string> extra_ca_file;
  /// Sends "Accept-Encoding: gzip, deflate" and decodes such bodies.
  bool accept_compressed = true;
};

class Client {
 public:
  /// Builds a client; fails when the TLS context or the CA file cannot be set up.
  static boost::system::result<std::shared_ptr<Client>, Error> create(ClientOptions options = {});

  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  /// Sends one request on the calling coroutine's executor and reads the whole reply; the
  /// caller goes on on that executor. A call under way finishes even if the client goes.
  /// Any status is a success here; transport failures, time-outs and unreadable or
  /// oversized replies are errors.
  boost::asio::awaitable<boost::system::result<Response, Error>> send(Request request);

  const ClientOptions& options() const;

  struct Impl;

 private:
  explicit Client(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

/// Percent-encodes every byte outside the unreserved set (A-Z a-z 0-9 - . _ ~).
std::string percent_encode(std::string_view text);

/// "scheme://host:port" of an absolute URL, without user information, path or query; the
/// text "(invalid URL)" when the URL cannot be read. For error texts and logs.
std::string redacted_origin(std::string_view url);

/// Checks that requests can be sent to `url` (an absolute http or https URL with a host) and
/// gives its "scheme://host:port"; otherwise why not, in a text that names no part of the URL.
/// For checking configured endpoints at start-up.
boost::system::result<std::string, std::string> usable_origin(std::string_view url);

}  // namespace http_client
