#pragma once
// A 32-byte hash, chiefly a recent blockhash. Text form: base58, at most 44 characters.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include <boost/assert/source_location.hpp>
#include <boost/system/result.hpp>

namespace tarvo_hash {

inline constexpr std::size_t HASH_BYTES = 32;
inline constexpr std::size_t MAX_BASE58_LEN = 44;

enum class ParseHashError {
  WrongSize,  ///< "String is the wrong size"
  Invalid,    ///< "Invalid Base58 string"
};

std::string_view message(ParseHashError error) noexcept;
[[noreturn]] void throw_exception_from_error(ParseHashError e, const boost::source_location& loc);

class Hash {
 public:
  /// 32 zero bytes.
  constexpr Hash() noexcept = default;
  constexpr explicit Hash(const std::array<std::uint8_t, HASH_BYTES>& bytes) noexcept : bytes_(bytes) {}

  /// Parses base58 text: over 44 characters or another decoded length than 32 bytes is
  /// `WrongSize`, any decoding fault (a value over 32 bytes included) is `Invalid`.
  static boost::system::result<Hash, ParseHashError> from_str(std::string_view text) noexcept;

  /// The 32 bytes of `bytes`, or nothing when it is not exactly 32 bytes long.
  static boost::system::result<Hash, ParseHashError> try_from(std::span<const std::uint8_t> bytes) noexcept;

  constexpr const std::array<std::uint8_t, HASH_BYTES>& to_bytes() const noexcept { return bytes_; }
  constexpr std::span<const std::uint8_t, HASH_BYTES> as_bytes() const noexcept { return bytes_; }
  constexpr const std::uint8_t* data() const noexcept { return bytes_.data(); }

  /// Base58 text.
  std::string to_string() const;

  friend constexpr bool operator==(const Hash&, const Hash&) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(const Hash&, const Hash&) noexcept = default;

 private:
  std::array<std::uint8_t, HASH_BYTES> bytes_{};
};

std::ostream& operator<<(std::ostream& os, const Hash& hash);

}  // namespace tarvo_hash

template <>
struct std::hash<tarvo_hash::Hash> {
  std::size_t operator()(const tarvo_hash::Hash& h) const noexcept {
    std::size_t out = 0;
    for (std::size_t i = 0; i < sizeof(std::size_t); ++i) out |= static_cast<std::size_t>(h.to_bytes()[i]) << (8 * i);
    return out;
  }
};
