#pragma once
// The HTTP/1.1 server: one accept loop, and worker threads that each run their own event
// loop and their own application built by the factory (on the worker's thread). Keep-alive
// and pipelined requests are served in order on each connection. Header size, the wait for
// a request and the time to receive a body or send a reply are bounded, so a slow client
// holds nothing but its own connection.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/system/result.hpp>

#include "http/extract.hpp"
#include "http/message.hpp"

namespace http_server {

struct ServerOptions {
  std::string address = "0.0.0.0";
  std::uint16_t port = 0;  ///< 0 lets the system pick a free port
  std::size_t workers = 1;
  std::size_t max_header_bytes = 32 * 1024;  ///< request line and header fields, in total
  std::size_t max_body_bytes = kMaxBodyBytes;
  /// Wait for a request to start and for its whole header (also between keep-alive requests).
  std::chrono::milliseconds keep_alive_timeout{5'000};
  /// Time allowed to receive a body, and to send a reply.
  std::chrono::milliseconds io_timeout{30'000};
  /// After a graceful stop, requests still running after this long are dropped.
  std::chrono::milliseconds shutdown_grace{30'000};
};

/// Builds one worker's application; called once per worker, on that worker's thread.
using ApplicationFactory = std::function<Service()>;

enum class StopMode {
  graceful,   ///< stop accepting, close idle connections, finish requests in flight
  immediate,  ///< drop everything at once
};

class Server {
 public:
  /// Binds the listening socket; the error is the system's text.
  static boost::system::result<std::unique_ptr<Server>, std::string> bind(ServerOptions options,
                                                                          ApplicationFactory factory);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// The bound port (the chosen one when the options asked for 0).
  std::uint16_t port() const;

  /// Starts the workers and the accept loop; returns at once.
  void start();
  /// SIGTERM stops gracefully, SIGINT and SIGQUIT at once. Call before `start`.
  void stop_on_signals();
  /// Thread-safe; may be called more than once (an immediate stop overrides a graceful one).
  void stop(StopMode mode);
  /// Blocks until the accept loop and every worker have ended. Returns the error that ended
  /// the server, if any.
  boost::system::result<void, std::string> wait();

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace http_server
