#pragma once
// JSON-RPC 2.0 over HTTP POST to one Tarvo node.
//
// Each `send` takes the next request id (0, 1, 2, ... per sender), writes the request once
// and posts it; while the node answers HTTP 429 it pauses (500 ms, or the Retry-After
// seconds when they are fewer than 120) and posts the same text again, at most 5 times. A
// 2xx reply is parsed: an "error" object becomes an `RpcError`, anything else yields the
// "result" member. Other statuses, transport failures and bodies that are not JSON are
// `HttpTransport` errors, whose texts name the node only by scheme, host and port.
#include <chrono>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

#include "http_client/client.hpp"
#include "http_client/json_rpc.hpp"
#include "pellar_runtime/clock.hpp"
#include "tarvo_rpc_client/rpc_sender.hpp"

namespace tarvo_rpc_client::http_sender {

using rpc_sender::RpcTransportStats;

class HttpSender final : public rpc_sender::RpcSender {
 public:
  /// A sender on the process-wide HTTP client, with `timeout` per HTTP attempt and the
  /// system clock for its pauses. Throws std::runtime_error("build rpc client: ...") when
  /// the HTTP client cannot be built (start-up only).
  static std::unique_ptr<HttpSender> new_with_timeout(std::string url, std::chrono::milliseconds timeout);

  /// A sender on an HTTP client of its own that accepts reply bodies of up to
  /// `max_reply_bytes`, and parses replies up to that size (for calls whose replies outgrow
  /// the shared client's bound, such as a program's every account). Throws like
  /// `new_with_timeout`.
  static std::unique_ptr<HttpSender> new_with_reply_cap(std::string url, std::chrono::milliseconds timeout,
                                                        std::size_t max_reply_bytes);

  /// A sender on the given HTTP client and clock (tests, or callers with their own client).
  /// Replies longer than `max_reply_bytes` are not parsed; the HTTP client's own body bound
  /// applies first.
  HttpSender(std::string url, std::chrono::milliseconds timeout, std::shared_ptr<http_client::Client> client,
             pellar_runtime::Clock& clock, std::size_t max_reply_bytes = kDefaultMaxReplyBytes);

  /// The reply bound of the shared client: 64 MiB.
  static constexpr std::size_t kDefaultMaxReplyBytes = http_client::json_rpc::kDefaultMaxReplyBytes;

  /// The client-identification header: "solana-client" with "cpp/2.1.6".
  static http_client::Headers default_headers();

  boost::asio::awaitable<tarvo_rpc_client_api::client_error::Result<json_record::Value>> send(
      tarvo_rpc_client_api::request::RpcRequest request, json_record::Value params) override;
  RpcTransportStats get_transport_stats() const override;
  std::string url() const override { return endpoint_.url(); }

  struct StatsUpdater;

 private:
  http_client::json_rpc::Endpoint endpoint_;
  pellar_runtime::Clock& clock_;
  mutable std::shared_mutex stats_mutex_;
  RpcTransportStats transport_stats_;
};

/// The pause that a 429 reply asks for: the Retry-After value when it is an unsigned
/// decimal number of seconds below 120 (an optional leading "+"), else 500 ms.
std::chrono::milliseconds throttle_pause(const http_client::Response& reply);

/// A pause as the 429 log line writes it: "500ms", "7s", "0ns".
std::string format_pause(std::chrono::milliseconds pause);

/// The process-wide HTTP client shared by every RPC sender built by `new_with_timeout`.
std::shared_ptr<http_client::Client> shared_http_client();

}  // namespace tarvo_rpc_client::http_sender
