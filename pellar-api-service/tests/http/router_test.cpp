/*
 * Tests Router dispatch: routes are added with a method, a pattern, a name and a service, and
 * handle runs the service of the first route whose method and pattern both match, or replies 404
 * with an empty body. match_pattern looks at the path alone, so it reports a pattern even where
 * the method would miss. answering builds a service that replies with fixed text, and run drives
 * one handle call to completion on its own io_context.
 */
#include "http/router.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace {

using http_server::Request;
using http_server::Response;

// The text is captured by value, so the returned service owns it after this call returns.
http_server::Service answering(std::string text) {
  return [text](Request&) -> boost::asio::awaitable<Response> { co_return Response::text(200, text); };
}

// Each call uses a fresh io_context. io.run returns once the spawned coroutine ends, the request
// outlives that run, and future.get hands back the response or rethrows what handle threw.
Response run(const http_server::Router& router, std::string method, std::string path) {
  boost::asio::io_context io;
  Request request;
  request.method = std::move(method);
  request.path = std::move(path);
  auto future = boost::asio::co_spawn(io, router.handle(request), boost::asio::use_future);
  io.run();
  return future.get();
}

TEST(Router, LiteralAndTailPatternsFirstRouteWins) {
  http_server::Router router;
  router.add("GET", "/health", "health", answering("health"));
  router.add("POST", "/quote", "get_quote", answering("quote"));
  router.add("GET", "/swagger-ui/{_:.*}", "docs", answering("docs"));
  // Added after the tail pattern that already covers this path, so it is never reached: the
  // index.html case replies "docs".
  router.add("GET", "/swagger-ui/index.html", "shadowed", answering("shadowed"));

  struct Case {
    const char* method;
    const char* path;
    unsigned status;
    const char* body;
    std::optional<std::string_view> pattern;  // the metrics label source, any method
  };
  // The HEAD and GET-on-POST cases reply 404 but still report a pattern, because matching the
  // pattern ignores the method. "/swagger-ui" without the slash matches nothing, and neither does
  // the empty path.
  const std::vector<Case> cases = {
      {"GET", "/health", 200, "health", "/health"},
      {"HEAD", "/health", 404, "", "/health"},
      {"GET", "/quote", 404, "", "/quote"},
      {"POST", "/quote", 200, "quote", "/quote"},
      {"GET", "/swagger-ui/", 200, "docs", "/swagger-ui/{_:.*}"},
      {"GET", "/swagger-ui/index.html", 200, "docs", "/swagger-ui/{_:.*}"},
      {"GET", "/swagger-ui/a/b.js", 200, "docs", "/swagger-ui/{_:.*}"},
      {"GET", "/swagger-ui", 404, "", std::nullopt},
      {"GET", "/healthz", 404, "", std::nullopt},
      {"GET", "", 404, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    auto response = run(router, c.method, c.path);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(router.match_pattern(c.path), c.pattern);
  }
}

}  // namespace
