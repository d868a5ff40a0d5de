// Feeds arbitrary bytes to the readers of the second calls ("/swap", "/withdraw"): the body's
// two texts (address, then transaction, split at the first newline), and a transaction in
// wire form checked against itself and against a copy with other signatures, as the route
// checks a user-signed transaction against the one it built. No input may crash or abort.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "models/intent_execution/request.hpp"
#include "pellar_runtime/base64.hpp"
#include "tarvo_sdk/transaction.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace request = models::intent_execution::request;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto newline = text.find('\n');
  const std::string_view address = text.substr(0, newline);
  const std::string_view transaction = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
  (void)request::validate_intent_execution_request(address, transaction, request::kSwapRequestKind);

  // The same bytes as the transaction itself, as a client would have encoded them.
  const auto encoded = pellar_runtime::base64_encode(std::span(data, size));
  if (auto decoded = request::validate_intent_execution_request(address, encoded, request::kWithdrawalRequestKind)) {
    (void)request::extract_instructions(decoded->message);
  }

  auto submitted = tarvo_sdk::read_tarvo_transaction_bytes(std::span(data, size));
  if (!submitted) return 0;
  (void)request::extract_instructions(submitted->message);
  (void)request::validate_signed_request_transaction(*submitted, *submitted);
  auto cached = *submitted;
  for (auto& signature : cached.signatures) signature = {};
  (void)request::validate_signed_request_transaction(cached, *submitted);
  if (!submitted->signatures.empty()) {
    auto other = *submitted;
    std::rotate(other.signatures.begin(), other.signatures.begin() + 1, other.signatures.end());
    (void)request::validate_signed_request_transaction(cached, other);
  }
  return 0;
}
