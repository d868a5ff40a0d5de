#pragma once
// A small blocking AMQP 0-9-1 client for the suites that check what reached the real test
// broker: it declares and binds queues, deletes and re-declares exchanges, and reads
// messages back with everything the broker delivered (routing key, properties, headers).
// Also: names no other test run uses, and shell commands (rabbitmqctl).
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

struct amqp_connection_state_t_;

namespace test_support {

/// A name no other test run uses: "pellar-test-{stem}-{pid}-{n}".
std::string unique_name(const std::string& stem);

/// Output (standard output and error) of a shell command, and whether it exited with 0.
std::pair<bool, std::string> shell(const std::string& command);

struct ReceivedMessage {
  std::string body;
  std::string exchange;
  std::string routing_key;
  std::optional<std::uint8_t> delivery_mode;
  /// Header entries as (key, field type tag, text of the value for string types).
  std::vector<std::tuple<std::string, char, std::string>> headers;
  /// The names of the basic properties the message carries, in the protocol's order:
  /// "content_type", "content_encoding", "headers", "delivery_mode", "priority",
  /// "correlation_id", "reply_to", "expiration", "message_id", "timestamp", "type",
  /// "user_id", "app_id", "cluster_id".
  std::vector<std::string> properties;
};

/// One connection with one channel; every failure throws std::runtime_error.
class BrokerClient {
 public:
  /// Connects to an amqp:// URL (plain TCP).
  explicit BrokerClient(const std::string& url);
  ~BrokerClient();
  BrokerClient(const BrokerClient&) = delete;
  BrokerClient& operator=(const BrokerClient&) = delete;

  void declare_queue(const std::string& queue, bool durable);
  void bind(const std::string& queue, const std::string& exchange, const std::string& key);
  void delete_queue(const std::string& queue);
  void delete_exchange(const std::string& exchange);
  /// Declares a durable exchange of `type` ("direct", "fanout"...) with no arguments.
  void declare_exchange(const std::string& exchange, const std::string& type);

  /// The next message of `queue`, acknowledged at once, or nothing when it is empty.
  std::optional<ReceivedMessage> get(const std::string& queue);
  /// Every message of `queue`, oldest first, until it is empty.
  std::vector<ReceivedMessage> drain(const std::string& queue);

 private:
  amqp_connection_state_t_* state_ = nullptr;
};

}  // namespace test_support
