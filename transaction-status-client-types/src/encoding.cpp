/*
 * Maps each UiTransactionEncoding to its text name, for example JsonParsed to "jsonParsed".
 */
#include "tarvo_transaction_status_client_types/encoding.hpp"

namespace tarvo_transaction_status_client_types {

std::string_view to_string(UiTransactionEncoding encoding) noexcept {
  switch (encoding) {
    case UiTransactionEncoding::Binary: return "binary";
    case UiTransactionEncoding::Base64: return "base64";
    case UiTransactionEncoding::Base58: return "base58";
    case UiTransactionEncoding::Json: return "json";
    case UiTransactionEncoding::JsonParsed: return "jsonParsed";
  }
  // Reached only for a value outside the listed enumerators, such as one cast from an integer;
  // "binary" is returned so the function still yields a name.
  return "binary";
}

}  // namespace tarvo_transaction_status_client_types
