#pragma once
// Reason phrases of HTTP status codes, one table for the whole service: what a status
// failure, a quote client error and the service's own replies say after the number.
#include <optional>
#include <string>
#include <string_view>

namespace http_client {

/// The registered reason phrase ("Too Early" for 425, "I'm a teapot" for 418), or nothing
/// for a code without one (499, 599, 306).
std::optional<std::string_view> reason_phrase(unsigned status) noexcept;

/// "{status} {phrase}", with "<unknown status code>" for a code without a phrase.
std::string status_with_reason(unsigned status);

}  // namespace http_client
