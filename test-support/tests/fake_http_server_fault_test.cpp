// The fault switches of the fake HTTP server, seen from a plain socket: what each fault puts
// on the wire, and that a fault set for one method leaves the others alone.
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "test_support/fake_http_server.hpp"
#include "test_support/fake_rpc_node.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::Fault;
using test_support::FakeHttpServer;
using test_support::FakeReply;
namespace asio = boost::asio;

struct WireReply {
  std::string bytes;  // everything read until the server closed
  boost::system::error_code end;  // how the read ended (eof or a reset)
};

// One request with "Connection: close"; reads until the server ends the connection, or
// until `limit` when it never does (then `end` is "timed out").
WireReply exchange(std::uint16_t port, const std::string& method, const std::string& target, const std::string& body = "",
                   std::chrono::milliseconds limit = 3s) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::address_v4::loopback(), port});
  const std::string request = method + " " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  asio::write(socket, asio::buffer(request));
  WireReply reply;
  std::string buffer;
  bool done = false;
  asio::async_read(socket, asio::dynamic_buffer(buffer), [&](boost::system::error_code error, std::size_t) {
    reply.end = error;
    done = true;
  });
  io.run_for(limit);
  if (!done) reply.end = asio::error::timed_out;
  reply.bytes = buffer;
  return reply;
}

TEST(FakeHttpServerFaults, EachFaultPutsItsOwnReplyOnTheWire) {
  const std::string body = R"({"price":"150.00","decimals":6})";
  struct Row {
    const char* name;
    Fault fault;
    const char* starts_with;  // the reply's first bytes ("" when nothing is answered)
    const char* holds;        // a part the reply holds
    boost::system::error_code end;
  };
  const Row rows[] = {
      {"delay", {Fault::Kind::delay, 150ms}, "HTTP/1.1 200", R"("price":"150.00")", asio::error::eof},
      {"hang", {Fault::Kind::hang}, "", "", asio::error::timed_out},
      {"reset", {Fault::Kind::reset}, "", "", asio::error::connection_reset},
      {"429 with Retry-After", {Fault::Kind::too_many_requests, 0ms, 7}, "HTTP/1.1 429", "Retry-After: 7\r\n",
       asio::error::eof},
      {"429 without", {Fault::Kind::too_many_requests}, "HTTP/1.1 429", "Too Many Requests", asio::error::eof},
      {"500", {Fault::Kind::server_error, 0ms, std::nullopt, "the database is gone"}, "HTTP/1.1 500",
       "\r\n\r\nthe database is gone", asio::error::eof},
      {"not JSON", {Fault::Kind::not_json}, "HTTP/1.1 200", "<html>", asio::error::eof},
      {"truncated", {Fault::Kind::truncated}, "HTTP/1.1 200", "Content-Length: 31\r\n", asio::error::eof},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeHttpServer server;
    server.on("GET", "/price", {FakeReply::json(body)});
    server.set_fault("GET /price", row.fault);
    const auto started = std::chrono::steady_clock::now();
    const auto reply = exchange(server.port(), "GET", "/price", "", row.fault.kind == Fault::Kind::hang ? 300ms : 3s);
    EXPECT_EQ(reply.end, row.end) << reply.end.message();
    EXPECT_TRUE(reply.bytes.starts_with(row.starts_with)) << reply.bytes;
    EXPECT_NE(reply.bytes.find(row.holds), std::string::npos) << reply.bytes;
    EXPECT_EQ(server.requests().size(), 1u);
    if (row.fault.kind == Fault::Kind::delay) {
      EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms);
    }
    if (row.fault.kind == Fault::Kind::truncated) {
      // Half of the announced body, and the connection closed.
      const auto head_end = reply.bytes.find("\r\n\r\n");
      ASSERT_NE(head_end, std::string::npos);
      EXPECT_EQ(reply.bytes.substr(head_end + 4), body.substr(0, body.size() / 2));
    }
  }
}

TEST(FakeHttpServerFaults, AFaultHitsOnlyItsMethodAndIsClearedAgain) {
  FakeHttpServer server;
  server.on("GET", "/price", {FakeReply::json("{}")});
  server.on("POST", "/quote", {FakeReply::json("{}")});
  server.set_fault("POST /quote", Fault{Fault::Kind::server_error});
  EXPECT_TRUE(exchange(server.port(), "GET", "/price").bytes.starts_with("HTTP/1.1 200"));
  EXPECT_TRUE(exchange(server.port(), "POST", "/quote").bytes.starts_with("HTTP/1.1 500"));
  server.set_fault("*", Fault{Fault::Kind::too_many_requests});
  EXPECT_TRUE(exchange(server.port(), "GET", "/price").bytes.starts_with("HTTP/1.1 429"));
  EXPECT_TRUE(exchange(server.port(), "POST", "/quote").bytes.starts_with("HTTP/1.1 500")) << "its own method's first";
  server.clear_fault("POST /quote");
  EXPECT_TRUE(exchange(server.port(), "POST", "/quote").bytes.starts_with("HTTP/1.1 429"));
  server.clear_faults();
  EXPECT_TRUE(exchange(server.port(), "POST", "/quote").bytes.starts_with("HTTP/1.1 200"));
}

TEST(FakeHttpServerFaults, TheRpcNodeKeysFaultsByItsJsonRpcMethod) {
  test_support::FakeRpcNode node;
  node.set_result("getSlot", 7);
  node.set_result("getBalance", 1);
  node.http().set_fault("getSlot", Fault{Fault::Kind::server_error, 0ms, std::nullopt, "slot store down"});
  const auto slot = exchange(node.http().port(), "POST", "/", R"({"jsonrpc":"2.0","id":1,"method":"getSlot"})");
  EXPECT_TRUE(slot.bytes.starts_with("HTTP/1.1 500")) << slot.bytes;
  EXPECT_NE(slot.bytes.find("slot store down"), std::string::npos);
  const auto batch = exchange(node.http().port(), "POST", "/", R"([{"jsonrpc":"2.0","id":1,"method":"getSlot"}])");
  EXPECT_TRUE(batch.bytes.starts_with("HTTP/1.1 500")) << "a batch is named by its first call";
  const auto balance = exchange(node.http().port(), "POST", "/", R"({"jsonrpc":"2.0","id":2,"method":"getBalance"})");
  EXPECT_TRUE(balance.bytes.starts_with("HTTP/1.1 200")) << balance.bytes;
  EXPECT_NE(balance.bytes.find(R"("result":1)"), std::string::npos);
}

// A connection with a request sent on it and nothing read yet.
std::unique_ptr<asio::ip::tcp::socket> send_request(asio::io_context& io, std::uint16_t port, const std::string& target) {
  auto socket = std::make_unique<asio::ip::tcp::socket>(io);
  socket->connect({asio::ip::address_v4::loopback(), port});
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";
  asio::write(*socket, asio::buffer(request));
  return socket;
}

// How a read on `socket` ends within `limit` ("timed out" when it does not).
boost::system::error_code read_end(asio::io_context& io, asio::ip::tcp::socket& socket, std::chrono::milliseconds limit) {
  std::string buffer;
  boost::system::error_code end;
  bool done = false;
  asio::async_read(socket, asio::dynamic_buffer(buffer), [&](boost::system::error_code error, std::size_t) {
    end = error;
    done = true;
  });
  io.restart();
  io.run_for(limit);
  if (done) return end;
  // The read is given up before the next one starts.
  socket.cancel();
  io.restart();
  io.run();
  return asio::error::timed_out;
}

// A hung connection must not outlive its peer, nor the fault that hangs it: otherwise every
// client time-out leaves a descriptor behind in the fake until it runs out of them.
TEST(FakeHttpServerFaults, AHungConnectionEndsWhenThePeerClosesOrTheFaultIsCleared) {
  FakeHttpServer server;
  server.on("GET", "/price", {FakeReply::json("{}")});
  server.on("GET", "/stuck", {[] {
              FakeReply reply;
              reply.hang = true;
              return reply;
            }()});
  server.set_fault("GET /price", Fault{Fault::Kind::hang});
  asio::io_context io;
  std::vector<std::unique_ptr<asio::ip::tcp::socket>> clients;
  for (int i = 0; i < 4; ++i) clients.push_back(send_request(io, server.port(), "/price"));
  clients.push_back(send_request(io, server.port(), "/stuck"));
  ASSERT_TRUE(server.wait_for_requests(5));
  EXPECT_EQ(server.open_connections(), 5u);

  // Two peers go (the scripted hang among them): their connections end, the others hang on.
  clients[0]->close();
  clients[4]->close();
  EXPECT_TRUE(server.wait_for_open_connections(3));
  EXPECT_EQ(server.open_connections(), 3u);
  EXPECT_EQ(read_end(io, *clients[1], 100ms), asio::error::timed_out);

  // A fault of another method cleared leaves them; their own cleared ends them, unanswered.
  server.clear_fault("GET /other");
  EXPECT_EQ(read_end(io, *clients[1], 100ms), asio::error::timed_out);
  server.clear_fault("GET /price");
  for (std::size_t i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto end = read_end(io, *clients[i], 3s);
    EXPECT_TRUE(end == asio::error::eof || end == asio::error::connection_reset) << end.message();
  }
  EXPECT_TRUE(server.wait_for_open_connections(0));
  // The route answers again once the fault is gone.
  EXPECT_TRUE(exchange(server.port(), "GET", "/price").bytes.starts_with("HTTP/1.1 200"));
}

// A reset under TLS closes the raw socket below the TLS stream; the server must carry on
// serving every later connection, with nothing left open.
TEST(FakeHttpServerFaults, ResetsOverTlsLeaveTheServerServing) {
  FakeHttpServer server(FakeHttpServer::Tls::on);
  server.on("GET", "/price", {FakeReply::json(R"({"price":"1"})")});
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.load_verify_file(server.ca_file());
  tls.set_verify_mode(asio::ssl::verify_peer);
  auto roundtrip = [&](std::string& bytes) {
    asio::io_context io;
    asio::ssl::stream<asio::ip::tcp::socket> stream(io, tls);
    stream.next_layer().connect({asio::ip::address_v4::loopback(), server.port()});
    stream.handshake(asio::ssl::stream_base::client);
    asio::write(stream, asio::buffer(std::string("GET /price HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")));
    boost::system::error_code end;
    asio::read(stream, asio::dynamic_buffer(bytes), end);
    return end;
  };
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    server.set_fault("GET /price", Fault{Fault::Kind::reset});
    std::string reset_bytes;
    EXPECT_EQ(roundtrip(reset_bytes), asio::error::connection_reset);
    EXPECT_EQ(reset_bytes, "");
    server.clear_faults();
    std::string bytes;
    roundtrip(bytes);
    EXPECT_TRUE(bytes.starts_with("HTTP/1.1 200")) << bytes;
  }
  EXPECT_TRUE(server.wait_for_open_connections(0));
}

// A handler that throws answers 500 with its reason; the connection and server go on.
TEST(FakeHttpServerFaults, AHandlerThatThrowsAnswers500AndTheServerGoesOn) {
  FakeHttpServer server;
  server.on("GET", "/boom", [](const test_support::RecordedRequest&) -> FakeReply {
    throw std::runtime_error("no such token");
  });
  server.on("GET", "/price", {FakeReply::json("{}")});
  const auto boom = exchange(server.port(), "GET", "/boom");
  EXPECT_TRUE(boom.bytes.starts_with("HTTP/1.1 500")) << boom.bytes;
  EXPECT_NE(boom.bytes.find("no such token"), std::string::npos);
  EXPECT_TRUE(exchange(server.port(), "GET", "/price").bytes.starts_with("HTTP/1.1 200"));
}

}  // namespace

namespace {

// A fake that serves for long keeps only its newest requests, while its counts (what the
// sandbox's "/requests" reports) and the waits on requests go on counting every one.
TEST(FakeRecordLimit, OnlyTheNewestRequestsStayRecordedAndEveryOneIsCounted) {
  test_support::FakeRpcNode node;
  node.set_result("getSlot", 7);
  node.set_result("getBalance", 1);
  node.set_record_limit(3);
  for (int i = 0; i < 5; ++i) {
    const std::string body = R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"getSlot"})";
    ASSERT_TRUE(exchange(node.http().port(), "POST", "/", body).bytes.starts_with("HTTP/1.1 200"));
  }
  ASSERT_TRUE(exchange(node.http().port(), "POST", "/", R"({"jsonrpc":"2.0","id":9,"method":"getBalance"})")
                  .bytes.starts_with("HTTP/1.1 200"));
  const auto calls = node.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls.front().id, boost::json::value(3));
  EXPECT_EQ(calls.back().method, "getBalance");
  EXPECT_EQ(node.http().requests().size(), 3u);
  const auto counts = node.http().request_counts();
  EXPECT_EQ(counts, (std::map<std::string, std::size_t>{{"getBalance", 1}, {"getSlot", 5}}));
  EXPECT_TRUE(node.http().wait_for_requests(6, 0ms));

  node.http().clear_requests();
  EXPECT_TRUE(node.http().request_counts().empty());
  EXPECT_FALSE(node.http().wait_for_requests(1, 0ms));
}

}  // namespace
