#pragma once
// The token program's mint record: 106 bytes, read with its own length and flag checks.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include <boost/system/result.hpp>

#include "tarvo_cross_chain_primitives/types/u256.hpp"
#include "tarvo_program_pack/pack.hpp"
#include "tarvo_pubkey/pubkey.hpp"

namespace vimkel_token_2022::state {

struct Mint {
  static constexpr std::size_t LEN = 106;

  std::optional<tarvo_pubkey::Pubkey> mint_authority;
  tarvo_cross_chain_primitives::U256 supply;
  std::uint8_t decimals = 0;
  bool is_initialized = false;
  std::optional<tarvo_pubkey::Pubkey> freeze_authority;

  /// Reads the first 106 bytes; fewer bytes, an authority flag other than 0 or 1 (as a u32)
  /// or an initialised byte other than 0 or 1 give `InvalidAccountData`.
  static boost::system::result<Mint, tarvo_program_pack::ProgramError> unpack_from_slice(
      std::span<const std::uint8_t> data);

  friend bool operator==(const Mint&, const Mint&) = default;
};

}  // namespace vimkel_token_2022::state
