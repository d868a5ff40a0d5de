/*
 * HttpSender posts one JSON-RPC request over HTTP and turns the reply into its "result" or a typed
 * client error. `send` takes one id and builds one body. It then loops: a 429 reply pauses (for
 * the Retry-After value or a default) and re-posts the same body, at most five times. Transport
 * failures and other non-success statuses end the call at once. A successful body is read, and any
 * error object in it is classified. A StatsUpdater records every ended `send` under the stats
 * mutex. Senders built by `new_with_timeout` share one process-wide HTTP client, while
 * `new_with_reply_cap` builds its own client with a body cap.
 */
#include "tarvo_rpc_client/http_sender.hpp"

#include <mutex>
#include <stdexcept>

#include <json_record/write.hpp>
#include <spdlog/spdlog.h>

#include "preflight.hpp"

namespace tarvo_rpc_client::http_sender {

namespace client_error = tarvo_rpc_client_api::client_error;
using client_error::HttpTransportError;
using tarvo_rpc_client_api::request::NodeUnhealthyErrorData;
using tarvo_rpc_client_api::request::RpcError;
using tarvo_rpc_client_api::request::RpcErrorObject;
using tarvo_rpc_client_api::request::RpcRequest;
using tarvo_rpc_client_api::request::RpcResponseErrorData;

namespace {

// Five retries allow up to six posts for one `send`. If six 429 replies are queued, the sixth
// becomes the returned status error.
constexpr int kThrottleRetries = 5;
// Used when Retry-After is absent or cannot be read as whole seconds.
constexpr std::chrono::milliseconds kDefaultThrottlePause{500};
// A header of 119 pauses for 119 s. A header of 120 or more falls back to the default pause.
constexpr std::uint64_t kMaxRetryAfterSeconds = 119;

// Writes a JSON value without spacing, for embedding in error text.
std::string compact(const json_record::Value& value) {
  json_record::Writer writer;
  writer.value(value);
  return std::move(writer).take();
}

// Step 8 of a reply: the JSON-RPC error object.
RpcError classify_error(const json_record::Value& error_value) {
  // If the object cannot be read (for example a text "code" or no "message"), the result is a
  // request error. It holds the compact object and the reader's reason in brackets, not a response
  // error.
  auto object = RpcErrorObject::read(error_value);
  if (!object) {
    return RpcError::request_error("Failed to deserialize RPC error response: " + compact(error_value) + " [" +
                                   object.error().message() + "]");
  }
  // "data" is looked up only inside an object. For -32002 a missing "data" still goes to
  // `read_preflight_failure`, which then yields empty data.
  const json_record::Value* data = error_value.is_object() ? error_value.find("data") : nullptr;
  RpcResponseErrorData classified;
  // The response error data stays default-constructed (empty) unless one of the two known codes
  // supplies something readable.
  if (object->code == -32002) {
    classified = detail::read_preflight_failure(data);
  } else if (object->code == -32005 && data != nullptr) {
    // If "data" does not read as unhealthy data (text, or a negative count), the data stays empty.
    // The code and message are kept either way.
    if (auto unhealthy = NodeUnhealthyErrorData::read(*data)) {
      classified = RpcResponseErrorData(RpcResponseErrorData::NodeUnhealthy{unhealthy->num_slots_behind});
    }
  }
  return RpcError::response_error(object->code, std::move(object->message), std::move(classified));
}

}  // namespace

// Adds one ended `send` to the statistics, however the operation ends (including when its
// coroutine is destroyed before it completes).
struct HttpSender::StatsUpdater {
  // The start time comes from the injected clock, so tests with a manual clock control the elapsed
  // total.
  StatsUpdater(HttpSender& sender) : sender(sender), started_at(sender.clock_.steady_now()) {}
  ~StatsUpdater() {
    const auto now = sender.clock_.steady_now();
    // A clock that reads earlier than the start adds zero rather than a negative duration.
    const auto elapsed = now > started_at ? std::chrono::duration_cast<std::chrono::nanoseconds>(now - started_at)
                                          : std::chrono::nanoseconds(0);
    std::unique_lock lock(sender.stats_mutex_);
    sender.transport_stats_.sent_requests += 1;
    sender.transport_stats_.elapsed_total += elapsed;
    // A pause is added to `pause_total` only after its sleep returns, so only completed pauses are
    // counted here.
    sender.transport_stats_.rate_limited_total += pause_total;
  }
  StatsUpdater(const StatsUpdater&) = delete;
  StatsUpdater& operator=(const StatsUpdater&) = delete;

  HttpSender& sender;
  std::chrono::steady_clock::time_point started_at;
  std::chrono::nanoseconds pause_total{0};
};

// Parses Retry-After as whole seconds with an optional single leading '+'. Anything else gives the
// 500 ms default.
std::chrono::milliseconds throttle_pause(const http_client::Response& reply) {
  const auto header = reply.header("retry-after");
  if (!header) return kDefaultThrottlePause;
  std::string_view text = *header;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Any byte other than tab or printable ASCII rejects the whole header before any digits are
    // read.
    if (!(byte == '\t' || (byte >= 0x20 && byte < 0x7f))) return kDefaultThrottlePause;
  }
  // Only one '+' is stripped. "+7" gives 7 s, while "++7" fails the digit check, and a lone "+"
  // leaves empty text.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return kDefaultThrottlePause;
  std::uint64_t seconds = 0;
  // Leading zeros are accepted ("0007" gives 7 s). Spaces, signs after the first and decimal
  // points return the default.
  for (const char c : text) {
    if (c < '0' || c > '9') return kDefaultThrottlePause;
    seconds = seconds * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps the value at most 119 before the next multiply, so 119*10+9
    // cannot overflow. "999" is rejected at its third digit.
    if (seconds > kMaxRetryAfterSeconds) return kDefaultThrottlePause;  // also stops overflow
  }
  return std::chrono::seconds(seconds);
}

// Writes whole seconds with "s" (7000 ms gives "7s") and other values in "ms". Zero is written as
// "0ns".
std::string format_pause(std::chrono::milliseconds pause) {
  if (pause.count() == 0) return "0ns";
  if (pause.count() % 1000 == 0) return std::to_string(pause.count() / 1000) + "s";
  return std::to_string(pause.count()) + "ms";
}

// Builds the client once under a function-local mutex. If building fails it throws and leaves
// `client` null, so a later call tries again.
std::shared_ptr<http_client::Client> shared_http_client() {
  static std::mutex mutex;
  static std::shared_ptr<http_client::Client> client;
  std::lock_guard lock(mutex);
  if (!client) {
    auto built = http_client::Client::create();
    if (!built) throw std::runtime_error("build rpc client: " + built.error().message);
    client = *built;
  }
  return client;
}

std::unique_ptr<HttpSender> HttpSender::new_with_timeout(std::string url, std::chrono::milliseconds timeout) {
  // Every sender made here shares the process-wide client and the system clock.
  return std::make_unique<HttpSender>(std::move(url), timeout, shared_http_client(), pellar_runtime::system_clock());
}

// Builds a client of its own with its body cap. The same cap is passed on as the endpoint's reply
// bound.
std::unique_ptr<HttpSender> HttpSender::new_with_reply_cap(std::string url, std::chrono::milliseconds timeout,
                                                           std::size_t max_reply_bytes) {
  http_client::ClientOptions options;
  options.max_body_bytes = max_reply_bytes;
  auto built = http_client::Client::create(options);
  if (!built) throw std::runtime_error("build rpc client: " + built.error().message);
  return std::make_unique<HttpSender>(std::move(url), timeout, std::move(*built), pellar_runtime::system_clock(),
                                      max_reply_bytes);
}

// With `first_id` at 0, the first request of a sender carries id 0.
HttpSender::HttpSender(std::string url, std::chrono::milliseconds timeout, std::shared_ptr<http_client::Client> client,
                       pellar_runtime::Clock& clock, std::size_t max_reply_bytes)
    : endpoint_(std::move(client), std::move(url),
                http_client::json_rpc::Endpoint::Options{.timeout = timeout,
                                                         .headers = default_headers(),
                                                         .max_reply_bytes = max_reply_bytes,
                                                         .first_id = 0}),
      clock_(clock) {}

http_client::Headers HttpSender::default_headers() {
  return {{"solana-client", "cpp/" + client_error::Version{}.text()}};
}

RpcTransportStats HttpSender::get_transport_stats() const {
  std::shared_lock lock(stats_mutex_);
  return transport_stats_;
}

boost::asio::awaitable<client_error::Result<json_record::Value>> HttpSender::send(RpcRequest request,
                                                                                  json_record::Value params) {
  // Created first so that every exit of this coroutine, including early error returns, counts as
  // one sent request.
  StatsUpdater stats(*this);
  // The id and body are made once before the loop, so each throttled retry re-posts an identical
  // body with the same id.
  const std::uint64_t id = endpoint_.take_id();
  const std::string body = http_client::json_rpc::request_text(id, request.method(), params);

  int throttle_retries_left = kThrottleRetries;
  while (true) {
    auto reply = co_await endpoint_.post(body);
    // A transport failure is not retried. `timed_out` is set only for the client's timeout code,
    // and the underlying cause is kept.
    if (!reply) {
      co_return client_error::Error(HttpTransportError{reply.error().message, std::nullopt,
                                                       reply.error().code == http_client::ErrorCode::timeout,
                                                       reply.error().cause});
    }
    if (!reply->success()) {
      // Only 429 is retried, and only while retries remain. Other statuses, and a 429 after five
      // retries, fall through to the status error.
      if (reply->status == 429 && throttle_retries_left > 0) {
        const auto pause = throttle_pause(*reply);
        --throttle_retries_left;
        spdlog::debug("Too many requests: server responded with {}, {} retries left, pausing for {}", reply->describe(),
                      throttle_retries_left, format_pause(pause));
        co_await clock_.sleep(pause);
        stats.pause_total += pause;
        continue;
      }
      // A non-success status becomes an error before the body is read, so an RPC error object in a
      // 500 reply is ignored.
      auto status = http_client::status_error(*reply);
      co_return client_error::Error(HttpTransportError{std::move(status.message), status.status, false, std::nullopt});
    }

    // Fails when the body is not JSON or exceeds the endpoint's parse bound. Those cases become
    // decode errors carrying the reader's reason as cause.
    auto parsed = endpoint_.read(*reply);
    if (!parsed) {
      // A reply that is JSON but not an object yields null.
      if (parsed.error().kind == http_client::json_rpc::ReplyFault::Kind::not_object) co_return json_record::Value();
      auto decode = http_client::body_decode_error(*reply, parsed.error().reason);
      co_return client_error::Error(
          HttpTransportError{std::move(decode.message), std::nullopt, false, std::move(decode.cause)});
    }
    // An "error" member that is null or not an object is ignored, and the "result" is returned
    // instead.
    if (const json_record::Value* error = parsed->error(); error != nullptr && error->is_object()) {
      co_return client_error::Error(classify_error(*error));
    }
    // No "result": null.
    co_return parsed->take_result().value_or(json_record::Value());
  }
}

}  // namespace tarvo_rpc_client::http_sender
