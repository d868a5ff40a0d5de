/*
 * Implements the bounded Redis pool. Pool::create reads the URL, sets up the TLS context and
 * starts one thread running the pool's io_context. command and eval hop onto that thread with
 * co_spawn, and with_connection acquires a connection, runs exchange on it and either gives it
 * back or closes it. acquire takes a fresh idle connection, opens a new one in a free slot, or
 * queues a Waiter until a slot or connection is handed over. The idle list, the waiter queue and
 * open_count are touched only on the pool thread; the atomics copy the counts for readers on other
 * threads.
 */
#include "redis_client/client.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <stdexcept>
#include <cerrno>
#include <deque>
#include <thread>

#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

namespace redis_client {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using steady = std::chrono::steady_clock;

namespace {

Error make_error(Error::Code code, std::string message) { return Error{code, std::move(message)}; }

// Writes each byte as two lower-case hex digits, high nibble first; 0xA5 becomes "a5", so a
// 20-byte SHA-1 digest gives 40 characters.
std::string to_hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xf];
  }
  return out;
}

// substr clamps to the text's length, so a text shorter than the prefix just compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// One open connection; used by one command at a time, on the pool's own thread.
struct Connection {
  // Starts as plain TCP; for TLS the plain stream is later moved into `secure`.
  explicit Connection(asio::io_context& io) : plain(io) {}

  // Once `secure` exists, `plain` has been moved from, so timeouts and socket access must go
  // through the TLS stream's lowest layer.
  beast::tcp_stream& lowest() { return secure ? beast::get_lowest_layer(*secure) : plain; }

  // Passes whichever stream carries the data to the same generic lambda; both branches must yield
  // the same return type.
  template <class F>
  auto with_stream(F&& f) {
    if (secure) return f(*secure);
    return f(plain);
  }

  // True when the server has closed the idle connection or sent something unasked.
  bool looks_stale() {
    // Peeks at one byte without consuming it and without blocking. EAGAIN or EWOULDBLOCK means
    // nothing is waiting, so the connection can be reused; any other error counts as stale.
    char byte = 0;
    const ssize_t got = ::recv(lowest().socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got < 0) return !(errno == EAGAIN || errno == EWOULDBLOCK);
    return true;  // end of stream (0) or unread bytes (>0)
  }

  beast::tcp_stream plain;
  std::optional<beast::ssl_stream<beast::tcp_stream>> secure;
  // Kept between commands. Bytes after one reply are parsed first by the next exchange.
  std::string pending;  // bytes read past the last reply
  // One 16 KiB read buffer per connection, reused for every read.
  std::vector<char> chunk = std::vector<char>(16 * 1024);
  steady::time_point idle_since;
};

}  // namespace

// The source location is ignored; only the message reaches the exception.
void throw_exception_from_error(const Error& e, const boost::source_location&) { throw std::runtime_error(e.message); }

// The hex SHA-1 of the exact source is the name EVALSHA sends, so any change to the source gives a
// different name.
Script::Script(std::string source) : source_(std::move(source)) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(source_.data()), source_.size(), digest);
  sha1_ = to_hex(digest, sizeof digest);
}

struct Pool::Impl {
  Impl(ConnectionInfo connection_info, PoolOptions opts)
      : info(std::move(connection_info)), options(std::move(opts)), ssl(asio::ssl::context::tls_client) {
    // With zero, no slot could ever open and no connection could ever be handed back, so every
    // acquire would time out; the pool is clamped to one connection.
    if (options.max_connections == 0) options.max_connections = 1;
  }

  // Drops the work guard, stops the loop and joins the thread before any member is destroyed, so
  // no handler runs on a half-destroyed Impl.
  ~Impl() {
    work.reset();
    io.stop();
    if (thread.joinable()) thread.join();
    idle.clear();  // sockets go while their io_context still exists
  }

  ConnectionInfo info;
  PoolOptions options;
  asio::ssl::context ssl;
  // The concurrency hint of 1 matches the single thread that runs this io_context.
  asio::io_context io{1};
  // Keeps io.run() from returning while no work is queued; it is set before the thread starts.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::thread thread;

  // Pool state; touched only on the pool's thread.
  struct Waiter {
    explicit Waiter(asio::io_context& io) : timer(io) {}
    asio::steady_timer timer;
    bool granted = false;
    std::unique_ptr<Connection> connection;  // empty when granted the right to open one
  };
  // Connections are taken from and returned to the back, so the most recently used one is reused
  // first.
  std::deque<std::unique_ptr<Connection>> idle;
  std::deque<Waiter*> waiters;
  // Counts slots: open connections plus those being opened or granted to a waiter. It is never
  // above max_connections.
  std::size_t open_count = 0;
  std::atomic<std::size_t> open_gauge{0};
  std::atomic<std::size_t> opened_total{0};

  using Acquired = boost::system::result<std::unique_ptr<Connection>, Error>;

  void set_open(std::size_t n) {
    open_count = n;
    open_gauge.store(n, std::memory_order_relaxed);
  }

  // A connection from the pool, a new one, or one handed over by a returning command.
  asio::awaitable<Acquired> acquire() {
    const auto now = steady::now();
    while (!idle.empty()) {
      auto connection = std::move(idle.back());
      idle.pop_back();
      if (now - connection->idle_since <= options.idle_timeout && !connection->looks_stale()) {
        co_return Acquired(std::move(connection));
      }
      release_slot();
    }
    // The slot is counted before the open suspends, so other acquires running on this thread
    // meanwhile cannot exceed max_connections.
    if (open_count < options.max_connections) {
      set_open(open_count + 1);
      co_return co_await open_in_slot();
    }
    Waiter waiter(io);
    waiter.timer.expires_after(options.wait_timeout);
    waiters.push_back(&waiter);
    // The wait ends either at expiry or through a cancel from release_slot or give_back. as_tuple
    // keeps a cancel from throwing, and `granted` tells the two apart.
    co_await waiter.timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (!waiter.granted) {
      // On time-out the waiter is still queued; removing it keeps the queue from holding a pointer
      // into a finished frame.
      waiters.erase(std::find(waiters.begin(), waiters.end(), &waiter));
      co_return make_error(Error::Code::connection, "timed out after " + std::to_string(options.wait_timeout.count()) +
                                                        " ms waiting for a free connection to " + info.origin());
    }
    // A handed-over connection is used as is; a bare grant means the slot passed on, and this
    // waiter opens its own connection in it.
    if (waiter.connection) co_return Acquired(std::move(waiter.connection));
    co_return co_await open_in_slot();
  }

  // Opens a connection in a slot already counted; gives the slot up on failure.
  asio::awaitable<Acquired> open_in_slot() {
    auto opened = co_await open();
    if (!opened) release_slot();
    co_return opened;
  }

  // A slot freed by a closed connection goes to the first waiter, which then opens its own.
  void release_slot() {
    if (!waiters.empty()) {
      Waiter* next = waiters.front();
      waiters.pop_front();
      next->granted = true;
      next->timer.cancel();
      return;
    }
    set_open(open_count - 1);
  }

  void give_back(std::unique_ptr<Connection> connection) {
    // Clears the deadline left by the last exchange, so an idle or handed-over connection does not
    // time out on the old one.
    connection->lowest().expires_never();
    if (!waiters.empty()) {
      Waiter* next = waiters.front();
      waiters.pop_front();
      next->granted = true;
      next->connection = std::move(connection);
      next->timer.cancel();
      return;
    }
    connection->idle_since = steady::now();
    idle.push_back(std::move(connection));
  }

  asio::awaitable<Acquired> open() {
    // One deadline covers every phase: resolve, connect, TLS handshake, AUTH and SELECT.
    const auto deadline = steady::now() + options.connect_timeout;
    const std::string origin = info.origin();
    const auto timed_out = [&](const char* during) {
      return make_error(Error::Code::connection, "timed out connecting to " + origin + during);
    };
    tcp::resolver resolver(io);
    asio::steady_timer resolve_guard(io);
    resolve_guard.expires_at(deadline);
    // The resolver has no time-out of its own, so this timer cancels it at the deadline. A
    // cancelled timer reports an error and leaves the resolver alone.
    resolve_guard.async_wait([&resolver](boost::system::error_code error) {
      if (!error) resolver.cancel();
    });
    auto [resolve_error, endpoints] =
        co_await resolver.async_resolve(info.host, std::to_string(info.port), asio::as_tuple(asio::use_awaitable));
    resolve_guard.cancel();
    if (resolve_error) {
      // A resolve cancelled by the guard fails with an abort error; checking the clock turns that
      // into a time-out message.
      if (steady::now() >= deadline) co_return timed_out(" while resolving its host");
      co_return make_error(Error::Code::connection,
                           "failed to resolve the host of " + origin + ": " + resolve_error.message());
    }
    auto connection = std::make_unique<Connection>(io);
    connection->plain.expires_at(deadline);
    auto [connect_error, endpoint] = co_await connection->plain.async_connect(endpoints, asio::as_tuple(asio::use_awaitable));
    (void)endpoint;
    if (connect_error == beast::error::timeout || (connect_error && steady::now() >= deadline)) co_return timed_out("");
    if (connect_error) {
      co_return make_error(Error::Code::connection, "failed to connect to " + origin + ": " + connect_error.message());
    }
    // Commands are small writes that wait for a reply, so Nagle's delay is turned off.
    connection->plain.socket().set_option(tcp::no_delay(true));

    if (info.tls) {
      connection->secure.emplace(std::move(connection->plain), ssl);
      SSL* handle = connection->secure->native_handle();
      boost::system::error_code address_error;
      // An IP-literal host must appear as an IP address in the certificate and gets no SNI, since
      // SNI carries only names.
      asio::ip::make_address(info.host, address_error);
      bool set_up = true;
      if (!address_error) {
        set_up = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(handle), info.host.c_str()) == 1;
      } else {
        // SNI and the name that the certificate must carry.
        set_up = SSL_set_tlsext_host_name(handle, info.host.c_str()) == 1 && SSL_set1_host(handle, info.host.c_str()) == 1;
      }
      if (!set_up) co_return make_error(Error::Code::connection, "TLS set-up for " + origin + " failed");
      connection->secure->set_verify_mode(asio::ssl::verify_peer);
      auto [handshake_error] =
          co_await connection->secure->async_handshake(asio::ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
      if (handshake_error == beast::error::timeout || (handshake_error && steady::now() >= deadline)) {
        co_return timed_out(" during the TLS handshake");
      }
      if (handshake_error) {
        std::string reason = handshake_error.message();
        // Adds the certificate verification reason, when there is one, to the handshake error
        // text.
        const long verify = SSL_get_verify_result(handle);
        if (verify != X509_V_OK) reason += " (" + std::string(X509_verify_cert_error_string(verify)) + ")";
        co_return make_error(Error::Code::connection, "TLS handshake with " + origin + " failed: " + reason);
      }
    }

    // AUTH and SELECT count against the connect deadline; their failures are connection failures.
    if (!info.password.empty()) {
      std::vector<std::string> auth{"AUTH"};
      if (!info.username.empty()) auth.push_back(info.username);
      auth.push_back(info.password);
      auto failed = co_await set_up_step(*connection, std::move(auth), "AUTH", deadline);
      if (failed) co_return std::move(*failed);
    }
    if (info.database != 0) {
      std::vector<std::string> select{"SELECT", std::to_string(info.database)};
      auto failed = co_await set_up_step(*connection, std::move(select), "SELECT", deadline);
      if (failed) co_return std::move(*failed);
    }
    // Clears the connect deadline so the new connection does not expire while in use or idle.
    connection->lowest().expires_never();
    opened_total.fetch_add(1, std::memory_order_relaxed);
    co_return Acquired(std::move(connection));
  }

  // Any failure, including a server error reply, becomes Code::connection naming the step. The
  // text carries the server's reply, not the arguments sent.
  asio::awaitable<std::optional<Error>> set_up_step(Connection& connection, std::vector<std::string> args,
                                                   std::string what, steady::time_point deadline) {
    auto reply = co_await exchange(connection, args, deadline);
    if (reply) co_return std::nullopt;
    co_return make_error(Error::Code::connection, what + " on " + info.origin() + " failed: " + reply.error().message);
  }

  // Sends one command and reads its reply, all before `deadline`. An error reply is an
  // Error::Code::server; the connection must then not be reused.
  asio::awaitable<boost::system::result<Reply, Error>> exchange(Connection& connection, const std::vector<std::string>& args,
                                                                steady::time_point deadline) {
    const std::string origin = info.origin();
    // A deadline that has already passed is a time-out at once, before anything is written.
    if (steady::now() >= deadline) co_return make_error(Error::Code::exchange, "command to " + origin + " timed out");
    connection.lowest().expires_at(deadline);
    const std::string request = encode_command(args);
    auto [write_error, written] = co_await connection.with_stream(
        [&](auto& stream) { return asio::async_write(stream, asio::buffer(request), asio::as_tuple(asio::use_awaitable)); });
    (void)written;
    if (write_error) {
      if (write_error == beast::error::timeout || steady::now() >= deadline) {
        co_return make_error(Error::Code::exchange, "command to " + origin + " timed out");
      }
      co_return make_error(Error::Code::exchange, "error sending a command to " + origin + ": " + write_error.message());
    }
    // Parsing is skipped until `pending` holds at least the parser's `needed` bytes. A 1 MiB bulk
    // string arriving in 16 KiB reads is then parsed about once, not after each of its roughly 64
    // reads.
    std::size_t wanted = 0;
    for (;;) {
      // On the first pass `wanted` is 0, so bytes left over from an earlier read are parsed before
      // anything new is read.
      if (!connection.pending.empty() && connection.pending.size() >= wanted) {
        ParseResult parsed = parse_reply(connection.pending, options.limits);
        if (parsed.status == ParseResult::Status::complete) {
          // Only the reply's bytes are removed; anything after it stays for the next command on
          // this connection.
          connection.pending.erase(0, parsed.consumed);
          if (parsed.reply.is_error()) co_return make_error(Error::Code::server, parsed.reply.text);
          co_return std::move(parsed.reply);
        }
        if (parsed.status == ParseResult::Status::malformed) {
          co_return make_error(Error::Code::exchange, "malformed reply from " + origin + ": " + parsed.error);
        }
        wanted = parsed.needed;
      }
      auto [read_error, read] = co_await connection.with_stream(
          [&](auto& stream) { return stream.async_read_some(asio::buffer(connection.chunk), asio::as_tuple(asio::use_awaitable)); });
      if (read_error) {
        if (read_error == beast::error::timeout || steady::now() >= deadline) {
          co_return make_error(Error::Code::exchange, "command to " + origin + " timed out waiting for its reply");
        }
        co_return make_error(Error::Code::exchange, "error reading the reply from " + origin + ": " + read_error.message());
      }
      connection.pending.append(connection.chunk.data(), read);
    }
  }

  // Takes a connection, runs the steps of one operation on it, and gives it back only when
  // every step got a good reply.
  template <class Steps>
  asio::awaitable<boost::system::result<Reply, Error>> with_connection(Steps steps) {
    // A failed acquire returns its error with no slot held. A failed result closes the connection
    // and releases its slot, which may pass it to a waiter.
    auto acquired = co_await acquire();
    if (!acquired) co_return acquired.error();
    std::unique_ptr<Connection> connection = std::move(*acquired);
    auto result = co_await steps(*connection);
    if (result) {
      give_back(std::move(connection));
    } else {
      connection.reset();
      release_slot();
    }
    co_return result;
  }

  asio::awaitable<boost::system::result<Reply, Error>> run_command(std::vector<std::string> args) {
    // The deadline starts after a connection is acquired, so time spent waiting for the pool does
    // not count against command_timeout.
    co_return co_await with_connection([&](Connection& connection) {
      return exchange(connection, args, steady::now() + options.command_timeout);
    });
  }

  asio::awaitable<boost::system::result<Reply, Error>> run_script(const Script* script, std::vector<std::string> keys,
                                                                  std::vector<std::string> args) {
    co_return co_await with_connection([&](Connection& connection) -> asio::awaitable<boost::system::result<Reply, Error>> {
      // EVALSHA takes the digest, the key count, then the keys and the arguments.
      std::vector<std::string> command{"EVALSHA", script->sha1(), std::to_string(keys.size())};
      command.insert(command.end(), keys.begin(), keys.end());
      command.insert(command.end(), args.begin(), args.end());
      auto reply = co_await exchange(connection, command, steady::now() + options.command_timeout);
      // Only a server error whose text starts with "NOSCRIPT" triggers the retry. The same command
      // is resent with EVAL and the full source, and the retry gets a fresh command_timeout.
      if (!reply && reply.error().code == Error::Code::server && starts_with(reply.error().message, "NOSCRIPT")) {
        // The server does not hold the script yet (or flushed it): send it whole, once.
        command[0] = "EVAL";
        command[1] = script->source();
        reply = co_await exchange(connection, command, steady::now() + options.command_timeout);
      }
      co_return reply;
    });
  }
};

// Every failure returns before the thread starts, so a failed create leaves no thread running.
boost::system::result<std::shared_ptr<Pool>, std::string> Pool::create(std::string_view url, PoolOptions options) {
  auto info = parse_url(url);
  if (!info) return info.error();
  auto impl = std::make_unique<Impl>(std::move(*info), std::move(options));
  boost::system::error_code error;
  impl->ssl.set_default_verify_paths(error);
  if (error) return "failed to load the system's trusted certificates: " + error.message();
  if (impl->options.extra_ca_file) {
    impl->ssl.load_verify_file(*impl->options.extra_ca_file, error);
    if (error) return "failed to load the CA file: " + error.message();
  }
  impl->ssl.set_verify_mode(asio::ssl::verify_peer);
  SSL_CTX_set_min_proto_version(impl->ssl.native_handle(), TLS1_2_VERSION);
  // The work guard is set before the thread starts, so run() does not return at once with no work
  // queued.
  impl->work.emplace(impl->io.get_executor());
  impl->thread = std::thread([io = &impl->io] { io->run(); });
  // The constructor is private, so the pool is built with new and not make_shared.
  return std::shared_ptr<Pool>(new Pool(std::move(impl)));
}

Pool::Pool(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Pool::~Pool() = default;

asio::awaitable<boost::system::result<Reply, Error>> Pool::command(std::vector<std::string> args) {
  // The exchange runs on the pool's own thread, where its connections live; the result comes
  // back on the caller's executor.
  co_return co_await asio::co_spawn(impl_->io, impl_->run_command(std::move(args)), asio::use_awaitable);
}

asio::awaitable<boost::system::result<Reply, Error>> Pool::eval(const Script& script, std::vector<std::string> keys,
                                                                std::vector<std::string> args) {
  // The script is held by address, not copied, so it must live until this call's co_await
  // completes.
  co_return co_await asio::co_spawn(impl_->io, impl_->run_script(&script, std::move(keys), std::move(args)),
                                    asio::use_awaitable);
}

const ConnectionInfo& Pool::info() const { return impl_->info; }
const PoolOptions& Pool::options() const { return impl_->options; }
// The relaxed loads give a recent count with no ordering against other pool state.
std::size_t Pool::open_connections() const { return impl_->open_gauge.load(std::memory_order_relaxed); }
std::size_t Pool::connections_opened() const { return impl_->opened_total.load(std::memory_order_relaxed); }

}  // namespace redis_client
