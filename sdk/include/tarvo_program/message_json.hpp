#pragma once
// JSON forms of the message headers: an object with the three field names as keys (any
// order, unknown keys skipped, each key once) or an array of the three counts in order.
#include <json_record/read.hpp>

#include "tarvo_program/message.hpp"

namespace tarvo_program::message {

inline auto json_description(json_record::tag_t<MessageHeader>) {
  using json_record::field;
  using T = MessageHeader;
  return json_record::record<T>("MessageHeader", field("numRequiredSignatures", &T::numRequiredSignatures),
                                field("numReadonlySignedAccounts", &T::numReadonlySignedAccounts),
                                field("numReadonlyUnsignedAccounts", &T::numReadonlyUnsignedAccounts));
}

inline auto json_description(json_record::tag_t<MessageHeaderLarge>) {
  using json_record::field;
  using T = MessageHeaderLarge;
  return json_record::record<T>("MessageHeaderLarge", field("numSignedAccounts", &T::numSignedAccounts),
                                field("numReadonlySignedAccounts", &T::numReadonlySignedAccounts),
                                field("numReadonlyUnsignedAccounts", &T::numReadonlyUnsignedAccounts));
}

inline json_record::Result<MessageHeader> read_message_header_json(
    const json_record::Value& v, json_record::ReadContext ctx = json_record::ReadContext::buffered()) {
  return json_record::read<MessageHeader>(v, ctx);
}

inline json_record::Result<MessageHeaderLarge> read_message_header_large_json(
    const json_record::Value& v, json_record::ReadContext ctx = json_record::ReadContext::buffered()) {
  return json_record::read<MessageHeaderLarge>(v, ctx);
}

}  // namespace tarvo_program::message
