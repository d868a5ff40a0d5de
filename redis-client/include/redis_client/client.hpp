#pragma once
// A Redis client with a bounded pool of connections, on Asio.
//
// - URLs: "redis://[[user]:password@]host[:port][/db]" for plain TCP and "rediss://…" for
//   TLS; user and password are percent-decoded, the port defaults to 6379 and the database
//   index to 0. TLS verifies the server against the system's trusted roots (plus an
//   optional extra CA file), checks the host name (or IP address) and sends it as SNI.
// - Connections open on demand, up to `max_connections`; a new connection sends AUTH when
//   the URL carries a password and SELECT when it names a database other than 0.
// - Every wait is bounded: for a free connection, for opening one (TCP, TLS, AUTH, SELECT)
//   and for each command's reply.
// - Only a connection whose command got a well-formed, non-error reply goes back to the
//   pool; after a failure or a time-out its stream may still hold a late reply, so it is
//   closed.
// - Error texts name the server only by scheme, host and port, never the password.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include "redis_client/resp.hpp"

namespace redis_client {

/// Where and how to connect, read from a URL.
struct ConnectionInfo {
  bool tls = false;
  std::string host;
  std::uint16_t port = 6379;
  std::string username;
  std::string password;
  std::int64_t database = 0;

  /// "redis://host:port" or "rediss://host:port" (IPv6 hosts in brackets), for texts.
  std::string origin() const;
};

/// Reads a "redis://" or "rediss://" URL. The failure text never holds the password.
boost::system::result<ConnectionInfo, std::string> parse_url(std::string_view url);

struct PoolOptions {
  std::size_t max_connections = 32;
  /// Longest wait for a free connection when all are in use.
  std::chrono::milliseconds wait_timeout{5000};
  /// Longest time to open a connection: TCP, TLS, AUTH and SELECT together.
  std::chrono::milliseconds connect_timeout{5000};
  /// Longest time for one command, from sending it to its whole reply.
  std::chrono::milliseconds command_timeout{5000};
  /// Idle connections older than this are closed rather than reused.
  std::chrono::milliseconds idle_timeout{std::chrono::minutes(5)};
  /// Extra PEM file of trusted CAs (tests); the system roots are always trusted.
  std::optional<std::string> extra_ca_file;
  ParseLimits limits;
};

struct Error {
  enum class Code : std::uint8_t {
    connection,  // no connection could be had: pool wait, connect, TLS, AUTH, SELECT
    exchange,    // the command could not be sent, or its reply was late, cut off or malformed
    server,      // the server answered with an error reply
  };
  Code code = Code::exchange;
  std::string message;
  const std::string& what() const { return message; }
};

/// Lets result<T, Error>::value() throw (std::runtime_error with the message).
[[noreturn]] void throw_exception_from_error(const Error& e, const boost::source_location& loc);

/// A Lua script run with EVALSHA, loaded with EVAL when the server does not know it yet.
class Script {
 public:
  explicit Script(std::string source);
  const std::string& source() const { return source_; }
  /// Lower-case hex SHA-1 of the source.
  const std::string& sha1() const { return sha1_; }

 private:
  std::string source_;
  std::string sha1_;
};

class Pool {
 public:
  /// Reads the URL and prepares TLS; connects to nothing yet.
  static boost::system::result<std::shared_ptr<Pool>, std::string> create(std::string_view url,
                                                                          PoolOptions options = {});
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  /// Runs one command on a pooled connection; an error reply is an `Error::Code::server`.
  boost::asio::awaitable<boost::system::result<Reply, Error>> command(std::vector<std::string> args);

  /// Runs the script with its keys and arguments on one pooled connection.
  boost::asio::awaitable<boost::system::result<Reply, Error>> eval(const Script& script, std::vector<std::string> keys,
                                                                   std::vector<std::string> args);

  const ConnectionInfo& info() const;
  const PoolOptions& options() const;
  /// Connections open now, idle and in use.
  std::size_t open_connections() const;
  /// Connections opened since the pool was made.
  std::size_t connections_opened() const;

  struct Impl;

 private:
  explicit Pool(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace redis_client
