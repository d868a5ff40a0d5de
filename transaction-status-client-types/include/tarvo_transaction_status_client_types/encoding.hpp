#pragma once
// Encodings of transactions: what a caller asks the node for (`UiTransactionEncoding`)
// and the encoding named by a fetched transaction's binary form.
#include <cstdint>
#include <string_view>

#include <json_record/read.hpp>

namespace tarvo_transaction_status_client_types {

enum class UiTransactionEncoding : std::uint8_t { Binary, Base64, Base58, Json, JsonParsed };

/// "binary", "base64", "base58", "json", "jsonParsed".
std::string_view to_string(UiTransactionEncoding encoding) noexcept;

inline auto json_description(json_record::tag_t<UiTransactionEncoding>) {
  return json_record::enumeration<UiTransactionEncoding>(
      "UiTransactionEncoding", {"binary", "base64", "base58", "json", "jsonParsed"},
      {UiTransactionEncoding::Binary, UiTransactionEncoding::Base64, UiTransactionEncoding::Base58,
       UiTransactionEncoding::Json, UiTransactionEncoding::JsonParsed});
}

enum class TransactionBinaryEncoding : std::uint8_t { Base58, Base64 };

inline auto json_description(json_record::tag_t<TransactionBinaryEncoding>) {
  return json_record::enumeration<TransactionBinaryEncoding>(
      "TransactionBinaryEncoding", {"base58", "base64"},
      {TransactionBinaryEncoding::Base58, TransactionBinaryEncoding::Base64});
}

}  // namespace tarvo_transaction_status_client_types
