/*
 * Writes ULEB128 lengths and reads BCS values from a byte span. Each failure comes back as text
 * that names a byte offset. Fixed-size reads first ask need() whether enough bytes remain, and
 * only then advance pos_. Sequence lengths must be canonical ULEB128, may not exceed
 * kMaxSequenceLength, and are checked against the remaining input before any element is read.
 * finish() rejects bytes left over after a value.
 */
#include "sui_types/bcs.hpp"

#include "pellar_runtime/utf8.hpp"

namespace sui_types::bcs {

// Writes seven bits per byte, low bits first, with 0x80 set on every byte except the last. For
// example, 300 is written as 0xAC 0x02.
void Writer::uleb128(std::uint64_t v) {
  while (v >= 0x80) {
    out_.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out_.push_back(static_cast<std::uint8_t>(v));
}

Result<void> Reader::need(std::size_t n) const {
  if (n > remaining()) {
    return "unexpected end of BCS input at byte " + std::to_string(pos_) + ": " + std::to_string(n) +
           " more bytes needed, " + std::to_string(remaining()) + " left";
  }
  return {};
}

Result<std::uint8_t> Reader::u8() {
  if (auto ok = need(1); !ok) return ok.error();
  return data_[pos_++];
}

Result<bool> Reader::boolean() {
  auto b = u8();
  if (!b) return b.error();
  // Only 0 and 1 are booleans. pos_ has already moved past the byte, so the reported offset is
  // pos_ - 1.
  if (*b > 1) return "invalid BCS boolean " + std::to_string(*b) + " at byte " + std::to_string(pos_ - 1);
  return *b == 1;
}

Result<std::uint16_t> Reader::u16() {
  if (auto ok = need(2); !ok) return ok.error();
  // Little-endian: the first byte is the low one.
  const auto v = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
  pos_ += 2;
  return v;
}

Result<std::uint64_t> Reader::u64() {
  if (auto ok = need(8); !ok) return ok.error();
  std::uint64_t v = 0;
  // Builds the value from the last byte down, so data_[pos_] ends up least significant.
  for (int i = 7; i >= 0; --i) v = (v << 8) | data_[pos_ + static_cast<std::size_t>(i)];
  pos_ += 8;
  return v;
}

Result<std::uint32_t> Reader::uleb128() {
  const std::size_t start = pos_;
  std::uint64_t value = 0;
  // Reads at most five bytes, at shifts 0 to 28. If the fifth byte still has its continuation bit
  // set, the loop ends and the value is reported as too large.
  for (int shift = 0; shift < 35; shift += 7) {
    auto byte = u8();
    if (!byte) return byte.error();
    value |= static_cast<std::uint64_t>(*byte & 0x7F) << shift;
    if ((*byte & 0x80) == 0) {
      // A final zero byte after earlier bytes means a shorter encoding existed. For example, 0x80
      // 0x00 encodes 0, which one 0x00 byte already does, so it is rejected.
      if (*byte == 0 && shift != 0) return "non-canonical ULEB128 at byte " + std::to_string(start);
      if (value > kMaxSequenceLength) return "ULEB128 value too large at byte " + std::to_string(start);
      return static_cast<std::uint32_t>(value);
    }
  }
  return "ULEB128 value too large at byte " + std::to_string(start);
}

Result<std::size_t> Reader::length(std::size_t min_element_size) {
  const std::size_t start = pos_;
  auto n = uleb128();
  if (!n) return n.error();
  // Divides the remaining byte count instead of multiplying the length, so the check cannot
  // overflow. With 10 bytes left and 4-byte elements, any length above 2 is refused. A
  // min_element_size of 0 skips the check.
  if (min_element_size != 0 && *n > remaining() / min_element_size) {
    return "sequence length " + std::to_string(*n) + " at byte " + std::to_string(start) +
           " runs past the end of the input";
  }
  return static_cast<std::size_t>(*n);
}

Result<std::span<const std::uint8_t>> Reader::fixed(std::size_t n) {
  if (auto ok = need(n); !ok) return ok.error();
  auto out = data_.subspan(pos_, n);
  pos_ += n;
  return out;
}

Result<std::span<const std::uint8_t>> Reader::bytes() {
  auto n = length();
  if (!n) return n.error();
  return fixed(*n);
}

// Reads the length-prefixed bytes and then checks them as UTF-8, one encoded character at a time.
// Any error is reported at the offset where the length prefix began, not at the bad byte.
Result<std::string> Reader::string() {
  const std::size_t start = pos_;
  using boost::system::in_place_error;
  auto raw = bytes();
  if (!raw) return {in_place_error, raw.error()};
  for (std::size_t i = 0; i < raw->size();) {
    const auto step = pellar_runtime::utf8_step(raw->data(), raw->size(), i);
    if (!step.valid) return {in_place_error, "invalid UTF-8 in BCS string at byte " + std::to_string(start)};
    i += step.size;
  }
  // Builds the string directly from the checked bytes of the input span.
  return {boost::system::in_place_value, reinterpret_cast<const char*>(raw->data()), raw->size()};
}

Result<void> Reader::finish() const {
  if (remaining() != 0) {
    return std::to_string(remaining()) + " trailing bytes after the BCS value at byte " + std::to_string(pos_);
  }
  return {};
}

}  // namespace sui_types::bcs
