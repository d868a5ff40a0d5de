/*
 * Puts a loopback TCP port between a client under test and a target and lets the test switch, at
 * run time, between refusing connections, holding them silent and relaying bytes to the target.
 * One thread runs an io_context, and each public method posts its work there through on_thread and
 * blocks until it has run, so mode, target and socket list are only touched on that thread.
 * Listening starts with the first forward_to or hold and never stops, and the mode is read per
 * accepted connection, so a switch affects only later connections.
 */
#include "test_support/tcp_forwarder.hpp"

#include <array>
#include <atomic>
#include <future>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace test_support {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct TcpForwarder::State {
  enum class Mode { refuse, hold, forward };

  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::uint16_t port = 0;
  std::thread thread;
  // Touched on the forwarder's thread only.
  Mode mode = Mode::refuse;
  std::string target_host;
  std::uint16_t target_port = 0;
  bool listening = false;
  // Every accepted and outgoing socket, kept so sever and the destructor can close them; the
  // coroutines hold their own shared_ptr copies, so a socket outlives its removal from this list
  // until its pipes end.
  std::list<std::shared_ptr<tcp::socket>> sockets;
  // Atomic because accepted() reads it from the caller's thread.
  std::atomic<std::size_t> accepted{0};

  // Runs `step` on the forwarder's thread and waits for it.
  template <class Step>
  void on_thread(Step step) {
    std::promise<void> done;
    asio::post(io, [&] {
      step();
      done.set_value();
    });
    // Must not be called from the forwarder's thread: the posted step would queue behind this
    // blocking wait forever.
    done.get_future().get();
  }

  void listen() {
    if (listening) return;
    acceptor.listen();
    listening = true;
    asio::co_spawn(io, accept_loop(), asio::detached);
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [error, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (error) {
        // Only an abort or a closed acceptor ends the loop; any other accept error is retried.
        if (error == asio::error::operation_aborted || !acceptor.is_open()) co_return;
        continue;
      }
      ++accepted;
      auto client = std::make_shared<tcp::socket>(std::move(socket));
      sockets.push_back(client);
      // In hold mode the client stays open and is never read, so the peer sees a connection that
      // never answers.
      if (mode == Mode::forward) asio::co_spawn(io, forward(client, target_host, target_port), asio::detached);
    }
  }

  // Host and port are taken by value, so a later forward_to does not redirect connections already
  // being set up.
  asio::awaitable<void> forward(std::shared_ptr<tcp::socket> client, std::string host, std::uint16_t port) {
    auto server = std::make_shared<tcp::socket>(io);
    // Listed before resolving so sever can also cut a connection still being made.
    sockets.push_back(server);
    tcp::resolver resolver(io);
    auto [resolve_error, endpoints] =
        co_await resolver.async_resolve(host, std::to_string(port), asio::as_tuple(asio::use_awaitable));
    if (resolve_error) {
      // Closing the client makes an unreachable target look to the peer like a dropped connection.
      close(*client);
      co_return;
    }
    auto [connect_error, endpoint] = co_await asio::async_connect(*server, endpoints, asio::as_tuple(asio::use_awaitable));
    (void)endpoint;
    if (connect_error) {
      close(*client);
      co_return;
    }
    asio::co_spawn(io, pipe(client, server), asio::detached);
    asio::co_spawn(io, pipe(server, client), asio::detached);
  }

  static asio::awaitable<void> pipe(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to) {
    std::array<char, 16 * 1024> buffer;
    for (;;) {
      auto [read_error, read] = co_await from->async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
      if (read_error) break;
      auto [write_error, written] =
          co_await asio::async_write(*to, asio::buffer(buffer.data(), read), asio::as_tuple(asio::use_awaitable));
      (void)written;
      if (write_error) break;
    }
    // Closing both ends makes the opposite pipe's pending read fail, so it ends too.
    close(*from);
    close(*to);
  }

  static void close(tcp::socket& socket) {
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }
};

TcpForwarder::TcpForwarder() : state_(std::make_shared<State>()) {
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.bind(endpoint);  // bound but not listening: connections are refused
  state_->port = state_->acceptor.local_endpoint().port();
  state_->thread = std::thread([state = state_.get()] {
    auto guard = asio::make_work_guard(state->io);
    state->io.run();
  });
}

TcpForwarder::~TcpForwarder() {
  state_->on_thread([state = state_.get()] {
    boost::system::error_code ignored;
    state->acceptor.close(ignored);
    for (auto& socket : state->sockets) State::close(*socket);
    state->sockets.clear();
  });
  // stop() ends run() despite the work guard, which would otherwise keep it running with nothing
  // queued.
  state_->io.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

std::uint16_t TcpForwarder::port() const { return state_->port; }

void TcpForwarder::forward_to(std::string host, std::uint16_t port) {
  state_->on_thread([&, state = state_.get()] {
    state->mode = State::Mode::forward;
    state->target_host = std::move(host);
    state->target_port = port;
    state->listen();
  });
}

void TcpForwarder::hold() {
  state_->on_thread([state = state_.get()] {
    state->mode = State::Mode::hold;
    state->listen();
  });
}

void TcpForwarder::sever() {
  state_->on_thread([state = state_.get()] {
    for (auto& socket : state->sockets) State::close(*socket);
    state->sockets.clear();
  });
}

std::size_t TcpForwarder::accepted() const { return state_->accepted.load(); }

}  // namespace test_support
