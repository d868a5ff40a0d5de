/*
 * Encodes bytes as padded base64 over the standard alphabet and decodes only canonical text: a
 * length that is a multiple of four, padding only at the end of the last group, every other
 * character in the alphabet, and zero in the bits that padding leaves over. Decoding maps
 * characters back through a table built at compile time from the same alphabet, so the two
 * directions cannot disagree.
 */
#include "pellar_runtime/base64.hpp"

#include <array>

namespace pellar_runtime {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> kDigits = [] {
  std::array<std::int8_t, 256> table{};
  // Every entry starts at -1 so that only the 64 alphabet characters decode; '=' stays -1, which
  // refuses padding wherever a digit must stand. Zero cannot mean "absent", since it is the digit
  // of 'A'.
  for (auto& entry : table) entry = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}();

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Only whole three-byte groups run here; i + 2 < size stops before one or two leftover bytes,
  // e.g. five bytes run once and leave rest 2.
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // The leftover bytes sit in the high bits as if zero-filled: "f" (0x66) gives v 0x660000, digits
  // 25 and 32, so "Zg==".
  std::uint32_t v = std::uint32_t{bytes[i]} << 16;
  if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
  out += kAlphabet[(v >> 18) & 63];
  out += kAlphabet[(v >> 12) & 63];
  out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
  out += '=';
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::size_t padding = 0;
    if (last) {
      if (text[i + 3] == '=') ++padding;
      // A second '=' counts only when the fourth character is one too, so "Z===" gets padding 2
      // and then fails on its second character.
      if (padding == 1 && text[i + 2] == '=') ++padding;
    }
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      std::int8_t digit = 0;
      // Padded places add zero bits, so the group is always 24 bits wide and the shifts below hold
      // for every padding.
      if (j < 4 - padding) {
        digit = kDigits[static_cast<unsigned char>(text[i + j])];
        if (digit < 0) return std::nullopt;
      }
      group = (group << 6) | static_cast<std::uint32_t>(digit);
    }
    // The bits that padding leaves over must be zero.
    if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) return std::nullopt;
    // Padding 0 yields three bytes, 1 yields two and 2 yields one; e.g. "Zg==" gives group
    // 0x660000 and the single byte 0x66.
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(group));
  }
  return out;
}

}  // namespace pellar_runtime
