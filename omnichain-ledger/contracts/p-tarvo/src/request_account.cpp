/*
 * Decodes a bridge request account, which is either a swap or a withdrawal, into its kind, status,
 * external chain id and expiry. The kind is chosen by the tag byte and total length together, and
 * the remaining fields are read from fixed little-endian offsets.
 */
#include "p_bridge/state/pda/request_account.hpp"

namespace p_bridge::state::pda {
namespace {

// Gathers sizeof(T) bytes into a 64-bit value with the first byte lowest, then narrows it; for
// int64_t, eight 0xff bytes give -1. There is no bounds check, so callers must have checked the
// length first.
template <class T>
T little_endian_at(std::span<const std::uint8_t> data, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<std::uint64_t>(data[at + i]) << (8 * i);
  return static_cast<T>(value);
}

}  // namespace

boost::system::result<RequestAccount, tarvo_program_pack::ProgramError> RequestAccount::from_account_data(
    std::span<const std::uint8_t> data) {
  constexpr auto invalid = tarvo_program_pack::ProgramError::InvalidAccountData;
  if (data.empty()) return invalid;
  RequestAccount out;
  // The tag and the length must agree, so a swap tag on a buffer of WITHDRAWAL_LEN bytes is
  // refused.
  if (data[0] == static_cast<std::uint8_t>(RequestAccountKind::Swap) && data.size() == SWAP_LEN) {
    out.kind = RequestAccountKind::Swap;
  } else if (data[0] == static_cast<std::uint8_t>(RequestAccountKind::Withdrawal) && data.size() == WITHDRAWAL_LEN) {
    out.kind = RequestAccountKind::Withdrawal;
  } else {
    return invalid;
  }
  // Status is byte 8; values above 3 make the account invalid.
  const auto status = request_status_from_u8(data[8]);
  if (!status) return invalid;
  out.status = *status;
  // Chain id is read from bytes 44 to 47 and the i64 expiry from bytes 176 to 183.
  out.external_chain_id = little_endian_at<std::uint32_t>(data, 44);
  out.valid_till = little_endian_at<std::int64_t>(data, 176);
  return out;
}

}  // namespace p_bridge::state::pda
