#pragma once
// Binary Canonical Serialization, as far as Sui transaction data needs it: little-endian
// integers, ULEB128 lengths and variant indices, fixed and length-prefixed byte runs.
//
// The reader is strict: a length or index that is not the shortest ULEB128 form or exceeds
// 2^31 - 1, a run that reaches past the end, and bytes left over after a value (checked by
// `finish`) are decode errors, never a crash or a huge allocation.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/system/result.hpp>

namespace sui_types::bcs {

/// Longest sequence BCS allows.
inline constexpr std::uint64_t kMaxSequenceLength = (std::uint64_t{1} << 31) - 1;

template <class T>
using Result = boost::system::result<T, std::string>;

class Writer {
 public:
  void u8(std::uint8_t v) { out_.push_back(v); }
  void boolean(bool v) { out_.push_back(v ? 1 : 0); }
  void u16(std::uint16_t v) { little_endian(v, 2); }
  void u64(std::uint64_t v) { little_endian(v, 8); }
  void uleb128(std::uint64_t v);
  /// Bytes as they are (fixed-length values such as addresses).
  void fixed(std::span<const std::uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  /// A ULEB128 length, then the bytes.
  void bytes(std::span<const std::uint8_t> bytes) {
    uleb128(bytes.size());
    fixed(bytes);
  }
  void string(std::string_view text) { bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}); }

  const std::vector<std::uint8_t>& data() const& noexcept { return out_; }
  std::vector<std::uint8_t> take() && noexcept { return std::move(out_); }

 private:
  void little_endian(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::vector<std::uint8_t> out_;
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

  Result<std::uint8_t> u8();
  Result<bool> boolean();
  Result<std::uint16_t> u16();
  Result<std::uint64_t> u64();
  /// A ULEB128 value of at most 2^31 - 1 in its shortest form.
  Result<std::uint32_t> uleb128();
  /// A sequence length that fits in what is left, each element taking at least
  /// `min_element_size` bytes.
  Result<std::size_t> length(std::size_t min_element_size = 1);
  Result<std::span<const std::uint8_t>> fixed(std::size_t n);
  /// A ULEB128 length, then that many bytes.
  Result<std::span<const std::uint8_t>> bytes();
  /// Length-prefixed UTF-8 text.
  Result<std::string> string();
  /// Fails when bytes are left over.
  Result<void> finish() const;

  std::size_t position() const noexcept { return pos_; }
  std::size_t remaining() const noexcept { return data_.size() - pos_; }

 private:
  Result<void> need(std::size_t n) const;
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

}  // namespace sui_types::bcs
