#pragma once
#include <string_view>

namespace tarvo_sanitize {

enum class SanitizeError {
  IndexOutOfBounds,
  ValueOutOfBounds,
  InvalidValue,
  TooManyValues,
  InvalidActionAccountsOrdering,
};

/// "index out of bounds", "value out of bounds", "invalid value", "too many values",
/// "invalid action accounts ordering".
std::string_view to_string(SanitizeError error) noexcept;

}  // namespace tarvo_sanitize
