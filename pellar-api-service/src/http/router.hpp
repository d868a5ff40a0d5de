#pragma once
// Routes of literal method + path. The first route whose pattern matches the request path
// and whose method equals the request method handles it; a known path with another method
// matches nothing (HEAD is not GET), and a request that matches nothing gets 404 with an
// empty body.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.hpp"

namespace http_server {

/// A route pattern is a literal path ("/quote"), or a prefix followed by `kTailWildcard`
/// ("/swagger-ui/{_:.*}"), which matches the prefix and every path below it.
inline constexpr std::string_view kTailWildcard = "{_:.*}";

bool pattern_matches(std::string_view pattern, std::string_view path);

struct Route {
  std::string method;   ///< "GET", "POST", ...
  std::string pattern;  ///< see `kTailWildcard`
  std::string name;     ///< the operation's name (its id in the API documentation)
  Service handler;
};

class Router {
 public:
  /// Appends a route; earlier routes win.
  void add(std::string method, std::string pattern, std::string name, Service handler);

  /// The route that handles `method` `path`, or null.
  const Route* find(std::string_view method, std::string_view path) const;
  /// The pattern of the first route whose pattern matches `path`, whatever its method.
  std::optional<std::string_view> match_pattern(std::string_view path) const;

  /// Runs the matching route's handler, or answers 404 with an empty body.
  boost::asio::awaitable<Response> handle(Request& request) const;

  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

}  // namespace http_server
