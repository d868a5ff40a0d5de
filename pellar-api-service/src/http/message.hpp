#pragma once
// The request and reply as the service's HTTP layers see them: plain values with no
// dependency on the socket library, so that handlers, middleware and their tests stay
// independent of Beast.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace http_server {

/// Header fields in arrival order; names compare case-insensitively.
class Headers {
 public:
  struct Field {
    std::string name;
    std::string value;
  };

  /// The value of the first field called `name`, if any.
  std::optional<std::string_view> find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name).has_value(); }
  /// Appends a field (a name may repeat).
  void add(std::string name, std::string value);
  /// Replaces every field called `name` with one field.
  void set(std::string name, std::string value);
  void erase(std::string_view name);

  const std::vector<Field>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }

 private:
  std::vector<Field> fields_;
};

/// Case-insensitive comparison of ASCII texts (header names, tokens).
bool iequals(std::string_view a, std::string_view b);

struct Request {
  std::string method;  ///< upper-case standard text: "GET", "POST", "OPTIONS", ...
  std::string target;  ///< the request target as received
  std::string path;    ///< the target's path, without the query
  std::string query;   ///< the target's query, without the "?" (empty when none)
  Headers headers;
  std::string body;    ///< the body as received (still content-encoded)
  /// Set when the body exceeded the server's body limit; `body` is then empty and the
  /// connection closes after the reply.
  bool body_too_large = false;
  /// The declared Content-Length, when the request had one.
  std::optional<std::uint64_t> content_length;
};

struct Response {
  unsigned status = 200;
  Headers headers;
  std::string body;

  /// Called once with the status that went out, after the reply was written completely or
  /// was dropped (connection lost, server stopped). Layers use it to observe a request
  /// only after its reply has left.
  std::vector<std::function<void(unsigned status)>> on_sent;

  /// A reply with no body and no content type.
  static Response empty(unsigned status);
  /// A "text/plain; charset=utf-8" reply.
  static Response text(unsigned status, std::string body);
  /// An "application/json" reply of an already serialised body.
  static Response json(unsigned status, std::string body);

  /// Runs and clears the `on_sent` callbacks.
  void notify_sent();
};

/// One layer of an application, and the application itself: takes a request (alive until
/// the returned task completes) and produces the reply.
using Service = std::function<boost::asio::awaitable<Response>(Request&)>;

/// The reply to a request whose handler threw: logged with the request's method and path
/// (never its query or body), then a plain 500. `what` is the exception's text.
Response handler_failure(const Request& request, std::string_view what);

/// Runs `call` (which awaits an application or a layer) and answers a throw with
/// `handler_failure`, so that every request gets a reply that the layers outside see.
template <class Call>
boost::asio::awaitable<Response> replying_on_throw(const Request& request, Call call) {
  try {
    co_return co_await call();
  } catch (const std::exception& e) {
    co_return handler_failure(request, e.what());
  } catch (...) {
    co_return handler_failure(request, "unknown exception");
  }
}

}  // namespace http_server
