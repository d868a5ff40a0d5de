#pragma once
// Tarvo-side helpers of the service: request ids and the bridge error name inside a
// failure text.
#include <optional>
#include <string>
#include <string_view>

#include "models/error.hpp"

namespace helpers::tarvo_helper {

/// A fresh request id: a random version-4 UUID (from the system's entropy) in lower-case
/// hexadecimal without hyphens, 32 characters, so that it fits one address seed.
std::string generate_request_uuid();

/// The error code named between the first "[" of `message` and the first "]" after it,
/// when that text is one of the bridge errors the API reports (compared exactly); nothing
/// otherwise. "RequestedAmountTooLow", which the fee checks put there, is reported as
/// "InsufficientAmountForFees".
std::optional<models::error::ErrorCode> extract_bridge_instruction_error_from_message(std::string_view message);

}  // namespace helpers::tarvo_helper
