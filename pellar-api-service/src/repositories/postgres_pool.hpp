#pragma once
// A pool of PostgreSQL connections shared by every event loop of the process.
//
// - At most `max_size` connections exist; they are opened when first needed, on the
//   executor of the caller that needs one, and kept for reuse.
// - A caller that finds none free while the pool is full waits, without limit, in a
//   first-come first-served queue; a connection given back (or the room left by one that was
//   dropped) goes to the longest waiter.
// - A connection goes back to the pool when its lease ends, on every path (also when the
//   caller's coroutine is destroyed); one that is broken is closed instead. An idle
//   connection that the server closed is noticed when it is taken, and replaced.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include "repositories/postgres_connection.hpp"

namespace repositories::postgres_pool {

struct PoolOptions {
  std::size_t max_size = 16;
  /// Bound on opening one connection (TCP, TLS and authentication).
  std::chrono::milliseconds connect_timeout{10'000};
};

/// Counts for tests and diagnostics.
struct PoolStats {
  std::size_t open = 0;     ///< connections in existence or being opened
  std::size_t idle = 0;     ///< of those, waiting in the pool for a caller
  std::size_t waiting = 0;  ///< callers waiting for a connection
};

class Pool;

/// One connection taken from the pool, given back (or closed when broken) when the lease
/// ends.
class Lease {
 public:
  Lease(Lease&& other) noexcept = default;
  Lease& operator=(Lease&& other) noexcept;
  ~Lease();

  postgres_connection::Connection& operator*() const { return *connection_; }
  postgres_connection::Connection* operator->() const { return connection_.get(); }

  struct State;  // implementation detail

 private:
  friend class Pool;
  Lease(std::shared_ptr<State> pool, std::unique_ptr<postgres_connection::Connection> connection);
  void give_back();

  std::shared_ptr<State> pool_;
  std::unique_ptr<postgres_connection::Connection> connection_;
};

class Pool {
 public:
  Pool(postgres_connection::ConnectionSettings settings, PoolOptions options = {});

  /// A connection: an idle one, else a new one while there is room, else the next one
  /// given back. Fails with the description of why a new connection could not be opened.
  boost::asio::awaitable<boost::system::result<Lease, std::string>> acquire() const;

  PoolStats stats() const;
  const PoolOptions& options() const;

 private:
  std::shared_ptr<Lease::State> state_;
};

}  // namespace repositories::postgres_pool
