#pragma once
// The headers of raw messages: three counts of signers and read-only keys, 8-bit for a
// legacy message and a batch step, 16-bit for a batch.
#include <cstdint>

#include <json_record/read.hpp>

namespace tarvo_transaction_status_client_types {

struct MessageHeader {
  std::uint8_t num_required_signatures = 0;
  std::uint8_t num_readonly_signed_accounts = 0;
  std::uint8_t num_readonly_unsigned_accounts = 0;
  friend bool operator==(const MessageHeader&, const MessageHeader&) = default;
};

inline auto json_description(json_record::tag_t<MessageHeader>) {
  using json_record::field;
  using T = MessageHeader;
  return json_record::record<T>("MessageHeader",
                                field("numRequiredSignatures", &T::num_required_signatures),
                                field("numReadonlySignedAccounts", &T::num_readonly_signed_accounts),
                                field("numReadonlyUnsignedAccounts", &T::num_readonly_unsigned_accounts));
}

struct MessageHeaderLarge {
  std::uint16_t num_signed_accounts = 0;
  std::uint16_t num_readonly_signed_accounts = 0;
  std::uint16_t num_readonly_unsigned_accounts = 0;
  friend bool operator==(const MessageHeaderLarge&, const MessageHeaderLarge&) = default;
};

inline auto json_description(json_record::tag_t<MessageHeaderLarge>) {
  using json_record::field;
  using T = MessageHeaderLarge;
  return json_record::record<T>("MessageHeaderLarge",
                                field("numSignedAccounts", &T::num_signed_accounts),
                                field("numReadonlySignedAccounts", &T::num_readonly_signed_accounts),
                                field("numReadonlyUnsignedAccounts", &T::num_readonly_unsigned_accounts));
}

}  // namespace tarvo_transaction_status_client_types
