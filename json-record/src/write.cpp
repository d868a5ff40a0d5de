/*
 * Turns values into compact JSON text. Writer appends to out_ and keeps one flag per open
 * container saying no element has been written yet, plus after_key_. With these, separate puts
 * commas between elements but never between a key and its value. Each begin_ call needs a matching
 * end_, and each object value needs a key first. Floating values get their shortest round-trip
 * digits, laid out by layout. Strings are escaped, and invalid UTF-8 is first repaired by
 * from_utf8_lossy.
 */
#include <json_record/write.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "pellar_runtime/utf8.hpp"

namespace json_record {

namespace {
// Lays out shortest scientific digits ([-]d[.ddd]e[+-]x) the way the writer shows
// floating values: plain decimals for exponents -5 < kk <= 16, else d.ddde±x.
std::string layout(std::string_view sci) {
  // "1.2345e+02" has digits 12345 and kk 3, giving 123.45. "1e+02" has k 2, giving 100.0. "1e-03"
  // has kk -2, giving 0.001. "1e+20" has kk 21, giving 1e20.
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos))
    if (c != '.') digits += c;
  int exp10 = 0;
  // A leading plus is skipped because from_chars does not accept one.
  std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exp10);
  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;   // value = 0.digits * 10^kk
  const int k = kk - length;  // value = digits * 10^k
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

// Non-finite values are written as null, and zero keeps its sign. to_chars without a precision
// gives the shortest digits that read back to the same F, so float 0.1 prints as 0.1.
template <class F>
std::string format_shortest(F d) {
  if (!std::isfinite(d)) return "null";
  if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  return layout(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}
}  // namespace

std::string format_double(double d) { return format_shortest(d); }
std::string format_float(float f) { return format_shortest(f); }

namespace {
bool valid_utf8(std::string_view s) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(s.data());
  for (std::size_t i = 0; i < s.size();) {
    const auto step = pellar_runtime::utf8_step(b, s.size(), i);
    if (!step.valid) return false;
    i += step.size;
  }
  return true;
}
}  // namespace

namespace {
void append_quoted(std::string& out, std::string_view s) {
  // Invalid input is repaired by from_utf8_lossy, and the repaired copy is quoted instead.
  if (!valid_utf8(s)) {
    const std::string fixed = from_utf8_lossy(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    append_quoted(out, fixed);
    return;
  }
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}
}  // namespace

std::string quote(std::string_view s) {
  std::string out;
  append_quoted(out, s);
  return out;
}

// After a key nothing is written. Inside a container every element but the first gets a comma. At
// top level, with no container open, consecutive values get no separator.
void Writer::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

void Writer::null() {
  separate();
  out_ += "null";
}
void Writer::boolean(bool b) {
  separate();
  out_ += b ? "true" : "false";
}
void Writer::uint64(std::uint64_t u) {
  separate();
  out_ += std::to_string(u);
}
void Writer::int64(std::int64_t i) {
  separate();
  out_ += std::to_string(i);
}
void Writer::float64(double d) {
  separate();
  out_ += format_double(d);
}
void Writer::float32(float f) {
  separate();
  out_ += format_float(f);
}
// Only text that parses as exactly one JSON number, with no surrounding whitespace, is written,
// and it is written verbatim. "1e5" passes and "[1]" does not.
bool Writer::number_text(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  if (text.empty() || blank(text.front()) || blank(text.back())) return false;
  auto v = parse(text, ParseLimits{1, text.size()});
  if (!v || !v->is_number()) return false;
  separate();
  out_ += text;
  return true;
}
// Accepts an optional minus followed by decimal digits with no leading zero. "0", "-0" and "-12"
// pass, while "007", "-" and "1.5" do not.
bool Writer::decimal(std::string_view digits) {
  std::string_view body = digits;
  if (!body.empty() && body.front() == '-') body.remove_prefix(1);
  if (body.empty()) return false;
  for (char c : body)
    if (c < '0' || c > '9') return false;
  if (body.size() > 1 && body.front() == '0') return false;
  separate();
  out_ += digits;
  return true;
}
void Writer::string(std::string_view s) {
  separate();
  append_quoted(out_, s);
}
void Writer::raw_json(std::string_view json) {
  separate();
  out_ += json;
}

void Writer::begin_object() {
  separate();
  out_ += '{';
  first_.push_back(true);
}
// Any comma goes before the key, and after_key_ then keeps separate from writing one before the
// value.
void Writer::key(std::string_view k) {
  separate();
  append_quoted(out_, k);
  out_ += ':';
  after_key_ = true;
}
void Writer::end_object() {
  out_ += '}';
  first_.pop_back();
}
void Writer::begin_array() {
  separate();
  out_ += '[';
  first_.push_back(true);
}
void Writer::end_array() {
  out_ += ']';
  first_.pop_back();
}

// Numbers are written through number_text() rather than reformatted. Containers recurse, so call
// depth follows nesting, and duplicate members are written as stored.
void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Kind::null: null(); return;
    case Kind::boolean: boolean(v.as_bool()); return;
    case Kind::uint64:
    case Kind::int64:
    case Kind::float64:
      separate();
      out_ += v.number_text();
      return;
    case Kind::string: string(v.as_string()); return;
    case Kind::array:
      begin_array();
      for (const auto& item : v.items()) value(item);
      end_array();
      return;
    case Kind::object:
      begin_object();
      for (const auto& m : v.members()) {
        key(m.key);
        value(m.value);
      }
      end_object();
      return;
  }
}

}  // namespace json_record
