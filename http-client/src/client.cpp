#include "http_client/client.hpp"
#include "http_client/status.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "decode.hpp"
#include "url.hpp"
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

// One kept-alive connection. It belongs to the client's own io_context and is used by one
// request at a time. Its stream runs on a strand of its own, so that the time-out timer and
// the reads and writes it cancels never run at once on the client's threads.
struct Connection {
  explicit Connection(asio::io_context& io) : plain(asio::make_strand(io)) {}

  beast::tcp_stream& lowest() { return secure ? beast::get_lowest_layer(*secure) : plain; }

  template <class F>
  auto with_stream(F&& f) {
    if (secure) return f(*secure);
    return f(plain);
  }

  beast::tcp_stream plain;
  std::optional<beast::ssl_stream<beast::tcp_stream>> secure;
  beast::flat_buffer buffer;
  std::chrono::steady_clock::time_point idle_since;
};

bool is_stale_connection_error(const boost::system::error_code& error) {
  return error == http::error::end_of_stream || error == asio::error::eof ||
         error == asio::error::connection_reset || error == asio::error::broken_pipe ||
         error == asio::error::connection_aborted || error == http::error::partial_message ||
         error == asio::ssl::error::stream_truncated;
}

}  // namespace

struct Client::Impl {
  explicit Impl(ClientOptions opts) : options(std::move(opts)), ssl(asio::ssl::context::tls_client) {}

  ~Impl() {
    work.reset();
    io.stop();
    for (auto& thread : threads) {
      if (thread.joinable()) thread.join();
    }
    pool.clear();  // sockets go while their io_context still exists
  }

  ClientOptions options;
  asio::ssl::context ssl;
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::vector<std::thread> threads;

  std::mutex pool_mutex;
  std::map<std::string, std::deque<std::unique_ptr<Connection>>> pool;

  std::unique_ptr<Connection> take_idle(const std::string& origin) {
    std::lock_guard lock(pool_mutex);
    auto it = pool.find(origin);
    if (it == pool.end()) return nullptr;
    auto& idle = it->second;
    drop_expired(idle, std::chrono::steady_clock::now());
    if (idle.empty()) return nullptr;
    auto connection = std::move(idle.back());
    idle.pop_back();
    return connection;
  }

  // Idle connections are given back at the end and taken from the end, so the front holds the
  // longest idle ones: those past the idle time-out go, whatever the load has become since.
  void drop_expired(std::deque<std::unique_ptr<Connection>>& idle, std::chrono::steady_clock::time_point now) {
    while (!idle.empty() && now - idle.front()->idle_since > options.idle_timeout) idle.pop_front();
  }

  void give_back(const std::string& origin, std::unique_ptr<Connection> connection) {
    connection->idle_since = std::chrono::steady_clock::now();
    connection->lowest().expires_never();
    std::lock_guard lock(pool_mutex);
    auto& idle = pool[origin];
    drop_expired(idle, connection->idle_since);
    if (idle.size() >= options.max_idle_per_origin) idle.pop_front();
    idle.push_back(std::move(connection));
  }

  asio::awaitable<boost::system::result<std::unique_ptr<Connection>, Error>> open(const detail::Target& target,
                                                                                 std::chrono::steady_clock::time_point deadline) {
    tcp::resolver resolver(io);
    auto [resolve_error, endpoints] =
        co_await resolver.async_resolve(target.host, std::to_string(target.port), asio::as_tuple(asio::use_awaitable));
    if (resolve_error) {
      co_return make_error(ErrorCode::resolve, "failed to resolve the host of " + target.origin, resolve_error.message());
    }
    auto connection = std::make_unique<Connection>(io);
    if (std::chrono::steady_clock::now() >= deadline) {
      co_return make_error(ErrorCode::timeout, "request to " + target.origin + " timed out");
    }
    connection->plain.expires_at(deadline);
    auto [connect_error, endpoint] = co_await connection->plain.async_connect(endpoints, asio::as_tuple(asio::use_awaitable));
    (void)endpoint;
    if (connect_error == beast::error::timeout || (connect_error && std::chrono::steady_clock::now() >= deadline)) {
      co_return make_error(ErrorCode::timeout, "request to " + target.origin + " timed out while connecting");
    }
    if (connect_error) {
      co_return make_error(ErrorCode::connect, "failed to connect to " + target.origin, connect_error.message());
    }
    connection->plain.socket().set_option(tcp::no_delay(true));
    if (!target.tls) co_return connection;

    connection->secure.emplace(std::move(connection->plain), ssl);
    SSL* handle = connection->secure->native_handle();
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
    connection->secure->set_verify_mode(asio::ssl::verify_peer);
    auto [handshake_error] =
        co_await connection->secure->async_handshake(asio::ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
    if (handshake_error == beast::error::timeout || (handshake_error && std::chrono::steady_clock::now() >= deadline)) {
      co_return make_error(ErrorCode::timeout, "request to " + target.origin + " timed out during the TLS handshake");
    }
    if (handshake_error) {
      std::string reason = handshake_error.message();
      const long verify = SSL_get_verify_result(handle);
      if (verify != X509_V_OK) reason += " (" + std::string(X509_verify_cert_error_string(verify)) + ")";
      co_return make_error(ErrorCode::tls, "TLS handshake with " + target.origin + " failed", reason);
    }
    co_return connection;
  }

  struct Exchange {
    boost::system::error_code error;
    bool any_reply_bytes = false;
    std::optional<http::response<http::string_body>> response;
  };

  asio::awaitable<Exchange> exchange(Connection& connection, const http::request<http::string_body>& request,
                                     std::chrono::steady_clock::time_point deadline, bool head_request) {
    Exchange result;
    connection.lowest().expires_at(deadline);
    auto [write_error, written] = co_await connection.with_stream([&](auto& stream) {
      return http::async_write(stream, request, asio::as_tuple(asio::use_awaitable));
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
      return http::async_read(stream, connection.buffer, parser, asio::as_tuple(asio::use_awaitable));
    });
    result.any_reply_bytes = read > 0 || connection.buffer.size() > buffered_before || parser.got_some();
    if (read_error) {
      result.error = read_error;
      co_return result;
    }
    result.response.emplace(parser.release());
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

    const auto timeout = request.timeout.value_or(options.timeout);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const bool head_request = request.method == Method::head;

    // A kept-alive connection may have been closed by the server while idle; such a failure
    // before any reply byte is retried once on a fresh connection.
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::unique_ptr<Connection> connection = attempt == 0 ? take_idle(target.origin) : nullptr;
      const bool reused = connection != nullptr;
      if (!connection) {
        auto opened = co_await open(target, deadline);
        if (!opened) co_return opened.error();
        connection = std::move(*opened);
      }
      Exchange result = co_await exchange(*connection, message, deadline, head_request);
      if (result.error) {
        if (reused && !result.any_reply_bytes && is_stale_connection_error(result.error)) continue;
        // The stream's timer fires at the deadline; what it cancels may report itself as
        // aborted rather than timed out.
        if (result.error == beast::error::timeout || std::chrono::steady_clock::now() >= deadline) {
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
      if (reply.keep_alive() && !reply.need_eof()) {
        give_back(target.origin, std::move(connection));
      }
      co_return response;
    }
    co_return make_error(ErrorCode::send, "error sending request to " + target.origin, "connection closed");
  }
};

boost::system::result<std::shared_ptr<Client>, Error> Client::create(ClientOptions options) {
  auto impl = std::make_unique<Impl>(std::move(options));
  boost::system::error_code error;
  impl->ssl.set_default_verify_paths(error);
  if (error) return make_error(ErrorCode::tls, "failed to load the system's trusted certificates", error.message());
  if (impl->options.extra_ca_file) {
    impl->ssl.load_verify_file(*impl->options.extra_ca_file, error);
    if (error) return make_error(ErrorCode::tls, "failed to load the CA file", error.message());
  }
  impl->ssl.set_verify_mode(asio::ssl::verify_peer);
  SSL_CTX_set_min_proto_version(impl->ssl.native_handle(), TLS1_2_VERSION);
  impl->work.emplace(impl->io.get_executor());
  for (int i = 0; i < 2; ++i) {
    impl->threads.emplace_back([io = &impl->io] { io->run(); });
  }
  return std::shared_ptr<Client>(new Client(std::move(impl)));
}

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Client::~Client() = default;

const ClientOptions& Client::options() const { return impl_->options; }

asio::awaitable<boost::system::result<Response, Error>> Client::send(Request request) {
  // The exchange runs on the client's own threads, where its connections live; the result
  // comes back on the caller's executor.
  co_return co_await asio::co_spawn(impl_->io, impl_->run(std::move(request)), asio::use_awaitable);
}

}  // namespace http_client
