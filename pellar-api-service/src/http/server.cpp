#include "http/server.hpp"

#include "http/accept_failure_log.hpp"
#include "http_client/status.hpp"
#include "http_client/wire.hpp"

#include <atomic>
#include <cstdint>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/url/parse.hpp>
#include <spdlog/spdlog.h>

namespace http_server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

namespace {

struct Connection {
  tcp::socket* socket;
  bool idle = true;  // waiting for (the header of) the next request
};

// A connection's one time-out, which a request moves a few times. Moving it costs no timer
// operation: the timer wakes at the deadline it was set for, and when the deadline has moved
// later since, it sleeps again until the new one. It is reset only when a deadline comes
// before the one it waits for. When the deadline passes, the socket is closed, and whatever
// waits on it ends with an error.
class Deadline : public std::enable_shared_from_this<Deadline> {
 public:
  using clock = std::chrono::steady_clock;

  explicit Deadline(tcp::socket& socket) : socket_(&socket), timer_(socket.get_executor()) {}

  void expires_after(clock::duration wait) {
    at_ = clock::now() + wait;
    if (at_ < waiting_for_) wait_for(at_);
  }
  void expires_never() { at_ = clock::time_point::max(); }
  /// The connection has ended: the timer no longer touches the socket.
  void release() {
    socket_ = nullptr;
    ++generation_;
    timer_.cancel();
  }

 private:
  void wait_for(clock::time_point at) {
    waiting_for_ = at;
    timer_.expires_at(at);  // a wait that was set earlier ends with operation_aborted
    timer_.async_wait([self = shared_from_this(), generation = ++generation_](const beast::error_code&) {
      if (generation == self->generation_) self->woke();
    });
  }

  void woke() {
    waiting_for_ = clock::time_point::max();
    if (socket_ == nullptr || at_ == clock::time_point::max()) return;
    if (clock::now() < at_) {
      wait_for(at_);
      return;
    }
    beast::error_code ignored;
    socket_->close(ignored);
  }

  tcp::socket* socket_;
  asio::steady_timer timer_;
  clock::time_point at_ = clock::time_point::max();
  clock::time_point waiting_for_ = clock::time_point::max();  // what the timer waits for; max: no wait
  std::uint64_t generation_ = 0;  // only the newest wait acts
};

// Sends all of `bytes`: at once when the socket takes them (the usual case for a reply),
// otherwise the rest as the socket drains, within the I/O time-out.
asio::awaitable<beast::error_code> send_all(tcp::socket& socket, Deadline& deadline, std::string_view bytes,
                                            std::chrono::milliseconds timeout) {
  beast::error_code ec;
  const std::size_t sent = socket.write_some(asio::buffer(bytes.data(), bytes.size()), ec);
  if (!ec && sent == bytes.size()) co_return ec;
  if (ec && ec != asio::error::would_block) co_return ec;
  deadline.expires_after(timeout);
  auto [write_ec, n] = co_await asio::async_write(socket, asio::buffer(bytes.data() + sent, bytes.size() - sent), use_tuple);
  (void)n;
  deadline.expires_never();
  co_return write_ec;
}

template <class F>
struct ScopeExit {
  F f;
  ~ScopeExit() { f(); }
};
template <class F>
ScopeExit(F) -> ScopeExit<F>;

void split_target(std::string_view target, Request& request) {
  if (!target.empty() && target.front() != '/') {
    // Absolute form ("http://host/path?q"), as proxies send it; "*" stays as it is.
    if (auto url = boost::urls::parse_absolute_uri(target)) {
      request.path = std::string(url->encoded_path());
      if (request.path.empty()) request.path = "/";
      request.query = std::string(url->encoded_query());
      return;
    }
  }
  auto question = target.find('?');
  request.path = std::string(target.substr(0, question));
  request.query = question == std::string_view::npos ? std::string() : std::string(target.substr(question + 1));
}

// Failures of reading a body that the client should hear about: the parser's own refusals,
// and a body that ended early (the client closed its sending side). Time-outs and lost
// connections end the connection without a reply.
bool is_body_refusal(const beast::error_code& ec) {
  return ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category() &&
         ec != bhttp::error::end_of_stream;
}

// The reply's bytes, as Beast would write them, in one buffer.
std::string to_wire(Response& response, unsigned version, bool keep_alive, bool head) {
  bhttp::response<bhttp::string_body> out;
  out.version(version);
  out.result(response.status);
  // Beast's own table lacks some registered codes; the service says what its clients do.
  if (const auto phrase = http_client::reason_phrase(response.status)) out.reason(*phrase);
  for (const auto& field : response.headers.fields()) out.insert(field.name, field.value);
  out.body() = std::move(response.body);
  out.keep_alive(keep_alive);
  out.prepare_payload();
  if (head) {
    auto length = out.body().size();
    out.body().clear();
    out.content_length(length);
  }
  return http_client::wire_bytes(out);
}

}  // namespace

struct Worker {
  Worker() { guard.emplace(ctx.get_executor()); }
  // The guard and the timer belong to the context: release them while it still exists.
  ~Worker() {
    guard.reset();
    grace.reset();
  }

  Service app;
  std::unordered_set<Connection*> connections;
  bool stopping = false;
  bool destroying = false;  // set before the context destroys abandoned connection tasks
  std::optional<asio::steady_timer> grace;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
  std::thread thread;
  // Declared last so that it is destroyed first: abandoned connection tasks still refer to
  // the members above while the context destroys them.
  asio::io_context ctx{1};

  // On the worker's thread.
  void begin_graceful_stop(std::chrono::milliseconds grace_period) {
    if (stopping) return;
    stopping = true;
    for (Connection* connection : connections) {
      if (connection->idle) {
        beast::error_code ignored;
        connection->socket->close(ignored);
      }
    }
    if (!connections.empty()) {
      grace.emplace(ctx, grace_period);
      grace->async_wait([this](beast::error_code ec) {
        if (!ec) ctx.stop();
      });
    }
    maybe_finish();
  }

  void maybe_finish() {
    if (!stopping || !connections.empty()) return;
    if (grace) grace->cancel();
    guard.reset();
  }
};

struct Server::Impl {
  ~Impl() {
    for (auto& worker : workers) worker.destroying = true;
  }

  ServerOptions options;
  ApplicationFactory factory;
  // The workers outlive the accept loop's context: a pending accept holds a socket of a
  // worker's context.
  std::list<Worker> workers;
  std::atomic<std::size_t> running_workers{0};
  std::atomic<bool> started{false};
  std::mutex error_mutex;
  std::string error;
  asio::io_context accept_ctx{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> accept_guard{accept_ctx.get_executor()};
  tcp::acceptor acceptor{accept_ctx};
  std::optional<asio::signal_set> signals;
  std::thread accept_thread;

  void record_error(std::string text) {
    std::lock_guard lock(error_mutex);
    if (error.empty()) error = std::move(text);
  }

  asio::awaitable<void> accept_loop();
  asio::awaitable<void> serve_connection(Worker& worker, tcp::socket socket);
  void wait_for_signal();
  void stop(StopMode mode);
  void worker_finished();
};

asio::awaitable<void> Server::Impl::accept_loop() {
  auto next = workers.begin();
  asio::steady_timer backoff(accept_ctx);
  AcceptFailureLog failure_log;
  while (acceptor.is_open()) {
    Worker& worker = *next;
    if (++next == workers.end()) next = workers.begin();
    auto [ec, socket] = co_await acceptor.async_accept(worker.ctx, use_tuple);
    if (ec) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) break;
      // Out of descriptors or a connection reset before it was accepted: pause briefly
      // instead of spinning.
      if (const auto failures = failure_log.record(std::chrono::steady_clock::now())) {
        spdlog::warn("HTTP server failed to accept a connection due to: {} ({} failed accepts since the last report)",
                     ec.message(), *failures);
      }
      backoff.expires_after(std::chrono::milliseconds(50));
      co_await backoff.async_wait(use_tuple);
      continue;
    }
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    asio::co_spawn(worker.ctx, serve_connection(worker, std::move(socket)), asio::detached);
  }
}

asio::awaitable<void> Server::Impl::serve_connection(Worker& worker, tcp::socket socket) {
  // Replies are first written straight away, which must never block the worker.
  beast::error_code blocking_ec;
  if (socket.non_blocking(true, blocking_ec); blocking_ec) co_return;
  const auto deadline = std::make_shared<Deadline>(socket);
  Connection entry{&socket};
  worker.connections.insert(&entry);
  ScopeExit leave{[&] {
    deadline->release();
    if (worker.destroying) return;
    worker.connections.erase(&entry);
    worker.maybe_finish();
  }};

  beast::flat_buffer buffer;
  bool drain_before_close = false;
  while (!worker.stopping) {
    entry.idle = true;
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(options.max_header_bytes));
    parser.body_limit(boost::none);  // checked against the declared length below
    deadline->expires_after(options.keep_alive_timeout);
    auto [read_ec, read_n] = co_await bhttp::async_read_header(socket, buffer, parser, use_tuple);
    (void)read_n;
    if (read_ec) {
      std::optional<Response> refusal;
      if (read_ec == bhttp::error::header_limit) {
        refusal = Response::text(431, "Request header fields too large");
      } else if (read_ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category() &&
                 read_ec != bhttp::error::end_of_stream && read_ec != bhttp::error::partial_message) {
        refusal = Response::text(400, "Bad request");
      }
      if (refusal) {
        deadline->expires_never();
        const auto reply = to_wire(*refusal, 11, false, false);
        co_await send_all(socket, *deadline, reply, options.io_timeout);
        // The rest of the head (and any body) is unread: drop it before closing, so the
        // client reads the refusal rather than a reset.
        drain_before_close = true;
      }
      break;
    }
    entry.idle = false;
    deadline->expires_never();

    const auto& header = parser.get();
    Request request;
    request.method = std::string(header.method_string());
    request.target = std::string(header.target());
    split_target(request.target, request);
    for (const auto& field : header) request.headers.add(std::string(field.name_string()), std::string(field.value()));
    if (auto length = parser.content_length()) request.content_length = *length;
    const unsigned version = header.version();
    bool keep_alive = parser.keep_alive();

    if (!parser.is_done()) {
      if (request.content_length && *request.content_length > options.max_body_bytes) {
        request.body_too_large = true;
      } else {
        if (auto expect = request.headers.find("Expect"); expect && iequals(*expect, "100-continue")) {
          static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
          if (co_await send_all(socket, *deadline, kContinue, options.io_timeout)) break;
        }
        parser.body_limit(options.max_body_bytes);
        deadline->expires_after(options.io_timeout);
        auto [body_ec, body_n] = co_await bhttp::async_read(socket, buffer, parser, use_tuple);
        (void)body_n;
        deadline->expires_never();
        if (body_ec == bhttp::error::body_limit) {
          request.body_too_large = true;
        } else if (body_ec) {
          // A body that cannot be read (a bad chunk, a chunk size that overflows, a body cut
          // short) is refused with a reply when the client can still read one; what is left
          // of the body makes the connection unusable for another request.
          if (!is_body_refusal(body_ec)) break;
          auto refusal = Response::text(400, "Payload error: " + body_ec.message());
          const auto reply = to_wire(refusal, version, false, false);
          co_await send_all(socket, *deadline, reply, options.io_timeout);
          drain_before_close = true;
          break;
        }
      }
      if (request.body_too_large) {
        // The rest of the body stays unread, so this connection cannot carry another request.
        keep_alive = false;
        drain_before_close = true;
      } else {
        request.body = std::move(parser.get().body());
      }
    }
    Response response = co_await replying_on_throw(request, [&] { return worker.app(request); });
    if (worker.stopping) keep_alive = false;

    const auto reply = to_wire(response, version, keep_alive, request.method == "HEAD");
    const auto write_ec = co_await send_all(socket, *deadline, reply, options.io_timeout);
    response.notify_sent();
    if (write_ec || !keep_alive) break;
    if (buffer.size() == 0) {
      // The worker's other ready connections go first. By the time this one reads again, its
      // client has often sent the next request, which the read then takes without a wait on
      // the event loop (and without a read that finds nothing).
      co_await asio::post(socket.get_executor(), asio::use_awaitable);
    }
  }

  beast::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  if (drain_before_close && !worker.stopping) {
    // Read (and drop) what the client still sends for a while, so that closing with unread
    // data does not reset the connection before the client has read the reply.
    std::vector<char> scratch(64 * 1024);
    std::size_t drained = 0;
    deadline->expires_after(options.keep_alive_timeout);
    while (drained < 2 * options.max_body_bytes) {
      auto [ec, n] = co_await socket.async_read_some(asio::buffer(scratch), use_tuple);
      if (ec) break;
      drained += n;
    }
  }
  socket.close(ignored);
}

void Server::Impl::wait_for_signal() {
  signals->async_wait([this](const beast::error_code& ec, int signal) {
    if (ec) return;
    if (signal == SIGTERM) {
      spdlog::info("Received the terminate signal, stopping the HTTP server gracefully");
      stop(StopMode::graceful);
      wait_for_signal();  // a later interrupt still stops at once
    } else {
      spdlog::info("Received signal {}, stopping the HTTP server", signal);
      stop(StopMode::immediate);
    }
  });
}

void Server::Impl::stop(StopMode mode) {
  if (mode == StopMode::immediate) {
    accept_ctx.stop();
    for (auto& worker : workers) worker.ctx.stop();
    return;
  }
  asio::post(accept_ctx, [this] {
    beast::error_code ignored;
    acceptor.close(ignored);
  });
  for (auto& worker : workers) {
    asio::post(worker.ctx, [&worker, grace = options.shutdown_grace] { worker.begin_graceful_stop(grace); });
  }
}

void Server::Impl::worker_finished() {
  if (--running_workers == 0) {
    asio::post(accept_ctx, [this] {
      beast::error_code ignored;
      acceptor.close(ignored);
      if (signals) signals->cancel(ignored);
      accept_guard.reset();
    });
  }
}

boost::system::result<std::unique_ptr<Server>, std::string> Server::bind(ServerOptions options,
                                                                         ApplicationFactory factory) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->factory = std::move(factory);
  if (impl->options.workers == 0) impl->options.workers = 1;

  beast::error_code ec;
  auto address = asio::ip::make_address(impl->options.address, ec);
  if (ec) return "invalid listen address " + impl->options.address + ": " + ec.message();
  tcp::endpoint endpoint(address, impl->options.port);
  auto& acceptor = impl->acceptor;
  if (acceptor.open(endpoint.protocol(), ec); ec) return "Failed to open the listening socket: " + ec.message();
  if (acceptor.set_option(tcp::acceptor::reuse_address(true), ec); ec) {
    return "Failed to configure the listening socket: " + ec.message();
  }
  if (acceptor.bind(endpoint, ec); ec) {
    return "Failed to bind " + endpoint.address().to_string() + ":" + std::to_string(endpoint.port()) + ": " +
           ec.message();
  }
  if (acceptor.listen(asio::socket_base::max_listen_connections, ec); ec) {
    return "Failed to listen on port " + std::to_string(endpoint.port()) + ": " + ec.message();
  }
  for (std::size_t i = 0; i < impl->options.workers; ++i) impl->workers.emplace_back();
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() {
  if (impl_->started) {
    impl_->stop(StopMode::immediate);
    (void)wait();
  }
}

std::uint16_t Server::port() const {
  beast::error_code ec;
  auto endpoint = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

void Server::stop_on_signals() {
  impl_->signals.emplace(impl_->accept_ctx, SIGTERM, SIGINT, SIGQUIT);
  impl_->wait_for_signal();
}

void Server::start() {
  if (impl_->started.exchange(true)) return;
  Impl& impl = *impl_;
  impl.running_workers = impl.workers.size();
  for (auto& worker : impl.workers) {
    worker.thread = std::thread([&impl, &worker] {
      try {
        worker.app = impl.factory();
        worker.ctx.run();
      } catch (const std::exception& e) {
        impl.record_error(std::string("HTTP worker failed: ") + e.what());
        impl.stop(StopMode::immediate);
      }
      impl.worker_finished();
    });
  }
  asio::co_spawn(impl.accept_ctx, impl.accept_loop(), [&impl](std::exception_ptr failure) {
    if (!failure) return;
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      impl.record_error(std::string("HTTP accept loop failed: ") + e.what());
    }
    impl.stop(StopMode::immediate);
  });
  impl.accept_thread = std::thread([&impl] {
    try {
      impl.accept_ctx.run();
    } catch (const std::exception& e) {
      impl.record_error(std::string("HTTP accept loop failed: ") + e.what());
      impl.stop(StopMode::immediate);
    }
  });
}

void Server::stop(StopMode mode) { impl_->stop(mode); }

boost::system::result<void, std::string> Server::wait() {
  for (auto& worker : impl_->workers) {
    if (worker.thread.joinable()) worker.thread.join();
  }
  if (impl_->accept_thread.joinable()) impl_->accept_thread.join();
  std::lock_guard lock(impl_->error_mutex);
  if (!impl_->error.empty()) return impl_->error;
  return {};
}

}  // namespace http_server
