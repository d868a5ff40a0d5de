#pragma once
// The transport under the RPC client: one JSON-RPC call in, the reply's "result" or a
// typed error out. The one interface of the service used through dynamic dispatch;
// `HttpSender` is its implementation.
#include <chrono>
#include <cstddef>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <json_record/value.hpp>

#include "tarvo_rpc_client_api/client_error.hpp"
#include "tarvo_rpc_client_api/request.hpp"

namespace tarvo_rpc_client::rpc_sender {

/// Transport statistics of one sender; they only grow.
struct RpcTransportStats {
  /// `send` operations that have ended, whatever their outcome.
  std::size_t sent_requests = 0;
  /// Summed time of the ended `send` operations, pauses included.
  std::chrono::nanoseconds elapsed_total{0};
  /// Summed pauses taken after HTTP 429 replies.
  std::chrono::nanoseconds rate_limited_total{0};

  friend bool operator==(const RpcTransportStats&, const RpcTransportStats&) = default;
};

class RpcSender {
 public:
  virtual ~RpcSender() = default;

  /// Sends one request; yields the reply's "result" (null when absent) or the error.
  virtual boost::asio::awaitable<tarvo_rpc_client_api::client_error::Result<json_record::Value>> send(
      tarvo_rpc_client_api::request::RpcRequest request, json_record::Value params) = 0;
  /// A copy of the statistics.
  virtual RpcTransportStats get_transport_stats() const = 0;
  /// The endpoint URL.
  virtual std::string url() const = 0;
};

}  // namespace tarvo_rpc_client::rpc_sender
