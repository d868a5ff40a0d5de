/*
 * Converts between bytes and Base58 text and turns decode failures into readable messages.
 * `decode` sizes a buffer, lets `decode_into` fill it, and trims it to the length decoded.
 * `encode_into` writes Base58 digits into a caller's buffer and returns 0 when they do not fit.
 * `encode` wraps it with a buffer sized to always fit.
 */
#include "bs58/bs58.hpp"

#include <stdexcept>

namespace bs58 {
std::string quote_char(char c) {
  switch (c) {
    case '\'': return "'\\''";
    case '\\': return "'\\\\'";
    case '\n': return "'\\n'";
    case '\r': return "'\\r'";
    case '\t': return "'\\t'";
    case '\0': return "'\\0'";
    default: break;
  }
  const auto u = static_cast<unsigned char>(c);
  if (u < 0x20 || u == 0x7F) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "'\\u{";
    if (u >= 0x10) out += kHex[u >> 4];
    out += kHex[u & 0xF];
    out += "}'";
    return out;
  }
  // Bytes 0x80 and above are copied as one raw byte.
  return std::string{'\'', c, '\''};
}

std::string DecodeError::message() const {
  switch (kind) {
    case DecodeErrorKind::BufferTooSmall:
      return "buffer provided to decode base58 encoded string into was too small";
    case DecodeErrorKind::InvalidCharacter:
      return "provided string contained invalid character " + quote_char(character) + " at byte " +
             std::to_string(index);
    case DecodeErrorKind::NonAsciiCharacter:
      return "provided string contained non-ascii character starting at byte " + std::to_string(index);
  }
  // Reached only when `kind` holds a value outside the three enumerators.
  return {};
}

// Boost.System calls this, found by argument lookup, when `value()` is taken from a failed result.
void throw_exception_from_error(const DecodeError& e, const boost::source_location&) {
  throw std::invalid_argument(e.message());
}

boost::system::result<std::vector<std::uint8_t>, DecodeError> decode(std::string_view text) {
  // Each Base58 character yields at most one byte, so the input length is enough room.
  std::vector<std::uint8_t> out(text.size());
  auto len = decode_into(text, out);
  if (!len) return len.error();
  out.resize(*len);
  return out;
}

std::size_t encode_into(std::span<const std::uint8_t> bytes, std::span<char> out) noexcept {
  // Each leading zero byte becomes one `kAlphabet[0]` character, added after the division loop.
  std::size_t zeros = 0;
  while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;
  // Digits are accumulated little-endian at the front of `out`, then reversed.
  std::size_t len = 0;
  for (std::size_t i = zeros; i < bytes.size(); ++i) {
    // Multiplies the digits so far by 256 and adds this byte. For {1, 0} the digits go [1], then
    // [24, 4], since 4*58+24 = 256.
    std::uint32_t carry = bytes[i];
    for (std::size_t j = 0; j < len; ++j) {
      carry += static_cast<std::uint32_t>(static_cast<unsigned char>(out[j])) << 8;
      out[j] = static_cast<char>(carry % 58);
      carry /= 58;
    }
    while (carry > 0) {
      if (len >= out.size()) return 0;
      out[len++] = static_cast<char>(carry % 58);
      carry /= 58;
    }
  }
  // Returns 0 when the digits and the zero markers together overflow `out`. Empty input also
  // returns 0.
  if (len + zeros > out.size()) return 0;
  for (std::size_t i = 0; i < zeros; ++i) out[len++] = 0;
  for (std::size_t i = 0; i < len; ++i) out[i] = kAlphabet[static_cast<unsigned char>(out[i])];
  for (std::size_t a = 0, b = len; a + 1 < b; ++a, --b) {
    const char t = out[a];
    out[a] = out[b - 1];
    out[b - 1] = t;
  }
  return len;
}

std::string encode(std::span<const std::uint8_t> bytes) {
  // Each byte needs at most about 1.37 digits, so 2n+1 characters always fit. The string is then
  // cut to the length actually written.
  std::string out(bytes.size() * 2 + 1, '\0');
  out.resize(encode_into(bytes, out));
  return out;
}

}  // namespace bs58
