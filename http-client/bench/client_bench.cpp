// What the client adds to one upstream's round trip on loopback.
//
// One loopback HTTP/1.1 server, on a thread of its own, answers every request at once with a
// small JSON-RPC reply. Both benchmarks send it the same small JSON-RPC POST, one at a time:
//
//   BM_UpstreamRoundTrip/raw     straight with Beast over one kept-alive connection
//   BM_UpstreamRoundTrip/client  through `http_client::Client::send`, from a coroutine on a
//                                single-threaded io_context (as the service's HTTP workers call it)
//
// The difference of the two is what the client costs a call.
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "http_client/client.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr const char* kRequestBody = R"({"jsonrpc":"2.0","id":1,"method":"getSlot","params":[]})";
constexpr const char* kReplyBody = R"({"jsonrpc":"2.0","result":123456789,"id":1})";

/// Answers every request on every connection at once, on a thread of its own.
class InstantServer {
 public:
  InstantServer() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    asio::co_spawn(io_, accept(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~InstantServer() {
    io_.stop();
    thread_.join();
  }
  InstantServer(const InstantServer&) = delete;
  InstantServer& operator=(const InstantServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  asio::awaitable<void> accept() {
    for (;;) {
      auto socket = co_await acceptor_.async_accept(asio::use_awaitable);
      socket.set_option(tcp::no_delay(true));
      asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
    }
  }

  static asio::awaitable<void> serve(tcp::socket socket) {
    beast::flat_buffer buffer;
    http::response<http::string_body> reply(http::status::ok, 11);
    reply.set(http::field::content_type, "application/json");
    reply.body() = kReplyBody;
    reply.prepare_payload();
    try {
      for (;;) {
        http::request<http::string_body> request;
        co_await http::async_read(socket, buffer, request, asio::use_awaitable);
        reply.keep_alive(request.keep_alive());
        co_await http::async_write(socket, reply, asio::use_awaitable);
        if (!request.keep_alive()) break;
      }
    } catch (const std::exception&) {
      // the peer closed the connection
    }
  }

  asio::io_context io_{1};
  tcp::acceptor acceptor_;
  std::uint16_t port_ = acceptor_.local_endpoint().port();
  std::thread thread_;
};

InstantServer& server() {
  static InstantServer instance;
  return instance;
}

enum class Path { raw, client };

void BM_UpstreamRoundTrip(benchmark::State& state, Path path) {
  InstantServer& upstream = server();
  if (path == Path::raw) {
    asio::io_context io{1};
    beast::tcp_stream stream(io);
    stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), upstream.port()));
    stream.socket().set_option(tcp::no_delay(true));
    http::request<http::string_body> request(http::verb::post, "/", 11);
    request.set(http::field::host, "127.0.0.1:" + std::to_string(upstream.port()));
    request.set(http::field::content_type, "application/json");
    request.keep_alive(true);
    request.body() = kRequestBody;
    request.prepare_payload();
    beast::flat_buffer buffer;
    for (auto _ : state) {
      http::write(stream, request);
      http::response<http::string_body> reply;
      http::read(stream, buffer, reply);
      if (reply.result_int() != 200) return state.SkipWithError("the upstream did not answer 200");
      benchmark::DoNotOptimize(reply.body());
    }
  } else {
    auto created = http_client::Client::create();
    if (!created) return state.SkipWithError(created.error().message.c_str());
    std::shared_ptr<http_client::Client> client = *created;
    asio::io_context io{1};
    std::string failure;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
      for (auto _ : state) {
        auto reply = co_await client->send(http_client::Request::post_json(upstream.url(), kRequestBody));
        if (!reply || reply->status != 200) {
          failure = reply ? "the upstream answered " + std::to_string(reply->status) : reply.error().message;
          break;
        }
        benchmark::DoNotOptimize(reply->body);
      }
    }, asio::detached);
    io.run();
    if (!failure.empty()) return state.SkipWithError(failure.c_str());
  }
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_UpstreamRoundTrip, raw, Path::raw)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_UpstreamRoundTrip, client, Path::client)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
