/*
 * Parses and prints Move type tags: primitives, vector<T>, and struct tags of the form
 * address::module::Name<params>. A recursive-descent Parser walks a string_view with a single
 * position and skips whitespace before every token. whole_type and whole_struct then require that
 * only whitespace remains. A depth counter passed down each recursive call caps the nesting.
 * Printing goes through write_type and write_struct, which call each other for vectors and type
 * parameters. TypeTag owns its vector element and its struct through heap pointers, which are
 * deep-copied on copy and compared recursively.
 */
#include "sui_types/type_tag.hpp"

#include <optional>
#include <utility>

namespace sui_types::type_tag {

namespace {

// ASCII only: letters and '_' may start an identifier, and digits may follow.
bool is_ident_start(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) noexcept { return is_ident_start(c) || (c >= '0' && c <= '9'); }
// Only space, tab, newline and carriage return count as whitespace.
bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct Primitive {
  std::string_view name;
  TypeTag::Kind kind;
};
// Serves both parsing and printing, so these spellings are the only primitive names accepted, and
// matching is case-sensitive.
constexpr Primitive kPrimitives[] = {
    {"bool", TypeTag::Kind::Bool}, {"u8", TypeTag::Kind::U8},           {"u16", TypeTag::Kind::U16},
    {"u32", TypeTag::Kind::U32},   {"u64", TypeTag::Kind::U64},         {"u128", TypeTag::Kind::U128},
    {"u256", TypeTag::Kind::U256}, {"address", TypeTag::Kind::Address}, {"signer", TypeTag::Kind::Signer},
};

// Returns an empty view for any kind not in kPrimitives.
std::string_view primitive_name(TypeTag::Kind kind) noexcept {
  for (const auto& p : kPrimitives) {
    if (p.kind == kind) return p.name;
  }
  return {};
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Parsing starts at depth 0. Leftover text such as "u8 u8" fails in at_end, which reports the
  // position of the second word.
  boost::system::result<TypeTag, std::string> whole_type() {
    auto t = type(0);
    if (!t) return t;
    if (auto end = at_end(); !end) return end.error();
    return t;
  }

  boost::system::result<StructTag, std::string> whole_struct() {
    auto s = struct_tag(0);
    if (!s) return s;
    if (auto end = at_end(); !end) return end.error();
    return s;
  }

 private:
  void skip_space() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  }

  boost::system::result<void, std::string> at_end() {
    skip_space();
    if (pos_ != text_.size()) return unexpected("end of text");
    return {};
  }

  // Callers skip whitespace before calling this, so the position given is the byte offset of the
  // offending character, counted from 0.
  std::string unexpected(std::string_view expected) const {
    if (pos_ >= text_.size()) return "unexpected end of text, expected " + std::string(expected);
    return "unexpected character at position " + std::to_string(pos_) + ", expected " + std::string(expected);
  }

  bool eat(char c) {
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool eat_colons() {
    skip_space();
    // substr clamps at the end of the text, so a single remaining character simply does not match.
    if (text_.substr(pos_, 2) == "::") {
      pos_ += 2;
      return true;
    }
    return false;
  }

  // A token of identifier characters ("0x2" and "u8" included); empty when none.
  std::string_view word() {
    // Stops at the first non-identifier character, so for "0x2::coin" the word is "0x2".
    skip_space();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && is_ident_char(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // An identifier, or nothing with the position left at the offending token.
  std::optional<std::string> identifier() {
    const std::size_t start = pos_;
    auto w = word();
    // No keyword check is made here, so any text that is_valid_identifier accepts, "vector"
    // included, is taken as a module or struct name.
    if (!is_valid_identifier(w)) {
      pos_ = start;
      skip_space();
      return std::nullopt;
    }
    return std::string(w);
  }

  // A word that starts with 0x or 0X selects a struct tag, which is re-read from its start.
  // "vector" needs <T>. Any other word must be a primitive name, so "U8" fails with the position
  // rewound to that word.
  boost::system::result<TypeTag, std::string> type(std::size_t depth) {
    // Depth rises by one for each vector or type-parameter level, so a tag nested deeper than
    // kMaxTypeDepth is refused before any further recursion.
    if (depth > kMaxTypeDepth) return std::string("type nested too deeply");
    const std::size_t start = pos_;
    auto w = word();
    if (w.size() >= 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
      pos_ = start;
      auto s = struct_tag(depth);
      if (!s) return s.error();
      return TypeTag::structure(std::move(*s));
    }
    if (w == "vector") {
      if (!eat('<')) return unexpected("\"<\"");
      auto element = type(depth + 1);
      if (!element) return element;
      if (!eat('>')) return unexpected("\">\"");
      return TypeTag::vector(std::move(*element));
    }
    for (const auto& p : kPrimitives) {
      if (w == p.name) return TypeTag(p.kind);
    }
    pos_ = start;
    skip_space();
    return unexpected("a type");
  }

  boost::system::result<StructTag, std::string> struct_tag(std::size_t depth) {
    StructTag tag;
    auto address_text = word();
    // Only the 0x prefix is checked here; the digit count and the hex characters are left to
    // parse_address_bytes.
    if (address_text.size() < 2 || address_text[0] != '0' || (address_text[1] != 'x' && address_text[1] != 'X')) {
      return std::string("expected an address starting with 0x");
    }
    auto address = base_types::parse_address_bytes(address_text);
    if (!address) return "invalid address: " + address.error();
    tag.address = base_types::SuiAddress(*address);
    if (!eat_colons()) return unexpected("\"::\"");
    auto module = identifier();
    if (!module) return unexpected("a module name");
    tag.module = std::move(*module);
    if (!eat_colons()) return unexpected("\"::\"");
    auto name = identifier();
    if (!name) return unexpected("a struct name");
    tag.name = std::move(*name);
    // Type parameters are optional. "<>" is refused, because type() must read at least one
    // parameter.
    if (eat('<')) {
      for (;;) {
        auto param = type(depth + 1);
        if (!param) return param.error();
        tag.type_params.push_back(std::move(*param));
        // A trailing comma before '>' fails in the next type() call, which finds no type there.
        if (eat(',')) continue;
        if (eat('>')) break;
        return unexpected("\",\" or \">\"");
      }
    }
    return tag;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

void write_type(std::string& out, const TypeTag& t);

// The address is rewritten from its bytes, so its printed text may differ from the text that was
// parsed.
void write_struct(std::string& out, const StructTag& s) {
  out += base_types::write_address_bytes(s.address.bytes());
  out += "::";
  out += s.module;
  out += "::";
  out += s.name;
  if (!s.type_params.empty()) {
    out += '<';
    for (std::size_t i = 0; i < s.type_params.size(); ++i) {
      if (i != 0) out += ", ";
      write_type(out, s.type_params[i]);
    }
    out += '>';
  }
}

void write_type(std::string& out, const TypeTag& t) {
  switch (t.kind()) {
    case TypeTag::Kind::Vector:
      out += "vector<";
      write_type(out, t.element());
      out += '>';
      return;
    case TypeTag::Kind::Struct:
      write_struct(out, t.struct_tag());
      return;
    default:
      out += primitive_name(t.kind());
  }
}

}  // namespace

// A lone '_' is refused, while '_' followed by more characters is allowed. A leading digit is
// refused.
bool is_valid_identifier(std::string_view text) noexcept {
  if (text.empty() || !is_ident_start(text[0])) return false;
  if (text[0] == '_' && text.size() == 1) return false;
  for (const char c : text) {
    if (!is_ident_char(c)) return false;
  }
  return true;
}

// Leaves the element and struct pointers empty; only vector() and structure() fill them.
TypeTag::TypeTag(Kind primitive) : kind_(primitive) {}

TypeTag TypeTag::vector(TypeTag element) {
  TypeTag t;
  t.kind_ = Kind::Vector;
  t.element_ = std::make_unique<TypeTag>(std::move(element));
  return t;
}

TypeTag TypeTag::structure(StructTag tag) {
  TypeTag t;
  t.kind_ = Kind::Struct;
  t.struct_ = std::make_unique<StructTag>(std::move(tag));
  return t;
}

// The copy is deep: each nested element or struct is cloned recursively, so a copy shares no nodes
// with the original.
TypeTag::TypeTag(const TypeTag& other)
    : kind_(other.kind_),
      element_(other.element_ ? std::make_unique<TypeTag>(*other.element_) : nullptr),
      struct_(other.struct_ ? std::make_unique<StructTag>(*other.struct_) : nullptr) {}
TypeTag::TypeTag(TypeTag&&) noexcept = default;
TypeTag& TypeTag::operator=(const TypeTag& other) {
  // Copies into a temporary and then move-assigns it, so a copy that throws leaves *this
  // unchanged.
  if (this != &other) *this = TypeTag(other);
  return *this;
}
TypeTag& TypeTag::operator=(TypeTag&&) noexcept = default;
TypeTag::~TypeTag() = default;

// The kinds must match first. For Vector and Struct, the nodes they point to are then compared
// recursively.
bool operator==(const TypeTag& a, const TypeTag& b) {
  if (a.kind_ != b.kind_) return false;
  if (a.kind_ == TypeTag::Kind::Vector) return *a.element_ == *b.element_;
  if (a.kind_ == TypeTag::Kind::Struct) return *a.struct_ == *b.struct_;
  return true;
}

boost::system::result<TypeTag, std::string> TypeTag::parse(std::string_view text) {
  auto t = Parser(text).whole_type();
  // Parser errors are wrapped together with the whole input text under the "Invalid type tag"
  // prefix.
  if (!t) return "Invalid type tag \"" + std::string(text) + "\": " + t.error();
  return t;
}

std::string TypeTag::to_canonical_string() const {
  std::string out;
  write_type(out, *this);
  return out;
}

boost::system::result<StructTag, std::string> StructTag::parse(std::string_view text) {
  auto s = Parser(text).whole_struct();
  if (!s) return "Invalid struct tag \"" + std::string(text) + "\": " + s.error();
  return s;
}

std::string StructTag::to_canonical_string() const {
  std::string out;
  write_struct(out, *this);
  return out;
}

}  // namespace sui_types::type_tag
