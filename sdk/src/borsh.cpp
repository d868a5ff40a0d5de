/*
 * Out-of-line parts of the Borsh writer and reader: error builders, UTF-8 checking,
 * length-prefixed byte strings and strings, and f64 with NaN rejection. The Reader walks `data_`
 * with a cursor `pos_`, and `read_le` underlies every fixed-width integer read. A failed
 * `read_fixed`, `read_bytes`, `read_string` or `read_f64` leaves `pos_` where the call began, so
 * the caller can report the error from a known position. The Writer checks a length or a NaN
 * before it writes anything.
 */
#include "borsh/borsh.hpp"

#include "pellar_runtime/utf8.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace borsh {

Error unexpected_variant_tag(std::uint64_t tag) {
  return Error{ErrorKind::InvalidData, "Unexpected variant tag: " + std::to_string(tag)};
}

Error unexpected_length() { return Error{ErrorKind::UnexpectedEof, std::string(kUnexpectedLength)}; }

// Throws a std::runtime_error carrying only the message text; the source location is dropped.
void throw_exception_from_error(const Error& e, const boost::source_location&) {
  throw std::runtime_error(e.message);
}

// Returns a description of the first malformed sequence, or an empty string when every byte is
// valid UTF-8; callers test for emptiness.
std::string utf8_error(std::span<const std::uint8_t> b) {
  for (std::size_t i = 0; i < b.size();) {
    const auto step = pellar_runtime::utf8_step(b.data(), b.size(), i);
    if (step.truncated) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
    if (!step.valid) {
      return "invalid utf-8 sequence of " + std::to_string(step.size) + " bytes from index " + std::to_string(i);
    }
    i += step.size;
  }
  return {};
}

Result<void> Writer::write_bytes(std::span<const std::uint8_t> bytes) {
  // Checked before any byte is written, so an oversized input leaves the writer unchanged.
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
    return Error{ErrorKind::InvalidInput, "Overflow: length does not fit in u32"};
  write_u32(static_cast<std::uint32_t>(bytes.size()));
  write_fixed(bytes);
  return {};
}

Result<void> Writer::write_string(std::string_view text) {
  return write_bytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Result<void> Writer::write_f64(double v) {
  // NaN is refused here and again by `read_f64`, so it can never round-trip.
  if (std::isnan(v)) return Error{ErrorKind::InvalidInput, std::string(kNanSerialize)};
  write_u64(std::bit_cast<std::uint64_t>(v));
  return {};
}

// Assembles `width` bytes least-significant first: bytes 01 02 with width 2 give 0x0201 = 513. It
// does not advance on a short read.
Result<std::uint64_t> Reader::read_le(std::size_t width) {
  if (remaining() < width) return unexpected_length();
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(data_[pos_ + i]) << (8 * i);
  pos_ += width;
  return v;
}

Result<std::uint8_t> Reader::read_u8() {
  auto r = read_le(1);
  if (!r) return r.error();
  return static_cast<std::uint8_t>(*r);
}

Result<bool> Reader::read_bool() {
  auto r = read_u8();
  if (!r) return r.error();
  if (*r > 1) return unexpected_variant_tag(*r);
  return *r == 1;
}

Result<std::uint16_t> Reader::read_u16() {
  auto r = read_le(2);
  if (!r) return r.error();
  return static_cast<std::uint16_t>(*r);
}

Result<std::uint32_t> Reader::read_u32() {
  auto r = read_le(4);
  if (!r) return r.error();
  return static_cast<std::uint32_t>(*r);
}

Result<std::uint64_t> Reader::read_u64() { return read_le(8); }

Result<void> Reader::read_fixed(std::span<std::uint8_t> out) {
  if (remaining() < out.size()) return unexpected_length();
  if (!out.empty()) std::memcpy(out.data(), data_.data() + pos_, out.size());
  pos_ += out.size();
  return {};
}

Result<std::vector<std::uint8_t>> Reader::read_bytes() {
  const std::size_t start = pos_;
  auto len = read_u32();
  if (!len) return len.error();
  // A prefix of 3 with only 2 bytes left rewinds `pos_` to before the 4-byte prefix.
  if (remaining() < *len) {
    pos_ = start;
    return unexpected_length();
  }
  std::vector<std::uint8_t> out(data_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                data_.begin() + static_cast<std::ptrdiff_t>(pos_ + *len));
  pos_ += *len;
  return out;
}

Result<std::string> Reader::read_string() {
  const std::size_t start = pos_;
  auto bytes = read_bytes();
  if (!bytes) return bytes.error();
  // A UTF-8 fault also rewinds over the prefix and the payload that `read_bytes` consumed.
  if (auto fault = utf8_error(*bytes); !fault.empty()) {
    pos_ = start;
    return Error{ErrorKind::InvalidData, std::move(fault)};
  }
  return std::string(bytes->begin(), bytes->end());
}

Result<double> Reader::read_f64() {
  const std::size_t start = pos_;
  auto raw = read_u64();
  if (!raw) return raw.error();
  const double v = std::bit_cast<double>(*raw);
  if (std::isnan(v)) {
    pos_ = start;
    return Error{ErrorKind::InvalidData, std::string(kNanDeserialize)};
  }
  return v;
}

}  // namespace borsh
