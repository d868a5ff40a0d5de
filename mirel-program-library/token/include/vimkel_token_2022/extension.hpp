#pragma once
// A mint account read together with the extension area behind it: the 106-byte mint, zero
// padding up to byte 212, the account type byte 1 at 213, then the type-length-value
// entries from byte 214 on.
#include <cstddef>
#include <cstdint>
#include <span>

#include "vimkel_token_2022/state.hpp"

namespace vimkel_token_2022::extension {

inline constexpr std::size_t kAccountTypeOffset = 213;
inline constexpr std::size_t kExtensionsOffset = 214;
/// Length of the token program's holder-account record, which must never pass for a mint.
inline constexpr std::size_t kTokenAccountLen = 355;
inline constexpr std::uint8_t kAccountTypeMint = 1;

struct StateWithExtensions {
  state::Mint base;
  /// The bytes from 214 to the end (empty for a plain 106-byte mint); they point into the
  /// data that was unpacked.
  std::span<const std::uint8_t> tlv_data;

  static boost::system::result<StateWithExtensions, tarvo_program_pack::ProgramError> unpack(
      std::span<const std::uint8_t> data);
};

}  // namespace vimkel_token_2022::extension
