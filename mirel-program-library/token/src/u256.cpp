/*
 * Decimal parsing, overflow-checked arithmetic and a little-endian 32-byte form for the 256-bit
 * unsigned integer. Parsing and the checked operations work in 512-bit arithmetic and compare
 * against max_value before narrowing, so the narrowing casts never drop set bits. AlignedU256
 * converts between the integer and its byte array in both directions.
 */
#include <optional>
#include <stdexcept>

#include "p_shared_lib/account.hpp"
#include "tarvo_cross_chain_primitives/types/u256.hpp"

namespace tarvo_cross_chain_primitives::types::u256 {

namespace mp = boost::multiprecision;
using U512 = mp::uint512_t;

std::string to_string(const U256& value) { return value.str(); }

std::string_view message(ParseU256Error e) noexcept {
  switch (e) {
    case ParseU256Error::Empty: return "cannot parse integer from empty string";
    case ParseU256Error::PosOverflow: return "number too large to fit in target type";
    case ParseU256Error::InvalidDigit: return "invalid digit found in string";
  }
  return "invalid digit found in string";
}

void throw_exception_from_error(ParseU256Error e, const boost::source_location&) {
  throw std::invalid_argument(std::string(message(e)));
}

boost::system::result<U256, ParseU256Error> parse_decimal(std::string_view text) noexcept {
  if (text.empty()) return {boost::system::in_place_error, ParseU256Error::Empty};
  // One leading '+' is accepted; a lone "+" or a second sign is reported as an invalid digit.
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty()) return {boost::system::in_place_error, ParseU256Error::InvalidDigit};
  }
  U512 acc = 0;
  const U512 limit = U512(max_value());
  bool overflow = false;
  for (char c : text) {
    if (c < '0' || c > '9') return {boost::system::in_place_error, ParseU256Error::InvalidDigit};
    // Once overflow is set, digits are still checked but no longer added, so a later bad character
    // still reports InvalidDigit, and acc stays below ten times the limit plus ten. For example,
    // "256" accumulates 2, 25, 256.
    if (!overflow) {
      acc = acc * 10 + static_cast<unsigned>(c - '0');
      if (acc > limit) overflow = true;
    }
  }
  if (overflow) return {boost::system::in_place_error, ParseU256Error::PosOverflow};
  return {boost::system::in_place_value, static_cast<U256>(acc)};
}

std::optional<U256> checked_mul(const U256& a, const U256& b) {
  // Two 256-bit factors need at most 512 bits, so the product is exact before the comparison.
  const U512 product = U512(a) * U512(b);
  if (product > U512(max_value())) return std::nullopt;
  return static_cast<U256>(product);
}

std::optional<U256> checked_add(const U256& a, const U256& b) {
  const U512 sum = U512(a) + U512(b);
  if (sum > U512(max_value())) return std::nullopt;
  return static_cast<U256>(sum);
}

// All bits set, that is 2^256 - 1.
U256 max_value() { return ~U256(0); }

}  // namespace tarvo_cross_chain_primitives::types::u256

namespace p_shared_lib::account {

AlignedU256 AlignedU256::from_bytes(std::span<const std::uint8_t, 32> le) {
  AlignedU256 out;
  std::copy(le.begin(), le.end(), out.bytes.begin());
  return out;
}

AlignedU256 AlignedU256::from_u256(const tarvo_cross_chain_primitives::U256& value) {
  AlignedU256 out;
  tarvo_cross_chain_primitives::U256 v = value;
  // Byte 0 takes the lowest 8 bits; for example, 2^128 sets only byte 16.
  for (auto& b : out.bytes) {
    b = static_cast<std::uint8_t>(v & 0xff);
    v >>= 8;
  }
  return out;
}

tarvo_cross_chain_primitives::U256 AlignedU256::to_u256() const {
  tarvo_cross_chain_primitives::U256 v = 0;
  // Walking from byte 31 down to byte 0 undoes from_u256.
  for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) v = (v << 8) | *it;
  return v;
}

}  // namespace p_shared_lib::account
