#include "test_support/fake_http_server.hpp"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "tls_material.hpp"

namespace test_support {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

FakeReply FakeReply::json(std::string body, unsigned status) {
  FakeReply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "application/json"}};
  reply.body = std::move(body);
  return reply;
}

FakeReply FakeReply::text(std::string body, unsigned status) {
  FakeReply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "text/plain"}};
  reply.body = std::move(body);
  return reply;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

std::optional<Fault::Kind> Fault::kind_named(std::string_view name) {
  if (name == "delay") return Kind::delay;
  if (name == "hang") return Kind::hang;
  if (name == "reset") return Kind::reset;
  if (name == "429") return Kind::too_many_requests;
  if (name == "500") return Kind::server_error;
  if (name == "not-json") return Kind::not_json;
  if (name == "truncated") return Kind::truncated;
  return std::nullopt;
}

std::string RecordedRequest::path() const { return target.substr(0, target.find('?')); }

struct FakeHttpServer::State {
  struct Route {
    std::vector<FakeReply> replies;
    std::size_t next = 0;
    Handler handler;
  };
  struct Script {
    mutable std::mutex mutex;
    std::map<std::pair<std::string, std::string>, Route> routes;
    std::deque<FakeReply> next;
    FakeReply fallback = FakeReply::text("no scripted reply for this route", 404);
    // The newest `record_limit` requests; `recorded` and `counts` (by fault name) count every
    // request since the start or the last clear, kept or not.
    std::deque<RecordedRequest> requests;
    std::size_t record_limit = static_cast<std::size_t>(-1);
    std::size_t recorded = 0;
    std::map<std::string, std::size_t> counts;
    std::size_t connections = 0;
    // Sessions whose connection is still open.
    std::size_t open = 0;
    // Sessions hanging on a fault, by the fault's name: clearing the fault ends them.
    std::multimap<std::string, std::shared_ptr<asio::steady_timer>> hung;
    // Requests recorded whose reply is not yet written or given up.
    std::size_t unanswered = 0;
    // The reply gate: while closed, each request waits on a timer of its own, oldest first.
    bool gate_closed = false;
    std::deque<std::shared_ptr<asio::steady_timer>> held;
    // Signalled whenever a request is recorded or held.
    mutable std::condition_variable changed;
    std::map<std::string, Fault> faults;
    std::function<std::string(const RecordedRequest&)> fault_key;

    // The fault set for the request named `name`, if any, with the name it was set under:
    // its own method's first, then "*".
    std::optional<std::pair<std::string, Fault>> fault_for(const std::string& name) {
      std::lock_guard lock(mutex);
      if (auto it = faults.find(name); it != faults.end()) return *it;
      if (auto it = faults.find("*"); it != faults.end()) return *it;
      return std::nullopt;
    }

    std::string name_of(const RecordedRequest& request) const {
      std::function<std::string(const RecordedRequest&)> key;
      {
        std::lock_guard lock(mutex);
        key = fault_key;
      }
      return key ? key(request) : request.method + " " + request.path();
    }

    // Records the request (counted under `name`) and makes its scripted reply.
    FakeReply reply_for(RecordedRequest request, std::string name) {
      Handler handler;
      {
        std::lock_guard lock(mutex);
        request.in_flight = unanswered++;
        ++recorded;
        ++counts[std::move(name)];
        requests.push_back(request);
        while (requests.size() > record_limit) requests.pop_front();
        changed.notify_all();
        if (!next.empty()) {
          FakeReply reply = std::move(next.front());
          next.pop_front();
          return reply;
        }
        auto it = routes.find({request.method, request.path()});
        if (it == routes.end()) return fallback;
        Route& route = it->second;
        if (!route.handler) {
          if (route.replies.empty()) return fallback;
          const std::size_t index = std::min(route.next, route.replies.size() - 1);
          if (route.next < route.replies.size()) ++route.next;
          return route.replies[index];
        }
        handler = route.handler;
      }
      // Handlers run outside the lock so that they may look at the recorded requests. A
      // handler that throws answers 500 with its reason; the server carries on.
      try {
        return handler(request);
      } catch (const std::exception& error) {
        return FakeReply::text(std::string("the fake's handler failed: ") + error.what(), 500);
      } catch (...) {
        return FakeReply::text("the fake's handler failed", 500);
      }
    }

    // The timer to wait on while the gate is closed; nothing when it is open.
    std::shared_ptr<asio::steady_timer> enter_gate(const asio::any_io_executor& executor) {
      std::lock_guard lock(mutex);
      if (!gate_closed) return nullptr;
      auto timer = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
      held.push_back(timer);
      changed.notify_all();
      return timer;
    }

    // Wakes the `count` oldest held requests (on the server's thread, where the timers live);
    // a timer moved to the past also lets a wait that has not begun yet pass at once.
    void release(std::size_t count) {
      std::vector<std::shared_ptr<asio::steady_timer>> released;
      {
        std::lock_guard lock(mutex);
        while (count-- > 0 && !held.empty()) {
          released.push_back(std::move(held.front()));
          held.pop_front();
        }
      }
      for (auto& timer : released) {
        asio::post(timer->get_executor(), [timer] { timer->expires_at(asio::steady_timer::time_point::min()); });
      }
    }

    void answered() {
      std::lock_guard lock(mutex);
      if (unanswered > 0) --unanswered;
    }

    // A timer that waits until the hang under `name` is cleared (or the session cancels it).
    std::shared_ptr<asio::steady_timer> enter_hang(const asio::any_io_executor& executor, const std::string& name) {
      auto timer = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
      std::lock_guard lock(mutex);
      hung.emplace(name, timer);
      return timer;
    }

    void leave_hang(const std::shared_ptr<asio::steady_timer>& timer) {
      std::lock_guard lock(mutex);
      for (auto it = hung.begin(); it != hung.end(); ++it) {
        if (it->second == timer) {
          hung.erase(it);
          return;
        }
      }
    }

    // Ends the sessions hanging under `name` (every one when it is empty), on the server's
    // thread where their timers live. Called with the mutex held.
    void end_hangs_locked(const std::string* name) {
      for (auto it = hung.begin(); it != hung.end();) {
        if (name != nullptr && it->first != *name) {
          ++it;
          continue;
        }
        auto timer = it->second;
        asio::post(timer->get_executor(), [timer] { timer->expires_at(asio::steady_timer::time_point::min()); });
        it = hung.erase(it);
      }
    }

    void opened() {
      std::lock_guard lock(mutex);
      ++open;
      changed.notify_all();
    }

    void closed() {
      std::lock_guard lock(mutex);
      if (open > 0) --open;
      changed.notify_all();
    }

    template <class Ready>
    bool wait_until(std::chrono::milliseconds limit, Ready ready) const {
      std::unique_lock lock(mutex);
      return changed.wait_for(lock, limit, [&] { return ready(); });
    }
  };

  explicit State(Tls tls_mode) : tls(tls_mode == Tls::on), ssl(asio::ssl::context::tls_server) {}

  bool tls;
  std::shared_ptr<Script> script = std::make_shared<Script>();
  std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>();
  asio::ssl::context ssl;
  std::optional<tcp::acceptor> acceptor;
  std::uint16_t port = 0;
  std::string ca_path;
  std::thread thread;
};

namespace {

using Script = FakeHttpServer::State::Script;

std::string serialize(const FakeReply& reply, bool keep_alive) {
  http::response<http::string_body> response;
  response.version(11);
  response.result(reply.status);
  for (const auto& [name, value] : reply.headers) response.insert(name, value);
  response.body() = reply.body;
  response.keep_alive(keep_alive && !reply.close);
  response.prepare_payload();
  std::ostringstream out;
  out << response;
  return out.str();
}

// How a session's exchanges ended, for the session to close its connection accordingly.
enum class Ending {
  closed,  // the peer went, or the last reply said so: a plain close
  reset,   // a reset fault: the connection goes with RST
  hung,    // a hang ended (peer gone, fault cleared): the connection goes at once
};

// Keeps the session waiting without a reply until the peer closes its end or, for a fault,
// the fault is cleared. The wait reads the raw socket (bytes that come are dropped), so it
// notices the peer's FIN or RST whatever the stream above speaks; the stream is not used
// again afterwards.
asio::awaitable<void> hang(tcp::socket& socket, const std::shared_ptr<Script>& script, const std::string* fault_name) {
  const auto executor = co_await asio::this_coro::executor;
  auto timer = fault_name ? script->enter_hang(executor, *fault_name)
                          : std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
  struct Watch {
    tcp::socket& socket;
    std::shared_ptr<asio::steady_timer> timer;
    std::array<char, 512> sink{};
    std::shared_ptr<bool> over = std::make_shared<bool>(false);
    void arm(std::shared_ptr<Watch> self) {
      socket.async_read_some(asio::buffer(sink), [self](boost::system::error_code error, std::size_t) {
        if (*self->over) return;
        if (error) {
          self->timer->expires_at(asio::steady_timer::time_point::min());
          return;
        }
        self->arm(self);
      });
    }
  };
  auto watch = std::make_shared<Watch>(Watch{socket, timer});
  watch->arm(watch);
  co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
  *watch->over = true;
  if (fault_name) script->leave_hang(timer);
  boost::system::error_code ignored;
  socket.cancel(ignored);
}

template <class Stream>
asio::awaitable<Ending> serve(Stream& stream, std::shared_ptr<Script> script, std::size_t connection) {
  boost::beast::flat_buffer buffer;
  while (true) {
    http::request<http::string_body> request;
    auto [read_error, read_bytes] = co_await http::async_read(stream, buffer, request, asio::as_tuple(asio::use_awaitable));
    (void)read_bytes;
    if (read_error) co_return Ending::closed;
    RecordedRequest record;
    record.method = std::string(request.method_string());
    record.target = std::string(request.target());
    for (const auto& field : request) record.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    record.body = request.body();
    record.connection = connection;
    const bool keep_alive = request.keep_alive();
    // Named once: the fault switches and the counts go by the same name.
    std::string name = script->name_of(record);
    const auto named_fault = script->fault_for(name);
    const std::optional<Fault> fault = named_fault ? std::optional<Fault>(named_fault->second) : std::nullopt;
    FakeReply reply = script->reply_for(std::move(record), std::move(name));
    if (auto gate = script->enter_gate(co_await asio::this_coro::executor)) {
      co_await gate->async_wait(asio::as_tuple(asio::use_awaitable));
    }
    bool fault_hang = false;
    if (fault) {
      switch (fault->kind) {
        case Fault::Kind::delay: {
          asio::steady_timer timer(co_await asio::this_coro::executor, fault->delay);
          co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
          break;
        }
        case Fault::Kind::hang:
          fault_hang = true;
          break;
        case Fault::Kind::reset:
          // The session closes the connection with RST once nothing is pending on it.
          script->answered();
          co_return Ending::reset;
        case Fault::Kind::too_many_requests:
          reply = FakeReply::json(R"({"error":"Too Many Requests"})", 429);
          if (fault->retry_after_seconds) reply.headers.emplace_back("Retry-After", std::to_string(*fault->retry_after_seconds));
          break;
        case Fault::Kind::server_error:
          reply = FakeReply::text(fault->body, 500);
          break;
        case Fault::Kind::not_json:
          reply = FakeReply::text("<html><body><h1>502 Bad Gateway</h1></body></html>", 200);
          reply.headers = {{"Content-Type", "text/html"}};
          break;
        case Fault::Kind::truncated:
          if (!reply.raw && !reply.drop && !reply.hang) {
            // The header announces the whole body; half of it is sent before the close.
            std::string bytes = serialize(reply, false);
            bytes.resize(bytes.size() - (reply.body.size() + 1) / 2);
            reply.raw = std::move(bytes);
          }
          break;
      }
    }
    if (reply.drop && !fault_hang) {
      script->answered();
      co_return Ending::closed;
    }
    if (fault_hang || reply.hang) {
      co_await hang(boost::beast::get_lowest_layer(stream), script, fault_hang ? &named_fault->first : nullptr);
      co_return Ending::hung;
    }
    const std::string bytes = reply.raw ? *reply.raw : serialize(reply, keep_alive);
    auto [write_error, written] = co_await asio::async_write(stream, asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
    (void)written;
    script->answered();
    if (write_error || reply.raw || reply.close || !keep_alive) co_return Ending::closed;
  }
}

// Closes the connection as the exchanges ended: RST for a reset (a zero linger makes the
// close send RST in place of FIN), FIN otherwise.
void finish(tcp::socket& socket, Ending ending) {
  boost::system::error_code ignored;
  if (ending == Ending::reset) {
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
  } else if (ending == Ending::closed) {
    socket.shutdown(tcp::socket::shutdown_send, ignored);
  }
  socket.close(ignored);
}

asio::awaitable<void> session(tcp::socket socket, std::shared_ptr<Script> script, asio::ssl::context* ssl) {
  std::size_t connection = 0;
  {
    std::lock_guard lock(script->mutex);
    connection = ++script->connections;
  }
  script->opened();
  struct Closed {
    Script& script;
    ~Closed() { script.closed(); }
  } closed_on_exit{*script};
  if (ssl == nullptr) {
    const Ending ending = co_await serve(socket, script, connection);
    finish(socket, ending);
    co_return;
  }
  boost::beast::ssl_stream<tcp::socket> stream(std::move(socket), *ssl);
  auto [handshake_error] = co_await stream.async_handshake(asio::ssl::stream_base::server, asio::as_tuple(asio::use_awaitable));
  if (handshake_error) {
    finish(stream.next_layer(), Ending::closed);
    co_return;
  }
  const Ending ending = co_await serve(stream, script, connection);
  finish(stream.next_layer(), ending);
}

// What ends a detached session or loop with an exception: said on stderr, never silent.
void report_failure(std::exception_ptr failure) {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fake HTTP server: a session failed: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "fake HTTP server: a session failed\n");
  }
}

asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, std::shared_ptr<Script> script, asio::ssl::context* ssl) {
  while (true) {
    auto [error, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (error) {
      if (error == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      // Out of descriptors or memory, or a connection gone before it was taken: the pending
      // connections stay queued, so wait a moment rather than spin on the same error.
      asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(20));
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    asio::co_spawn(acceptor.get_executor(), session(std::move(socket), script, ssl), report_failure);
  }
}

}  // namespace

FakeHttpServer::FakeHttpServer(Tls tls) : state_(std::make_shared<State>(tls)) {
  if (state_->tls) {
    const TlsMaterial material = make_tls_material();
    state_->ssl.use_certificate_chain(asio::buffer(material.server_certificate_pem));
    state_->ssl.use_private_key(asio::buffer(material.server_key_pem), asio::ssl::context::pem);
    static std::atomic<unsigned> counter{0};
    const auto path = std::filesystem::temp_directory_path() /
                      ("pellar-fake-ca-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".pem");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write the test CA file");
    std::fwrite(material.ca_certificate_pem.data(), 1, material.ca_certificate_pem.size(), file);
    std::fclose(file);
    state_->ca_path = path.string();
  }
  state_->acceptor.emplace(*state_->io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  state_->port = state_->acceptor->local_endpoint().port();
  asio::co_spawn(*state_->io, accept_loop(*state_->acceptor, state_->script, state_->tls ? &state_->ssl : nullptr),
                 report_failure);
  state_->thread = std::thread([io = state_->io.get()] { io->run(); });
}

FakeHttpServer::~FakeHttpServer() {
  state_->io->stop();
  if (state_->thread.joinable()) state_->thread.join();
  {
    // The held timers belong to the io_context: they go before it.
    std::lock_guard lock(state_->script->mutex);
    state_->script->held.clear();
    state_->script->hung.clear();
  }
  state_->acceptor.reset();
  state_->io.reset();
  if (!state_->ca_path.empty()) {
    std::error_code ignored;
    std::filesystem::remove(state_->ca_path, ignored);
  }
}

std::uint16_t FakeHttpServer::port() const { return state_->port; }

std::string FakeHttpServer::base_url() const {
  return std::string(state_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(state_->port);
}

std::string FakeHttpServer::localhost_url() const {
  return std::string(state_->tls ? "https" : "http") + "://localhost:" + std::to_string(state_->port);
}

std::string FakeHttpServer::ca_file() const { return state_->ca_path; }

void FakeHttpServer::on(std::string method, std::string path, std::vector<FakeReply> replies) {
  std::lock_guard lock(state_->script->mutex);
  auto& route = state_->script->routes[{std::move(method), std::move(path)}];
  route = State::Route{std::move(replies), 0, nullptr};
}

void FakeHttpServer::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(state_->script->mutex);
  auto& route = state_->script->routes[{std::move(method), std::move(path)}];
  route = State::Route{{}, 0, std::move(handler)};
}

void FakeHttpServer::set_fault(std::string method, Fault fault) {
  std::lock_guard lock(state_->script->mutex);
  state_->script->faults[std::move(method)] = std::move(fault);
}

void FakeHttpServer::clear_fault(const std::string& method) {
  std::lock_guard lock(state_->script->mutex);
  state_->script->faults.erase(method);
  state_->script->end_hangs_locked(&method);
}

void FakeHttpServer::clear_faults() {
  std::lock_guard lock(state_->script->mutex);
  state_->script->faults.clear();
  state_->script->end_hangs_locked(nullptr);
}

std::string FakeHttpServer::fault_name(const RecordedRequest& request) const {
  return state_->script->name_of(request);
}

void FakeHttpServer::set_fault_key(std::function<std::string(const RecordedRequest&)> key) {
  std::lock_guard lock(state_->script->mutex);
  state_->script->fault_key = std::move(key);
}

void FakeHttpServer::push_next(FakeReply reply) {
  std::lock_guard lock(state_->script->mutex);
  state_->script->next.push_back(std::move(reply));
}

void FakeHttpServer::set_fallback(FakeReply reply) {
  std::lock_guard lock(state_->script->mutex);
  state_->script->fallback = std::move(reply);
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(state_->script->mutex);
  return std::vector<RecordedRequest>(state_->script->requests.begin(), state_->script->requests.end());
}

std::map<std::string, std::size_t> FakeHttpServer::request_counts() const {
  std::lock_guard lock(state_->script->mutex);
  return state_->script->counts;
}

void FakeHttpServer::set_record_limit(std::size_t limit) {
  std::lock_guard lock(state_->script->mutex);
  auto& script = *state_->script;
  script.record_limit = limit;
  while (script.requests.size() > limit) script.requests.pop_front();
}

std::size_t FakeHttpServer::connections() const {
  std::lock_guard lock(state_->script->mutex);
  return state_->script->connections;
}

std::size_t FakeHttpServer::open_connections() const {
  std::lock_guard lock(state_->script->mutex);
  return state_->script->open;
}

bool FakeHttpServer::wait_for_open_connections(std::size_t at_most, std::chrono::milliseconds limit) const {
  const auto& script = *state_->script;
  return script.wait_until(limit, [&] { return script.open <= at_most; });
}

void FakeHttpServer::clear_requests() {
  std::lock_guard lock(state_->script->mutex);
  state_->script->requests.clear();
  state_->script->recorded = 0;
  state_->script->counts.clear();
}

}  // namespace test_support

namespace test_support {

void FakeHttpServer::hold_replies() {
  std::lock_guard lock(state_->script->mutex);
  state_->script->gate_closed = true;
}

void FakeHttpServer::release_replies(std::size_t count) { state_->script->release(count); }

void FakeHttpServer::open_gate() {
  {
    std::lock_guard lock(state_->script->mutex);
    state_->script->gate_closed = false;
  }
  state_->script->release(static_cast<std::size_t>(-1));
}

std::size_t FakeHttpServer::held() const {
  std::lock_guard lock(state_->script->mutex);
  return state_->script->held.size();
}

bool FakeHttpServer::wait_until_held(std::size_t count, std::chrono::milliseconds limit) const {
  const auto& script = *state_->script;
  return script.wait_until(limit, [&] { return script.held.size() >= count; });
}

bool FakeHttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
  const auto& script = *state_->script;
  return script.wait_until(limit, [&] { return script.recorded >= count; });
}

}  // namespace test_support
