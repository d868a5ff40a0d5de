/*
 * Maps exchange kinds to their AMQP names and builds field tables.
 */
#include "common/amqp/types.hpp"

namespace common::amqp {

std::string_view exchange_kind_name(ExchangeKind kind) {
  switch (kind) {
    case ExchangeKind::Direct:
      return "direct";
    case ExchangeKind::Fanout:
      return "fanout";
    case ExchangeKind::Headers:
      return "headers";
    case ExchangeKind::Topic:
      return "topic";
  }
  // Any value outside the enumerators falls back to "direct".
  return "direct";
}

boost::system::result<void, AmqpError> FieldTable::insert(std::string key, FieldValue value) {
  // Keys longer than 255 bytes are refused; duplicate keys are not checked and entries keep their
  // insertion order.
  if (key.size() > 255) {
    return AmqpError{"field table key is longer than 255 bytes"};
  }
  entries_.push_back(FieldTableEntry{std::move(key), std::move(value)});
  return {};
}

}  // namespace common::amqp
