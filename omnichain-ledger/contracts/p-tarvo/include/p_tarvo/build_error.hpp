#pragma once
// The failure of an instruction builder of the Tarvo programs: the record could not be
// encoded, or a program address could not be derived. No instruction is built then.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include <boost/system/result.hpp>

#include "borsh/borsh.hpp"
#include "tarvo_pubkey/pubkey.hpp"

namespace p_tarvo {

struct BuildError {
  enum class Kind {
    Encode,          // the Borsh writer refused a field (a NaN price, an oversized text)
    ProgramAddress,  // no program address for the seeds (a seed over 32 bytes)
  };
  Kind kind;
  std::string message;

  static BuildError from(const borsh::Error& e) { return {Kind::Encode, e.message}; }
  static BuildError from(tarvo_pubkey::ProgramAddressError e) {
    return {Kind::ProgramAddress, std::string(tarvo_pubkey::to_string(e))};
  }

  friend bool operator==(const BuildError&, const BuildError&) = default;
};

[[noreturn]] void throw_exception_from_error(const BuildError& e, const boost::source_location& loc);

template <class T>
using BuildResult = boost::system::result<T, BuildError>;

/// The chain id as 4 little-endian bytes, the form it takes in seeds.
inline std::array<std::uint8_t, 4> u32_le(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

/// The address of `find_program_address`, without its bump.
BuildResult<tarvo_pubkey::Pubkey> derive(std::initializer_list<tarvo_pubkey::Seed> seeds,
                                         const tarvo_pubkey::Pubkey& program_id);

}  // namespace p_tarvo
