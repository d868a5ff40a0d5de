#pragma once
// JSON value with insertion-ordered objects, kept duplicate keys and each
// number's source text.
//
//   auto v = json_record::parse(R"({"a": 1, "b": [true, null], "a": 2})");
//   if (!v) return v.error();            // Error with "... at line L column C"
//   v->is_object();                      // true
//   v->members().size();                 // 3: duplicates are kept, in order
//   v->find("a")->number_text();         // "2": find() gives the last occurrence
//   v->find_first("a")->as_uint64();     // 1
//
// Numbers: an integer text without fraction or exponent that fits u64 is
// Kind::uint64; a negative one that fits i64 is Kind::int64; anything else
// (fraction, exponent, out of 64-bit range, "-0") is Kind::float64. The source
// text is always kept (number_text()) so exact decimals can be read from it.

#include <json_record/error.hpp>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json_record {

enum class Kind : std::uint8_t { null, boolean, uint64, int64, float64, string, array, object };

struct Member;
struct ValueAccess;  // the parser's access to a number's source text

class Value {
 public:
  Value() noexcept;  // null
  Value(std::nullptr_t) noexcept;
  Value(bool b) noexcept;
  Value(std::string s) noexcept;
  Value(std::string_view s);
  Value(const char* s);

  static Value from_uint64(std::uint64_t u);
  static Value from_int64(std::int64_t i);     // non-negative values become uint64
  static Value from_double(double d);          // text is the shortest round-trip form
  // A number from its JSON text; the text must be one JSON number.
  static Result<Value> from_number_text(std::string_view text);
  static Value array();
  static Value array(std::vector<Value> items);
  static Value object();
  static Value object(std::vector<Member> members);

  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  Kind kind() const noexcept { return kind_; }
  bool is_null() const noexcept { return kind_ == Kind::null; }
  bool is_bool() const noexcept { return kind_ == Kind::boolean; }
  bool is_number() const noexcept {
    return kind_ == Kind::uint64 || kind_ == Kind::int64 || kind_ == Kind::float64;
  }
  bool is_string() const noexcept { return kind_ == Kind::string; }
  bool is_array() const noexcept { return kind_ == Kind::array; }
  bool is_object() const noexcept { return kind_ == Kind::object; }

  // Accessors; calling one of the wrong kind is a programming error (checked by assert).
  bool as_bool() const noexcept { return bool_; }
  std::uint64_t as_uint64() const noexcept { return num_.u; }
  std::int64_t as_int64() const noexcept { return num_.i; }
  double as_double() const noexcept;  // any number kind, converted
  const std::string& as_string() const noexcept { return text_; }
  std::string_view number_text() const noexcept { return text_; }

  const std::vector<Value>& items() const noexcept { return items_; }
  std::vector<Value>& items() noexcept { return items_; }
  const std::vector<Member>& members() const noexcept { return members_; }
  std::vector<Member>& members() noexcept { return members_; }

  // Object look-up by exact key: the last or the first occurrence; nullptr when
  // absent or not an object.
  const Value* find(std::string_view key) const noexcept;
  const Value* find_first(std::string_view key) const noexcept;

  // Appends to an object (the value must be an object or null, which becomes one).
  Value& push_member(std::string key, Value v);
  // Appends to an array (the value must be an array or null, which becomes one).
  Value& push_item(Value v);

  // The same value with each object's duplicate keys folded to the last value,
  // kept at the first key's position (what a map-based parsed value holds).
  Value deduplicated() const;

  // Structural equality; numbers compare by kind and value (not by text).
  friend bool operator==(const Value& a, const Value& b) noexcept;

 private:
  friend struct ValueAccess;
  Kind kind_ = Kind::null;
  bool bool_ = false;
  union Num {
    std::uint64_t u;
    std::int64_t i;
    double d;
  } num_{0};
  std::string text_;  // string contents or number source text
  std::vector<Value> items_;
  std::vector<Member> members_;
};

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

inline Value::Value() noexcept = default;
inline Value::Value(std::nullptr_t) noexcept {}
inline Value::Value(bool b) noexcept : kind_(Kind::boolean), bool_(b) {}
inline Value::Value(std::string s) noexcept : kind_(Kind::string), text_(std::move(s)) {}
inline Value::Value(std::string_view s) : kind_(Kind::string), text_(s) {}
inline Value::Value(const char* s) : kind_(Kind::string), text_(s) {}

struct ParseLimits {
  std::size_t max_depth = 128;                // nesting of arrays and objects
  std::size_t max_bytes = 64u * 1024 * 1024;  // whole input
};

// Parses one JSON text (RFC 8259: no comments, no trailing commas, valid UTF-8,
// only whitespace after the value). Failures carry " at line L column C".
Result<Value> parse(std::string_view text, const ParseLimits& limits = {});

}  // namespace json_record
