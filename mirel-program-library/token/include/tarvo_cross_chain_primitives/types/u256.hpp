#pragma once
// Unsigned 256-bit amounts of the cross-chain records, written as decimal text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/multiprecision/cpp_int.hpp>
#include <boost/system/result.hpp>

namespace tarvo_cross_chain_primitives::types::u256 {

/// Wraps modulo 2^256 like every fixed-width unsigned type; use the checked helpers where
/// an overflow must be seen.
using U256 = boost::multiprecision::uint256_t;

/// Digits only, no sign, no leading zeros, "0" for zero.
std::string to_string(const U256& value);

enum class ParseU256Error {
  Empty,         // "cannot parse integer from empty string"
  PosOverflow,   // "number too large to fit in target type"
  InvalidDigit,  // "invalid digit found in string"
};

std::string_view message(ParseU256Error e) noexcept;
[[noreturn]] void throw_exception_from_error(ParseU256Error e, const boost::source_location& loc);

/// One optional leading "+", then one or more decimal digits, at most 2^256 - 1.
boost::system::result<U256, ParseU256Error> parse_decimal(std::string_view text) noexcept;

/// a * b, or nothing when the true product exceeds 2^256 - 1.
std::optional<U256> checked_mul(const U256& a, const U256& b);
/// a + b, or nothing past 2^256 - 1.
std::optional<U256> checked_add(const U256& a, const U256& b);

/// The largest value, 2^256 - 1.
U256 max_value();

}  // namespace tarvo_cross_chain_primitives::types::u256

namespace tarvo_cross_chain_primitives {
using types::u256::U256;
}
