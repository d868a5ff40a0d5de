#pragma once
// What an executor service of an external chain receives for one intent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json_record/value.hpp"

namespace common::transaction_execution_struct {

enum class TransactionExecutionRequestType : std::uint8_t { Swap = 0, Withdrawal = 1, Claim = 2, Sweep = 3 };
/// The JSON form: "Swap", "Withdrawal", "Claim", "Sweep".
std::string_view name(TransactionExecutionRequestType type);
/// Lower case: "swap", "withdrawal", "claim", "sweep".
std::string to_string(TransactionExecutionRequestType type);

struct TransactionExecutionRequest {
  TransactionExecutionRequestType type = TransactionExecutionRequestType::Swap;
  /// The request account's data exactly as read from the chain.
  std::vector<std::uint8_t> request_account_data;
  /// Base58 address of the request account.
  std::string request_account_address;
  /// Basis points; set on the swap path only.
  std::optional<std::int16_t> user_slippage_settings;
  std::optional<std::string> tarvo_tx_hash;
  /// UTC milliseconds when handling of the intent began.
  std::int64_t absolute_start_time_ms = 0;
  /// The request account's text view.
  std::optional<json_record::Value> deserialized_execution_data;

  /// One compact JSON object, keys in field order: the type by name, the account data as
  /// an array of byte values, absent members as null.
  std::string serialize() const;

  /// The "x-deduplication-header" value: the request account address, ":", the type in
  /// lower case.
  std::string deduplication_header() const;
};

}  // namespace common::transaction_execution_struct
