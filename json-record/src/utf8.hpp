#pragma once
// One step of UTF-8 decoding (RFC 3629), shared by the lossy decoder and the writer's check.
#include <cstddef>
#include <cstdint>

namespace json_record::detail {

struct Utf8Step {
  bool valid;        // a whole, well-formed sequence starts at the position
  std::size_t size;  // its length, or the length of the maximal invalid prefix (at least 1)
};

inline Utf8Step utf8_step(const std::uint8_t* b, std::size_t n, std::size_t i) {
  const std::uint8_t c = b[i];
  if (c < 0x80) return {true, 1};
  std::size_t need = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) need = 1;
  else if (c == 0xE0) need = 2, lo = 0xA0;
  else if (c >= 0xE1 && c <= 0xEC) need = 2;
  else if (c == 0xED) need = 2, hi = 0x9F;
  else if (c >= 0xEE && c <= 0xEF) need = 2;
  else if (c == 0xF0) need = 3, lo = 0x90;
  else if (c >= 0xF1 && c <= 0xF3) need = 3;
  else if (c == 0xF4) need = 3, hi = 0x8F;
  if (need == 0) return {false, 1};
  std::size_t j = 1;
  for (; j <= need && i + j < n; ++j) {
    const std::uint8_t x = b[i + j];
    const std::uint8_t l = j == 1 ? lo : 0x80, h = j == 1 ? hi : 0xBF;
    if (x < l || x > h) break;
  }
  if (j == need + 1) return {true, need + 1};
  return {false, j};
}

}  // namespace json_record::detail
