#pragma once
// The minter's account that allows deposits of one token: 232 bytes, kind byte 1, kept
// whole.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include <boost/system/result.hpp>

#include "p_shared_lib/account.hpp"
#include "tarvo_program_pack/pack.hpp"

namespace p_minter::state::pda::whitelisted_deposit_mint {

struct WhitelistedDepositMint {
  static constexpr std::size_t LEN = 232;
  static constexpr std::uint8_t KIND = 1;

  std::array<std::uint8_t, LEN> data{};

  /// Exactly 232 bytes with 1 as the first byte, else `InvalidAccountData`.
  static boost::system::result<WhitelistedDepositMint, tarvo_program_pack::ProgramError> from_account_data(
      std::span<const std::uint8_t> data);

  /// The token's address text on its chain, filled up with zero bytes.
  std::span<const std::uint8_t, 128> origin_token_address() const {
    return std::span<const std::uint8_t, 128>(data.data() + 8, 128);
  }
  /// The least deposit, in the token's base units.
  p_shared_lib::account::AlignedU256 minimum_deposit() const;

  friend bool operator==(const WhitelistedDepositMint&, const WhitelistedDepositMint&) = default;
};

}  // namespace p_minter::state::pda::whitelisted_deposit_mint
