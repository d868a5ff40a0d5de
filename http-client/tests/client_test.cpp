#include "http_client/client.hpp"

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support/compress.hpp"
#include "client_fixtures.hpp"
#include "test_support/fake_http_server.hpp"
#include "test_support/loopback_port.hpp"
#include "test_support/run.hpp"

namespace {

using namespace std::chrono_literals;
using http_client::Client;
using http_client::ClientOptions;
using http_client::ErrorCode;
using http_client::Request;
using test_support::FakeHttpServer;
using test_support::FakeReply;
using testing::HasSubstr;
using testing::Not;

using http_client_test::make_client;

boost::system::result<http_client::Response, http_client::Error> send(Client& client, Request request) {
  return test_support::run(client.send(std::move(request)));
}

using test_support::gzip;

TEST(HttpClient, SendsMethodTargetQueryHeadersAndBodyAndReadsTheReply) {
  FakeHttpServer server;
  FakeReply reply = FakeReply::json(R"({"ok":true})", 201);
  reply.headers.emplace_back("X-Trace", "abc");
  server.on("POST", "/v1/items", {reply});
  ClientOptions options;
  options.default_headers = {{"X-Default", "one"}, {"X-Replaced", "default"}};
  auto client = make_client(options);

  Request request = Request::post_json(server.base_url() + "/v1/items?fixed=1", R"({"a":1})");
  request.query = {{"q", "a b+c&d=e/é"}, {"empty", ""}};
  request.headers = {{"X-Replaced", "mine"}};
  auto response = send(*client, request);

  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->status, 201u);
  EXPECT_EQ(response->body, R"({"ok":true})");
  EXPECT_EQ(response->header("x-trace"), "abc");
  EXPECT_EQ(response->origin, "http://127.0.0.1:" + std::to_string(server.port()));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/items?fixed=1&q=a%20b%2Bc%26d%3De%2F%C3%A9&empty=");
  EXPECT_EQ(requests[0].body, R"({"a":1})");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].header("x-default"), "one");
  EXPECT_EQ(requests[0].header("x-replaced"), "mine");
  EXPECT_EQ(requests[0].header("host"), "127.0.0.1:" + std::to_string(server.port()));
}

TEST(HttpClient, AnyStatusIsAReplyAndStatusErrorNamesOnlyTheOrigin) {
  FakeHttpServer server;
  server.on("GET", "/secret-key-in-path", {FakeReply::text("slow down", 429)});
  auto client = make_client();
  auto response = send(*client, Request::get(server.base_url() + "/secret-key-in-path?api-key=xyz"));
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 429u);
  EXPECT_FALSE(response->success());
  const auto error = http_client::status_error(*response);
  EXPECT_EQ(error.message, "HTTP status client error (429 Too Many Requests) for " + server.base_url());
  EXPECT_EQ(error.status, 429u);
  EXPECT_THAT(response->describe(), Not(HasSubstr("secret")));
}

TEST(HttpClient, StatusErrorsNameUnregisteredCodesAsUnknown) {
  http_client::Response response;
  response.origin = "https://node.example:443";
  struct Case {
    unsigned status;
    std::string text;
  };
  for (const Case& c : {Case{499, "HTTP status client error (499 <unknown status code>) for https://node.example:443"},
                        Case{425, "HTTP status client error (425 Too Early) for https://node.example:443"},
                        Case{599, "HTTP status server error (599 <unknown status code>) for https://node.example:443"}}) {
    SCOPED_TRACE(c.status);
    response.status = c.status;
    EXPECT_EQ(http_client::status_error(response).message, c.text);
  }
}

TEST(HttpClient, KeepsConnectionsAliveAndReplacesClosedOnes) {
  FakeHttpServer server;
  FakeReply closing = FakeReply::text("bye");
  closing.close = true;
  // Keep-alive reply, then a reply that closes, then one that is answered on a new connection.
  server.on("GET", "/a", {FakeReply::text("1"), closing, FakeReply::text("3")});
  auto client = make_client();
  for (int i = 0; i < 3; ++i) {
    auto response = send(*client, Request::get(server.base_url() + "/a"));
    ASSERT_TRUE(response.has_value()) << response.error().message;
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].connection, 1u);
  EXPECT_EQ(requests[1].connection, 1u);
  EXPECT_EQ(requests[2].connection, 2u);
}

TEST(HttpClient, RetriesOnceWhenAnIdleConnectionWasClosedByTheServer) {
  FakeHttpServer server;
  // The first reply claims keep-alive, but the server then drops the connection.
  FakeReply silent_close;
  silent_close.raw = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  server.on("GET", "/a", {silent_close, FakeReply::text("second")});
  auto client = make_client();
  ASSERT_TRUE(send(*client, Request::get(server.base_url() + "/a")).has_value());
  // Let the server's close reach the client's idle socket is not needed: a write to it or the
  // read after it fails, and the request goes out again on a new connection.
  auto second = send(*client, Request::get(server.base_url() + "/a"));
  ASSERT_TRUE(second.has_value()) << second.error().message;
  EXPECT_EQ(second->body, "second");
  EXPECT_EQ(server.connections(), 2u);
}

TEST(HttpClient, DecodesGzipBodies) {
  FakeHttpServer server;
  const std::string text(10000, 'x');
  FakeReply reply = FakeReply::text(gzip(text));
  reply.headers.emplace_back("Content-Encoding", "gzip");
  FakeReply corrupt = FakeReply::text("not gzip at all");
  corrupt.headers.emplace_back("Content-Encoding", "gzip");
  server.on("GET", "/z", {reply, corrupt});
  auto client = make_client();
  auto response = send(*client, Request::get(server.base_url() + "/z"));
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->body, text);
  EXPECT_EQ(server.requests()[0].header("accept-encoding"), "gzip, deflate");
  auto bad = send(*client, Request::get(server.base_url() + "/z"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().code, ErrorCode::decode);
}

struct FailureCase {
  const char* name;
  std::function<std::string(FakeHttpServer&)> setup;  // returns the URL to call
  ClientOptions options;
  ErrorCode code;
};

TEST(HttpClient, FailuresAreTypedAndNameOnlySchemeHostAndPort) {
  ClientOptions short_timeout;
  short_timeout.timeout = 200ms;
  ClientOptions small_body;
  small_body.max_body_bytes = 100;
  ClientOptions small_decoded = small_body;
  const std::vector<FailureCase> cases = {
      {"connection refused",
       [](FakeHttpServer&) { return "http://user:secret@127.0.0.1:" + std::to_string(test_support::unused_loopback_port()) + "/secret?key=secret"; },
       {}, ErrorCode::connect},
      {"no reply before the time-out",
       [](FakeHttpServer& s) {
         FakeReply hang;
         hang.hang = true;
         s.on("GET", "/secret", {hang});
         return s.base_url() + "/secret?key=secret";
       },
       short_timeout, ErrorCode::timeout},
      {"connection dropped without a reply",
       [](FakeHttpServer& s) {
         FakeReply drop;
         drop.drop = true;
         s.on("GET", "/secret", {drop});
         return s.base_url() + "/secret?key=secret";
       },
       {}, ErrorCode::send},
      {"malformed reply",
       [](FakeHttpServer& s) {
         FakeReply raw;
         raw.raw = "NOT HTTP AT ALL\r\n\r\n";
         s.on("GET", "/secret", {raw});
         return s.base_url() + "/secret?key=secret";
       },
       {}, ErrorCode::receive},
      {"body over the limit",
       [](FakeHttpServer& s) {
         s.on("GET", "/secret", {FakeReply::text(std::string(101, 'a'))});
         return s.base_url() + "/secret?key=secret";
       },
       small_body, ErrorCode::body_too_large},
      {"decoded body over the limit",
       [](FakeHttpServer& s) {
         FakeReply reply = FakeReply::text(gzip(std::string(5000, 'a')));
         reply.headers.emplace_back("Content-Encoding", "gzip");
         s.on("GET", "/secret", {reply});
         return s.base_url() + "/secret?key=secret";
       },
       small_decoded, ErrorCode::decode},
      {"unsupported scheme", [](FakeHttpServer&) { return std::string("ftp://secret@example.com/secret"); }, {},
       ErrorCode::invalid_url},
      {"not a URL", [](FakeHttpServer&) { return std::string("secret not a url"); }, {}, ErrorCode::invalid_url},
      {"no host", [](FakeHttpServer&) { return std::string("http:///secret"); }, {}, ErrorCode::invalid_url},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server;
    const std::string url = c.setup(server);
    auto client = make_client(c.options);
    auto response = send(*client, Request::get(url));
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().code, c.code) << response.error().message;
    EXPECT_THAT(response.error().message, Not(HasSubstr("secret")));
    EXPECT_FALSE(response.error().message.empty());
  }
}

TEST(HttpClient, ARequestTimeoutOverridesTheDefault) {
  FakeHttpServer server;
  FakeReply hang;
  hang.hang = true;
  server.on("GET", "/h", {hang});
  auto client = make_client();  // 30 s default
  Request request = Request::get(server.base_url() + "/h");
  request.timeout = 100ms;
  auto response = send(*client, request);
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().code, ErrorCode::timeout);
  EXPECT_EQ(response.error().message, "request to " + server.base_url() + " timed out");
}

TEST(HttpClient, VerifiesTlsServersAgainstTheTrustedRoots) {
  FakeHttpServer server(FakeHttpServer::Tls::on);
  server.on("GET", "/t", {FakeReply::text("secure")});
  ClientOptions trusting;
  trusting.extra_ca_file = server.ca_file();

  auto client = make_client(trusting);
  for (const auto& url : {server.base_url(), server.localhost_url()}) {
    auto response = send(*client, Request::get(url + "/t"));
    ASSERT_TRUE(response.has_value()) << url << ": " << response.error().message;
    EXPECT_EQ(response->body, "secure");
  }

  auto untrusting = make_client();
  auto refused = send(*untrusting, Request::get(server.localhost_url() + "/t?key=secret"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ErrorCode::tls);
  EXPECT_THAT(refused.error().message, HasSubstr("https://localhost:" + std::to_string(server.port())));
  EXPECT_THAT(refused.error().message, Not(HasSubstr("secret")));
}

TEST(HttpClient, ABadCaFileFailsConstruction) {
  ClientOptions options;
  options.extra_ca_file = "/nonexistent/ca.pem";
  auto client = Client::create(options);
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error().code, ErrorCode::tls);
}

TEST(HttpClient, ServesConcurrentRequestsFromOneCoroutineExecutor) {
  FakeHttpServer server;
  server.on("GET", "/c", [](const test_support::RecordedRequest& r) { return FakeReply::text(r.target); });
  auto client = make_client();
  boost::asio::io_context io;
  std::vector<std::string> bodies(32);
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    boost::asio::co_spawn(io, [&, i]() -> boost::asio::awaitable<void> {
      Request request = Request::get(server.base_url() + "/c");
      request.query = {{"i", std::to_string(i)}};
      auto response = co_await client->send(request);
      bodies[i] = response ? response->body : response.error().message;
    }, boost::asio::detached);
  }
  io.run();
  for (std::size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(bodies[i], "/c?i=" + std::to_string(i));
  EXPECT_LE(server.connections(), bodies.size());
}

TEST(HttpClient, RedactedOriginDropsUserInfoPathAndQuery) {
  EXPECT_EQ(http_client::redacted_origin("https://user:pw@Node.Example.com/v2/KEY?x=1#f"), "https://node.example.com:443");
  EXPECT_EQ(http_client::redacted_origin("http://[::1]:8899/"), "http://[::1]:8899");
  EXPECT_EQ(http_client::redacted_origin("http://10.0.0.1"), "http://10.0.0.1:80");
  EXPECT_EQ(http_client::redacted_origin("mailto:someone"), "(invalid URL)");
  EXPECT_EQ(http_client::percent_encode("AZaz09-._~ +/%"), "AZaz09-._~%20%2B%2F%25");
}

}  // namespace

namespace {

TEST(HttpClient, UsableOriginAcceptsHttpUrlsAndRefusesOthersWithoutEchoingThem) {
  struct Case {
    std::string url;
    std::optional<std::string> origin;  // none: refused
  };
  const std::vector<Case> cases = {
      {"https://mainnet.node.example/v2/SECRETKEY", "https://mainnet.node.example:443"},
      {"http://user:SECRET@127.0.0.1:8545/", "http://127.0.0.1:8545"},
      {"HTTP://Node.Example:80", "http://node.example:80"},
      {"", std::nullopt},
      {"node.example/SECRETKEY", std::nullopt},
      {"wss://node.example/SECRETKEY", std::nullopt},
      {"https:///SECRETKEY", std::nullopt},
      {"http://node.example:0/SECRETKEY", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto origin = http_client::usable_origin(c.url);
    if (c.origin) {
      ASSERT_TRUE(origin) << origin.error();
      EXPECT_EQ(*origin, *c.origin);
    } else {
      ASSERT_FALSE(origin);
      EXPECT_THAT(origin.error(), ::testing::StartsWith("invalid URL: "));
      EXPECT_THAT(origin.error(), ::testing::Not(::testing::HasSubstr("SECRET")));
    }
  }
}

}  // namespace
