// One getAccountInfo round trip through RpcClient, HttpSender and the HTTP client against a
// loopback node that answers every request with the same account, with 1 and 64 calls in
// flight at once.
#include <array>
#include <atomic>
#include <thread>

#include <benchmark/benchmark.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "tarvo_rpc_client/http_sender.hpp"
#include "tarvo_rpc_client/rpc_client.hpp"

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// A keep-alive HTTP/1.1 server that answers every request with one fixed body.
class LoopbackNode {
 public:
  // Port 0 lets the system pick a free loopback port, which url() reads back. acceptor_ is built
  // on io_, so io_ must stay declared before it. The accept loop is spawned before the thread
  // starts running io_.
  explicit LoopbackNode(std::string body) : body_(std::move(body)), acceptor_(io_, {asio::ip::address_v4::loopback(), 0}) {
    asio::co_spawn(io_, accept(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  // stop() makes run() return while the accept and serve coroutines are still suspended, so the
  // thread can be joined.
  ~LoopbackNode() {
    io_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/"; }

 private:
  // Each accepted connection gets its own serve coroutine; an accept error ends the loop.
  asio::awaitable<void> accept() {
    while (true) {
      auto [error, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
      if (error) co_return;
      asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
    }
  }
  // Answers the requests on one connection in turn. The buffer is kept across reads, so bytes read
  // past one request stay for the next. Any read or write error, including the client closing,
  // ends the connection.
  asio::awaitable<void> serve(tcp::socket socket) {
    boost::beast::flat_buffer buffer;
    while (true) {
      http::request<http::string_body> request;
      auto [read_error, read] = co_await http::async_read(socket, buffer, request, asio::as_tuple(asio::use_awaitable));
      if (read_error) co_return;
      // Version 11 is HTTP/1.1 in Beast's numbering; prepare_payload sets the body length so that
      // the keep-alive connection can carry the next request.
      http::response<http::string_body> response(http::status::ok, 11);
      response.set(http::field::content_type, "application/json");
      response.body() = body_;
      response.keep_alive(true);
      response.prepare_payload();
      auto [write_error, written] = co_await http::async_write(socket, response, asio::as_tuple(asio::use_awaitable));
      if (write_error) co_return;
    }
  }

  std::string body_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

// Key of 32 equal bytes: key(1) is the address asked for, and key(2) is the owner written into the
// reply.
tarvo_pubkey::Pubkey key(std::uint8_t fill) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(fill);
  return *tarvo_pubkey::Pubkey::try_from(bytes);
}

void BM_GetAccountInfoRoundTrip(benchmark::State& state) {
  const auto concurrency = static_cast<int>(state.range(0));
  // 165 bytes of account data as plain base64 (the node's "base64+zstd" form costs one
  // decompression more, measured with the account records).
  LoopbackNode node(R"({"jsonrpc":"2.0","result":{"context":{"slot":5,"apiVersion":"2.1.6"},"value":{"lamports":2039280,"data":["AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOk","base64"],"owner":")" +
                    key(2).to_string() + R"(","executable":false,"rentEpoch":18446744073709551615,"space":165}},"id":0})");
  // Client and sender are built once, outside the timed loop, so only the calls are measured.
  auto client = *http_client::Client::create();
  tarvo_rpc_client::RpcClient rpc(std::make_shared<tarvo_rpc_client::http_sender::HttpSender>(
      node.url(), std::chrono::seconds(30), client, pellar_runtime::system_clock()));
  const auto address = key(1);
  std::int64_t failures = 0;
  for (auto _ : state) {
    // A fresh io_context each iteration: run() returns once all concurrency calls have finished,
    // so one iteration times one batch.
    asio::io_context io;
    for (int i = 0; i < concurrency; ++i) {
      asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        auto account = co_await rpc.get_account_with_commitment(address, tarvo_rpc_client_api::CommitmentConfig::processed());
        // A failed call or a reply without an account is counted rather than stopping the loop;
        // the run is marked failed afterwards.
        if (!account || !account->value) ++failures;
      }, asio::detached);
    }
    io.run();
  }
  if (failures != 0) state.SkipWithError("a call failed");
  // Items and the rate count calls, not iterations: with Arg(64) each iteration is 64 calls.
  state.SetItemsProcessed(state.iterations() * concurrency);
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations() * concurrency), benchmark::Counter::kIsRate);
}

// Real time is measured because each call waits on the network and the node's thread, which the
// benchmark thread's CPU time would not include.
BENCHMARK(BM_GetAccountInfoRoundTrip)->Arg(1)->Arg(64)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
