/*
 * Maps bridge error codes and request and sweep statuses between enum values, numeric codes and
 * names, and reads chain configuration account data. The error functions share one name table
 * indexed by numeric code, so name, name_of_code and from_name all depend on the table order
 * matching the enum. ChainConfig keeps the whole validated account buffer, and its accessors
 * decode little-endian fields at fixed byte offsets on each call.
 */
#include <array>

#include "p_bridge/errors.hpp"
#include "p_bridge/state/pda.hpp"
#include "p_bridge/state/pda/chain_config.hpp"
#include "p_bridge/state/pda/deposit_request.hpp"

namespace p_bridge {
namespace errors {
namespace {

// Entry i is the name of error code i. The array is sized by kBridgeErrorCount, so extra
// initializers fail to compile and missing ones would leave empty views at the end.
constexpr std::array<std::string_view, kBridgeErrorCount> kNames = {
    "UnsupportedChain",
    "InsufficientBalance",
    "RequestAlreadySucceededOrClaimed",
    "UnexpectedFeeAmount",
    "MintFailed",
    "UnexpectedMint",
    "InvalidMint",
    "FeeGreaterThanAmount",
    "NotEligibleToClaim",
    "RequestNotFound",
    "BytesToAddressConversionFailed",
    "DepositRequestAlreadySwept",
    "MismatchHashedAddress",
    "UnsupportedChainId",
    "MismatchChainId",
    "InvalidAccount",
    "ChainIdSuspended",
    "Unauthorized",
    "IncorrectNumberOfAccounts",
};

}  // namespace

// Codes at or past kBridgeErrorCount give an empty view instead of reading past the table.
std::string_view name(BridgeError e) noexcept {
  const auto code = static_cast<std::uint32_t>(e);
  return code < kBridgeErrorCount ? kNames[code] : std::string_view();
}

std::optional<BridgeError> from_code(std::uint32_t code) noexcept {
  if (code >= kBridgeErrorCount) return std::nullopt;
  return static_cast<BridgeError>(code);
}

std::optional<std::string_view> name_of_code(std::uint32_t code) noexcept {
  if (code >= kBridgeErrorCount) return std::nullopt;
  return kNames[code];
}

// Linear scan with an exact, case-sensitive comparison, so "unauthorized" finds nothing.
std::optional<BridgeError> from_name(std::string_view text) noexcept {
  for (std::uint32_t i = 0; i < kBridgeErrorCount; ++i)
    if (kNames[i] == text) return static_cast<BridgeError>(i);
  return std::nullopt;
}

}  // namespace errors

namespace state::pda {

std::string_view name(RequestStatus s) noexcept {
  switch (s) {
    case RequestStatus::Pending: return "Pending";
    case RequestStatus::Completed: return "Completed";
    case RequestStatus::Claimed: return "Claimed";
    case RequestStatus::Failed: return "Failed";
  }
  // Reached only for a value outside the four enumerators, such as one cast from 7.
  return {};
}

// Accepts 0 through 3 and refuses 4 to 255.
std::optional<RequestStatus> request_status_from_u8(std::uint8_t v) noexcept {
  if (v > 3) return std::nullopt;
  return static_cast<RequestStatus>(v);
}

namespace deposit_request {

std::string_view name(SweepStatus s) noexcept {
  switch (s) {
    case SweepStatus::Pending: return "Pending";
    case SweepStatus::Completed: return "Completed";
    case SweepStatus::Fatal: return "Fatal";
  }
  return {};
}

std::optional<SweepStatus> sweep_status_from_u8(std::uint8_t v) noexcept {
  // Only 0, 1 and 3 are accepted; 2 and anything above 3 give nullopt.
  if (v == 0 || v == 1 || v == 3) return static_cast<SweepStatus>(v);
  return std::nullopt;
}

}  // namespace deposit_request

namespace chain_config {
namespace {
// The first byte is the low byte; for example bytes 0x10, 0x27 give 0x2710 = 10000.
std::uint16_t u16_at(const std::array<std::uint8_t, ChainConfig::LEN>& d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}
}  // namespace

boost::system::result<ChainConfig, tarvo_program_pack::ProgramError> ChainConfig::from_account_data(
    std::span<const std::uint8_t> data) {
  // The length must equal LEN exactly and byte 0 must equal KIND. After this check, every fixed
  // offset the accessors read is in range.
  if (data.size() != LEN || data[0] != KIND) return tarvo_program_pack::ProgramError::InvalidAccountData;
  ChainConfig out;
  std::copy(data.begin(), data.end(), out.data.begin());
  return out;
}

// Little-endian u32 taken from bytes 12 to 15.
std::uint32_t ChainConfig::chain_id() const {
  return static_cast<std::uint32_t>(data[12]) | (static_cast<std::uint32_t>(data[13]) << 8) |
         (static_cast<std::uint32_t>(data[14]) << 16) | (static_cast<std::uint32_t>(data[15]) << 24);
}
// The three fee fields are consecutive two-byte little-endian values at offsets 80, 82 and 84.
std::uint16_t ChainConfig::minimum_fee() const { return u16_at(data, 80); }
std::uint16_t ChainConfig::fee_bps() const { return u16_at(data, 82); }
std::uint16_t ChainConfig::withdrawal_fee() const { return u16_at(data, 84); }

}  // namespace chain_config
}  // namespace state::pda
}  // namespace p_bridge
