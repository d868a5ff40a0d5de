#pragma once
// Base58 with the Bitcoin alphabet
// "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz".
//
// The bytes are one big-endian number written in base 58, most significant digit first,
// with one '1' for each leading zero byte. Decoding is constexpr so that constant
// addresses can be decoded at compile time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/assert/source_location.hpp>
#include <boost/system/result.hpp>

namespace bs58 {

inline constexpr std::string_view kAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

enum class DecodeErrorKind {
  BufferTooSmall,     ///< the value needs more bytes than the target holds
  InvalidCharacter,   ///< an ASCII character outside the alphabet
  NonAsciiCharacter,  ///< a byte of 0x80 or above
};

struct DecodeError {
  DecodeErrorKind kind = DecodeErrorKind::BufferTooSmall;
  char character = 0;      ///< the refused character (InvalidCharacter)
  std::size_t index = 0;   ///< its byte index from 0 (InvalidCharacter, NonAsciiCharacter)

  /// "buffer provided to decode base58 encoded string into was too small",
  /// "provided string contained invalid character 'x' at byte 3",
  /// "provided string contained non-ascii character starting at byte 3".
  std::string message() const;
  friend constexpr bool operator==(const DecodeError&, const DecodeError&) = default;
};

/// A character as a quoted literal with the usual escapes ('a', '\'', '\n', '\u{1b}').
std::string quote_char(char c);

[[noreturn]] void throw_exception_from_error(const DecodeError& e, const boost::source_location& loc);

namespace detail {
constexpr std::int8_t digit_of(unsigned char c) noexcept {
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    if (static_cast<unsigned char>(kAlphabet[i]) == c) return static_cast<std::int8_t>(i);
  }
  return -1;
}
}  // namespace detail

/// Decodes `text` into the front of `target`; gives the decoded length. Characters are
/// checked one by one in text order, so the first fault met is the one reported.
constexpr boost::system::result<std::size_t, DecodeError> decode_into(std::string_view text,
                                                                      std::span<std::uint8_t> target) noexcept {
  // The number is built little-endian in target[0, len), then reversed.
  std::size_t len = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) return DecodeError{DecodeErrorKind::NonAsciiCharacter, 0, i};
    const std::int8_t d = detail::digit_of(c);
    if (d < 0) return DecodeError{DecodeErrorKind::InvalidCharacter, static_cast<char>(c), i};
    std::uint32_t carry = static_cast<std::uint32_t>(d);
    for (std::size_t j = 0; j < len; ++j) {
      carry += static_cast<std::uint32_t>(target[j]) * 58u;
      target[j] = static_cast<std::uint8_t>(carry & 0xFF);
      carry >>= 8;
    }
    while (carry > 0) {
      if (len >= target.size()) return DecodeError{DecodeErrorKind::BufferTooSmall, 0, 0};
      target[len++] = static_cast<std::uint8_t>(carry & 0xFF);
      carry >>= 8;
    }
  }
  for (std::size_t i = 0; i < text.size() && text[i] == '1'; ++i) {
    if (len >= target.size()) return DecodeError{DecodeErrorKind::BufferTooSmall, 0, 0};
    target[len++] = 0;
  }
  for (std::size_t a = 0, b = len; a + 1 < b; ++a, --b) {
    const std::uint8_t t = target[a];
    target[a] = target[b - 1];
    target[b - 1] = t;
  }
  return len;
}

/// Decodes text of any length. The output is bounded by the text length (each character
/// adds less than one byte).
boost::system::result<std::vector<std::uint8_t>, DecodeError> decode(std::string_view text);

/// Writes the base58 form of `bytes` into `out`; gives the number of characters written,
/// or 0 when `out` is too small (`out.size() >= 2 * bytes.size()` always suffices).
std::size_t encode_into(std::span<const std::uint8_t> bytes, std::span<char> out) noexcept;

/// The base58 text of `bytes`.
std::string encode(std::span<const std::uint8_t> bytes);

}  // namespace bs58
