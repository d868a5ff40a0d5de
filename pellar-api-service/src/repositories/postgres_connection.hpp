#pragma once
// One PostgreSQL connection driven by libpq's asynchronous interface on the caller's Asio
// executor: opening (`PQconnectStartParams`/`PQconnectPoll`) and running a statement
// (`PQsendQueryParams`) wait for socket readiness there, each bounded by a timer.
//
// A connection may serve callers on different event loops one after the other (every HTTP
// worker runs its own): each wait wraps libpq's socket, without taking it over, on the
// executor of the coroutine that waits, and lets it go again. libpq may replace its socket
// while connecting, so the socket is looked up afresh for every wait.
//
// The settings come from a connection URL (or libpq keyword/value text) with TLS made strict:
// every connection verifies the server's certificate chain and host name. Texts made here
// never hold the URL or the password.
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

struct pg_conn;

namespace repositories::postgres_connection {

/// How a connection URL was refused.
struct SettingsError {
  enum class Kind {
    invalid,  ///< the URL cannot be parsed, or names a TLS mode that is not allowed
    tls,      ///< the trusted certificates for verifying the server are missing
  };
  Kind kind = Kind::invalid;
  std::string text;
};

/// libpq connection parameters, checked and completed, ready to open connections with.
class ConnectionSettings {
 public:
  /// Parses a PostgreSQL connection URL or keyword/value text without contacting anything.
  /// The TLS mode becomes "verify-full" whatever the URL asks ("prefer", "require" and
  /// "verify-ca" included, and when it names none); "disable" and "allow" are refused. When
  /// the URL names no root certificate file (or names "system"), the system's trusted
  /// certificates are used: the file that `SSL_CERT_FILE` names, else OpenSSL's default.
  static boost::system::result<ConnectionSettings, SettingsError> parse(std::string_view url);

  /// The final parameter list, in libpq's order.
  const std::vector<std::pair<std::string, std::string>>& parameters() const { return parameters_; }
  /// The value of one parameter, or empty.
  std::string_view value(std::string_view keyword) const;

  /// `text` with every occurrence of the password replaced by "***".
  std::string redact(std::string text) const;

 private:
  std::vector<std::pair<std::string, std::string>> parameters_;
  std::string password_;
};

/// OpenSSL's file of trusted certificates: `SSL_CERT_FILE` when set, else the built-in path.
std::string system_certificate_file();

/// A parameter of a statement, sent as text with its type's OID.
struct Parameter {
  unsigned int type_oid = 0;
  std::string text;
};

/// OIDs of the parameter types used here (fixed by PostgreSQL's catalog).
inline constexpr unsigned int kTextOid = 25;
inline constexpr unsigned int kInt8Oid = 20;

class Connection {
 public:
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  /// Opens a connection on the calling coroutine's executor. Fails with libpq's description
  /// (made one line), or with a time-out text once `timeout` has passed.
  static boost::asio::awaitable<boost::system::result<std::unique_ptr<Connection>, std::string>> open(
      std::shared_ptr<const ConnectionSettings> settings, std::chrono::milliseconds timeout);

  /// Runs one statement that returns no rows, its values bound as parameters. Fails with
  /// the server's error ("ERROR: relation \"x\" does not exist"), libpq's description of a
  /// lost connection, or a time-out text once `timeout` has passed; after a failure other
  /// than the server's own error the connection is broken.
  boost::asio::awaitable<boost::system::result<void, std::string>> execute(const std::string& sql,
                                                                           std::span<const Parameter> parameters,
                                                                           std::chrono::milliseconds timeout);

  /// False once the connection cannot carry another statement: lost, timed out, or left
  /// inside a transaction.
  bool reusable() const;

  /// For an idle connection: reads whatever the server sent meanwhile without waiting and
  /// tells whether the connection is still open (a server that closed it is noticed here).
  bool check_idle();

  /// The server process serving this connection.
  int backend_pid() const;

 private:
  Connection(pg_conn* handle, std::shared_ptr<const ConnectionSettings> settings);

  /// libpq's description of the last failure, on one line, without the password.
  std::string describe() const;

  pg_conn* handle_;
  std::shared_ptr<const ConnectionSettings> settings_;
  bool broken_ = false;
};

}  // namespace repositories::postgres_connection
