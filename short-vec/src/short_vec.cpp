/*
 * Encodes and decodes a compact u16 (seven bits per byte, the high bit signalling that another
 * byte follows) and byte strings prefixed by it. Decoding is strict: it accepts only the shortest
 * form, at most three bytes, and returns each fault as a DecodeError value. The encoders check the
 * length before appending, so a rejected length leaves the output unchanged. The
 * throw_exception_from_error overloads are what boost::system::result::value() calls on an error;
 * they turn it into a standard exception.
 */
#include "tarvo_short_vec/short_vec.hpp"

#include <stdexcept>

namespace tarvo_short_vec {

std::string_view message(EncodeError) noexcept { return "length larger than u16"; }

std::string DecodeError::message() const {
  switch (kind) {
    case DecodeErrorKind::Alias:
      return "invalid value: alias encoding, expected strict form encoding";
    case DecodeErrorKind::ByteThree:
      return "invalid value: continue signal on byte-three, expected a terminal signal on or before byte-three";
    case DecodeErrorKind::Overflow:
      return "invalid value: integer `" + std::to_string(value) + "`, expected a value in the range [0, 65535]";
    case DecodeErrorKind::UnexpectedEof:
      return "io error: unexpected end of file";
    case DecodeErrorKind::Custom:
      return text;
  }
  // Reached only for a kind value outside the listed cases, which falls back to the stored text.
  return text;
}

void throw_exception_from_error(const DecodeError& e, const boost::source_location&) {
  throw std::runtime_error(e.message());
}

void throw_exception_from_error(EncodeError e, const boost::source_location&) {
  throw std::length_error(std::string(message(e)));
}

boost::system::result<std::uint16_t, DecodeError> ShortU16Visitor::visit(Reader& reader) noexcept {
  auto b0 = reader.read_u8();
  if (!b0) return b0.error();
  if (*b0 < 0x80) return *b0;
  std::uint32_t value = *b0 & 0x7Fu;

  auto b1 = reader.read_u8();
  if (!b1) return b1.error();
  // A continue bit followed by a zero byte adds nothing, so it is a longer alias of a shorter
  // form; without this check 0x80 0x00 would decode to 0.
  if (*b1 == 0) return DecodeError::alias();
  value |= static_cast<std::uint32_t>(*b1 & 0x7Fu) << 7;
  if (*b1 < 0x80) return static_cast<std::uint16_t>(value);

  auto b2 = reader.read_u8();
  if (!b2) return b2.error();
  if (*b2 == 0) return DecodeError::alias();
  if (*b2 >= 0x80) return DecodeError::byte_three();
  value += static_cast<std::uint32_t>(*b2) << 14;
  // The third byte carries bits 14 and up, so only 0 to 3 fit. For example, 0x80 0x80 0x04 reaches
  // this line as 4 << 14 = 65536 and is reported with that value.
  if (*b2 > 3) return DecodeError::overflow(value);
  return static_cast<std::uint16_t>(value);
}

boost::system::result<Bytes, DecodeError> read_bytes(Reader& reader) {
  auto len = ShortU16Visitor::visit(reader);
  if (!len) return len.error();
  auto bytes = reader.read_exact(*len);
  if (!bytes) return bytes.error();
  return Bytes(bytes->begin(), bytes->end());
}

boost::system::result<std::size_t, EncodeError> encoded_len_size(std::size_t len) noexcept {
  if (len > kMaxLength) return EncodeError::LengthLargerThanU16;
  if (len < 0x80) return std::size_t{1};
  if (len < 0x4000) return std::size_t{2};
  return std::size_t{3};
}

void write_u16(Bytes& out, std::uint16_t value) {
  std::uint32_t v = value;
  // Emits the low seven bits first: 300 gives 0xAC (0x2C with the continue bit set), then 0x02.
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

boost::system::result<void, EncodeError> write_len(Bytes& out, std::size_t len) {
  if (len > kMaxLength) return EncodeError::LengthLargerThanU16;
  write_u16(out, static_cast<std::uint16_t>(len));
  return {};
}

boost::system::result<void, EncodeError> write_bytes(Bytes& out, ByteSpan bytes) {
  auto r = write_len(out, bytes.size());
  if (!r) return r;
  out.insert(out.end(), bytes.begin(), bytes.end());
  return {};
}

boost::system::result<std::size_t, EncodeError> bytes_size(std::size_t len) noexcept {
  auto prefix = encoded_len_size(len);
  if (!prefix) return prefix.error();
  return *prefix + len;
}

}  // namespace tarvo_short_vec
