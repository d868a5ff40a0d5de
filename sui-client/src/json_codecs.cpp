/*
 * Reads and writes u64 and i128 values as JSON strings of decimal digits. A non-string is rejected
 * as an invalid type, and malformed or out-of-range text is rejected as an invalid value. The
 * writers emit plain decimal text, which the readers accept back.
 */
#include "sui_sdk/json_codecs.hpp"

#include <charconv>

namespace sui_sdk::json_codecs {

json_record::Result<std::uint64_t> U64Text::read(const json_record::Value& v, json_record::ReadContext) {
  if (!v.is_string()) return json_record::Error::invalid_type(json_record::describe(v), "a decimal text of a u64");
  // Decimal digits with an optional "+", as an unsigned integer's text is read.
  std::string_view text = v.as_string();
  // A lone "+" becomes empty and is rejected below. "-1" fails because from_chars takes no sign
  // when reading an unsigned type.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t out = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  // Overflow sets ec, so "18446744073709551616" is refused. Trailing characters leave ptr short of
  // end, so "12a" is refused too.
  if (text.empty() || ec != std::errc() || ptr != end) {
    return json_record::Error::invalid_value(json_record::describe(v), "a decimal text of a u64");
  }
  return out;
}

void U64Text::write(json_record::Writer& w, const std::uint64_t& v) { w.string(std::to_string(v)); }

namespace {

// 2^127: the magnitude of the smallest i128; the largest is one less.
const boost::multiprecision::int128_t& two_to_127() {
  static const boost::multiprecision::int128_t value = boost::multiprecision::int128_t(1) << 127;
  return value;
}

}  // namespace

json_record::Result<boost::multiprecision::int128_t> I128Text::read(const json_record::Value& v, json_record::ReadContext) {
  constexpr std::string_view kExpected = "a decimal text of an i128";
  if (!v.is_string()) return json_record::Error::invalid_type(json_record::describe(v), kExpected);
  std::string_view digits = v.as_string();
  // Only a leading "-" is allowed, so "+5" fails the digit check. "-0" reads as 0.
  const bool negative = !digits.empty() && digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  // Digits only, no leading zeros: 39 digits hold 2^127 already, so 40 are always too many.
  bool well_formed = !digits.empty() && digits.size() <= 39 && !(digits.size() > 1 && digits.front() == '0');
  for (const char c : digits) well_formed = well_formed && c >= '0' && c <= '9';
  if (!well_formed) return json_record::Error::invalid_value(json_record::describe(v), kExpected);
  boost::multiprecision::int128_t magnitude = 0;
  for (const char c : digits) magnitude = magnitude * 10 + (c - '0');
  // The range is checked on the magnitude. 170141183460469231731687303715884105728 is accepted
  // only with a minus sign, where it gives the smallest i128.
  if (magnitude > two_to_127() || (!negative && magnitude == two_to_127())) {
    return json_record::Error::invalid_value(json_record::describe(v), kExpected);
  }
  return negative ? boost::multiprecision::int128_t(-magnitude) : magnitude;
}

void I128Text::write(json_record::Writer& w, const boost::multiprecision::int128_t& v) { w.string(v.str()); }

}  // namespace sui_sdk::json_codecs
