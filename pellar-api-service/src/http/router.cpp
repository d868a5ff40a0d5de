/*
 * Dispatches requests by scanning the routes in the order they were added, so the first matching
 * route wins. `find` needs both method and pattern to match, while `match_pattern` checks the path
 * alone.
 */
#include "http/router.hpp"

#include <utility>

namespace http_server {

bool pattern_matches(std::string_view pattern, std::string_view path) {
  if (pattern.ends_with(kTailWildcard)) {
    // The prefix keeps its trailing slash, so "/swagger-ui/{_:.*}" matches
    // "/swagger-ui/index.html" but not "/swagger-ui".
    return path.starts_with(pattern.substr(0, pattern.size() - kTailWildcard.size()));
  }
  return pattern == path;
}

void Router::add(std::string method, std::string pattern, std::string name, Service handler) {
  routes_.push_back({std::move(method), std::move(pattern), std::move(name), std::move(handler)});
}

const Route* Router::find(std::string_view method, std::string_view path) const {
  for (const auto& route : routes_) {
    if (route.method == method && pattern_matches(route.pattern, path)) return &route;
  }
  return nullptr;
}

std::optional<std::string_view> Router::match_pattern(std::string_view path) const {
  for (const auto& route : routes_) {
    if (pattern_matches(route.pattern, path)) return std::string_view(route.pattern);
  }
  return std::nullopt;
}

boost::asio::awaitable<Response> Router::handle(Request& request) const {
  const Route* route = find(request.method, request.path);
  // A matched route whose handler is empty gets the same empty 404 as no match.
  if (route == nullptr || !route->handler) co_return Response::empty(404);
  co_return co_await route->handler(request);
}

}  // namespace http_server
