// The client runs each exchange on the caller's own executor and keeps idle connections on the
// caller's execution context: callers on several contexts at once, a context run by many
// threads, and clients and contexts that go in either order.
#include "http_client/client.hpp"

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "client_fixtures.hpp"
#include "test_support/fake_http_server.hpp"
#include "test_support/run.hpp"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using http_client::Client;
using http_client::ClientOptions;
using http_client::ErrorCode;
using http_client::Request;
using test_support::FakeHttpServer;
using test_support::FakeReply;

using http_client_test::make_client;

// Answers with the request's target, so that a caller can check that it got its own reply.
void echo_targets(FakeHttpServer& server, const std::string& path) {
  server.on("GET", path, [](const test_support::RecordedRequest& r) { return FakeReply::text(r.target); });
}

std::string body_or_error(const boost::system::result<http_client::Response, http_client::Error>& response) {
  return response ? response->body : "error: " + response.error().message;
}

// Calls that hang until their 100 ms time-out, spawned on `io`: each leaves its error's text.
void spawn_hanging_calls(asio::io_context& io, Client& client, const std::string& url, std::vector<std::string>& texts) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    asio::co_spawn(io, [&client, &texts, url, i]() -> asio::awaitable<void> {
      Request request = Request::get(url);
      request.timeout = 100ms;
      auto response = co_await client.send(std::move(request));
      texts[i] = response ? "replied" : response.error().message;
    }, asio::detached);
  }
}

void expect_timed_out(const std::vector<std::string>& texts, const std::string& base_url) {
  for (const auto& text : texts) EXPECT_EQ(text, "request to " + base_url + " timed out");
}

// Each caller got the echo of its own calls, in order: "{path}?c={caller}&i={call}".
void expect_own_replies(const std::vector<std::vector<std::string>>& bodies, const std::string& path, int calls_each) {
  for (std::size_t caller = 0; caller < bodies.size(); ++caller) {
    ASSERT_EQ(bodies[caller].size(), static_cast<std::size_t>(calls_each));
    for (int i = 0; i < calls_each; ++i) {
      EXPECT_EQ(bodies[caller][i], path + "?c=" + std::to_string(caller) + "&i=" + std::to_string(i));
    }
  }
}

TEST(HttpClientContexts, CallersOnTwoContextsAtOnceEachReuseTheirOwnConnection) {
  FakeHttpServer server;
  echo_targets(server, "/e");
  auto client = make_client();
  constexpr int kCalls = 25;
  std::latch start(2);
  std::vector<std::vector<std::string>> bodies(2);
  std::vector<std::thread> threads;
  for (int side = 0; side < 2; ++side) {
    threads.emplace_back([&, side] {
      asio::io_context io{1};
      asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        start.arrive_and_wait();  // both contexts call at the same time
        for (int i = 0; i < kCalls; ++i) {
          Request request = Request::get(server.base_url() + "/e");
          request.query = {{"side", std::to_string(side)}, {"i", std::to_string(i)}};
          request.headers = {{"X-Side", std::to_string(side)}};
          bodies[side].push_back(body_or_error(co_await client->send(std::move(request))));
        }
      }, asio::detached);
      io.run();
    });
  }
  for (auto& thread : threads) thread.join();

  for (int side = 0; side < 2; ++side) {
    ASSERT_EQ(bodies[side].size(), static_cast<std::size_t>(kCalls));
    for (int i = 0; i < kCalls; ++i) {
      EXPECT_EQ(bodies[side][i], "/e?side=" + std::to_string(side) + "&i=" + std::to_string(i));
    }
  }
  // One connection per context, each kept alive for all of that context's calls.
  EXPECT_EQ(server.connections(), 2u);
  std::set<std::size_t> connections_of[2];
  for (const auto& request : server.requests()) {
    const int side = std::stoi(request.header("x-side").value_or("0"));
    connections_of[side].insert(request.connection);
  }
  ASSERT_EQ(connections_of[0].size(), 1u);
  ASSERT_EQ(connections_of[1].size(), 1u);
  EXPECT_NE(*connections_of[0].begin(), *connections_of[1].begin());
}

TEST(HttpClientContexts, ManyConcurrentCallsOnAContextRunByManyThreads) {
  FakeHttpServer server;
  echo_targets(server, "/m");
  server.on("GET", "/hang", {FakeReply{.hang = true}});
  auto client = make_client();
  asio::io_context io;
  constexpr int kCallers = 64;
  constexpr int kCallsEach = 4;
  std::vector<std::vector<std::string>> bodies(kCallers);
  std::vector<std::string> timeouts(8);
  std::atomic<int> outside_own_strand{0};
  for (int caller = 0; caller < kCallers; ++caller) {
    // Half the callers run on the context's own executor, half on strands of their own.
    auto body = [&, caller]() -> asio::awaitable<void> {
      const auto own = co_await asio::this_coro::executor;
      for (int i = 0; i < kCallsEach; ++i) {
        Request request = Request::get(server.base_url() + "/m");
        request.query = {{"c", std::to_string(caller)}, {"i", std::to_string(i)}};
        bodies[caller].push_back(body_or_error(co_await client->send(std::move(request))));
        if (const auto* strand = own.target<asio::strand<asio::io_context::executor_type>>()) {
          if (!strand->running_in_this_thread()) ++outside_own_strand;
        }
      }
    };
    if (caller % 2 == 0) {
      asio::co_spawn(io, body, asio::detached);
    } else {
      asio::co_spawn(asio::make_strand(io), body, asio::detached);
    }
  }
  // Requests that time out meanwhile: their timers fire among the other calls.
  spawn_hanging_calls(io, *client, server.base_url() + "/hang", timeouts);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back([&] { io.run(); });
  for (auto& thread : threads) thread.join();

  expect_own_replies(bodies, "/m", kCallsEach);
  expect_timed_out(timeouts, server.base_url());
  EXPECT_EQ(outside_own_strand.load(), 0) << "a caller on a strand went on outside it";
  EXPECT_LE(server.connections(), static_cast<std::size_t>(kCallers) + timeouts.size());
}

TEST(HttpClientContexts, ManyConcurrentCallsOnAContextForOneThreadEachGetTheirOwnReply) {
  // A context made for one thread (as the HTTP server's workers are) runs the exchanges on the
  // caller's executor with no strand: calls in flight at once, and time-outs among them.
  FakeHttpServer server;
  echo_targets(server, "/one");
  server.on("GET", "/hang", {FakeReply{.hang = true}});
  auto client = make_client();
  asio::io_context io{1};
  constexpr int kCallers = 32;
  constexpr int kCallsEach = 4;
  std::vector<std::vector<std::string>> bodies(kCallers);
  std::vector<std::string> timeouts(4);
  for (int caller = 0; caller < kCallers; ++caller) {
    asio::co_spawn(io, [&, caller]() -> asio::awaitable<void> {
      for (int i = 0; i < kCallsEach; ++i) {
        Request request = Request::get(server.base_url() + "/one");
        request.query = {{"c", std::to_string(caller)}, {"i", std::to_string(i)}};
        bodies[caller].push_back(body_or_error(co_await client->send(std::move(request))));
      }
    }, asio::detached);
  }
  spawn_hanging_calls(io, *client, server.base_url() + "/hang", timeouts);
  io.run();

  expect_own_replies(bodies, "/one", kCallsEach);
  expect_timed_out(timeouts, server.base_url());
  EXPECT_LE(server.connections(), static_cast<std::size_t>(kCallers) + timeouts.size());
}

TEST(HttpClientContexts, ATimeoutFiresOnASingleThreadedContext) {
  FakeHttpServer server;
  server.on("GET", "/h", {FakeReply{.hang = true}});
  server.on("GET", "/fast", {FakeReply::text("fast")});
  auto client = make_client();
  asio::io_context io{1};
  std::optional<boost::system::result<http_client::Response, http_client::Error>> hung;
  std::string fast;
  const auto started = std::chrono::steady_clock::now();
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    Request request = Request::get(server.base_url() + "/h");
    request.timeout = 150ms;
    hung.emplace(co_await client->send(std::move(request)));
  }, asio::detached);
  // The context is not held up by the hanging call meanwhile.
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    fast = body_or_error(co_await client->send(Request::get(server.base_url() + "/fast")));
  }, asio::detached);
  io.run();
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(fast, "fast");
  ASSERT_TRUE(hung.has_value());
  ASSERT_FALSE(hung->has_value());
  EXPECT_EQ(hung->error().code, ErrorCode::timeout);
  EXPECT_EQ(hung->error().message, "request to " + server.base_url() + " timed out");
  EXPECT_GE(elapsed, 150ms);
  EXPECT_LT(elapsed, 5s);
}

class ClientBeforeContext : public ::testing::TestWithParam<FakeHttpServer::Tls> {};

TEST_P(ClientBeforeContext, AClientDestroyedBeforeItsContextClosesItsIdleConnections) {
  FakeHttpServer server(GetParam());
  server.on("GET", "/a", {FakeReply::text("a")});
  auto io = std::make_unique<asio::io_context>();
  ClientOptions options;
  if (GetParam() == FakeHttpServer::Tls::on) options.extra_ca_file = server.ca_file();
  auto client = make_client(options);
  std::string body;
  asio::co_spawn(*io, [&]() -> asio::awaitable<void> {
    body = body_or_error(co_await client->send(Request::get(server.base_url() + "/a")));
  }, asio::detached);
  io->run();
  EXPECT_EQ(body, "a");
  ASSERT_TRUE(server.wait_for_open_connections(1));
  EXPECT_EQ(server.open_connections(), 1u);  // idle, kept

  client.reset();
  EXPECT_TRUE(server.wait_for_open_connections(0)) << "the idle connection outlived its client";
  io.reset();
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, ClientBeforeContext,
                         ::testing::Values(FakeHttpServer::Tls::off, FakeHttpServer::Tls::on),
                         [](const auto& info) { return info.param == FakeHttpServer::Tls::on ? "Tls" : "Plain"; });

TEST(HttpClientContexts, AClientDestroyedDuringACallLetsTheCallFinish) {
  FakeHttpServer server;
  server.on("GET", "/a", {FakeReply::text("a")});
  server.hold_replies();
  asio::io_context io;
  auto client = make_client();
  Client* borrowed = client.get();  // the caller holds the client by reference only, as some do
  std::string body;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    body = body_or_error(co_await borrowed->send(Request::get(server.base_url() + "/a")));
  }, asio::detached);
  std::thread runner([&] { io.run(); });
  ASSERT_TRUE(server.wait_until_held(1));
  client.reset();  // on this thread, while the call is under way on the runner's
  server.open_gate();
  runner.join();
  EXPECT_EQ(body, "a");
  EXPECT_TRUE(server.wait_for_open_connections(0)) << "a connection was kept for a client that has gone";
}

TEST(HttpClientContexts, AContextDestroyedBeforeTheClientLeavesItsPlainConnectionsToOtherContexts) {
  FakeHttpServer server;
  server.on("GET", "/a", {FakeReply::text("a")});
  auto client = make_client();
  for (int round = 0; round < 3; ++round) {
    auto io = std::make_unique<asio::io_context>();
    std::string body;
    asio::co_spawn(*io, [&]() -> asio::awaitable<void> {
      body = body_or_error(co_await client->send(Request::get(server.base_url() + "/a")));
    }, asio::detached);
    io->run();
    EXPECT_EQ(body, "a");
    io.reset();  // the idle connection waits in the client, not on the context
  }
  EXPECT_EQ(server.connections(), 1u);
  EXPECT_EQ(server.open_connections(), 1u);
  client.reset();
  EXPECT_TRUE(server.wait_for_open_connections(0));
}

TEST(HttpClientContexts, AContextDestroyedBeforeTheClientDropsItsTlsConnections) {
  FakeHttpServer server(FakeHttpServer::Tls::on);
  server.on("GET", "/t", {FakeReply::text("secure")});
  ClientOptions trusting;
  trusting.extra_ca_file = server.ca_file();
  auto client = make_client(trusting);
  {
    asio::io_context io;
    std::string body;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
      body = body_or_error(co_await client->send(Request::get(server.base_url() + "/t")));
      body += " " + body_or_error(co_await client->send(Request::get(server.base_url() + "/t")));
      body += " " + body_or_error(co_await client->send(Request::get(server.localhost_url() + "/t")));
    }, asio::detached);
    io.run();
    EXPECT_EQ(body, "secure secure secure");
    EXPECT_EQ(server.connections(), 2u);  // one per origin, kept alive on the context
  }
  EXPECT_TRUE(server.wait_for_open_connections(0)) << "a TLS connection outlived its context";
  auto again = test_support::run(client->send(Request::get(server.base_url() + "/t")));
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(again->body, "secure");
  EXPECT_EQ(server.connections(), 3u);
}

TEST(HttpClientContexts, AContextDestroyedDuringACallThenTheClient) {
  FakeHttpServer server;
  server.on("GET", "/h", {FakeReply{.hang = true}});
  server.on("GET", "/a", {FakeReply::text("a")});
  auto client = make_client();
  {
    asio::io_context io;
    std::string idle_body;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
      idle_body = body_or_error(co_await client->send(Request::get(server.base_url() + "/a")));  // then idle
    }, asio::detached);
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
      (void)co_await client->send(Request::get(server.base_url() + "/h"));  // never answered
      ADD_FAILURE() << "the hanging call came back";
    }, asio::detached);
    for (int i = 0; i < 500 && (server.requests().size() < 2 || idle_body.empty()); ++i) io.run_for(10ms);
    ASSERT_EQ(server.requests().size(), 2u);
    ASSERT_EQ(idle_body, "a");
    // The context goes with a call in flight: that coroutine and its connection go with it.
  }
  ASSERT_TRUE(server.wait_for_open_connections(1));
  // The idle one waits in the client, for callers elsewhere.
  auto again = test_support::run(client->send(Request::get(server.base_url() + "/a")));
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(server.connections(), 2u);
  client.reset();
  EXPECT_TRUE(server.wait_for_open_connections(0));
}

TEST(HttpClientContexts, ManyShortLivedContextsShareOneClient) {
  FakeHttpServer server;
  echo_targets(server, "/s");
  auto client = make_client();
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        asio::io_context io;
        asio::co_spawn(io, [&]() -> asio::awaitable<void> {
          Request request = Request::get(server.base_url() + "/s");
          request.query = {{"t", std::to_string(t)}, {"r", std::to_string(round)}};
          const auto body = body_or_error(co_await client->send(std::move(request)));
          if (body == "/s?t=" + std::to_string(t) + "&r=" + std::to_string(round)) ++good;
        }, asio::detached);
        io.run();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), 40);
  // Connections of contexts that went were taken up again by later ones.
  EXPECT_LE(server.connections(), 8u);
}

}  // namespace
