#pragma once
// 32-byte values written as hexadecimal text, such as EVM transaction hashes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/system/result.hpp>

namespace omnichain_ledger_common::hex_hash {

using Hash32 = std::array<std::uint8_t, 32>;

struct HexError {
  enum class Kind : std::uint8_t {
    InvalidLength,     ///< "Invalid input length"
    InvalidCharacter,  ///< "Invalid character '{c}' at position {index}"
  };
  Kind kind = Kind::InvalidLength;
  std::string character;  ///< the refused character as UTF-8 (InvalidCharacter)
  std::size_t index = 0;  ///< its byte position after the prefix (InvalidCharacter)

  std::string message() const;
  friend bool operator==(const HexError&, const HexError&) = default;
};

[[noreturn]] void throw_exception_from_error(const HexError& e, const boost::source_location& loc);

/// An optional "0x" (removed once), then exactly 64 hexadecimal digits of either case. The
/// length is checked first, then the digits in order, so the first bad one is reported.
boost::system::result<Hash32, HexError> parse_hash32_hex(std::string_view text);

}  // namespace omnichain_ledger_common::hex_hash
