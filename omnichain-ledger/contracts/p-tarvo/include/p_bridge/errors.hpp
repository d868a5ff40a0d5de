#pragma once
// The bridge program's errors. A failing bridge instruction reports the position of its
// error in this list as its custom program error code.
#include <cstdint>
#include <optional>
#include <string_view>

namespace p_bridge::errors {

enum class BridgeError : std::uint32_t {
  UnsupportedChain = 0,
  InsufficientBalance = 1,
  RequestAlreadySucceededOrClaimed = 2,
  UnexpectedFeeAmount = 3,
  MintFailed = 4,
  UnexpectedMint = 5,
  InvalidMint = 6,
  FeeGreaterThanAmount = 7,
  NotEligibleToClaim = 8,
  RequestNotFound = 9,
  BytesToAddressConversionFailed = 10,
  DepositRequestAlreadySwept = 11,
  MismatchHashedAddress = 12,
  UnsupportedChainId = 13,
  MismatchChainId = 14,
  InvalidAccount = 15,
  ChainIdSuspended = 16,
  Unauthorized = 17,
  IncorrectNumberOfAccounts = 18,
};

inline constexpr std::uint32_t kBridgeErrorCount = 19;

/// The variant name, which is also its text form.
std::string_view name(BridgeError e) noexcept;

/// The error of a custom program error code; nothing for 19 and above.
std::optional<BridgeError> from_code(std::uint32_t code) noexcept;

/// The name of a custom program error code; nothing for 19 and above.
std::optional<std::string_view> name_of_code(std::uint32_t code) noexcept;

/// The error whose name is exactly `text`.
std::optional<BridgeError> from_name(std::string_view text) noexcept;

}  // namespace p_bridge::errors

namespace p_bridge {
using errors::BridgeError;
}
