#pragma once
// A loopback HTTP/1.1 server for tests of code that calls outside HTTP services.
//
// The server listens on 127.0.0.1 at a free port and runs on a thread of its own, so a test
// can drive its client on its own io_context. Replies are scripted per method and path: each
// route holds a sequence of replies handed out in order, the last one repeating once the
// sequence is used up; a route may instead be answered by a handler. Replies queued with
// `push_next` are handed out first, whatever the route. Every request is recorded (method,
// target, headers, body, the number of the connection that carried it and how many earlier
// requests were still unanswered when it arrived).
//
// The reply gate lets a test see how many requests a client keeps in flight without timing
// anything: while the gate is closed, each request is recorded on arrival but its reply is
// held until the test releases it.
//
// Fault switches make a route misbehave the way a real service does when it fails: a reply
// delayed, a request never answered, a connection reset, a 429, a 500, a body that is not
// JSON or a body cut short. A fault is set per method: "METHOD /path" by default, or what
// `set_fault_key` names a request by (FakeRpcNode names it by its JSON-RPC method); "*"
// matches every request. The request is still recorded and its scripted reply still made.
//
// With `Tls::on` the server speaks HTTPS with a certificate for "localhost" and 127.0.0.1,
// issued by a throwaway CA written to `ca_file()`.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct FakeReply {
  unsigned status = 200;
  HeaderList headers;
  std::string body;
  /// Close the connection after this reply (sends "Connection: close").
  bool close = false;
  /// Close the connection without answering at all.
  bool drop = false;
  /// Keep the connection open without answering until the peer closes it or the server stops.
  bool hang = false;
  /// When set, these bytes are written as they are in place of a formed reply.
  std::optional<std::string> raw;

  static FakeReply json(std::string body, unsigned status = 200);
  static FakeReply text(std::string body, unsigned status = 200);
};

struct Fault {
  enum class Kind {
    delay,              // the scripted reply, `delay` late
    hang,               // no reply, the connection kept open until the peer closes it or the fault is cleared
    reset,              // the connection reset (RST) in place of a reply
    too_many_requests,  // 429, with "Retry-After: retry_after_seconds" when that is set
    server_error,       // 500 with `body` as text
    not_json,           // 200 with an HTML page for a body
    truncated,          // the scripted reply with half its body, then the connection closed
  };
  Kind kind = Kind::delay;
  std::chrono::milliseconds delay{0};
  std::optional<unsigned> retry_after_seconds;
  std::string body = "internal error";

  /// The kind named "delay", "hang", "reset", "429", "500", "not-json" or "truncated".
  static std::optional<Kind> kind_named(std::string_view name);
};

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: path and query
  HeaderList headers;
  std::string body;
  std::size_t connection = 0;  // 1 for the first accepted connection, and so on
  /// Requests received before this one whose reply was not yet written (or given up) when
  /// this one arrived; a hanging reply stays unanswered.
  std::size_t in_flight = 0;

  /// First header of that name (compared without regard to case).
  std::optional<std::string> header(std::string_view name) const;
  /// The path part of the target, without the query.
  std::string path() const;
};

class FakeHttpServer {
 public:
  enum class Tls { off, on };
  using Handler = std::function<FakeReply(const RecordedRequest&)>;

  explicit FakeHttpServer(Tls tls = Tls::off);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  std::uint16_t port() const;
  /// "http://127.0.0.1:PORT" (or https).
  std::string base_url() const;
  /// "https://localhost:PORT", for tests of host-name verification.
  std::string localhost_url() const;
  /// PEM file of the CA that issued the server certificate (TLS servers only).
  std::string ca_file() const;

  /// Scripts the replies of one route (method in upper case, path without query).
  void on(std::string method, std::string path, std::vector<FakeReply> replies);
  void on(std::string method, std::string path, Handler handler);
  /// Replies handed out before any route's, in order.
  void push_next(FakeReply reply);
  /// The reply for requests that match no route (404 by default).
  void set_fallback(FakeReply reply);

  /// Every later request of `method` gets `fault` (replacing one set before for it).
  void set_fault(std::string method, Fault fault);
  /// Clearing a fault also ends the connections hanging on it (closed without a reply).
  void clear_fault(const std::string& method);
  void clear_faults();
  /// How a request is named for `set_fault`; "METHOD /path" unless set.
  void set_fault_key(std::function<std::string(const RecordedRequest&)> key);
  /// The name a request goes by for `set_fault`.
  std::string fault_name(const RecordedRequest& request) const;

  /// The requests recorded, oldest first (the newest ones only, under a record limit).
  std::vector<RecordedRequest> requests() const;
  /// How many requests each fault name has had since the start or `clear_requests`,
  /// whatever the record limit.
  std::map<std::string, std::size_t> request_counts() const;
  /// From now on only the newest `limit` requests stay recorded: for a long-running fake,
  /// whose record would otherwise grow without end.
  void set_record_limit(std::size_t limit);
  std::size_t connections() const;
  /// Connections accepted and not yet closed by the server.
  std::size_t open_connections() const;
  /// Blocks the calling thread until at most `at_most` connections are open (true), or
  /// `limit` has passed (false).
  bool wait_for_open_connections(std::size_t at_most, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  void clear_requests();

  /// Closes the reply gate: from now on every request is recorded at once and then held,
  /// unanswered, until it is released.
  void hold_replies();
  /// Lets the `count` oldest held requests be answered; the gate stays closed.
  void release_replies(std::size_t count);
  /// Opens the gate: every held request is answered, and later ones are not held.
  void open_gate();
  /// Requests waiting at the gate now.
  std::size_t held() const;
  /// Blocks the calling thread until at least `count` requests are held at the gate (true),
  /// or `limit` has passed (false).
  bool wait_until_held(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  /// Blocks the calling thread until at least `count` requests have been recorded (true),
  /// or `limit` has passed (false).
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  struct State;  // implementation detail

 private:
  std::shared_ptr<State> state_;
};

}  // namespace test_support
