#pragma once
// Compact-u16 length prefixes and the prefixed arrays of the Tarvo wire format.
//
// A compact-u16 is 1 to 3 bytes, seven value bits per byte, least significant group
// first, bit 7 set on every byte but the last. The writer always emits the shortest form
// and the reader refuses every other form, so each value has exactly one encoding.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/assert/source_location.hpp>
#include <boost/system/result.hpp>

namespace tarvo_short_vec {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

/// Largest element count (or byte-string length) the format can carry.
inline constexpr std::size_t kMaxLength = 65535;

// ---------------------------------------------------------------------------------------
// Errors

/// The only writer fault: a list or byte string over 65535 entries.
enum class EncodeError { LengthLargerThanU16 };

/// "length larger than u16"
std::string_view message(EncodeError error) noexcept;

enum class DecodeErrorKind {
  Alias,          ///< a continuation byte of zero: a longer spelling of a shorter value
  ByteThree,      ///< the third byte asks for a fourth
  Overflow,       ///< the three bytes hold a value above 65535
  UnexpectedEof,  ///< the input ended inside a value
  Custom,         ///< an element reader's own fault, carried as its text
};

/// A reader fault. `message()` gives the text that reaches users inside the reply to a
/// refused transaction.
struct DecodeError {
  DecodeErrorKind kind = DecodeErrorKind::UnexpectedEof;
  std::uint32_t value = 0;  ///< the decoded value of an overflow
  std::string text;         ///< the text of a custom fault

  static DecodeError alias() { return {DecodeErrorKind::Alias, 0, {}}; }
  static DecodeError byte_three() { return {DecodeErrorKind::ByteThree, 0, {}}; }
  static DecodeError overflow(std::uint32_t v) { return {DecodeErrorKind::Overflow, v, {}}; }
  static DecodeError unexpected_eof() { return {DecodeErrorKind::UnexpectedEof, 0, {}}; }
  static DecodeError custom(std::string t) { return {DecodeErrorKind::Custom, 0, std::move(t)}; }

  std::string message() const;
  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

[[noreturn]] void throw_exception_from_error(const DecodeError& e, const boost::source_location& loc);
[[noreturn]] void throw_exception_from_error(EncodeError e, const boost::source_location& loc);

// ---------------------------------------------------------------------------------------
// Reading

/// A cursor over borrowed bytes. Every read checks the remaining length first.
class Reader {
 public:
  explicit Reader(ByteSpan data) noexcept : data_(data) {}

  std::size_t position() const noexcept { return pos_; }
  std::size_t remaining() const noexcept { return data_.size() - pos_; }

  boost::system::result<std::uint8_t, DecodeError> read_u8() noexcept {
    if (pos_ >= data_.size()) return DecodeError::unexpected_eof();
    return data_[pos_++];
  }

  /// The next `n` bytes, borrowed from the input.
  boost::system::result<ByteSpan, DecodeError> read_exact(std::size_t n) noexcept {
    if (n > remaining()) return DecodeError::unexpected_eof();
    ByteSpan out = data_.subspan(pos_, n);
    pos_ += n;
    return out;
  }

 private:
  ByteSpan data_;
  std::size_t pos_ = 0;
};

/// Reads one compact-u16 value, strictly (shortest form only).
struct ShortU16Visitor {
  static boost::system::result<std::uint16_t, DecodeError> visit(Reader& reader) noexcept;
};

/// Reads a compact-u16 count and then exactly that many elements with `read_element`
/// (a callable `Reader& -> result<T, DecodeError>`). The room reserved up front is bounded
/// by what the remaining input could hold at `min_element_size` bytes per element, so a
/// short input announcing 65535 elements allocates nothing large.
struct ShortVecVisitor {
  /// Elements reserved for `count` announced elements when `remaining` input bytes are
  /// left and each element takes at least `min_element_size` bytes.
  static constexpr std::size_t reservation(std::size_t count, std::size_t remaining,
                                           std::size_t min_element_size) noexcept {
    const std::size_t fits = remaining / (min_element_size == 0 ? 1 : min_element_size);
    return count < fits ? count : fits;
  }

  template <class T, class ReadElement>
  static boost::system::result<std::vector<T>, DecodeError> visit(Reader& reader, ReadElement&& read_element,
                                                                 std::size_t min_element_size = 1) {
    auto count = ShortU16Visitor::visit(reader);
    if (!count) return count.error();
    std::vector<T> out;
    out.reserve(reservation(*count, reader.remaining(), min_element_size));
    for (std::uint16_t i = 0; i < *count; ++i) {
      auto element = read_element(reader);
      if (!element) return element.error();
      out.push_back(std::move(*element));
    }
    return out;
  }
};

/// A prefixed byte string (compact-u16 length, then the bytes).
boost::system::result<Bytes, DecodeError> read_bytes(Reader& reader);

// ---------------------------------------------------------------------------------------
// Writing

/// Bytes taken by the compact-u16 form of `len` (1, 2 or 3), or the writer fault when
/// `len` exceeds 65535.
boost::system::result<std::size_t, EncodeError> encoded_len_size(std::size_t len) noexcept;

/// Appends the compact-u16 form of `value`.
void write_u16(Bytes& out, std::uint16_t value);

/// Appends the prefix for `len` elements; fails (appending nothing) above 65535.
boost::system::result<void, EncodeError> write_len(Bytes& out, std::size_t len);

/// Writes `elements` as a prefixed array through `write_element` (a callable
/// `(Bytes&, const T&) -> result<void, EncodeError>` or returning void).
template <class T, class WriteElement>
boost::system::result<void, EncodeError> serialize(std::span<const T> elements, Bytes& out,
                                                   WriteElement&& write_element) {
  auto r = write_len(out, elements.size());
  if (!r) return r;
  for (const T& e : elements) {
    if constexpr (std::is_void_v<decltype(write_element(out, e))>) {
      write_element(out, e);
    } else {
      auto w = write_element(out, e);
      if (!w) return w.error();
    }
  }
  return {};
}

/// Writes a prefixed byte string.
boost::system::result<void, EncodeError> write_bytes(Bytes& out, ByteSpan bytes);

/// Size of a prefixed byte string of `len` bytes (prefix included).
boost::system::result<std::size_t, EncodeError> bytes_size(std::size_t len) noexcept;

}  // namespace tarvo_short_vec
