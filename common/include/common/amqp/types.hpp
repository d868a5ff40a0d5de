#pragma once
// Plain AMQP 0-9-1 values the publisher sends: exchange types, ordered field tables and the
// basic content properties. Nothing here talks to a broker.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/system/result.hpp>

namespace common::amqp {

/// A failure of the AMQP layer. The text is the cause's own; it never holds the broker URL.
struct AmqpError {
  std::string message;
};

enum class ExchangeKind : std::uint8_t { Direct, Fanout, Headers, Topic };

/// The type name sent in exchange.declare: "direct", "fanout", "headers" or "topic".
std::string_view exchange_kind_name(ExchangeKind kind);

/// A long string field value (AMQP type 'S'), kept apart from a plain std::string so that
/// a table entry's type is always explicit.
struct LongString {
  std::string value;
  bool operator==(const LongString&) const = default;
};

/// The field value types the service puts in tables: boolean, long-long-int (signed
/// 64-bit) and long string.
using FieldValue = std::variant<bool, std::int64_t, LongString>;

struct FieldTableEntry {
  std::string key;
  FieldValue value;
  bool operator==(const FieldTableEntry&) const = default;
};

/// An AMQP field table that keeps its entries in insertion order and sends them in that
/// order. Keys are short strings: at most 255 bytes.
class FieldTable {
 public:
  FieldTable() = default;

  /// Appends an entry; a key longer than 255 bytes is refused.
  boost::system::result<void, AmqpError> insert(std::string key, FieldValue value);

  const std::vector<FieldTableEntry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

  bool operator==(const FieldTable&) const = default;

 private:
  std::vector<FieldTableEntry> entries_;
};

/// The basic content properties of a message, each optional; sent as given.
struct BasicProperties {
  std::optional<std::string> content_type;
  std::optional<std::string> content_encoding;
  std::optional<FieldTable> headers;
  /// 1 transient, 2 persistent.
  std::optional<std::uint8_t> delivery_mode;
  std::optional<std::uint8_t> priority;
  std::optional<std::string> correlation_id;
  std::optional<std::string> reply_to;
  std::optional<std::string> expiration;
  std::optional<std::string> message_id;
  std::optional<std::uint64_t> timestamp;
  std::optional<std::string> type;
  std::optional<std::string> user_id;
  std::optional<std::string> app_id;
  std::optional<std::string> cluster_id;
};

inline constexpr std::uint8_t kDeliveryModePersistent = 2;

}  // namespace common::amqp
