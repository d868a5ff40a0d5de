/*
 * Turns address text into the EIP-55 mixed-case form, and parses or prints the 20-byte form.
 * checksum_address strips prefixes and decodes UTF-8 into code points. It lower-cases them, hashes
 * the re-encoded lower-case bytes with Keccak-256, then walks the code points and picks each
 * letter's case from the digest nibble at the same index. parse_evm_address packs hex digits in
 * pairs into bytes and to_lower_hex writes them back, so parsing to_lower_hex output gives the
 * same bytes.
 */
#include "omnichain_ledger_common/address.hpp"

#include "pellar_runtime/utf8.hpp"

#include <locale.h>
#include <wctype.h>

#include <vector>

#include "omnichain_ledger_common/keccak.hpp"

namespace omnichain_ledger_common::address {
namespace {

// Decodes UTF-8 into code points; false on malformed input.
bool decode_utf8(std::string_view s, std::vector<char32_t>& out) {
  // utf8_step reports how many bytes the character at i takes; advancing by that size keeps i on
  // character starts.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  for (std::size_t i = 0; i < s.size();) {
    const auto step = pellar_runtime::utf8_step(bytes, s.size(), i);
    if (!step.valid) return false;
    out.push_back(step.code_point);
    i += step.size;
  }
  return true;
}

// The usual UTF-8 widths apply: one byte below 0x80, two below 0x800, three below 0x10000, four
// otherwise. For example, U+00E9 becomes C3 A9.
void encode_utf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// ASCII takes the fast path, so 'A' to 'Z' map by adding 32 without touching any locale.
char32_t to_lower(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  // Unicode lower-casing of the other characters through the C library's UTF-8 tables;
  // the locale object is created once and only read afterwards.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  // If the locale cannot be created, characters outside ASCII keep their case.
  if (utf8 == static_cast<locale_t>(nullptr)) return cp;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8));
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<std::string> checksum_address(std::string_view text) {
  while (text.starts_with("0x")) text.remove_prefix(2);
  std::vector<char32_t> chars;
  chars.reserve(text.size());
  if (!decode_utf8(text, chars)) return Error{ErrorKind::Checksum, "cannot checksum address: text is not UTF-8"};
  std::string lower;
  lower.reserve(text.size());
  // The lowered code points overwrite chars, so the output is built from the lower-case form
  // whatever case came in.
  for (char32_t& cp : chars) {
    cp = to_lower(cp);
    encode_utf8(cp, lower);
  }
  const auto digest = keccak::keccak256(lower);

  std::string out = "0x";
  out.reserve(2 + lower.size());
  // i counts code points, not bytes, so a multi-byte character uses one digest position.
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t cp = chars[i];
    // Digits are copied at any position, which is why digits past position 64 never fail.
    if (cp >= '0' && cp <= '9') {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    // A 32-byte digest has only 64 hex digits, so a non-digit beyond them has no nibble to choose
    // its case.
    if (i >= 64)
      return Error{ErrorKind::Checksum, "cannot checksum address: character at position " + std::to_string(i) +
                   " is past the 64 digits of the digest"};
    if (cp >= 'a' && cp <= 'z') {
      // Hex digit i is in byte i/2, in the high nibble when i is even. For i = 3 that is the low
      // nibble of byte 1. A value of 8 or more upper-cases the letter by subtracting 32.
      const std::uint8_t byte = digest[i / 2];
      const int nibble = (i % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
      out.push_back(static_cast<char>(nibble >= 8 ? cp - 32 : cp));
    } else {
      // Other characters below position 64, such as '-' or an accented letter, are copied in their
      // lowered form.
      encode_utf8(cp, out);
    }
  }
  return out;
}

Result<EvmAddress> parse_evm_address(std::string_view text) {
  std::string_view rest = text;
  // Only one prefix is removed, so "0x0x..." fails on the second 'x'.
  if (rest.starts_with("0x")) rest.remove_prefix(2);
  EvmAddress out{};
  std::size_t digits = 0;
  // high holds the first digit of a pair while it waits for the second; -1 means none is pending.
  int high = -1;
  for (char c : rest) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    const int v = hex_value(c);
    // Checking digits >= 40 refuses a 41st digit at once. The message carries the whole original
    // text, prefix included.
    if (v < 0 || digits >= 40) return Error{ErrorKind::InvalidAddress, "Invalid address: " + std::string(text)};
    if (high < 0) {
      high = v;
    } else {
      // digits / 2 is the byte index, so digits 0 and 1 form byte 0.
      out[digits / 2] = static_cast<std::uint8_t>((high << 4) | v);
      high = -1;
    }
    ++digits;
  }
  // Fewer than 40 digits fail here, including empty or whitespace-only text.
  if (digits != 40) return Error{ErrorKind::InvalidAddress, "Invalid address: " + std::string(text)};
  return out;
}

std::string to_lower_hex(const EvmAddress& address) {
  // Each byte gives two digits, high nibble first: 0x83 becomes "83".
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(40);
  for (std::uint8_t b : address) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

}  // namespace omnichain_ledger_common::address
