#pragma once
// Borsh binary encoding: little-endian integers, u32-length-prefixed byte strings and UTF-8
// texts, fixed arrays without prefix, one-byte enumeration tags. The writer grows a fresh
// buffer; the reader takes values from the front of a byte span and never reads past it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/system/result.hpp>

namespace borsh {

enum class ErrorKind {
  InvalidData,    // bytes that do not form a value (bad tag, NaN, bad UTF-8)
  InvalidInput,   // a value the writer cannot encode
  UnexpectedEof,  // the input ended early
};

struct Error {
  ErrorKind kind;
  std::string message;

  friend bool operator==(const Error&, const Error&) = default;
};

inline constexpr std::string_view kUnexpectedLength = "Unexpected length of input";
inline constexpr std::string_view kNanSerialize = "For portability reasons we do not allow to serialize NaNs.";
inline constexpr std::string_view kNanDeserialize = "For portability reasons we do not allow to deserialize NaNs.";
inline constexpr std::string_view kNotAllBytesRead = "Not all bytes read";

/// "Unexpected variant tag: N" with the tag in decimal.
Error unexpected_variant_tag(std::uint64_t tag);
Error unexpected_length();

/// Lets boost::system::result::value() throw for this error type.
[[noreturn]] void throw_exception_from_error(const Error& e, const boost::source_location& loc);

template <class T>
using Result = boost::system::result<T, Error>;

/// The text of the first UTF-8 fault in `bytes`, in the words of the usual decoder
/// ("invalid utf-8 sequence of 1 bytes from index 3", "incomplete utf-8 byte sequence from
/// index 3"), or an empty text when the bytes are valid UTF-8.
std::string utf8_error(std::span<const std::uint8_t> bytes);

class Writer {
 public:
  Writer() = default;

  void write_u8(std::uint8_t v) { buf_.push_back(v); }
  void write_bool(bool v) { buf_.push_back(v ? 1 : 0); }
  void write_u16(std::uint16_t v) { put_le(v, 2); }
  void write_u32(std::uint32_t v) { put_le(v, 4); }
  void write_u64(std::uint64_t v) { put_le(v, 8); }
  /// Fixed-size array: the bytes with no length.
  void write_fixed(std::span<const std::uint8_t> bytes) { buf_.insert(buf_.end(), bytes.begin(), bytes.end()); }
  /// u32 length, then the bytes.
  Result<void> write_bytes(std::span<const std::uint8_t> bytes);
  /// u32 byte length, then the UTF-8 bytes.
  Result<void> write_string(std::string_view text);
  /// IEEE-754 binary64, little-endian; NaN is refused.
  Result<void> write_f64(double v);

  const std::vector<std::uint8_t>& bytes() const { return buf_; }
  std::vector<std::uint8_t> take() { return std::move(buf_); }

 private:
  void put_le(std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) buf_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::vector<std::uint8_t> buf_;
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

  Result<std::uint8_t> read_u8();
  /// One byte 0 or 1; another value is an unexpected variant tag.
  Result<bool> read_bool();
  Result<std::uint16_t> read_u16();
  Result<std::uint32_t> read_u32();
  Result<std::uint64_t> read_u64();
  /// Fills `out` with the next out.size() bytes.
  Result<void> read_fixed(std::span<std::uint8_t> out);
  template <std::size_t N>
  Result<std::array<std::uint8_t, N>> read_array() {
    std::array<std::uint8_t, N> out{};
    if (auto r = read_fixed(out); !r) return r.error();
    return out;
  }
  /// u32 length, then that many bytes. A length beyond the remaining input fails before
  /// anything is reserved.
  Result<std::vector<std::uint8_t>> read_bytes();
  /// u32 length, then that many bytes that must be UTF-8.
  Result<std::string> read_string();
  /// Eight bytes as binary64; NaN is refused.
  Result<double> read_f64();

  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }
  std::span<const std::uint8_t> rest() const { return data_.subspan(pos_); }

 private:
  Result<std::uint64_t> read_le(std::size_t width);
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

}  // namespace borsh
