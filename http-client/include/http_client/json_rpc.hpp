#pragma once
// JSON-RPC 2.0 over HTTP POST: the request and reply layer shared by every JSON-RPC client
// of the service (the Tarvo RPC sender, the Sui client, the external chains' caller).
//
// An `Endpoint` is one node: its URL, HTTP client, time-out per POST, extra headers, reply
// bound and request id sequence. A call takes an id, writes
// {"jsonrpc":"2.0","id":n,"method":...,"params":...} once, posts it (as often as the caller
// retries), and reads a 2xx reply as a `Reply`. What a failure is called, and its text, is
// the caller's: this layer names what went wrong and leaves the words to each client.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>
#include <json_record/value.hpp>

#include "http_client/client.hpp"

namespace http_client::json_rpc {

/// The largest reply read by default: 64 MiB, the HTTP client's own default body bound.
inline constexpr std::size_t kDefaultMaxReplyBytes = 64u * 1024 * 1024;

/// The request text {"jsonrpc":"2.0","id":id,"method":method,"params":params}, compact.
std::string request_text(std::uint64_t id, std::string_view method, const json_record::Value& params);

/// A 2xx reply read as a JSON-RPC response object.
class Reply {
 public:
  explicit Reply(json_record::Value json) : json_(std::move(json)) {}

  /// The "error" member when present and not null (the last, should the key be repeated).
  const json_record::Value* error() const noexcept;
  /// Whether the reply's "id" is the unsigned number `id`.
  bool answers(std::uint64_t id) const noexcept;
  /// Takes the "result" member out (the last, should the key be repeated); none when absent.
  std::optional<json_record::Value> take_result();

  const json_record::Value& json() const noexcept { return json_; }

 private:
  json_record::Value json_;  // always an object
};

/// Why a 2xx reply is not a JSON-RPC response object.
struct ReplyFault {
  enum class Kind { not_json, not_object };
  Kind kind = Kind::not_json;
  /// The parser's reason (`not_json`), for example "unexpected character at line 1 column 1".
  std::string reason;
  /// The parsed value (`not_object`), for callers that take such a reply as it is.
  json_record::Value json;
};

/// An error object {"code": integer, "message": ..., "data": ...} as far as it reads.
struct ErrorObject {
  /// The code, when it is an integer within int64.
  std::optional<std::int64_t> code;
  /// The "message" member when it is a text.
  std::optional<std::string_view> message;
  /// The "data" member, when present.
  const json_record::Value* data = nullptr;
};

/// Reads what an error member holds; a member that is not an object reads as empty.
ErrorObject read_error_object(const json_record::Value& error);

class Endpoint {
 public:
  struct Options {
    /// Total time-out of each POST.
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    /// Sent with every POST.
    Headers headers;
    /// Replies longer than this are not parsed (the HTTP client's own body bound applies first).
    std::size_t max_reply_bytes = kDefaultMaxReplyBytes;
    /// The id of the first request; each call takes the next.
    std::uint64_t first_id = 1;
  };

  Endpoint(std::shared_ptr<Client> http, std::string url, Options options);

  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  /// The next request id of this endpoint.
  std::uint64_t take_id() const noexcept { return next_id_.fetch_add(1, std::memory_order_relaxed); }

  /// One POST of a request text with the endpoint's headers and time-out. Any status is a
  /// success here, as with `Client::send`.
  boost::asio::awaitable<boost::system::result<Response, Error>> post(std::string text) const;

  /// Reads a reply's body as a JSON-RPC response object within the reply bound, and frees
  /// the body's text (a large reply is not held twice while it is read).
  boost::system::result<Reply, ReplyFault> read(Response& reply) const;

  /// The URL as given (may carry a key: never log it).
  const std::string& url() const noexcept { return url_; }
  std::chrono::milliseconds timeout() const noexcept { return options_.timeout; }
  std::size_t max_reply_bytes() const noexcept { return options_.max_reply_bytes; }

 private:
  std::shared_ptr<Client> http_;
  std::string url_;
  Options options_;
  mutable std::atomic<std::uint64_t> next_id_;
};

}  // namespace http_client::json_rpc
