/*
 * Builds the readable messages that Error carries. Each factory wraps the key, length, type or
 * variant names in a fixed phrase and pairs it with its ErrorKind. at() appends a source position
 * and in_field() prefixes a field key; both edit the message in place and return the same Error,
 * so calls can chain. The describe functions render a Value or a scalar as the "found" text, and
 * strings go through debug_quote so quotes, controls and invisible code points stay visible in the
 * message.
 */
#include <json_record/error.hpp>
#include <json_record/value.hpp>
#include <json_record/write.hpp>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace json_record {

Error Error::missing_field(std::string_view key) {
  std::string m = "missing field `";
  m += key;
  m += '`';
  return {ErrorKind::missing_field, std::move(m)};
}

Error Error::duplicate_field(std::string_view key) {
  std::string m = "duplicate field `";
  m += key;
  m += '`';
  return {ErrorKind::duplicate_field, std::move(m)};
}

Error Error::invalid_length(std::size_t n, std::string_view expected) {
  std::string m = "invalid length ";
  m += std::to_string(n);
  m += ", expected ";
  m += expected;
  return {ErrorKind::invalid_length, std::move(m)};
}

Error Error::invalid_type(std::string_view found, std::string_view expected) {
  std::string m = "invalid type: ";
  m += found;
  m += ", expected ";
  m += expected;
  return {ErrorKind::invalid_type, std::move(m)};
}

Error Error::invalid_value(std::string_view found, std::string_view expected) {
  std::string m = "invalid value: ";
  m += found;
  m += ", expected ";
  m += expected;
  return {ErrorKind::invalid_value, std::move(m)};
}

// Phrases the allowed names by count: none gives "there are no variants", one gives `a`, two give
// `a` or `b`, and three or more give "one of `a`, `b`, `c`".
std::string expected_names(std::span<const std::string_view> names) {
  std::string m;
  switch (names.size()) {
    case 0:
      return "there are no variants";
    case 1:
      m = "`";
      m += names[0];
      m += '`';
      return m;
    case 2:
      m = "`";
      m += names[0];
      m += "` or `";
      m += names[1];
      m += '`';
      return m;
    default:
      m = "one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) m += ", ";
        m += '`';
        m += names[i];
        m += '`';
      }
      return m;
  }
}

Error Error::unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string m = "unknown variant `";
  m += name;
  m += "`, expected ";
  m += expected_names(names);
  return {ErrorKind::unknown_variant, std::move(m)};
}

Error Error::untagged(std::string_view type_name) {
  std::string m = "data did not match any variant of untagged enum ";
  m += type_name;
  return {ErrorKind::untagged, std::move(m)};
}

// The source location is dropped; the thrown std::runtime_error holds only the message text.
void throw_exception_from_error(const Error& e, const boost::source_location&) {
  throw std::runtime_error(e.message());
}

Error Error::custom(std::string message) { return {ErrorKind::custom, std::move(message)}; }

// Appends to whatever is already there, so calling it twice leaves two positions in the message.
Error& Error::at(std::size_t line, std::size_t column) {
  message_ += " at line ";
  message_ += std::to_string(line);
  message_ += " column ";
  message_ += std::to_string(column);
  return *this;
}

// Prefixes rather than appends, so applying it from the inner field outward gives "outer: inner:
// invalid type: ...".
Error& Error::in_field(std::string_view key) {
  std::string prefixed(key);
  prefixed += ": ";
  prefixed += message_;
  message_ = std::move(prefixed);
  return *this;
}

std::string describe_integer(std::uint64_t u) { return "integer `" + std::to_string(u) + "`"; }
std::string describe_integer(std::int64_t i) { return "integer `" + std::to_string(i) + "`"; }
// Goes through format_double, so an integral double reads as floating point `1.0` and not as an
// integer.
std::string describe_float(double d) { return "floating point `" + format_double(d) + "`"; }
std::string describe_string(std::string_view s) { return "string " + debug_quote(s); }

std::string describe(const Value& v) {
  switch (v.kind()) {
    case Kind::null: return "null";
    case Kind::boolean: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::uint64: return describe_integer(v.as_uint64());
    case Kind::int64: return describe_integer(v.as_int64());
    case Kind::float64: return describe_float(v.as_double());
    case Kind::string: return describe_string(v.as_string());
    case Kind::array: return "sequence";
    case Kind::object: return "map";
  }
  // Reached only when the kind holds none of the listed enumerators; it falls back to the null
  // wording.
  return "null";
}

namespace {
// Code points shown escaped by the debug form besides ASCII controls: C1
// controls, the soft hyphen, zero-width and direction marks, line and paragraph
// separators, the byte-order mark.
bool hidden(std::uint32_t cp) {
  return (cp >= 0x80 && cp <= 0x9f) || cp == 0xad || (cp >= 0x200b && cp <= 0x200f) ||
         cp == 0x2028 || cp == 0x2029 || (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2060 && cp <= 0x2064) ||
         cp == 0xfeff;
}
}  // namespace

std::string debug_quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = b[i];
    char buf[16];
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      // A NUL byte gets the short \0 form rather than the braced hex form used below.
      case '\0': out += "\\0"; ++i; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7f) {
      std::snprintf(buf, sizeof buf, "\\u{%x}", c);
      out += buf;
      ++i;
      continue;
    }
    // Decode one well-formed multi-byte sequence (texts here are UTF-8).
    std::size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
    // A sequence cut off by the end of the text skips decoding, and its bytes are copied one per
    // iteration.
    if (len > 1 && i + len <= s.size()) {
      std::uint32_t cp = c & (0x7f >> len);
      bool ok = true;
      for (std::size_t j = 1; j < len; ++j) {
        // A bad continuation byte only clears ok and the loop still runs to the end. Only the lead
        // byte is then copied, and the bytes after it are handled on later iterations.
        if ((b[i + j] & 0xc0) != 0x80) ok = false;
        cp = (cp << 6) | (b[i + j] & 0x3f);
      }
      if (ok && hidden(cp)) {
        std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
        out += buf;
        i += len;
        continue;
      }
    }
    // Every byte not escaped above is copied unchanged, so visible multi-byte characters pass
    // through as their original UTF-8.
    out += static_cast<char>(c);
    ++i;
  }
  out += '"';
  return out;
}

}  // namespace json_record
