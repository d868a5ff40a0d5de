// Loopback tests of the HTTP framework: routing, extraction and its refusals, compressed
// bodies, keep-alive and pipelining, limits and the two ways of stopping.
#include "http/server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <csignal>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/serialize.hpp>

#include "http/cors.hpp"
#include "http/route_table.hpp"
#include "http/test_client.hpp"
#include "test_support/compress.hpp"

namespace {

using http_server::QueryPairs;
using http_server::Request;
using http_server::Response;
using http_test::RawClient;
using http_test::request;

// from_json succeeds only for an object whose "amount" is a non-negative integer. For example
// {"amount":"1"} gives "invalid type: expected u64" and {} gives "missing field `amount`", which
// the refusal test expects after the "Json deserialize error: " prefix.
struct AmountBody {
  std::uint64_t amount = 0;
  static boost::system::result<AmountBody, std::string> from_json(const boost::json::value& v) {
    const auto* object = v.if_object();
    if (object == nullptr) return {boost::system::in_place_error, "invalid type: expected struct AmountBody"};
    const auto* amount = object->if_contains("amount");
    if (amount == nullptr) return {boost::system::in_place_error, "missing field `amount`"};
    // The int64 branch is needed because Boost.JSON stores a non-negative integer that fits int64,
    // such as 42, as int64, so is_uint64 alone would refuse it.
    if (!amount->is_uint64() && !(amount->is_int64() && amount->as_int64() >= 0)) {
      return {boost::system::in_place_error, "invalid type: expected u64"};
    }
    return AmountBody{amount->to_number<std::uint64_t>()};
  }
};

// A record described for the JSON record layer, as the API's body records are.
struct SweepBody {
  std::string deposit_request_pda;
};
// The record layer's description, picked by tag; its missing-field error with a position is what
// the sweep cases in the JSON test expect.
inline auto json_description(json_record::tag_t<SweepBody>) {
  return json_record::record<SweepBody>("SweepDepositRequest",
                                        json_record::field("deposit_request_pda", &SweepBody::deposit_request_pda));
}

struct ChainQuery {
  std::uint32_t chain_id = 0;
  // The first "chainId" pair is used and must be entirely decimal digits that fit uint32. "abc"
  // fails at once, "12a" fails because end stops short of the value's end, and values past uint32
  // fail with an out-of-range errc.
  static boost::system::result<ChainQuery, std::string> from_query(const QueryPairs& pairs) {
    for (const auto& [name, value] : pairs) {
      if (name != "chainId") continue;
      std::uint32_t parsed = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
      if (ec != std::errc() || end != value.data() + value.size() || value.empty()) {
        return {boost::system::in_place_error, "chainId: invalid digit found in string"};
      }
      return ChainQuery{parsed};
    }
    // Reached only when no pair is named "chainId".
    return {boost::system::in_place_error, "missing field `chainId`"};
  }
};

// A query record described for the JSON record layer, as the API's query records are.
struct DescribedQuery {
  std::uint32_t chain_id = 0;
  std::string destination_address;
};
// The query test shows this description refusing missing and duplicate fields while ignoring
// unknown ones such as x=y.
inline auto json_description(json_record::tag_t<DescribedQuery>) {
  using json_record::field;
  return json_record::record<DescribedQuery>("DescribedQuery", field("chainId", &DescribedQuery::chain_id),
                                             field("destinationAddress", &DescribedQuery::destination_address));
}

// Handlers get the state read-only, as they get the service registry; what they record is
// mutable here.
struct TestState {
  // Mutable because handlers get a pointer to const TestState. It counts handler runs, so tests
  // can prove that refused requests never reached a handler.
  mutable std::atomic<int> handler_calls{0};
  mutable std::mutex mutex;
  // Thread ids of each run of the application factory, written under mutex from the worker
  // threads.
  mutable std::set<std::thread::id> factory_threads;
  // Set by gate_handler once its timer is published. A promise can be set only once, so each
  // TestState serves a single gate request.
  mutable std::promise<void> gate_entered;
  // Points at the timer on gate_handler's coroutine frame, and is valid only while that request
  // waits. It is read and written under mutex.
  mutable boost::asio::steady_timer* gate = nullptr;
};

boost::asio::awaitable<Response> amount_handler(AmountBody body, std::shared_ptr<const TestState> state) {
  ++state->handler_calls;
  co_return Response::json(200, "{\"amount\":" + std::to_string(body.amount) + "}");
}

boost::asio::awaitable<Response> chain_handler(ChainQuery query, std::shared_ptr<const TestState> state) {
  ++state->handler_calls;
  co_return Response::text(200, std::to_string(query.chain_id));
}

// empty(200) is used and the body is set afterwards, so the reply carries "OK".
boost::asio::awaitable<Response> ok_handler(std::shared_ptr<const TestState> state) {
  ++state->handler_calls;
  Response r = Response::empty(200);
  r.body = "OK";
  co_return r;
}

// Waits until the test releases it: a request that is in flight for as long as a test needs.
boost::asio::awaitable<Response> gate_handler(std::shared_ptr<const TestState> state) {
  const auto& s = *state;
  // An hour never passes in a test, so only a cancel ends the wait.
  boost::asio::steady_timer gate(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
  {
    std::lock_guard lock(s.mutex);
    // Published under the mutex before gate_entered is set, so a test that has waited on the
    // future finds gate non-null in release_gate.
    s.gate = &gate;
  }
  s.gate_entered.set_value();
  // as_tuple turns the cancel's operation_aborted into a value rather than an exception, so the
  // handler goes on to reply "released".
  co_await gate.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  co_return Response::text(200, "released");
}

// The framework's routes document themselves like the API's.
using controllers::openapi::GetOperation;
using controllers::openapi::PostOperation;
using controllers::openapi::ResponseDoc;
constexpr ResponseDoc kOkOnly[] = {{"200", "OK", ""}};
const GetOperation kHealthRoute{{.path = "/health", .operation_id = "health", .responses = kOkOnly}};
const PostOperation kQuoteRoute{{.path = "/quote", .operation_id = "get_quote", .responses = kOkOnly}};
const PostOperation kEchoRoute{{.path = "/echo", .operation_id = "echo", .responses = kOkOnly}};
const GetOperation kMultichainRoute{{.path = "/multichain", .operation_id = "multichain", .responses = kOkOnly}};
const PostOperation kSweepRoute{{.path = "/sweep", .operation_id = "sweep", .responses = kOkOnly}};
const GetOperation kGateRoute{{.path = "/gate", .operation_id = "gate", .responses = kOkOnly}};
const GetOperation kDescribedRoute{{.path = "/described", .operation_id = "described", .responses = kOkOnly}};
const GetOperation kBoomRoute{{.path = "/boom", .operation_id = "boom", .responses = kOkOnly}};
const GetOperation kOddThrowRoute{{.path = "/odd-throw", .operation_id = "odd_throw", .responses = kOkOnly}};
const GetOperation kBigRoute{{.path = "/big", .operation_id = "big", .responses = kOkOnly}};
// Larger than what a loopback socket takes at once (its send buffer starts at a few MB).
const std::string kBigBody(12'000'000, 'x');

class HttpServerTest : public ::testing::Test {
 protected:
  void start(http_server::ServerOptions options = {}, bool signals = false) {
    options.address = "127.0.0.1";
    options.port = 0;
    // The shared_ptr is copied, so the factory captures the state and not the fixture.
    auto state = state_;
    auto bound = http_server::Server::bind(options, [state] {
      {
        std::lock_guard lock(state->mutex);
        state->factory_threads.insert(std::this_thread::get_id());
      }
      http_server::RouteTable<TestState> table(state);
      table.get(kHealthRoute, &ok_handler);
      table.post_json<AmountBody>(kQuoteRoute, &amount_handler);
      table.post_json<boost::json::value>(kEchoRoute, [](boost::json::value v, std::shared_ptr<const TestState>)
                                              -> boost::asio::awaitable<Response> {
        co_return Response::json(200, boost::json::serialize(v));
      });
      table.get_query<ChainQuery>(kMultichainRoute, &chain_handler);
      table.get_query<DescribedQuery>(kDescribedRoute, [](DescribedQuery query, std::shared_ptr<const TestState>)
                                          -> boost::asio::awaitable<Response> {
        co_return Response::text(200, std::to_string(query.chain_id) + " " + query.destination_address);
      });
      table.post_json<SweepBody>(kSweepRoute, [](SweepBody body, std::shared_ptr<const TestState>)
                                     -> boost::asio::awaitable<Response> {
        co_return Response::text(200, body.deposit_request_pda);
      });
      table.get(kGateRoute, &gate_handler);
      // The counter is raised before the throw, and the 500 test relies on the throw escaping the
      // coroutine.
      table.get(kBoomRoute, [](std::shared_ptr<const TestState> state) -> boost::asio::awaitable<Response> {
        ++state->handler_calls;
        throw std::runtime_error("boom");
        // Unreachable, but without a co_ keyword the lambda would be no coroutine, and it would
        // throw while being called instead of inside the awaited frame.
        co_return Response::empty(200);
      });
      table.get(kOddThrowRoute, [](std::shared_ptr<const TestState>) -> boost::asio::awaitable<Response> {
        throw 42;  // not a std::exception
        co_return Response::empty(200);
      });
      table.get(kBigRoute, [](std::shared_ptr<const TestState>) -> boost::asio::awaitable<Response> {
        co_return Response::text(200, kBigBody);
      });
      // The router is moved out of the table and shared as const, so each copy of the service
      // lambda uses the same router.
      auto router = std::make_shared<const http_server::Router>(table.take_router());
      return http_server::permissive_cors([router](Request& r) { return router->handle(r); });
    });
    ASSERT_TRUE(bound) << bound.error();
    server_ = std::move(*bound);
    // Signal handling is set up before start, and only when a test asks for it.
    if (signals) server_->stop_on_signals();
    server_->start();
    port_ = server_->port();
  }

  // Stops at once without waiting for requests in flight. Tests that already waited for the server
  // reset server_ so this is skipped.
  void TearDown() override {
    if (server_) {
      server_->stop(http_server::StopMode::immediate);
      (void)server_->wait();
    }
  }

  // The cancel is posted to the timer's own executor, on the server's thread, rather than called
  // from the test thread. The assertion fails if no gate request has published its timer yet.
  void release_gate() {
    std::lock_guard lock(state_->mutex);
    ASSERT_NE(state_->gate, nullptr);
    auto* gate = state_->gate;
    boost::asio::post(gate->get_executor(), [gate] { gate->cancel(); });
  }

  std::shared_ptr<TestState> state_ = std::make_shared<TestState>();
  std::unique_ptr<http_server::Server> server_;
  std::uint16_t port_ = 0;
};

using test_support::gzip;
using test_support::zstd;

// Only the exact path and method match: the query string is ignored and an absolute-form target is
// matched by its path. The three 200 cases account for the three handler calls.
TEST_F(HttpServerTest, RoutesMatchLiteralPathAndMethodOnly) {
  start();
  struct Case {
    const char* method;
    const char* target;
    unsigned status;
    const char* body;
  };
  const std::vector<Case> cases = {
      {"GET", "/health", 200, "OK"},          {"GET", "/health?x=1", 200, "OK"},
      {"POST", "/health", 404, ""},           {"HEAD", "/health", 404, ""},
      {"GET", "/health/", 404, ""},           {"GET", "/Health", 404, ""},
      {"GET", "/quote", 404, ""},             {"DELETE", "/quote", 404, ""},
      {"GET", "/nowhere", 404, ""},           {"GET", "http://127.0.0.1/health", 200, "OK"},
  };
  RawClient client(port_);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    // true is passed for HEAD, since by HTTP rules a HEAD reply has no body even when it carries a
    // content-length.
    auto reply = client.roundtrip(request(c.method, c.target), std::string(c.method) == "HEAD");
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
    if (c.status == 404) {
      EXPECT_EQ(reply.header("content-length"), "0");
      EXPECT_FALSE(reply.header("content-type"));
    }
  }
  EXPECT_EQ(state_->handler_calls, 3);
}

TEST_F(HttpServerTest, BodiesThatDoNotFitAreRefusedBeforeTheHandler) {
  start();
  const std::string json = "Content-Type: application/json\r\n";
  struct Case {
    const char* what;
    std::string headers;
    std::string body;
    unsigned status;
    const char* body_prefix;
  };
  // The gzip bomb is small on the wire but inflates to 3,000,000 bytes, past the 2,097,152-byte
  // limit. Its message has no size, unlike the declared-length refusal below.
  const std::vector<Case> cases = {
      {"text/plain", "Content-Type: text/plain\r\n", R"({"amount":1})", 400, "Content type error"},
      {"no content type", "", R"({"amount":1})", 400, "Content type error"},
      {"not JSON", json, "{\"amount\":", 400, "Json deserialize error: "},
      {"wrong shape", json, R"({"amount":"1"})", 400, "Json deserialize error: invalid type"},
      {"missing field", json, R"({})", 400, "Json deserialize error: missing field `amount`"},
      {"empty body", json, "", 400, "Json deserialize error: "},
      {"unknown encoding", json + "Content-Encoding: snappy\r\n", R"({"amount":1})", 415, "Payload error: "},
      {"corrupt gzip", json + "Content-Encoding: gzip\r\n", "not gzip", 400, "Payload error: "},
      {"gzip bomb", json + "Content-Encoding: gzip\r\n", gzip(std::string(3'000'000, ' ')), 413,
       "JSON payload is larger than allowed (limit: 2097152 bytes)."},
  };
  RawClient client(port_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = client.roundtrip(request("POST", "/quote", c.headers, c.body));
    EXPECT_EQ(reply.status, c.status);
    EXPECT_TRUE(reply.body.starts_with(c.body_prefix)) << reply.body;
    EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8");
  }
  EXPECT_EQ(state_->handler_calls, 0);

  // A declared length past the limit is refused without reading the body; the connection
  // then closes, since the unread body is still on it.
  RawClient big(port_);
  // A Content-Length of 3,000,000 already exceeds 2,097,152, so the refusal comes from the header
  // alone.
  auto reply = big.roundtrip(request("POST", "/quote", json, std::string(3'000'000, ' ')));
  EXPECT_EQ(reply.status, 413);
  EXPECT_EQ(reply.body, "JSON payload (3000000 bytes) is larger than allowed (limit: 2097152 bytes).");
  EXPECT_EQ(reply.header("connection"), "close");
  EXPECT_TRUE(big.closed_by_server());
  EXPECT_EQ(state_->handler_calls, 0);
}

// A document of exactly the body limit.
std::string padded_to_limit(const std::string& prefix) {
  // prefix + filler + the two closing characters come to exactly kMaxBodyBytes. The prefix used
  // below is 20 characters, so the filler is kMaxBodyBytes - 22 'x's.
  return prefix + std::string(http_server::kMaxBodyBytes - prefix.size() - 2, 'x') + "\"}";
}

TEST_F(HttpServerTest, JsonContentTypesAndCompressedBodiesReachTheHandler) {
  start();
  struct Case {
    const char* what;
    std::string headers;
    std::string body;
  };
  const std::string doc = R"({"amount":42})";
  // The cases cover a charset parameter, a +json suffix type, both decoders and a body of exactly
  // the limit, all of which must reach the handler.
  const std::vector<Case> cases = {
      {"plain", "Content-Type: application/json\r\n", doc},
      {"charset", "Content-Type: application/json; charset=utf-8\r\n", doc},
      {"suffix", "Content-Type: application/problem+json\r\n", doc},
      {"gzip", "Content-Type: application/json\r\nContent-Encoding: gzip\r\n", gzip(doc)},
      {"zstd", "Content-Type: application/json\r\nContent-Encoding: zstd\r\n", zstd(doc)},
      {"at the limit", "Content-Type: application/json\r\n", padded_to_limit(R"({"amount":42,"pad":")")},
  };
  RawClient client(port_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = client.roundtrip(request("POST", "/quote", c.headers, c.body));
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, R"({"amount":42})");
  }
  EXPECT_EQ(state_->handler_calls, static_cast<int>(cases.size()));

  auto described = client.roundtrip(
      request("POST", "/sweep", "Content-Type: application/json\r\n", R"({"deposit_request_pda":"Pda1","x":1})"));
  EXPECT_EQ(described.status, 200);
  EXPECT_EQ(described.body, "Pda1");
  auto refused = client.roundtrip(request("POST", "/sweep", "Content-Type: application/json\r\n", "{\n  \"x\": 1\n}"));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "Json deserialize error: missing field `deposit_request_pda` at line 3 column 1");

  // post_json<boost::json::value> accepts any JSON at all, here an array.
  auto echoed = client.roundtrip(request("POST", "/echo", "Content-Type: application/json\r\n", R"([1,"a",null])"));
  EXPECT_EQ(echoed.body, R"([1,"a",null])");
}

TEST_F(HttpServerTest, QueryExtraction) {
  start();
  struct Case {
    const char* target;
    unsigned status;
    const char* body;
  };
  // %39%30%30 decodes to "900". In the described case %41 becomes "A" and '+' becomes a space,
  // giving "0xA b", while the unknown pair x=y is ignored. The two 200 cases are the only handler
  // calls.
  const std::vector<Case> cases = {
      {"/multichain?chainId=8453", 200, "8453"},
      {"/multichain?other=1&chainId=%39%30%30", 200, "900"},
      {"/multichain?chainId=abc", 400, "Query deserialize error: chainId: invalid digit found in string"},
      {"/multichain", 400, "Query deserialize error: missing field `chainId`"},
      {"/multichain?chainId=%zz", 400, "Query deserialize error: invalid percent-encoding in query string"},
      {"/described?destinationAddress=0x%41+b&chainId=42161&x=y", 200, "42161 0xA b"},
      {"/described?chainId=42161", 400, "Query deserialize error: missing field `destinationAddress`"},
      {"/described?chainId=x&destinationAddress=d", 400, "Query deserialize error: chainId: invalid digit found in string"},
      {"/described?chainId=1&chainId=1&destinationAddress=d", 400, "Query deserialize error: duplicate field `chainId`"},
  };
  RawClient client(port_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto reply = client.roundtrip(request("GET", c.target));
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
  }
  EXPECT_EQ(state_->handler_calls, 2);
}

TEST_F(HttpServerTest, KeepAliveServesPipelinedRequestsInOrder) {
  start();
  RawClient client(port_);
  // All four requests go out in one send. The replies come back in order, and the 404 in the
  // middle neither stops nor reorders the ones after it.
  client.send(request("GET", "/multichain?chainId=1") + request("GET", "/nowhere") +
              request("POST", "/quote", "Content-Type: application/json\r\n", R"({"amount":7})") +
              request("GET", "/multichain?chainId=3"));
  EXPECT_EQ(client.read_reply().body, "1");
  EXPECT_EQ(client.read_reply().status, 404);
  EXPECT_EQ(client.read_reply().body, R"({"amount":7})");
  EXPECT_EQ(client.read_reply().body, "3");
  // Still open for more.
  EXPECT_EQ(client.roundtrip(request("GET", "/health")).body, "OK");

  // HTTP/1.0 and "Connection: close" end the connection after the reply.
  RawClient old(port_);
  // No Connection header: an HTTP/1.0 request is not kept alive, so the server closes after
  // replying.
  auto reply = old.roundtrip("GET /health HTTP/1.0\r\n\r\n");
  EXPECT_EQ(reply.body, "OK");
  EXPECT_TRUE(old.closed_by_server());
  RawClient closing(port_);
  closing.roundtrip(request("GET", "/health", "Connection: close\r\n"));
  EXPECT_TRUE(closing.closed_by_server());
}

TEST_F(HttpServerTest, ChunkedBodiesAndExpectContinue) {
  start();
  RawClient client(port_);
  std::string body = R"({"amount":12})";
  // Chunks of 5 and 8 bytes make up the 13-byte body; the 0-size chunk ends it.
  client.send("POST /quote HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" +
              std::string("5\r\n") + body.substr(0, 5) + "\r\n" + "8\r\n" + body.substr(5) + "\r\n0\r\n\r\n");
  EXPECT_EQ(client.read_reply().body, body);

  // Only the headers are sent first: the server must answer with the interim 100 before the client
  // sends the body.
  client.send("POST /quote HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nExpect: 100-continue\r\n"
              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n");
  EXPECT_EQ(client.read_reply().status, 100);
  client.send(body);
  EXPECT_EQ(client.read_reply().body, body);

  // A chunked body past the limit is cut off at the limit.
  RawClient big(port_);
  std::string chunk(1'000'000, 'x');
  std::string chunked = "POST /quote HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  // f4240 is 1,000,000 in hex, so three chunks total 3,000,000 bytes, past the 2,097,152-byte
  // limit.
  for (int i = 0; i < 3; ++i) chunked += "f4240\r\n" + chunk + "\r\n";
  big.send(chunked + "0\r\n\r\n");
  EXPECT_EQ(big.read_reply().status, 413);
  // Two, from the two requests that completed above; the oversized one never ran its handler.
  EXPECT_EQ(state_->handler_calls, 2);
}

TEST_F(HttpServerTest, BodiesThatCannotBeReadGetA400AndCloseTheConnection) {
  start();
  const std::string chunked =
      "POST /quote HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string sized = "POST /quote HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    bool then_finish;  // the client closes its sending side after the bytes
  };
  const std::vector<Case> cases = {
      {"chunk size that is not hex", chunked + "zz\r\n{}\r\n0\r\n\r\n", false},
      {"chunk size that overflows", chunked + "fffffffffffffffffffffff\r\n{}\r\n0\r\n\r\n", false},
      {"chunk without its line end", chunked + "2\r\n{}XX0\r\n\r\n", false},
      {"chunked body cut short", chunked + "5\r\n{\"a\"", true},
      {"chunked body without its last chunk", chunked + "2\r\n{}\r\n", true},
      {"sized body cut short", sized + "Content-Length: 20\r\n\r\n{\"amount\":", true},
      {"length that is no number", sized + "Content-Length: abc\r\n\r\n{}", false},
      {"negative length", sized + "Content-Length: -2\r\n\r\n{}", false},
      {"length past 64 bits", sized + "Content-Length: 184467440737095516160\r\n\r\n{}", false},
      {"two different lengths", sized + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawClient client(port_);
    client.send(c.bytes);
    // Ends the sending side, so the server meets end of stream in the middle of the body.
    if (c.then_finish) client.finish_sending();
    auto reply = client.read_reply();
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_TRUE(client.closed_by_server());
  }
  EXPECT_EQ(state_->handler_calls, 0);
  // The refusals closed only their own connections, and a fresh one is still served.
  RawClient client(port_);
  EXPECT_EQ(client.roundtrip(request("GET", "/health")).body, "OK");
}

TEST_F(HttpServerTest, AHandlerThatThrowsGetsA500AndTheConnectionCarriesOn) {
  start();
  RawClient client(port_);
  // The same connection carries both failing requests and the health check after them.
  for (const char* target : {"/boom", "/odd-throw"}) {
    SCOPED_TRACE(target);
    auto reply = client.roundtrip(request("GET", target));
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, "Internal Server Error");
  }
  EXPECT_EQ(client.roundtrip(request("GET", "/health")).body, "OK");
}

TEST_F(HttpServerTest, MalformedAndOversizedRequestsCloseTheConnection) {
  start();
  RawClient garbage(port_);
  auto reply = garbage.roundtrip("NOT A REQUEST\r\n\r\n");
  EXPECT_EQ(reply.status, 400);
  EXPECT_TRUE(garbage.closed_by_server());

  RawClient huge(port_);
  // A single 40 KiB header line is too large for the server, which replies 431 and closes.
  reply = huge.roundtrip(request("GET", "/health", "X-Filler: " + std::string(40 * 1024, 'a') + "\r\n"));
  EXPECT_EQ(reply.status, 431);
  EXPECT_TRUE(huge.closed_by_server());

  // The server still serves others.
  RawClient client(port_);
  EXPECT_EQ(client.roundtrip(request("GET", "/health")).body, "OK");
}

TEST_F(HttpServerTest, IdleAndSlowConnectionsAreClosed) {
  http_server::ServerOptions options;
  options.keep_alive_timeout = std::chrono::milliseconds(100);
  start(options);
  RawClient idle(port_);
  EXPECT_EQ(idle.roundtrip(request("GET", "/health")).body, "OK");
  EXPECT_TRUE(idle.closed_by_server());  // after the keep-alive wait, with nothing sent

  RawClient slow(port_);
  // The header never completes, so the server's own time-out has to close the connection.
  slow.send("GET /health HTTP/1.1\r\nHo");  // a header that never completes
  EXPECT_TRUE(slow.closed_by_server());
}

TEST_F(HttpServerTest, AKeepAliveWaitShorterThanTheBodyWaitBeforeItStillCloses) {
  http_server::ServerOptions options;
  options.keep_alive_timeout = std::chrono::milliseconds(100);
  options.io_timeout = std::chrono::minutes(10);
  start(options);
  RawClient client(port_);
  const std::string body = R"({"amount":7})";
  // The body comes after the first keep-alive wait would have ended: the server waits for it
  // with the long time-out, then for the next request with the short one again.
  client.send("POST /quote HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n");
  // 250 ms is longer than the 100 ms keep-alive wait, so the body arrives only after that wait
  // would have ended.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  client.send(body);
  EXPECT_EQ(client.read_reply().body, body);
  EXPECT_TRUE(client.closed_by_server_within(std::chrono::seconds(5)));
}

TEST_F(HttpServerTest, ABodyOrAReplyThatStallsIsCutOffAfterTheIoTimeOut) {
  http_server::ServerOptions options;
  options.io_timeout = std::chrono::milliseconds(100);
  start(options);
  RawClient stalled_body(port_);
  stalled_body.send("POST /quote HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    "Content-Length: 12\r\n\r\n{\"am");
  // The body is declared as 12 bytes but only 4 are sent, and the 100 ms I/O time-out closes the
  // connection.
  EXPECT_TRUE(stalled_body.closed_by_server_within(std::chrono::seconds(5)));

  // A reply far larger than the socket's buffers, to a client that reads none of it for a
  // while: what the socket did not take at once is dropped with the connection.
  RawClient stalled_reader(port_, 8 * 1024);
  stalled_reader.send(request("GET", "/big"));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // The connection has been dropped before the whole reply arrives, so reading it throws.
  EXPECT_ANY_THROW(stalled_reader.read_reply());
}

TEST_F(HttpServerTest, RepliesLargerThanTheSocketTakesAtOnceArriveWhole) {
  start();
  RawClient client(port_, 8 * 1024);
  // Two rounds on one connection, showing that it is still usable after a reply this large.
  for (int round = 0; round < 2; ++round) {
    client.send(request("GET", "/big"));
    // Not read for a moment: the server has to finish the reply as the socket drains.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto reply = client.read_reply();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body.size(), kBigBody.size());
    // EXPECT_TRUE rather than EXPECT_EQ, so a failure does not print two 12 MB strings.
    EXPECT_TRUE(reply.body == kBigBody);
  }
}

TEST_F(HttpServerTest, EveryWorkerBuildsItsOwnApplicationOnItsOwnThread) {
  http_server::ServerOptions options;
  options.workers = 3;
  start(options);
  // Each worker builds its application before it serves; a few requests make sure all ran.
  for (int i = 0; i < 6; ++i) {
    RawClient client(port_);
    EXPECT_EQ(client.roundtrip(request("GET", "/health")).body, "OK");
  }
  std::lock_guard lock(state_->mutex);
  EXPECT_EQ(state_->factory_threads.size(), 3u);
  // The factory never runs on the thread that started the server.
  EXPECT_FALSE(state_->factory_threads.contains(std::this_thread::get_id()));
}

TEST_F(HttpServerTest, GracefulStopFinishesRequestsInFlightAndClosesIdleConnections) {
  start();
  RawClient idle(port_);
  EXPECT_EQ(idle.roundtrip(request("GET", "/health")).body, "OK");

  RawClient busy(port_);
  busy.send(request("GET", "/gate"));
  // Waits until the gate handler has published its timer, so the request is truly in flight before
  // the stop.
  state_->gate_entered.get_future().wait();

  server_->stop(http_server::StopMode::graceful);
  EXPECT_TRUE(idle.closed_by_server());
  release_gate();
  auto reply = busy.read_reply();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "released");
  // The reply finished during a graceful stop tells the client the connection will close.
  EXPECT_EQ(reply.header("connection"), "close");
  EXPECT_TRUE(busy.closed_by_server());

  auto result = server_->wait();
  EXPECT_TRUE(result);
  // Once wait returns the listener is gone, so a new connection is refused and the constructor
  // throws.
  EXPECT_THROW(RawClient late(port_), boost::system::system_error);
  // Reset here so that TearDown does not stop the server a second time.
  server_.reset();
}

TEST_F(HttpServerTest, GracefulStopGivesUpOnARequestThatOutlivesTheGracePeriod) {
  http_server::ServerOptions options;
  options.shutdown_grace = std::chrono::milliseconds(50);
  start(options);
  RawClient stuck(port_);
  stuck.send(request("GET", "/gate"));  // never released
  state_->gate_entered.get_future().wait();
  server_->stop(http_server::StopMode::graceful);
  EXPECT_TRUE(server_->wait());
  // The abandoned gate request holds its connection until the server object is destroyed, which is
  // why closure is checked only after the reset.
  server_.reset();  // drops the abandoned request and its connection
  EXPECT_TRUE(stuck.closed_by_server());
}

TEST_F(HttpServerTest, TerminateSignalStopsGracefullyAndInterruptAtOnce) {
  {
    // A bare service with no route table, replying 204 to everything.
    auto bound = http_server::Server::bind({.address = "127.0.0.1"}, [] {
      return http_server::Service([](Request&) -> boost::asio::awaitable<Response> { co_return Response::empty(204); });
    });
    ASSERT_TRUE(bound);
    auto& server = *bound;
    server->stop_on_signals();
    server->start();
    RawClient client(server->port());
    EXPECT_EQ(client.roundtrip(request("GET", "/")).status, 204);
    // With stop_on_signals set, SIGTERM raised in this process leads to a graceful stop, so wait
    // returns.
    std::raise(SIGTERM);
    EXPECT_TRUE(server->wait());
  }
  {
    state_ = std::make_shared<TestState>();
    start({}, true);
    RawClient busy(port_);
    busy.send(request("GET", "/gate"));
    state_->gate_entered.get_future().wait();
    // SIGINT stops at once: wait returns even though the gate is never released.
    std::raise(SIGINT);
    EXPECT_TRUE(server_->wait());  // returns without the request in flight finishing
  }
}

}  // namespace
