#pragma once
// The head of the bridge's swap and withdrawal request accounts, as claims and the landing
// read-back need it: which kind of request, its status, the external chain it targets and
// the end of its validity window. The account kind is told by its first byte and its exact
// length; anything else is not a request account.
#include <cstddef>
#include <cstdint>
#include <span>

#include <boost/system/result.hpp>

#include "p_bridge/state/pda.hpp"
#include "tarvo_program_pack/pack.hpp"

namespace p_bridge::state::pda {

enum class RequestAccountKind : std::uint8_t {
  Swap = 1,
  Withdrawal = 2,
};

struct RequestAccount {
  static constexpr std::size_t SWAP_LEN = 592;
  static constexpr std::size_t WITHDRAWAL_LEN = 672;

  RequestAccountKind kind = RequestAccountKind::Swap;
  RequestStatus status = RequestStatus::Pending;
  /// Bytes 44 to 47, little-endian.
  std::uint32_t external_chain_id = 0;
  /// Bytes 176 to 183, little-endian Unix seconds.
  std::int64_t valid_till = 0;

  /// A swap request account (exactly 592 bytes, first byte 1) or a withdrawal request
  /// account (exactly 672 bytes, first byte 2) whose byte 8 holds a request status; anything
  /// else, empty data included, is `InvalidAccountData`.
  static boost::system::result<RequestAccount, tarvo_program_pack::ProgramError> from_account_data(
      std::span<const std::uint8_t> data);

  friend bool operator==(const RequestAccount&, const RequestAccount&) = default;
};

}  // namespace p_bridge::state::pda
