#pragma once
// The deposit-addresses program's account of one user: 3304 bytes, kind byte 0.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include <boost/system/result.hpp>

#include "tarvo_program_pack/pack.hpp"
#include "tarvo_pubkey/pubkey.hpp"

namespace p_deposit_addresses::state {

struct DepositAddressesAccount {
  static constexpr std::size_t LEN = 3304;
  static constexpr std::uint8_t KIND = 0;

  tarvo_pubkey::Pubkey user;
  /// The account's index (u64 at offset 40).
  std::uint64_t index = 0;
  /// The user's deposit address on the EVM chains.
  std::array<std::uint8_t, 20> evm_deposit_address{};
  tarvo_pubkey::Pubkey solana_deposit_address;
  /// The user's Sui deposit object id; all zero while none is bound.
  std::array<std::uint8_t, 32> sui_deposit_address{};

  /// Exactly 3304 bytes with 0 as the first byte, else `InvalidAccountData`.
  static boost::system::result<DepositAddressesAccount, tarvo_program_pack::ProgramError> from_account_data(
      std::span<const std::uint8_t> data);

  bool has_sui_deposit_address() const;

  friend bool operator==(const DepositAddressesAccount&, const DepositAddressesAccount&) = default;
};

}  // namespace p_deposit_addresses::state
