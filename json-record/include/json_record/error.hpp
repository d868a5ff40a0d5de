#pragma once
// Failures of the JSON layer: one typed kind and one message text.
//
// The message texts are the reader's fixed forms:
//   "missing field `{key}`"                      (ErrorKind::missing_field)
//   "duplicate field `{key}`"                    (ErrorKind::duplicate_field)
//   "invalid length {n}, expected {expected}"    (ErrorKind::invalid_length)
//   "invalid type: {found}, expected {expected}" (ErrorKind::invalid_type)
//   "invalid value: {found}, expected {expected}"(ErrorKind::invalid_value)
//   "unknown variant `{name}`, expected {names}" (ErrorKind::unknown_variant)
//   "data did not match any variant of untagged enum {Type}" (ErrorKind::untagged)
// plus syntax failures of the parser (ErrorKind::syntax, ErrorKind::limit) and
// record-specific texts (ErrorKind::custom).

#include <boost/system/result.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace json_record {

class Value;

enum class ErrorKind : std::uint8_t {
  syntax,           // the text is not JSON
  limit,            // input larger or deeper than the parser allows
  missing_field,
  duplicate_field,
  invalid_length,
  invalid_type,
  invalid_value,
  unknown_variant,
  untagged,
  custom,
};

class Error {
 public:
  Error() = default;
  Error(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  ErrorKind kind() const noexcept { return kind_; }
  const std::string& message() const noexcept { return message_; }
  // Same as message(); reads naturally where an error is shown to a user.
  const std::string& what() const noexcept { return message_; }

  // Factories for the fixed forms. `found` texts come from describe()/describe_*.
  static Error missing_field(std::string_view key);
  static Error duplicate_field(std::string_view key);
  static Error invalid_length(std::size_t n, std::string_view expected);
  static Error invalid_type(std::string_view found, std::string_view expected);
  static Error invalid_value(std::string_view found, std::string_view expected);
  // names: the accepted texts; rendered "`a`" / "`a` or `b`" / "one of `a`, `b`, `c`"
  // ("there are no variants" for none).
  static Error unknown_variant(std::string_view name, std::span<const std::string_view> names);
  static Error untagged(std::string_view type_name);
  static Error custom(std::string message);

  // Appends " at line {line} column {column}" (used for reads straight from text).
  Error& at(std::size_t line, std::size_t column);
  // Puts "{key}: " in front of the message (the field whose value failed).
  Error& in_field(std::string_view key);

  friend bool operator==(const Error&, const Error&) = default;

 private:
  ErrorKind kind_ = ErrorKind::custom;
  std::string message_;
};

template <class T>
using Result = boost::system::result<T, Error>;

// Lets Result<T>::value() throw (std::runtime_error with the message) on an error.
[[noreturn]] void throw_exception_from_error(const Error& e, const boost::source_location& loc);

// "{found}" description of a value: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(const Value& v);
std::string describe_integer(std::uint64_t u);
std::string describe_integer(std::int64_t i);
std::string describe_float(double d);
std::string describe_string(std::string_view s);

// Rust-style debug quoting of a text: double quotes, with \" \\ \n \r \t \0 and
// \u{..} for other control characters. Used by debug forms that show a text.
std::string debug_quote(std::string_view s);

// "one of `a`, `b`" rendering used by unknown-variant messages.
std::string expected_names(std::span<const std::string_view> names);

}  // namespace json_record
