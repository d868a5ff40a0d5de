/*
 * Parses 64-digit hex text into 32 bytes. On failure it reports either a length error, or the
 * first refused character with its byte position after the prefix. HexError::message turns that
 * into text, and value() on a failed result throws it as std::invalid_argument at the given
 * location.
 */
#include "omnichain_ledger_common/hex_hash.hpp"

#include <stdexcept>

#include <boost/throw_exception.hpp>

#include "bs58/bs58.hpp"
#include "pellar_runtime/utf8.hpp"

namespace omnichain_ledger_common::hex_hash {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The whole character that starts at byte `index`: one byte for ASCII, the UTF-8 sequence
// otherwise (U+FFFD for a byte that starts none).
std::string character_at(std::string_view text, std::size_t index) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // index always comes from inside text, so reading bytes[index] stays in range; an ASCII byte
  // needs no decoding.
  if (bytes[index] < 0x80) return std::string(1, text[index]);
  const auto step = pellar_runtime::utf8_step(bytes, text.size(), index);
  // A byte that starts no valid sequence is shown as U+FFFD instead.
  if (!step.valid) return "\xEF\xBF\xBD";
  return std::string(text.substr(index, step.size));
}

}  // namespace

std::string HexError::message() const {
  switch (kind) {
    case Kind::InvalidLength:
      return "Invalid input length";
    case Kind::InvalidCharacter: {
      // A one-byte character is quoted through bs58::quote_char; the tests expect escapes such as
      // '\n' from it. Longer UTF-8 characters are wrapped in plain single quotes.
      const std::string shown = character.size() == 1 ? bs58::quote_char(character[0]) : "'" + character + "'";
      return "Invalid character " + shown + " at position " + std::to_string(index);
    }
  }
  return "Invalid input length";
}

void throw_exception_from_error(const HexError& e, const boost::source_location& loc) {
  boost::throw_exception(std::invalid_argument(e.message()), loc);
}

boost::system::result<Hash32, HexError> parse_hash32_hex(std::string_view text) {
  if (text.starts_with("0x")) text.remove_prefix(2);
  // The length counts bytes after the prefix, so a two-byte character uses two of the 64.
  if (text.size() != 64) return HexError{HexError::Kind::InvalidLength, {}, 0};
  Hash32 out{};
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int digit = hex_value(text[i]);
    if (digit < 0) return HexError{HexError::Kind::InvalidCharacter, character_at(text, i), i};
    // Even positions set the high nibble and odd ones OR in the low nibble, so "c5" becomes byte
    // 0xc5.
    if (i % 2 == 0) {
      out[i / 2] = static_cast<std::uint8_t>(digit << 4);
    } else {
      out[i / 2] = static_cast<std::uint8_t>(out[i / 2] | digit);
    }
  }
  return out;
}

}  // namespace omnichain_ledger_common::hex_hash
