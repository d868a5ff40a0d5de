#pragma once
// The bridge program's configuration of one external chain: 112 bytes, kind byte 3. The
// record keeps the account's bytes whole; the accessors read the fields the service uses.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include <boost/system/result.hpp>

#include "tarvo_program_pack/pack.hpp"

namespace p_bridge::state::pda::chain_config {

struct ChainConfig {
  static constexpr std::size_t LEN = 112;
  static constexpr std::uint8_t KIND = 3;
  /// The sync leaves out a configuration whose `chain_state` holds this value.
  static constexpr std::uint8_t kSkippedChainState = 4;

  std::array<std::uint8_t, LEN> data{};

  /// Exactly 112 bytes with 3 as the first byte, else `InvalidAccountData`.
  static boost::system::result<ChainConfig, tarvo_program_pack::ProgramError> from_account_data(
      std::span<const std::uint8_t> data);

  std::uint8_t chain_state() const { return data[8]; }
  std::uint32_t chain_id() const;
  /// In units of 10000 base units of the chain's USDC.
  std::uint16_t minimum_fee() const;
  /// Basis points.
  std::uint16_t fee_bps() const;
  /// Hundredths of a US dollar.
  std::uint16_t withdrawal_fee() const;

  friend bool operator==(const ChainConfig&, const ChainConfig&) = default;
};

}  // namespace p_bridge::state::pda::chain_config
