#pragma once
// The minter's account that ties a token of an external chain to its Tarvo mint: 336
// bytes, kind byte 2, kept whole.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include <boost/system/result.hpp>

#include "tarvo_program_pack/pack.hpp"
#include "tarvo_pubkey/pubkey.hpp"

namespace p_minter::state::pda::unified_mint_map {

struct UnifiedMintMap {
  static constexpr std::size_t LEN = 336;
  static constexpr std::uint8_t KIND = 2;

  std::array<std::uint8_t, LEN> data{};

  /// Exactly 336 bytes with 2 as the first byte, else `InvalidAccountData`.
  static boost::system::result<UnifiedMintMap, tarvo_program_pack::ProgramError> from_account_data(
      std::span<const std::uint8_t> data);

  std::uint32_t origin_chain_id() const;
  tarvo_pubkey::Pubkey tarvo_mint() const;
  /// The token's address text on its origin chain, filled up with zero bytes.
  std::span<const std::uint8_t, 128> origin_token_address() const {
    return std::span<const std::uint8_t, 128>(data.data() + 48, 128);
  }

  friend bool operator==(const UnifiedMintMap&, const UnifiedMintMap&) = default;
};

}  // namespace p_minter::state::pda::unified_mint_map
