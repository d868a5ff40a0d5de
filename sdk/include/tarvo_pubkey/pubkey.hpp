#pragma once
// The 32-byte account address of the Tarvo chain and program-derived addresses.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/assert/source_location.hpp>
#include <boost/system/result.hpp>

#include "bs58/bs58.hpp"

namespace tarvo_pubkey {

inline constexpr std::size_t PUBKEY_BYTES = 32;
inline constexpr std::size_t MAX_BASE58_LEN = 44;
/// Limits of program-derived address seeds (both inclusive).
inline constexpr std::size_t MAX_SEEDS = 16;
inline constexpr std::size_t MAX_SEED_LEN = 32;
/// Hashed after the seeds and the program id.
inline constexpr std::string_view PDA_MARKER = "ProgramDerivedAddress";

enum class ParsePubkeyError {
  WrongSize,  ///< "String is the wrong size"
  Invalid,    ///< "Invalid Base58 string"
};

std::string_view message(ParsePubkeyError error) noexcept;
[[noreturn]] void throw_exception_from_error(ParsePubkeyError e, const boost::source_location& loc);

enum class ProgramAddressError {
  MaxSeedLengthExceeded,  ///< more than 16 seeds, or a seed over 32 bytes
  InvalidSeeds,           ///< the digest lies on the Ed25519 curve
};

/// The kind's name ("MaxSeedLengthExceeded", "InvalidSeeds").
std::string_view to_string(ProgramAddressError error) noexcept;
[[noreturn]] void throw_exception_from_error(ProgramAddressError e, const boost::source_location& loc);

/// What callers report when no bump in 255..1 gives an address.
inline constexpr std::string_view NO_VIABLE_BUMP_MESSAGE = "Unable to find a viable program address bump seed";

using Seed = std::span<const std::uint8_t>;

/// The bytes of a text seed such as "mint".
inline Seed seed_of(std::string_view text) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class Pubkey;

/// A program address and its bump seed.
using ProgramAddress = std::pair<Pubkey, std::uint8_t>;

class Pubkey {
 public:
  /// The all-zero key (the system program).
  constexpr Pubkey() noexcept = default;
  constexpr explicit Pubkey(const std::array<std::uint8_t, PUBKEY_BYTES>& bytes) noexcept : bytes_(bytes) {}

  /// Parses base58 text: over 44 characters or another decoded length than 32 bytes is
  /// `WrongSize`; any decoding fault (a value over 32 bytes included) is `Invalid`.
  static boost::system::result<Pubkey, ParsePubkeyError> from_str(std::string_view text) noexcept;

  /// Decodes base58 text known to be a valid key (addresses written in the program).
  /// In a constant expression an invalid text does not compile; at run time it throws
  /// std::invalid_argument naming the decoding fault.
  static constexpr Pubkey from_str_const(std::string_view text) {
    std::array<std::uint8_t, PUBKEY_BYTES> bytes{};
    auto len = bs58::decode_into(text, bytes);
    if (!len) {
      if (!std::is_constant_evaluated()) {
        throw std::invalid_argument("invalid constant public key: " + len.error().message());
      }
      throw std::invalid_argument("invalid constant public key: base58 decoding failed");
    }
    if (*len != PUBKEY_BYTES) {
      throw std::invalid_argument("invalid constant public key: not 32 bytes");
    }
    return Pubkey(bytes);
  }

  /// The key of exactly 32 bytes, else `WrongSize`.
  static boost::system::result<Pubkey, ParsePubkeyError> try_from(std::span<const std::uint8_t> bytes) noexcept;

  /// SHA-256 of the seeds, the program id and "ProgramDerivedAddress"; refused when the
  /// seeds break the limits or when the digest is an Ed25519 curve point.
  static boost::system::result<Pubkey, ProgramAddressError> create_program_address(std::span<const Seed> seeds,
                                                                                   const Pubkey& program_id);
  static boost::system::result<Pubkey, ProgramAddressError> create_program_address(
      std::initializer_list<Seed> seeds, const Pubkey& program_id) {
    return create_program_address(std::span<const Seed>(seeds.begin(), seeds.size()), program_id);
  }

  /// The first bump from 255 down to 1 whose address is off the curve, with that address;
  /// nothing when the seeds break the limits (at most 15 caller seeds) or no bump fits.
  static std::optional<ProgramAddress> try_find_program_address(std::span<const Seed> seeds,
                                                                const Pubkey& program_id);
  static std::optional<ProgramAddress> try_find_program_address(std::initializer_list<Seed> seeds,
                                                                const Pubkey& program_id) {
    return try_find_program_address(std::span<const Seed>(seeds.begin(), seeds.size()), program_id);
  }

  /// As `try_find_program_address`, with the reason when there is no address
  /// (`MaxSeedLengthExceeded` for seeds over the limits, `InvalidSeeds` when every bump
  /// lands on the curve). It never stops the process.
  static boost::system::result<ProgramAddress, ProgramAddressError> find_program_address(
      std::span<const Seed> seeds, const Pubkey& program_id);
  static boost::system::result<ProgramAddress, ProgramAddressError> find_program_address(
      std::initializer_list<Seed> seeds, const Pubkey& program_id) {
    return find_program_address(std::span<const Seed>(seeds.begin(), seeds.size()), program_id);
  }

  /// Whether the 32 bytes read as a compressed Edwards25519 point lie on the curve.
  bool is_on_curve() const noexcept;

  constexpr const std::array<std::uint8_t, PUBKEY_BYTES>& to_bytes() const noexcept { return bytes_; }
  constexpr std::span<const std::uint8_t, PUBKEY_BYTES> as_bytes() const noexcept { return bytes_; }
  constexpr const std::uint8_t* data() const noexcept { return bytes_.data(); }

  /// Writes the base58 form into `out` and gives its length (at most 44).
  std::size_t write_as_base58(std::span<char, MAX_BASE58_LEN> out) const noexcept;
  /// Base58 text.
  std::string to_string() const;

  friend constexpr bool operator==(const Pubkey&, const Pubkey&) noexcept = default;
  /// Byte-wise unsigned, lexicographic.
  friend constexpr std::strong_ordering operator<=>(const Pubkey&, const Pubkey&) noexcept = default;

 private:
  std::array<std::uint8_t, PUBKEY_BYTES> bytes_{};
};

std::ostream& operator<<(std::ostream& os, const Pubkey& key);

// The derivations as free functions of the module.
inline boost::system::result<Pubkey, ProgramAddressError> create_program_address(std::span<const Seed> seeds,
                                                                                 const Pubkey& program_id) {
  return Pubkey::create_program_address(seeds, program_id);
}
inline boost::system::result<Pubkey, ProgramAddressError> create_program_address(std::initializer_list<Seed> seeds,
                                                                                 const Pubkey& program_id) {
  return Pubkey::create_program_address(seeds, program_id);
}
inline std::optional<ProgramAddress> try_find_program_address(std::span<const Seed> seeds, const Pubkey& program_id) {
  return Pubkey::try_find_program_address(seeds, program_id);
}
inline std::optional<ProgramAddress> try_find_program_address(std::initializer_list<Seed> seeds,
                                                              const Pubkey& program_id) {
  return Pubkey::try_find_program_address(seeds, program_id);
}
inline boost::system::result<ProgramAddress, ProgramAddressError> find_program_address(std::span<const Seed> seeds,
                                                                                       const Pubkey& program_id) {
  return Pubkey::find_program_address(seeds, program_id);
}
inline boost::system::result<ProgramAddress, ProgramAddressError> find_program_address(
    std::initializer_list<Seed> seeds, const Pubkey& program_id) {
  return Pubkey::find_program_address(seeds, program_id);
}

/// Whether 32 bytes read as a compressed Edwards25519 point lie on the curve: the top bit
/// is cleared, y is reduced modulo 2^255 - 19, and (y^2 - 1) / (d*y^2 + 1) must be a square
/// (zero included). The sign bit plays no part.
bool bytes_are_curve_point(std::span<const std::uint8_t, 32> bytes) noexcept;

}  // namespace tarvo_pubkey

template <>
struct std::hash<tarvo_pubkey::Pubkey> {
  std::size_t operator()(const tarvo_pubkey::Pubkey& k) const noexcept {
    // Keys are hashes or curve points: their bytes are already uniform.
    std::size_t out = 0;
    for (std::size_t i = 0; i < sizeof(std::size_t); ++i) out |= static_cast<std::size_t>(k.to_bytes()[i]) << (8 * i);
    return out;
  }
};
