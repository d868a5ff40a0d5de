/*
 * Checks and completes libpq connection settings, then runs one PostgreSQL connection through
 * libpq's non-blocking calls inside Asio coroutines. ConnectionSettings::parse builds the
 * keyword/value list. Connection::open hands that list to PQconnectStartParams and then alternates
 * wait_socket and PQconnectPoll until the connection is up. execute sends one parameterized
 * statement, flushes it and drains every result. Each failure path in execute and check_idle sets
 * broken_, and the pool reads that flag through reusable and check_idle before a connection is
 * used again.
 */
#include "repositories/postgres_connection.hpp"

#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <libpq-fe.h>
#include <openssl/x509.h>

namespace repositories::postgres_connection {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
// Each wait finishes with its error code in a tuple instead of throwing, so outcome can map a
// cancelled or failed wait to Waited::failed.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

/// libpq texts span several lines ("...failed: Connection refused\n\tIs the server
/// running...?\n"); in one log line or reply they read better joined by single spaces.
std::string one_line(std::string_view text) {
  std::string out;
  // A run of line breaks and tabs becomes one space, so "refused\n\tIs" becomes "refused Is". None
  // is added at the start of the text or after a space that is already there.
  bool pending_space = false;
  for (const char c : text) {
    if (c == '\n' || c == '\r' || c == '\t') {
      pending_space = true;
      continue;
    }
    if (pending_space && !out.empty() && out.back() != ' ') out += ' ';
    pending_space = false;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

enum class Want { read, write, read_or_write };
enum class Waited { readable, writable, timed_out, failed };

// Waits until libpq's socket is ready as asked, or the deadline passes. The socket stays
// libpq's: it is wrapped on the calling coroutine's executor for this wait only.
asio::awaitable<Waited> wait_socket(int fd, Want want, Clock::time_point deadline) {
  // PQsocket gives a negative value when libpq has no socket.
  if (fd < 0) co_return Waited::failed;
  const auto executor = co_await asio::this_coro::executor;
  asio::posix::stream_descriptor descriptor(executor);
  boost::system::error_code error;
  descriptor.assign(fd, error);
  if (error) co_return Waited::failed;
  // release() detaches the descriptor without closing it on every exit, including destruction of
  // the coroutine, so libpq's socket stays open.
  struct Release {
    asio::posix::stream_descriptor& descriptor;
    ~Release() { descriptor.release(); }
  } release{descriptor};
  // The timer expires at an absolute deadline, so repeated waits within one call share a single
  // time budget.
  asio::steady_timer timer(executor, deadline);
  using Wait = asio::posix::descriptor_base::wait_type;

  auto outcome = [](const std::tuple<boost::system::error_code>& done, Waited ready) {
    return std::get<0>(done) ? Waited::failed : ready;
  };
  if (want == Want::read_or_write) {
    // With the || operator, the first wait to finish cancels the others. The variant index tells
    // which one won: 0 readable, 1 writable, 2 timer.
    auto done = co_await (descriptor.async_wait(Wait::wait_read, use_tuple) ||
                          descriptor.async_wait(Wait::wait_write, use_tuple) || timer.async_wait(use_tuple));
    switch (done.index()) {
      case 0: co_return outcome(std::get<0>(done), Waited::readable);
      case 1: co_return outcome(std::get<1>(done), Waited::writable);
      default: co_return outcome(std::get<2>(done), Waited::timed_out);
    }
  }
  auto done = co_await (descriptor.async_wait(want == Want::read ? Wait::wait_read : Wait::wait_write, use_tuple) ||
                        timer.async_wait(use_tuple));
  if (done.index() == 0) co_return outcome(std::get<0>(done), want == Want::read ? Waited::readable : Waited::writable);
  co_return outcome(std::get<1>(done), Waited::timed_out);
}

// Installed on every connection, so server notices are dropped instead of going to libpq's default
// notice processor.
void ignore_notice(void*, const char*) {}

struct ResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Prefers severity plus primary message, such as "ERROR: ...". Without a primary field it falls
// back to the whole error message made one line.
std::string describe_result(const PGresult* result) {
  const char* severity = PQresultErrorField(result, PG_DIAG_SEVERITY);
  const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  if (primary != nullptr) {
    return one_line(std::string(severity != nullptr ? severity : "ERROR") + ": " + primary);
  }
  return one_line(PQresultErrorMessage(result));
}

}  // namespace

std::string system_certificate_file() {
  // The variable is read under OpenSSL's own name for it, and an empty value counts as unset.
  if (const char* chosen = std::getenv(X509_get_default_cert_file_env()); chosen != nullptr && *chosen != '\0') {
    return chosen;
  }
  return X509_get_default_cert_file();
}

boost::system::result<ConnectionSettings, SettingsError> ConnectionSettings::parse(std::string_view url) {
  char* parse_error = nullptr;
  // PQconninfoParse accepts both URL and keyword/value text. The std::string copy supplies the
  // terminating zero byte.
  PQconninfoOption* options = PQconninfoParse(std::string(url).c_str(), &parse_error);
  // libpq's own text quotes the faulty part of the input, which may be the password.
  if (parse_error != nullptr) PQfreemem(parse_error);
  if (options == nullptr) {
    return SettingsError{SettingsError::Kind::invalid, "database_url is not a valid PostgreSQL connection URL"};
  }
  // From here the option array is freed on every return path.
  std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> owned(options, PQconninfoFree);

  ConnectionSettings settings;
  // The array covers every libpq keyword and ends with a null keyword; val is null for any keyword
  // the input did not set.
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    const std::string_view keyword = option->keyword;
    std::optional<std::string> value;
    if (option->val != nullptr) value.emplace(option->val);
    if (keyword == "sslmode") {
      // libpq checks the certificate chain only from "verify-ca" on, and the host name
      // only with "verify-full": every weaker mode that still uses TLS is raised to it.
      const std::string mode = value.value_or("");
      if (mode == "disable" || mode == "allow") {
        return SettingsError{SettingsError::Kind::invalid,
                             "sslmode=" + mode + " in database_url is refused: database connections always use TLS "
                             "with the server's certificate verified"};
      }
      if (!mode.empty() && mode != "prefer" && mode != "require" && mode != "verify-ca" && mode != "verify-full") {
        return SettingsError{SettingsError::Kind::invalid, "database_url names an unknown sslmode"};
      }
      value = "verify-full";
    } else if (keyword == "sslrootcert") {
      // If sslrootcert is unset, empty or "system", it is replaced by the system file, which must
      // exist as a regular file. The error_code overload reports an unreadable path as false
      // instead of throwing.
      if (!value || value->empty() || *value == "system") {
        const std::string file = system_certificate_file();
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error)) {
          return SettingsError{SettingsError::Kind::tls, "the system's trusted certificates are missing: " + file};
        }
        value = file;
      }
    } else if (keyword == "password" && value) {
      settings.password_ = *value;
    }
    // Only keywords with a value go into parameters_. sslmode and sslrootcert always have one
    // here, because the checks above either set a value or returned.
    if (value) settings.parameters_.emplace_back(std::string(keyword), std::move(*value));
  }
  return settings;
}

// The view points into parameters_ and stays valid while the settings live. A missing keyword and
// an empty value look the same.
std::string_view ConnectionSettings::value(std::string_view keyword) const {
  for (const auto& [name, value] : parameters_) {
    if (name == keyword) return value;
  }
  return {};
}

std::string ConnectionSettings::redact(std::string text) const {
  if (password_.empty()) return text;
  // The search resumes just past each inserted "***". With password "ab", the text "abab" becomes
  // "******".
  for (std::size_t at = text.find(password_); at != std::string::npos; at = text.find(password_, at + 3)) {
    text.replace(at, password_.size(), "***");
  }
  return text;
}

Connection::Connection(pg_conn* handle, std::shared_ptr<const ConnectionSettings> settings)
    : handle_(handle), settings_(std::move(settings)) {}

Connection::~Connection() { PQfinish(handle_); }

std::string Connection::describe() const { return settings_->redact(one_line(PQerrorMessage(handle_))); }

asio::awaitable<boost::system::result<std::unique_ptr<Connection>, std::string>> Connection::open(
    std::shared_ptr<const ConnectionSettings> settings, std::chrono::milliseconds timeout) {
  // One deadline bounds the whole open, across every poll round.
  const auto deadline = Clock::now() + timeout;
  std::vector<const char*> keywords, values;
  for (const auto& [keyword, value] : settings->parameters()) {
    keywords.push_back(keyword.c_str());
    values.push_back(value.c_str());
  }
  // libpq needs both arrays null-terminated. Their pointers refer to settings' strings and are
  // used only by the call below.
  keywords.push_back(nullptr);
  values.push_back(nullptr);

  // Resolving a host name happens inside this call (libpq has no asynchronous resolver).
  PGconn* handle = PQconnectStartParams(keywords.data(), values.data(), 0);
  if (handle == nullptr) co_return std::string("out of memory while starting a database connection");
  // The Connection owns the handle from here, so every early return runs PQfinish.
  std::unique_ptr<Connection> connection(new Connection(handle, std::move(settings)));
  PQsetNoticeProcessor(handle, ignore_notice, nullptr);
  if (PQstatus(handle) == CONNECTION_BAD) co_return connection->describe();

  // libpq's loop: wait as the last poll asked (first as if it asked for writing), poll again.
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK) {
    if (state == PGRES_POLLING_FAILED) co_return connection->describe();
    const Want want = state == PGRES_POLLING_READING ? Want::read : Want::write;
    // PQsocket is read on each round because libpq may switch sockets while it tries hosts.
    const Waited waited = co_await wait_socket(PQsocket(handle), want, deadline);
    if (waited == Waited::timed_out) {
      const char* host = PQhost(handle);
      const char* port = PQport(handle);
      co_return "timed out after " + std::to_string(timeout.count()) + " ms connecting to " +
          (host != nullptr ? host : "") + ":" + (port != nullptr ? port : "");
    }
    if (waited == Waited::failed) co_return std::string("waiting for the database socket failed");
    state = PQconnectPoll(handle);
  }
  // Non-blocking mode makes PQflush in execute return at once instead of stalling the executor
  // thread.
  if (PQsetnonblocking(handle, 1) != 0) co_return connection->describe();
  co_return connection;
}

asio::awaitable<boost::system::result<void, std::string>> Connection::execute(const std::string& sql,
                                                                              std::span<const Parameter> parameters,
                                                                              std::chrono::milliseconds timeout) {
  // Once broken, a connection refuses further statements instead of sending them over an unknown
  // state.
  if (broken_ || PQstatus(handle_) != CONNECTION_OK) {
    broken_ = true;
    co_return std::string("the database connection is closed");
  }
  const auto deadline = Clock::now() + timeout;
  // After a time-out, a lost link or a failed wait, the protocol state is unknown, so each of
  // these helpers marks the connection broken.
  const auto timed_out = [&] {
    broken_ = true;
    return "the statement timed out after " + std::to_string(timeout.count()) + " ms";
  };
  const auto lost = [&] {
    broken_ = true;
    return describe();
  };
  const auto interrupted = [&] {
    broken_ = true;
    return std::string("waiting for the database socket failed");
  };

  std::vector<Oid> types;
  std::vector<const char*> values;
  // Every parameter is checked before anything is sent, so a refused parameter leaves the
  // connection usable.
  for (const auto& parameter : parameters) {
    // Sent as C strings: a zero byte would cut the value short (and text cannot hold one).
    if (parameter.text.find('\0') != std::string::npos) {
      co_return std::string("a statement parameter holds a zero byte, which PostgreSQL text cannot store");
    }
  }
  for (const auto& parameter : parameters) {
    types.push_back(parameter.type_oid);
    values.push_back(parameter.text.c_str());
  }
  // Null lengths and formats send every value as text, and result format 0 asks for text results.
  if (PQsendQueryParams(handle_, sql.c_str(), static_cast<int>(parameters.size()), types.data(), values.data(), nullptr,
                        nullptr, 0) != 1) {
    co_return lost();
  }

  // Non-blocking sending: wait until libpq has handed the whole statement to the socket,
  // reading meanwhile whatever the server sends so that neither side stalls.
  for (;;) {
    // PQflush returns 1 while data is still queued, 0 when all is sent and -1 on failure.
    const int flushed = PQflush(handle_);
    if (flushed == 0) break;
    if (flushed < 0) co_return lost();
    const Waited waited = co_await wait_socket(PQsocket(handle_), Want::read_or_write, deadline);
    if (waited == Waited::timed_out) co_return timed_out();
    if (waited == Waited::failed) co_return interrupted();
    // Reading while waiting to write lets the server keep sending, so neither side blocks on a
    // full buffer.
    if (waited == Waited::readable && PQconsumeInput(handle_) != 1) co_return lost();
  }

  // Every result of the statement, up to the end marker; the first failure is the answer.
  std::optional<std::string> failure;
  for (;;) {
    if (PQconsumeInput(handle_) != 1) co_return lost();
    bool finished = false;
    // Results are taken only while PQisBusy says they are complete. A null result marks the end of
    // the statement.
    while (!finished && PQisBusy(handle_) == 0) {
      Result result(PQgetResult(handle_));
      if (!result) {
        finished = true;
        break;
      }
      const ExecStatusType status = PQresultStatus(result.get());
      // Only the first failure is kept, but draining continues so the connection is left ready for
      // the next statement.
      if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && !failure) {
        failure = settings_->redact(describe_result(result.get()));
      }
    }
    if (finished) break;
    const Waited waited = co_await wait_socket(PQsocket(handle_), Want::read, deadline);
    if (waited == Waited::timed_out) co_return timed_out();
    if (waited == Waited::failed) co_return interrupted();
  }
  // The server may have closed the connection while answering, so the status is checked again
  // before the result is reported.
  if (PQstatus(handle_) != CONNECTION_OK) broken_ = true;
  if (failure) co_return *failure;
  co_return boost::system::result<void, std::string>{};
}

bool Connection::reusable() const {
  // PQTRANS_IDLE rules out a connection left inside a transaction, a failed transaction or a
  // running command.
  return !broken_ && PQstatus(handle_) == CONNECTION_OK && PQtransactionStatus(handle_) == PQTRANS_IDLE;
}

bool Connection::check_idle() {
  if (!reusable()) return false;
  // An idle connection has nothing to read unless the server spoke on its own, which it
  // does mostly to say that it is closing the connection.
  for (int round = 0; round < 4; ++round) {
    pollfd entry{PQsocket(handle_), POLLIN, 0};
    const int ready = ::poll(&entry, 1, 0);
    if (ready == 0) return true;
    if (ready < 0 && errno == EINTR) continue;
    // Consuming input that ends in a server close turns the status to bad, which this branch
    // reports as broken.
    if (ready < 0 || PQconsumeInput(handle_) != 1 || PQstatus(handle_) != CONNECTION_OK) {
      broken_ = true;
      return false;
    }
  }
  // After four rounds that each found input, the connection's state alone decides.
  return reusable();
}

int Connection::backend_pid() const { return PQbackendPID(handle_); }

}  // namespace repositories::postgres_connection
