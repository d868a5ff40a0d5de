#include "common/transaction_execution_struct.hpp"

#include "json_record/write.hpp"

namespace common::transaction_execution_struct {

std::string_view name(TransactionExecutionRequestType type) {
  switch (type) {
    case TransactionExecutionRequestType::Swap:
      return "Swap";
    case TransactionExecutionRequestType::Withdrawal:
      return "Withdrawal";
    case TransactionExecutionRequestType::Claim:
      return "Claim";
    case TransactionExecutionRequestType::Sweep:
      return "Sweep";
  }
  return "Swap";
}

// The lower-case form of the name, as queues and logs spell it.
std::string to_string(TransactionExecutionRequestType type) {
  std::string out(name(type));
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string TransactionExecutionRequest::serialize() const {
  json_record::Writer w;
  w.begin_object();
  w.key("type");
  w.string(name(type));
  w.key("request_account_data");
  w.begin_array();
  for (std::uint8_t b : request_account_data) w.uint64(b);
  w.end_array();
  w.key("request_account_address");
  w.string(request_account_address);
  w.key("user_slippage_settings");
  if (user_slippage_settings) {
    w.int64(*user_slippage_settings);
  } else {
    w.null();
  }
  w.key("tarvo_tx_hash");
  if (tarvo_tx_hash) {
    w.string(*tarvo_tx_hash);
  } else {
    w.null();
  }
  w.key("absolute_start_time_ms");
  w.int64(absolute_start_time_ms);
  w.key("deserialized_execution_data");
  if (deserialized_execution_data) {
    w.value(*deserialized_execution_data);
  } else {
    w.null();
  }
  w.end_object();
  return std::move(w).take();
}

std::string TransactionExecutionRequest::deduplication_header() const {
  return request_account_address + ":" + to_string(type);
}

}  // namespace common::transaction_execution_struct
