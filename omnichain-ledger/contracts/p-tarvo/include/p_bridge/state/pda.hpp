#pragma once
// The status byte of the bridge's swap and withdrawal request accounts.
#include <cstdint>
#include <optional>
#include <string_view>

namespace p_bridge::state::pda {

enum class RequestStatus : std::uint8_t {
  Pending = 0,
  Completed = 1,
  Claimed = 2,
  Failed = 3,
};

/// "Pending", "Completed", "Claimed", "Failed".
std::string_view name(RequestStatus s) noexcept;
/// Nothing for 4 and above.
std::optional<RequestStatus> request_status_from_u8(std::uint8_t v) noexcept;

}  // namespace p_bridge::state::pda
