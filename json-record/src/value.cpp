/*
 * Represents a JSON tree and builds it from text. A Value carries a kind tag, a numeric union,
 * text holding string contents or a number's spelling, and array items or object members. Members
 * are kept in order, duplicate keys included: find takes the last duplicate, find_first the first,
 * and deduplicated collapses them. parse drives boost::json's basic_parser with Builder, which
 * assembles the tree on an explicit stack and reports failures with a line and column. locate maps
 * a Value inside a parsed tree back to a text position by re-running the parser with Locator until
 * that value's text ends.
 */
#include <json_record/value.hpp>
#include <json_record/write.hpp>

#include <boost/json/basic_parser_impl.hpp>

#include <cassert>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>
#include <unordered_map>

namespace json_record {

Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

// text_ gets the decimal spelling of u, so a number built in code carries text just as a parsed
// one does. For parsed numbers, ValueAccess then replaces it with the source spelling.
Value Value::from_uint64(std::uint64_t u) {
  Value v;
  v.kind_ = Kind::uint64;
  v.num_.u = u;
  v.text_ = std::to_string(u);
  return v;
}

Value Value::from_int64(std::int64_t i) {
  // Non-negative inputs become Kind::uint64, so this factory only produces Kind::int64 for
  // negatives. As a result, from_int64(5) and from_uint64(5) compare equal.
  if (i >= 0) return from_uint64(static_cast<std::uint64_t>(i));
  Value v;
  v.kind_ = Kind::int64;
  v.num_.i = i;
  v.text_ = std::to_string(i);
  return v;
}

Value Value::from_double(double d) {
  Value v;
  v.kind_ = Kind::float64;
  v.num_.d = d;
  v.text_ = format_double(d);
  return v;
}

Value Value::array() { return array(std::vector<Value>{}); }
Value Value::object() { return object(std::vector<Member>{}); }

Value Value::array(std::vector<Value> items) {
  Value v;
  v.kind_ = Kind::array;
  v.items_ = std::move(items);
  return v;
}

Value Value::object(std::vector<Member> members) {
  Value v;
  v.kind_ = Kind::object;
  v.members_ = std::move(members);
  return v;
}

// Non-number kinds give 0.0 rather than failing.
double Value::as_double() const noexcept {
  switch (kind_) {
    case Kind::uint64: return static_cast<double>(num_.u);
    case Kind::int64: return static_cast<double>(num_.i);
    case Kind::float64: return num_.d;
    default: return 0.0;
  }
}

// Scans from the back so that with duplicate keys the last one wins. A non-object gives nullptr.
const Value* Value::find(std::string_view key) const noexcept {
  if (kind_ != Kind::object) return nullptr;
  for (auto it = members_.rbegin(); it != members_.rend(); ++it)
    if (it->key == key) return &it->value;
  return nullptr;
}

const Value* Value::find_first(std::string_view key) const noexcept {
  if (kind_ != Kind::object) return nullptr;
  for (const auto& m : members_)
    if (m.key == key) return &m.value;
  return nullptr;
}

// A null Value turns into an object on its first member. The returned reference points into
// members_ and becomes invalid once a later push reallocates it.
Value& Value::push_member(std::string key, Value v) {
  assert(kind_ == Kind::object || kind_ == Kind::null);
  kind_ = Kind::object;
  members_.push_back(Member{std::move(key), std::move(v)});
  return members_.back().value;
}

Value& Value::push_item(Value v) {
  assert(kind_ == Kind::array || kind_ == Kind::null);
  kind_ = Kind::array;
  items_.push_back(std::move(v));
  return items_.back();
}

Value Value::deduplicated() const {
  switch (kind_) {
    case Kind::array: {
      Value out = array();
      out.items_.reserve(items_.size());
      for (const auto& item : items_) out.items_.push_back(item.deduplicated());
      return out;
    }
    case Kind::object: {
      // Each key once, at its first position, with its last value.
      std::unordered_map<std::string_view, std::size_t> last;
      last.reserve(members_.size());
      // Later indices overwrite earlier ones, so each key maps to its last position. The
      // string_view keys point into members_, which outlives the map.
      for (std::size_t i = 0; i < members_.size(); ++i) last[members_[i].key] = i;
      Value out = object();
      out.members_.reserve(last.size());
      for (std::size_t i = 0; i < members_.size(); ++i) {
        auto it = last.find(members_[i].key);
        // Erasing a placed key makes its later duplicates skip here, so [a:1, b:2, a:3] becomes
        // [a:3, b:2].
        if (it == last.end()) continue;  // already placed
        out.members_.push_back(Member{members_[i].key, members_[it->second].value.deduplicated()});
        last.erase(it);
      }
      return out;
    }
    default:
      return *this;
  }
}

// Kinds must match, so uint64 1 and float64 1.0 differ. Numbers compare by value, not spelling, so
// parsed "1.0" and "1.00" are equal. Objects compare member lists in order, duplicates included.
bool operator==(const Value& a, const Value& b) noexcept {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::null: return true;
    case Kind::boolean: return a.bool_ == b.bool_;
    case Kind::uint64: return a.num_.u == b.num_.u;
    case Kind::int64: return a.num_.i == b.num_.i;
    case Kind::float64: return a.num_.d == b.num_.d;
    case Kind::string: return a.text_ == b.text_;
    case Kind::array: return a.items_ == b.items_;
    case Kind::object: return a.members_ == b.members_;
  }
  return false;
}

struct ValueAccess {
  // Replaces a number's text with the parser's source spelling, so a parsed 1.50 keeps "1.50"
  // instead of the text from format_double.
  static Value number(Value v, std::string text) {
    v.text_ = std::move(text);
    return v;
  }
};

namespace {

// Builds a Value from the parser's events. Containers under construction are
// kept on an explicit stack, so nesting never recurses here.
class Builder {
 public:
  // Set to the largest size_t so the handler puts no limit on object, array, key or string sizes.
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  using ec_t = boost::system::error_code;

  bool on_document_begin(ec_t&) { return true; }
  bool on_document_end(ec_t&) { return true; }
  bool on_array_begin(ec_t&) {
    stack_.push_back(Frame{Value::array(), {}});
    return true;
  }
  bool on_array_end(std::size_t, ec_t&) { return close(); }
  bool on_object_begin(ec_t&) {
    stack_.push_back(Frame{Value::object(), {}});
    return true;
  }
  bool on_object_end(std::size_t, ec_t&) { return close(); }
  // Long strings arrive in parts. They gather in text_ until on_string delivers the last piece.
  bool on_string_part(boost::json::string_view s, std::size_t, ec_t&) {
    text_.append(s.data(), s.size());
    return true;
  }
  bool on_string(boost::json::string_view s, std::size_t, ec_t&) {
    text_.append(s.data(), s.size());
    Value v(std::move(text_));
    // A moved-from string has unspecified contents, so text_ is cleared before the next token
    // appends to it.
    text_.clear();
    return add(std::move(v));
  }
  bool on_key_part(boost::json::string_view s, std::size_t, ec_t&) {
    text_.append(s.data(), s.size());
    return true;
  }
  bool on_key(boost::json::string_view s, std::size_t, ec_t&) {
    text_.append(s.data(), s.size());
    // The key waits in the top frame until add pairs it with its value.
    stack_.back().key = std::move(text_);
    text_.clear();
    return true;
  }
  bool on_number_part(boost::json::string_view s, ec_t&) {
    text_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, boost::json::string_view s, ec_t& ec) {
    text_.append(s.data(), s.size());
    // The parser reports "-0" as integer 0. Routing it to on_float keeps the sign as float64 -0.0.
    if (i == 0 && !text_.empty() && text_[0] == '-') return on_float(ec);  // "-0" is -0.0
    return add(ValueAccess::number(Value::from_int64(i), take_text()));
  }
  bool on_uint64(std::uint64_t u, boost::json::string_view s, ec_t&) {
    text_.append(s.data(), s.size());
    return add(ValueAccess::number(Value::from_uint64(u), take_text()));
  }
  // The parser's double is ignored, and on_float re-reads the gathered text.
  bool on_double(double, boost::json::string_view s, ec_t& ec) {
    text_.append(s.data(), s.size());
    return on_float(ec);
  }
  bool on_bool(bool b, ec_t&) { return add(Value(b)); }
  bool on_null(ec_t&) { return add(Value()); }
  bool on_comment_part(boost::json::string_view, ec_t&) { return true; }
  bool on_comment(boost::json::string_view, ec_t&) { return true; }

  Value take() { return std::move(root_); }
  bool out_of_range() const { return out_of_range_; }

 private:
  struct Frame {
    Value value;
    std::string key;
  };

  bool on_float(ec_t& ec) {
    // Re-read the source text for a correctly rounded value.
    double d = 0;
    const char* b = text_.data();
    const char* e = b + text_.size();
    auto r = std::from_chars(b, e, d);
    if (r.ec == std::errc::result_out_of_range) {
      // Too small rounds to zero; too large cannot be held.
      bool tiny = false;
      // Only the exponent's sign tells underflow from overflow. "1e-400" becomes 0.0 and "-1e-400"
      // becomes -0.0, while "1e400" stops the parser with an overflow error.
      for (const char* p = b; p != e; ++p) {
        if (*p == 'e' || *p == 'E') {
          tiny = p + 1 != e && p[1] == '-';
          break;
        }
      }
      if (!tiny) {
        out_of_range_ = true;
        ec = boost::json::error::exponent_overflow;
        return false;
      }
      d = (text_[0] == '-') ? -0.0 : 0.0;
    }
    if (!std::isfinite(d)) {
      out_of_range_ = true;
      ec = boost::json::error::exponent_overflow;
      return false;
    }
    return add(ValueAccess::number(Value::from_double(d), take_text()));
  }

  std::string take_text() {
    std::string t = std::move(text_);
    text_.clear();
    return t;
  }

  // With no open container the value becomes the root. Otherwise it goes into the top array, or
  // under the top object's pending key.
  bool add(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Frame& top = stack_.back();
    if (top.value.is_array()) top.value.push_item(std::move(v));
    else top.value.push_member(std::move(top.key), std::move(v));
    return true;
  }

  // A finished container is popped and added to its parent, or becomes the root.
  bool close() {
    Value v = std::move(stack_.back().value);
    stack_.pop_back();
    return add(std::move(v));
  }

  std::vector<Frame> stack_;
  std::string text_;
  Value root_;
  // Read by parse so it reports "number out of range" whatever code the parser returns.
  bool out_of_range_ = false;
};

void line_column(std::string_view text, std::size_t offset, std::size_t& line, std::size_t& column) {
  line = 1;
  column = 0;
  if (offset > text.size()) offset = text.size();
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
}

}  // namespace

namespace {

// Position of `at` among the values of `root` in the order their texts end
// (children before their container), or npos when it is not inside root.
std::size_t end_order(const Value& root, const Value* at) {
  struct Item {
    const Value* v;
    bool expanded;
  };
  std::vector<Item> stack{{&root, false}};
  std::size_t n = 0;
  while (!stack.empty()) {
    Item item = stack.back();
    stack.pop_back();
    const bool container = item.v->is_array() || item.v->is_object();
    if (!container || item.expanded) {
      // Matched by address, so at must point into root itself.
      if (item.v == at) return n;
      ++n;
      continue;
    }
    // The container goes back, marked expanded, beneath its children, so it is counted only after
    // all of them. In [1,{"a":2}], 1 is 0, 2 is 1, the object is 2 and the array is 3.
    stack.push_back({item.v, true});
    if (item.v->is_array()) {
      const auto& items = item.v->items();
      for (auto it = items.rbegin(); it != items.rend(); ++it) stack.push_back({&*it, false});
    } else {
      const auto& members = item.v->members();
      for (auto it = members.rbegin(); it != members.rend(); ++it) stack.push_back({&it->value, false});
    }
  }
  return static_cast<std::size_t>(-1);
}

// Stops the parser right after the text of the target-th value ends.
class Locator {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);
  using ec_t = boost::system::error_code;
  using sv = boost::json::string_view;

  explicit Locator(std::size_t target) : target_(target) {}

  bool on_document_begin(ec_t&) { return true; }
  bool on_document_end(ec_t&) { return true; }
  bool on_array_begin(ec_t&) { return true; }
  bool on_array_end(std::size_t, ec_t& ec) { return end(ec, "]"); }
  bool on_object_begin(ec_t&) { return true; }
  bool on_object_end(std::size_t, ec_t& ec) { return end(ec, "}"); }
  bool on_string_part(sv, std::size_t, ec_t&) { return true; }
  bool on_string(sv, std::size_t, ec_t& ec) { return end(ec, "\""); }
  bool on_key_part(sv, std::size_t, ec_t&) { return true; }
  bool on_key(sv, std::size_t, ec_t&) { return true; }
  bool on_number_part(sv, ec_t&) { return true; }
  bool on_int64(std::int64_t, sv, ec_t& ec) { return end(ec); }
  bool on_uint64(std::uint64_t, sv, ec_t& ec) { return end(ec); }
  bool on_double(double, sv, ec_t& ec) { return end(ec); }
  bool on_bool(bool b, ec_t& ec) { return end(ec, b ? "true" : "false"); }
  bool on_null(ec_t& ec) { return end(ec, "null"); }
  bool on_comment_part(sv, ec_t&) { return true; }
  bool on_comment(sv, ec_t&) { return true; }

  // The parser stops before the closing character of strings and containers and
  // before literals: the text that may still belong to the value.
  std::string_view tail() const { return tail_; }

 private:
  bool end(ec_t& ec, std::string_view tail = {}) {
    // Counts every value end, keys excluded, in the same children-first order that end_order uses,
    // and stops at the target-th one.
    if (seen_++ != target_) return true;
    tail_ = tail;
    ec = boost::json::error::extra_data;  // any code: it only stops the parser here
    return false;
  }
  std::size_t target_;
  std::size_t seen_ = 0;
  std::string_view tail_;
};

}  // namespace

void locate(Error& e, std::string_view text, const Value& root, const Value* at,
            const ParseLimits& limits) {
  // If no value is located, the position falls at the end of the text.
  std::size_t offset = text.size();
  // A null at means the root.
  const std::size_t target = end_order(root, at ? at : &root);
  if (target != static_cast<std::size_t>(-1)) {
    boost::json::parse_options opt;
    opt.max_depth = limits.max_depth;
    boost::json::basic_parser<Locator> p(opt, target);
    boost::system::error_code ec;
    std::size_t used = p.write_some(false, text.data(), text.size(), ec);
    if (ec) {
      const std::string_view tail = p.handler().tail();
      // The tail is taken only when the text there matches it, so the offset lands just after the
      // whole value.
      if (!tail.empty() && text.substr(used, tail.size()) == tail) used += tail.size();
      offset = used;
    }
  }
  std::size_t line = 0, column = 0;
  line_column(text, offset, line, column);
  e.at(line, column);
}

// Accepts only text that parse turns into a single number value.
Result<Value> Value::from_number_text(std::string_view text) {
  auto v = parse(text);
  if (!v || !v->is_number()) return Error(ErrorKind::syntax, "invalid number");
  return v;
}

Result<Value> parse(std::string_view text, const ParseLimits& limits) {
  // The byte limit is checked before any parsing.
  if (text.size() > limits.max_bytes) {
    return Error(ErrorKind::limit, "input of " + std::to_string(text.size()) +
                                       " bytes exceeds the limit of " +
                                       std::to_string(limits.max_bytes));
  }
  boost::json::parse_options opt;
  opt.max_depth = limits.max_depth;
  boost::json::basic_parser<Builder> p(opt);
  boost::system::error_code ec;
  // Passing false marks this as all of the input, so a value cut short leaves the parser not done.
  std::size_t used = p.write_some(false, text.data(), text.size(), ec);
  if (!ec) {
    // write_some stops after one value: only whitespace may follow it.
    while (used < text.size() && (text[used] == ' ' || text[used] == '\t' ||
                                  text[used] == '\n' || text[used] == '\r'))
      ++used;
    if (used == text.size() && p.done()) return p.handler().take();
    // If all input was used but no value is complete, the text ended early. Anything else left
    // over is trailing data.
    if (used == text.size()) ec = boost::json::error::incomplete;
    else ec = boost::json::error::extra_data;
    ++used;  // the column of the offending character
  }

  std::size_t line = 0, column = 0;
  line_column(text, used, line, column);
  std::string message;
  ErrorKind kind = ErrorKind::syntax;
  // Only depth overflow is classed as a limit error. All other failures are syntax errors.
  if (ec == boost::json::error::too_deep) {
    message = "recursion limit exceeded";
    kind = ErrorKind::limit;
  } else if (p.handler().out_of_range() || ec == boost::json::error::exponent_overflow) {
    message = "number out of range";
  } else if (ec == boost::json::error::extra_data) {
    message = "trailing characters";
  } else if (ec == boost::json::error::incomplete) {
    message = "EOF while parsing a value";
  } else {
    message = ec.message();
  }
  Error e(kind, std::move(message));
  e.at(line, column);
  return e;
}

}  // namespace json_record
