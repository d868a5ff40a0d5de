// Registering a route documents it: the table's document gains the route's operation and
// components, and the router the route under the operation's path and name.
#include "http/route_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using controllers::openapi::GetOperation;
using controllers::openapi::NamedSchema;
using controllers::openapi::PostOperation;
using controllers::openapi::ResponseDoc;
using controllers::openapi::Schema;
using http_server::Response;

// An empty state type: RouteTable needs one to share with its handlers, and these tests check
// registration, not what handlers do with it.
struct State {};
using StatePtr = std::shared_ptr<const State>;

// from_query accepts any pairs, so get_query has an extractor to call without any query logic.
struct Query {
  static boost::system::result<Query, std::string> from_query(const http_server::QueryPairs&) { return Query{}; }
};
// from_json accepts any value, as Query's from_query does for pairs.
struct Body {
  static boost::system::result<Body, std::string> from_json(const boost::json::value&) { return Body{}; }
};

// Each registration kind takes its own handler shape: get takes only the state, while get_query
// and post_json take the extracted record first.
boost::asio::awaitable<Response> plain(StatePtr) { co_return Response::empty(200); }
boost::asio::awaitable<Response> with_query(Query, StatePtr) { co_return Response::empty(200); }
boost::asio::awaitable<Response> with_body(Body, StatePtr) { co_return Response::empty(200); }

constexpr ResponseDoc kOk[] = {{"200", "OK", ""}};
// Adds the single "Body" schema. It is the only collector registered here, which is why the
// document ends up with exactly one component schema.
void collect(std::vector<NamedSchema>& out) { out.push_back({"Body", Schema::object()}); }

const GetOperation kPlain{{.path = "/plain", .operation_id = "plain", .responses = kOk}};
const GetOperation kQuery{{.path = "/query", .operation_id = "with_query", .responses = kOk}};
// Only kBody names a request body and a schema collector, so only its registration adds components
// to the document.
const PostOperation kBody{{.path = "/body", .operation_id = "with_body", .request_body = "Body", .responses = kOk,
                           .collect_schemas = &collect}};

TEST(RouteTable, EachRegistrationAddsItsOperationAndItsRoute) {
  http_server::RouteTable<State> table(std::make_shared<const State>());
  table.get(kPlain, &plain);
  table.get_query<Query>(kQuery, &with_query);
  table.post_json<Body>(kBody, &with_body);
  // raw takes method, pattern and name directly, with no operation, and a handler that gets the
  // bare request.
  table.raw("GET", "/docs/{_:.*}", "docs", [](http_server::Request&) -> boost::asio::awaitable<Response> {
    co_return Response::empty(200);
  });

  struct Expected {
    const char* method;
    const char* path;
    const char* name;
  };
  // Listed in registration order: the loop compares by index, so the test assumes routes() keeps
  // that order.
  const Expected expected[] = {
      {"GET", "/plain", "plain"}, {"GET", "/query", "with_query"}, {"POST", "/body", "with_body"},
      {"GET", "/docs/{_:.*}", "docs"}};
  const auto& routes = table.router().routes();
  // ASSERT rather than EXPECT, so that a size mismatch stops the test before the loop indexes past
  // expected.
  ASSERT_EQ(routes.size(), std::size(expected));
  for (std::size_t i = 0; i < routes.size(); ++i) {
    SCOPED_TRACE(expected[i].path);
    EXPECT_EQ(routes[i].method, expected[i].method);
    EXPECT_EQ(routes[i].pattern, expected[i].path);
    EXPECT_EQ(routes[i].name, expected[i].name);
  }

  // The documentation route is not an API operation.
  const auto& document = table.document();
  // Three paths, not four: the raw registration has no operation and so does not reach the
  // document.
  ASSERT_EQ(document.paths().items().size(), 3u);
  EXPECT_TRUE(document.paths().items().at("/plain").get);
  EXPECT_TRUE(document.paths().items().at("/query").get);
  ASSERT_TRUE(document.paths().items().at("/body").post);
  EXPECT_EQ(document.paths().items().at("/body").post->operation_id, "with_body");
  EXPECT_FALSE(document.paths().contains("/docs/{_:.*}"));
  ASSERT_TRUE(document.components());
  // Exactly one schema, because only kBody's collect adds any.
  EXPECT_EQ(document.components()->schemas.size(), 1u);
  EXPECT_TRUE(document.components()->schemas.contains("Body"));
}

}  // namespace
