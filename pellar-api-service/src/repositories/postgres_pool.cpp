#include "repositories/postgres_pool.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace repositories::postgres_pool {

namespace asio = boost::asio;
using postgres_connection::Connection;

namespace {

// A caller waiting for a connection. The timer, on the caller's executor, never expires by
// itself: the pool cancels it (under the pool's lock) to wake the caller, whose wait then
// completes through its own executor, never on the thread that gave the connection back
// and never inside the pool's lock.
struct Waiter {
  explicit Waiter(const asio::any_io_executor& executor) : timer(executor, asio::steady_timer::time_point::max()) {}

  asio::steady_timer timer;
  bool queued = false;
  bool granted = false;                     // a connection, or room to open one, is here
  std::unique_ptr<Connection> connection;  // the connection given, if any
};

}  // namespace

struct Lease::State {
  State(postgres_connection::ConnectionSettings settings, PoolOptions options)
      : settings(std::make_shared<const postgres_connection::ConnectionSettings>(std::move(settings))),
        options(options) {}

  std::shared_ptr<const postgres_connection::ConnectionSettings> settings;
  PoolOptions options;

  mutable std::mutex mutex;
  std::size_t open = 0;
  std::vector<std::unique_ptr<Connection>> idle;
  std::deque<Waiter*> waiters;

  // Under the lock: hands `connection` (or, when it is null, the room of one) to the longest
  // waiter; false when nobody waits.
  bool hand_over_locked(std::unique_ptr<Connection>& connection) {
    if (waiters.empty()) return false;
    Waiter* waiter = waiters.front();
    waiters.pop_front();
    waiter->queued = false;
    waiter->granted = true;
    waiter->connection = std::move(connection);
    waiter->timer.cancel();
    return true;
  }

  // Under the lock: a connection comes back, or (null) the room of one is freed. Returns a
  // broken connection for the caller to close outside the lock.
  std::unique_ptr<Connection> put_back_locked(std::unique_ptr<Connection> connection) {
    std::unique_ptr<Connection> closing;
    if (connection && !connection->reusable()) closing = std::move(connection);
    if (hand_over_locked(connection)) return closing;
    if (connection) {
      idle.push_back(std::move(connection));
    } else {
      --open;
    }
    return closing;
  }

  void put_back(std::unique_ptr<Connection> connection) {
    std::unique_ptr<Connection> closing;
    {
      std::lock_guard lock(mutex);
      closing = put_back_locked(std::move(connection));
    }
  }

  // Ends a wait, whatever way the waiting coroutine leaves (also when it is destroyed).
  void forget(Waiter& waiter) {
    std::unique_ptr<Connection> closing;
    {
      std::lock_guard lock(mutex);
      if (waiter.queued) {
        waiters.erase(std::find(waiters.begin(), waiters.end(), &waiter));
        waiter.queued = false;
      }
      if (waiter.granted) {
        waiter.granted = false;
        closing = put_back_locked(std::move(waiter.connection));
      }
    }
  }
};

namespace {

// The room of one connection, taken from the pool; given back unless a lease takes it over.
struct Room {
  std::shared_ptr<Lease::State> state;
  bool held = true;
  ~Room() {
    if (held) state->put_back(nullptr);
  }
};

struct WaitScope {
  Lease::State& state;
  Waiter& waiter;
  ~WaitScope() { state.forget(waiter); }
};

}  // namespace

Lease::Lease(std::shared_ptr<State> pool, std::unique_ptr<Connection> connection)
    : pool_(std::move(pool)), connection_(std::move(connection)) {}

Lease& Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    give_back();
    pool_ = std::move(other.pool_);
    connection_ = std::move(other.connection_);
  }
  return *this;
}

Lease::~Lease() { give_back(); }

void Lease::give_back() {
  if (pool_ && connection_) pool_->put_back(std::move(connection_));
}

Pool::Pool(postgres_connection::ConnectionSettings settings, PoolOptions options)
    : state_(std::make_shared<Lease::State>(std::move(settings), options)) {}

asio::awaitable<boost::system::result<Lease, std::string>> Pool::acquire() const {
  const std::shared_ptr<Lease::State> state = state_;
  const auto executor = co_await asio::this_coro::executor;

  // An idle connection that still works, else room for a new one, else a place in line.
  std::unique_ptr<Connection> connection;
  bool have_room = false;
  for (;;) {
    {
      std::lock_guard lock(state->mutex);
      if (!state->idle.empty()) {
        connection = std::move(state->idle.back());
        state->idle.pop_back();
      } else if (state->open < state->options.max_size) {
        ++state->open;
        have_room = true;
      }
    }
    if (!connection) break;
    if (connection->check_idle()) co_return Lease(state, std::move(connection));
    // Closed by the server while idle: its room is ours for a new one.
    connection.reset();
    have_room = true;
    break;
  }

  if (!have_room) {
    Waiter waiter(executor);
    WaitScope scope{*state, waiter};
    {
      std::lock_guard lock(state->mutex);
      state->waiters.push_back(&waiter);
      waiter.queued = true;
    }
    // The wait starts under the lock, so that a hand-over cannot come between the check
    // and the wait; one that came before makes the wait end at once.
    auto token = asio::as_tuple(asio::use_awaitable);
    co_await asio::async_initiate<decltype(token), void(boost::system::error_code)>(
        [&](auto handler) {
          std::lock_guard lock(state->mutex);
          if (waiter.granted) waiter.timer.expires_after(std::chrono::nanoseconds(0));
          waiter.timer.async_wait(std::move(handler));
        },
        token);
    {
      std::lock_guard lock(state->mutex);
      if (!waiter.granted) co_return std::string("the wait for a database connection was cancelled");
      waiter.granted = false;
      connection = std::move(waiter.connection);
    }
    if (connection) co_return Lease(state, std::move(connection));
    // Room left by a connection that was closed: open one.
  }

  Room room{state};
  auto opened = co_await Connection::open(state->settings, state->options.connect_timeout);
  if (!opened) co_return opened.error();
  room.held = false;
  co_return Lease(state, std::move(*opened));
}

PoolStats Pool::stats() const {
  std::lock_guard lock(state_->mutex);
  return PoolStats{state_->open, state_->idle.size(), state_->waiters.size()};
}

const PoolOptions& Pool::options() const { return state_->options; }

}  // namespace repositories::postgres_pool
