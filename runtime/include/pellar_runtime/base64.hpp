#pragma once
// Standard base64 (RFC 4648 alphabet, with padding): the one codec of the service.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pellar_runtime {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

/// Decodes canonical base64 only: a length that is a multiple of four, padding only at the
/// end, and zero bits under the padding. Anything else gives nothing.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace pellar_runtime
