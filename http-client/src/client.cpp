#include "http_client/client.hpp"
#include "http_client/status.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <unistd.h>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "decode.hpp"
#include "url.hpp"
#include "http_client/wire.hpp"
#include "pellar_runtime/base64.hpp"

namespace http_client {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

http::verb to_verb(Method method) {
  switch (method) {
    case Method::get: return http::verb::get;
    case Method::post: return http::verb::post;
    case Method::put: return http::verb::put;
    case Method::patch: return http::verb::patch;
    case Method::delete_: return http::verb::delete_;
    case Method::head: return http::verb::head;
  }
  return http::verb::get;
}

Error make_error(ErrorCode code, std::string message) { return Error{code, std::move(message), std::nullopt, std::nullopt}; }
// "{context}: {cause}", keeping the cause apart too.
Error make_error(ErrorCode code, const std::string& context, std::string cause) {
  return Error{code, context + ": " + cause, std::nullopt, std::move(cause)};
}

}  // namespace

std::string_view method_name(Method method) { return http::to_string(to_verb(method)); }

Request Request::get(std::string url) {
  Request request;
  request.method = Method::get;
  request.url = std::move(url);
  return request;
}

Request Request::post_json(std::string url, std::string json_text) {
  Request request;
  request.method = Method::post;
  request.url = std::move(url);
  request.body = std::move(json_text);
  request.content_type = "application/json";
  return request;
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

std::string Response::describe() const {
  std::string text = "Response { url: " + origin + ", status: " + std::to_string(status) + ", headers: {";
  bool first = true;
  for (const auto& [key, value] : headers) {
    text += first ? " " : ", ";
    first = false;
    text += "\"" + key + "\": \"" + value + "\"";
  }
  text += first ? "} }" : " } }";
  return text;
}

Error status_error(const Response& response) {
  const char* kind = response.status >= 500 ? "server error" : response.status >= 400 ? "client error" : "status";
  std::string text = "HTTP status " + std::string(kind) + " (" + status_with_reason(response.status) + ") for " +
                     response.origin;
  return Error{ErrorCode::status, std::move(text), response.status, std::nullopt};
}

Error body_decode_error(const Response& response, std::string_view cause) {
  return Error{ErrorCode::decode, "error decoding response body from " + response.origin + ": " + std::string(cause),
               std::nullopt, std::string(cause)};
}

namespace {

using Clock = std::chrono::steady_clock;

// One kept-alive connection. It belongs to the execution context of the caller that opened it
// and is only used there, by one request at a time. Its stream and every handler of its
// operations (the reads, the writes and the time-out timer that cancels them) run on a strand
// of that context, so that they never run at once where several threads run the context. A
// context that only one thread runs needs no strand: there the connection uses the caller's
// own executor.
struct Connection {
  Connection(asio::any_io_executor executor_, bool one_thread, std::shared_ptr<asio::ssl::context> tls)
      : executor(std::move(executor_)), confined(one_thread), ssl(std::move(tls)), plain(executor) {}

  beast::tcp_stream& lowest() { return secure ? beast::get_lowest_layer(*secure) : plain; }

  template <class F>
  auto with_stream(F&& f) {
    if (secure) return f(*secure);
    return f(plain);
  }

  asio::any_io_executor executor;  // the strand, or the caller's executor where `confined`
  bool confined;  // its context is run by one thread
  std::shared_ptr<asio::ssl::context> ssl;  // outlives the stream that uses it
  beast::tcp_stream plain;
  std::optional<beast::ssl_stream<beast::tcp_stream>> secure;
  beast::flat_buffer buffer;
  Clock::time_point idle_since;
};

// An idle plain connection whose execution context went: the bare socket, taken out of its
// stream and kept by its client until a caller on any context takes it up again.
struct IdleSocket {
  IdleSocket(int descriptor, tcp family, beast::flat_buffer unread)
      : fd(descriptor), protocol(family), buffer(std::move(unread)), idle_since(Clock::now()) {}
  IdleSocket(IdleSocket&& other) noexcept
      : fd(std::exchange(other.fd, -1)), protocol(other.protocol), buffer(std::move(other.buffer)), idle_since(other.idle_since) {}
  IdleSocket& operator=(IdleSocket&& other) noexcept {
    if (this != &other) {
      if (fd >= 0) ::close(fd);
      fd = std::exchange(other.fd, -1);
      protocol = other.protocol;
      buffer = std::move(other.buffer);
      idle_since = other.idle_since;
    }
    return *this;
  }
  IdleSocket(const IdleSocket&) = delete;
  ~IdleSocket() {
    if (fd >= 0) ::close(fd);
  }

  int fd;
  tcp protocol;
  beast::flat_buffer buffer;  // what the server sent beyond the last reply, if anything
  Clock::time_point idle_since;
};

using IdleConnections = std::deque<std::unique_ptr<Connection>>;
using IdleSockets = std::deque<IdleSocket>;

// Idle entries are given back at the end and taken from the end, so the front holds the
// longest idle ones: those past the idle time-out go, whatever the load has become since.
Clock::time_point idle_since(const std::unique_ptr<Connection>& connection) { return connection->idle_since; }
Clock::time_point idle_since(const IdleSocket& socket) { return socket.idle_since; }

template <class Idle>
void drop_expired(Idle& idle, Clock::time_point now, std::chrono::milliseconds idle_timeout) {
  while (!idle.empty() && now - idle_since(idle.front()) > idle_timeout) idle.pop_front();
}

// Takes an idle plain connection's socket out of its stream, which is left closed.
std::optional<IdleSocket> detach(Connection& connection) {
  auto& socket = connection.plain.socket();
  boost::system::error_code error;
  const auto local = socket.local_endpoint(error);
  if (error) return std::nullopt;
  const int fd = socket.release(error);
  if (error) return std::nullopt;
  IdleSocket bare(fd, local.protocol(), std::move(connection.buffer));
  bare.idle_since = connection.idle_since;
  return bare;
}

// Starts one of the connection's operations with `initiate(token)`: it and its time-out timer
// complete on the connection's strand, where the coroutine then goes on; on a context run by
// one thread they complete on the caller's executor, where the coroutine already runs.
template <class Initiate>
auto on_strand(const Connection& connection, Initiate&& initiate) {
  if (connection.confined) return initiate(asio::as_tuple(asio::use_awaitable));
  return initiate(asio::bind_executor(connection.executor, asio::as_tuple(asio::use_awaitable)));
}

bool is_stale_connection_error(const boost::system::error_code& error) {
  return error == http::error::end_of_stream || error == asio::error::eof ||
         error == asio::error::connection_reset || error == asio::error::broken_pipe ||
         error == asio::error::connection_aborted || error == http::error::partial_message ||
         error == asio::ssl::error::stream_truncated;
}

using IoExecutor = asio::io_context::executor_type;

// Whether the caller runs on an io_context made for one thread (a concurrency hint of 1, as the
// HTTP server's workers are): such a context never runs two handlers at once.
bool runs_on_one_thread(const asio::any_io_executor& caller) {
  const auto* plain = caller.target<IoExecutor>();
  if (!plain) return false;
  return asio::use_service<asio::detail::scheduler>(plain->context()).concurrency_hint() == 1;
}

// A strand for a new connection, on the plain executor of the caller's context where that can
// be told (so that the connection does not hold the caller's own strand, if it has one).
asio::any_io_executor strand_for(const asio::any_io_executor& caller) {
  if (const auto* plain = caller.target<IoExecutor>()) return asio::make_strand(*plain);
  if (const auto* strand = caller.target<asio::strand<IoExecutor>>()) return asio::make_strand(strand->get_inner_executor());
  if (const auto* strand = caller.target<asio::strand<asio::any_io_executor>>()) {
    return asio::make_strand(strand->get_inner_executor());
  }
  return asio::make_strand(caller);
}

// The idle connections that live on one execution context, for every client that calls there:
// each waits where its stream was made, for the next caller on that context.
//
// Connections held here are only destroyed with `mutex` held, and the context's shut-down takes
// it too and drops them all: so no connection of the context is destroyed after its services
// have shut down, whichever goes first, the context or a client.
struct ContextPool {
  struct ClientEntry {
    std::weak_ptr<Client::Impl> client;
    std::unordered_map<std::string, IdleConnections> by_origin;
  };

  std::mutex mutex;
  bool shut_down = false;  // the context is going: nothing more is kept
  std::unordered_map<std::uint64_t, ClientEntry> by_client;  // by client id
};

// Where a context keeps its `ContextPool`: a service of that context. It is made when a
// connection is first given back, so that it comes after the services that connections use and
// is shut down before them. When the context shuts down, its idle plain connections go to their
// clients as bare sockets, for callers on other contexts; its TLS ones are closed.
class PoolService : public asio::execution_context::service {
 public:
  static asio::execution_context::id id;

  explicit PoolService(asio::execution_context& context)
      : asio::execution_context::service(context), pool(std::make_shared<ContextPool>()) {}

  const std::shared_ptr<ContextPool> pool;

 private:
  void shutdown() override;
};

asio::execution_context::id PoolService::id;

std::atomic<std::uint64_t> next_client_id{1};

}  // namespace

// What a client and its sends in flight share: a send holds it, so that a call under way
// finishes even if its client goes meanwhile.
struct Client::Impl : std::enable_shared_from_this<Client::Impl> {
  explicit Impl(ClientOptions opts)
      : options(std::move(opts)),
        ssl(std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client)),
        id(next_client_id.fetch_add(1)) {}

  const ClientOptions options;
  const std::shared_ptr<asio::ssl::context> ssl;
  const std::uint64_t id;

  std::mutex mutex;  // guards the three below
  bool closed = false;  // the client has gone: nothing more is kept for it
  std::unordered_map<std::string, IdleSockets> idle_plain;  // left by contexts that went; by origin
  std::vector<std::weak_ptr<ContextPool>> contexts;  // where connections of ours may be idle

  // The client is going: its idle connections go, on every context that is still there.
  void close() {
    std::vector<std::weak_ptr<ContextPool>> held;
    std::unordered_map<std::string, IdleSockets> sockets;  // closed when this returns
    {
      std::lock_guard lock(mutex);
      closed = true;
      held.swap(contexts);
      sockets.swap(idle_plain);
    }
    for (const auto& weak : held) {
      const auto pool = weak.lock();
      if (!pool) continue;
      std::lock_guard lock(pool->mutex);
      pool->by_client.erase(id);
    }
  }

  // An idle connection to the target's origin for a caller on `context`: one kept on that
  // context, or else a plain one left by a context that went, taken up on a new strand of this one.
  std::unique_ptr<Connection> take_idle(asio::execution_context& context, const asio::any_io_executor& caller,
                                        const detail::Target& target) {
    const auto now = Clock::now();
    if (asio::has_service<PoolService>(context)) {
      ContextPool& pool = *asio::use_service<PoolService>(context).pool;
      std::lock_guard lock(pool.mutex);
      auto client = pool.by_client.find(id);
      if (client != pool.by_client.end()) {
        auto it = client->second.by_origin.find(target.origin);
        if (it != client->second.by_origin.end()) {
          auto& idle = it->second;
          drop_expired(idle, now, options.idle_timeout);
          if (!idle.empty()) {
            auto connection = std::move(idle.back());
            idle.pop_back();
            return connection;
          }
        }
      }
    }
    if (target.tls) return nullptr;
    std::optional<IdleSocket> socket;
    {
      std::lock_guard lock(mutex);
      auto it = idle_plain.find(target.origin);
      if (it == idle_plain.end()) return nullptr;
      auto& idle = it->second;
      drop_expired(idle, now, options.idle_timeout);
      if (idle.empty()) return nullptr;
      socket.emplace(std::move(idle.back()));
      idle.pop_back();
    }
    auto connection = new_connection(caller);
    boost::system::error_code error;
    connection->plain.socket().assign(socket->protocol, socket->fd, error);
    if (error) return nullptr;  // the idle socket closes its descriptor
    socket->fd = -1;
    connection->buffer = std::move(socket->buffer);
    connection->idle_since = socket->idle_since;
    return connection;
  }

  // A connection for a caller on `caller`: on the caller's executor where one thread runs its
  // context, else on a strand of its own.
  std::unique_ptr<Connection> new_connection(const asio::any_io_executor& caller) const {
    if (runs_on_one_thread(caller)) return std::make_unique<Connection>(caller, true, ssl);
    return std::make_unique<Connection>(strand_for(caller), false, ssl);
  }

  // Keeps the bare socket of a plain connection whose context went (the caller holds `mutex`).
  void keep_bare(const std::string& origin, IdleSocket socket) {
    if (closed) return;
    auto& idle = idle_plain[origin];
    drop_expired(idle, Clock::now(), options.idle_timeout);
    if (idle.size() >= options.max_idle_per_origin) idle.pop_front();
    idle.push_back(std::move(socket));
  }

  // Keeps a connection that has just served a request on the caller's context, for the next one
  // there. Its timer is already off.
  void give_back(asio::execution_context& context, const std::string& origin, std::unique_ptr<Connection> connection) {
    const auto now = Clock::now();
    connection->idle_since = now;
    const std::shared_ptr<ContextPool>& pool = asio::use_service<PoolService>(context).pool;
    std::lock_guard lock(pool->mutex);
    if (pool->shut_down) {
      connection.reset();
      return;
    }
    auto client = pool->by_client.find(id);
    if (client == pool->by_client.end()) {
      std::lock_guard own(mutex);
      if (closed) {
        connection.reset();
        return;
      }
      std::erase_if(contexts, [](const auto& weak) { return weak.expired(); });
      contexts.push_back(pool);
      client = pool->by_client.try_emplace(id, ContextPool::ClientEntry{weak_from_this(), {}}).first;
    }
    auto& idle = client->second.by_origin[origin];
    drop_expired(idle, now, options.idle_timeout);
    if (idle.size() >= options.max_idle_per_origin) idle.pop_front();
    idle.push_back(std::move(connection));
  }

  // Resolves the server's host, unless it is an address already (the resolver would hand the
  // lookup to a thread of its own for nothing).
  asio::awaitable<boost::system::result<std::vector<tcp::endpoint>, Error>> resolve(const detail::Target& target) {
    if (target.host_is_ip) {
      boost::system::error_code error;
      const auto address = asio::ip::make_address(target.host, error);
      if (!error) co_return std::vector<tcp::endpoint>{tcp::endpoint(address, target.port)};
    }
    tcp::resolver resolver(co_await asio::this_coro::executor);
    auto [resolve_error, endpoints] =
        co_await resolver.async_resolve(target.host, std::to_string(target.port), asio::as_tuple(asio::use_awaitable));
    if (resolve_error) {
      co_return make_error(ErrorCode::resolve, "failed to resolve the host of " + target.origin, resolve_error.message());
    }
    std::vector<tcp::endpoint> found;
    for (const auto& entry : endpoints) found.push_back(entry.endpoint());
    co_return found;
  }

  // Connects (and for https shakes hands); on the connection's strand.
  asio::awaitable<std::optional<Error>> connect(Connection& connection, const detail::Target& target,
                                                const std::vector<tcp::endpoint>& endpoints, Clock::time_point deadline) {
    connection.plain.expires_at(deadline);
    auto [connect_error, endpoint] = co_await on_strand(connection, [&](auto token) { return connection.plain.async_connect(endpoints, token); });
    (void)endpoint;
    if (connect_error == beast::error::timeout || (connect_error && Clock::now() >= deadline)) {
      co_return make_error(ErrorCode::timeout, "request to " + target.origin + " timed out while connecting");
    }
    if (connect_error) {
      co_return make_error(ErrorCode::connect, "failed to connect to " + target.origin, connect_error.message());
    }
    boost::system::error_code ignored;
    connection.plain.socket().set_option(tcp::no_delay(true), ignored);
    if (!target.tls) co_return std::nullopt;

    connection.secure.emplace(std::move(connection.plain), *connection.ssl);
    SSL* handle = connection.secure->native_handle();
    if (target.host_is_ip) {
      X509_VERIFY_PARAM* param = SSL_get0_param(handle);
      if (X509_VERIFY_PARAM_set1_ip_asc(param, target.host.c_str()) != 1) {
        co_return make_error(ErrorCode::tls, "TLS set-up for " + target.origin + " failed");
      }
    } else {
      // SNI and the name that the certificate must carry.
      if (SSL_set_tlsext_host_name(handle, target.host.c_str()) != 1 || SSL_set1_host(handle, target.host.c_str()) != 1) {
        co_return make_error(ErrorCode::tls, "TLS set-up for " + target.origin + " failed");
      }
    }
    connection.secure->set_verify_mode(asio::ssl::verify_peer);
    auto [handshake_error] = co_await on_strand(
        connection, [&](auto token) { return connection.secure->async_handshake(asio::ssl::stream_base::client, token); });
    if (handshake_error == beast::error::timeout || (handshake_error && Clock::now() >= deadline)) {
      co_return make_error(ErrorCode::timeout, "request to " + target.origin + " timed out during the TLS handshake");
    }
    if (handshake_error) {
      std::string reason = handshake_error.message();
      const long verify = SSL_get_verify_result(handle);
      if (verify != X509_V_OK) reason += " (" + std::string(X509_verify_cert_error_string(verify)) + ")";
      co_return make_error(ErrorCode::tls, "TLS handshake with " + target.origin + " failed", reason);
    }
    co_return std::nullopt;
  }

  struct Exchange {
    boost::system::error_code error;
    bool any_reply_bytes = false;
    std::optional<http::response<http::string_body>> response;
  };

  // Writes the request and reads the reply; on the connection's strand.
  asio::awaitable<Exchange> exchange(Connection& connection, const std::string& request, Clock::time_point deadline,
                                     bool head_request) {
    Exchange result;
    connection.lowest().expires_at(deadline);
    auto [write_error, written] = co_await connection.with_stream([&](auto& stream) {
      return on_strand(connection, [&](auto token) { return asio::async_write(stream, asio::buffer(request), token); });
    });
    (void)written;
    if (write_error) {
      result.error = write_error;
      co_return result;
    }
    http::response_parser<http::string_body> parser;
    parser.header_limit(64 * 1024);
    parser.body_limit(options.max_body_bytes);
    if (head_request) parser.skip(true);
    const std::size_t buffered_before = connection.buffer.size();
    auto [read_error, read] = co_await connection.with_stream([&](auto& stream) {
      return on_strand(connection, [&](auto token) { return http::async_read(stream, connection.buffer, parser, token); });
    });
    result.any_reply_bytes = read > 0 || connection.buffer.size() > buffered_before || parser.got_some();
    if (read_error) {
      result.error = read_error;
      co_return result;
    }
    result.response.emplace(parser.release());
    co_return result;
  }

  // What one attempt on one connection came to.
  struct Attempt {
    std::optional<Error> failure;  // the connection could not be opened
    Exchange exchange;
    bool keep = false;  // the connection may serve another request
  };

  // Opens the connection when it is new, then sends and reads: all on the connection's strand,
  // entered here and left before returning, so that the caller goes on on its own executor.
  asio::awaitable<Attempt> attempt(std::unique_ptr<Connection>& connection, bool fresh, const detail::Target& target,
                                   const std::vector<tcp::endpoint>& endpoints,
                                   const std::string& message, Clock::time_point deadline, bool head_request) {
    const bool confined = connection->confined;
    if (!confined) co_await asio::dispatch(asio::bind_executor(connection->executor, asio::use_awaitable));
    Attempt result;
    if (fresh) result.failure = co_await connect(*connection, target, endpoints, deadline);
    if (!result.failure) {
      result.exchange = co_await exchange(*connection, message, deadline, head_request);
      const auto& reply = result.exchange.response;
      result.keep = !result.exchange.error && reply && reply->keep_alive() && !reply->need_eof();
    }
    if (result.keep) {
      connection->lowest().expires_never();
    } else {
      connection.reset();  // on its strand
    }
    if (!confined) co_await asio::dispatch(asio::use_awaitable);  // back to the caller's executor
    co_return result;
  }

  asio::awaitable<boost::system::result<Response, Error>> run(Request request) {
    std::string extra_query;
    for (const auto& [name, value] : request.query) {
      if (!extra_query.empty()) extra_query += '&';
      extra_query += percent_encode(name) + "=" + percent_encode(value);
    }
    auto parsed = detail::parse_target(request.url, extra_query);
    if (!parsed) co_return make_error(ErrorCode::invalid_url, parsed.error());
    const detail::Target& target = *parsed;

    http::request<http::string_body> message(to_verb(request.method), target.target, 11);
    message.set(http::field::host, target.host_header);
    message.set(http::field::user_agent, "pellar-api-service/0.1");
    if (options.accept_compressed) message.set(http::field::accept_encoding, "gzip, deflate");
    if (!target.basic_auth.empty()) message.set(http::field::authorization, "Basic " + pellar_runtime::base64_encode(target.basic_auth));
    for (const auto& [name, value] : options.default_headers) message.set(name, value);
    for (const auto& [name, value] : request.headers) message.erase(name);
    for (const auto& [name, value] : request.headers) message.insert(name, value);
    if (request.body) {
      if (!request.content_type.empty()) message.set(http::field::content_type, request.content_type);
      message.body() = std::move(*request.body);
    }
    message.keep_alive(true);
    message.prepare_payload();
    const std::string wire = wire_bytes(message);

    const auto timeout = request.timeout.value_or(options.timeout);
    const auto deadline = Clock::now() + timeout;
    const bool head_request = request.method == Method::head;

    // Everything runs on the caller's executor (the stream on a strand of the caller's context),
    // with the connections kept on that context.
    const asio::any_io_executor caller = co_await asio::this_coro::executor;
    asio::execution_context& context = asio::query(caller, asio::execution::context);

    // A kept-alive connection may have been closed by the server while idle; such a failure
    // before any reply byte is retried once on a fresh connection.
    for (int attempt_number = 0; attempt_number < 2; ++attempt_number) {
      std::unique_ptr<Connection> connection = attempt_number == 0 ? take_idle(context, caller, target) : nullptr;
      const bool reused = connection != nullptr;
      std::vector<tcp::endpoint> endpoints;
      if (!connection) {
        auto resolved = co_await resolve(target);
        if (!resolved) co_return resolved.error();
        endpoints = std::move(*resolved);
        if (Clock::now() >= deadline) {
          co_return make_error(ErrorCode::timeout, "request to " + target.origin + " timed out");
        }
        connection = new_connection(caller);
      }
      Attempt outcome = co_await attempt(connection, !reused, target, endpoints, wire, deadline, head_request);
      if (outcome.failure) co_return std::move(*outcome.failure);
      Exchange& result = outcome.exchange;
      if (result.error) {
        if (reused && !result.any_reply_bytes && is_stale_connection_error(result.error)) continue;
        // The stream's timer fires at the deadline; what it cancels may report itself as
        // aborted rather than timed out.
        if (result.error == beast::error::timeout || Clock::now() >= deadline) {
          co_return make_error(ErrorCode::timeout, "request to " + target.origin + " timed out");
        }
        if (result.error == http::error::body_limit) {
          co_return make_error(ErrorCode::body_too_large, "response body from " + target.origin + " exceeds " +
                                                              std::to_string(options.max_body_bytes) + " bytes");
        }
        if (result.any_reply_bytes) {
          co_return make_error(ErrorCode::receive, "error reading the response from " + target.origin,
                               result.error.message());
        }
        co_return make_error(ErrorCode::send, "error sending request to " + target.origin, result.error.message());
      }

      auto& reply = *result.response;
      Response response;
      response.status = reply.result_int();
      response.origin = target.origin;
      std::string encoding;
      for (const auto& field : reply) {
        response.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        if (field.name() == http::field::content_encoding) encoding = std::string(field.value());
      }
      auto body = detail::decode_body(encoding, std::move(reply.body()), options.max_body_bytes);
      if (!body) {
        co_return make_error(ErrorCode::decode, "failed to decode the response body from " + target.origin, body.error().reason);
      }
      response.body = std::move(*body);
      if (outcome.keep) give_back(context, target.origin, std::move(connection));
      co_return response;
    }
    co_return make_error(ErrorCode::send, "error sending request to " + target.origin, "connection closed");
  }
};

namespace {

void PoolService::shutdown() {
  std::lock_guard lock(pool->mutex);
  pool->shut_down = true;
  auto dropped = std::move(pool->by_client);  // what is left is destroyed here, with the lock held
  pool->by_client.clear();
  for (auto& [id, entry] : dropped) {
    (void)id;
    const auto client = entry.client.lock();
    if (!client) continue;
    std::lock_guard client_lock(client->mutex);
    for (auto& [origin, idle] : entry.by_origin) {
      for (auto& connection : idle) {
        if (connection->secure) continue;  // a TLS stream cannot leave its context
        if (auto socket = detach(*connection)) client->keep_bare(origin, std::move(*socket));
      }
    }
  }
}

}  // namespace

boost::system::result<std::shared_ptr<Client>, Error> Client::create(ClientOptions options) {
  auto impl = std::make_shared<Impl>(std::move(options));
  auto& ssl = *impl->ssl;
  boost::system::error_code error;
  ssl.set_default_verify_paths(error);
  if (error) return make_error(ErrorCode::tls, "failed to load the system's trusted certificates", error.message());
  if (impl->options.extra_ca_file) {
    ssl.load_verify_file(*impl->options.extra_ca_file, error);
    if (error) return make_error(ErrorCode::tls, "failed to load the CA file", error.message());
  }
  ssl.set_verify_mode(asio::ssl::verify_peer);
  SSL_CTX_set_min_proto_version(ssl.native_handle(), TLS1_2_VERSION);
  return std::shared_ptr<Client>(new Client(std::move(impl)));
}

Client::Client(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Client::~Client() { impl_->close(); }

const ClientOptions& Client::options() const { return impl_->options; }

asio::awaitable<boost::system::result<Response, Error>> Client::send(Request request) {
  // The exchange runs right here, on the caller's executor; the call holds what it needs, should
  // the client go meanwhile.
  const std::shared_ptr<Impl> impl = impl_;
  co_return co_await impl->run(std::move(request));
}

}  // namespace http_client
