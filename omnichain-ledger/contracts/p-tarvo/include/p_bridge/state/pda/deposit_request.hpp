#pragma once
// The sweep status byte of the bridge's deposit request accounts. The value 2 has no name.
#include <cstdint>
#include <optional>
#include <string_view>

namespace p_bridge::state::pda::deposit_request {

enum class SweepStatus : std::uint8_t {
  Pending = 0,
  Completed = 1,
  Fatal = 3,
};

/// "Pending", "Completed", "Fatal".
std::string_view name(SweepStatus s) noexcept;
/// Pending, Completed and Fatal; nothing for 2 and for 4 and above.
std::optional<SweepStatus> sweep_status_from_u8(std::uint8_t v) noexcept;

}  // namespace p_bridge::state::pda::deposit_request
