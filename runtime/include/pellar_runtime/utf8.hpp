#pragma once
// Strict UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF), one
// decoding step at a time. Every check of UTF-8 in the service goes through `utf8_step`.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pellar_runtime {

struct Utf8Step {
  bool valid;         ///< a whole, well-formed sequence starts at the position
  std::size_t size;   ///< its length, or the length of the maximal invalid prefix (at least 1)
  bool truncated;     ///< invalid only because the input ends inside a sequence that was well-formed so far
  char32_t code_point;  ///< the decoded character when `valid`
};

/// Decodes the sequence that starts at `b[i]` (`i < n`).
inline Utf8Step utf8_step(const std::uint8_t* b, std::size_t n, std::size_t i) {
  const std::uint8_t c = b[i];
  if (c < 0x80) return {true, 1, false, c};
  std::size_t need = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  char32_t cp = 0;
  if (c >= 0xC2 && c <= 0xDF) need = 1, cp = c & 0x1F;
  else if (c == 0xE0) need = 2, lo = 0xA0, cp = c & 0x0F;
  else if (c >= 0xE1 && c <= 0xEC) need = 2, cp = c & 0x0F;
  else if (c == 0xED) need = 2, hi = 0x9F, cp = c & 0x0F;
  else if (c >= 0xEE && c <= 0xEF) need = 2, cp = c & 0x0F;
  else if (c == 0xF0) need = 3, lo = 0x90, cp = c & 0x07;
  else if (c >= 0xF1 && c <= 0xF3) need = 3, cp = c & 0x07;
  else if (c == 0xF4) need = 3, hi = 0x8F, cp = c & 0x07;
  if (need == 0) return {false, 1, false, 0};
  std::size_t j = 1;
  for (; j <= need && i + j < n; ++j) {
    const std::uint8_t x = b[i + j];
    const std::uint8_t l = j == 1 ? lo : 0x80, h = j == 1 ? hi : 0xBF;
    if (x < l || x > h) break;
    cp = (cp << 6) | (x & 0x3F);
  }
  if (j == need + 1) return {true, need + 1, false, cp};
  return {false, j, i + j == n, 0};
}

inline bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto step = utf8_step(bytes.data(), bytes.size(), i);
    if (!step.valid) return false;
    i += step.size;
  }
  return true;
}

inline bool is_valid_utf8(std::string_view text) {
  return is_valid_utf8(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace pellar_runtime
