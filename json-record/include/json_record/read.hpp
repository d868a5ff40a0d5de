#pragma once
// Declarative reading of JSON records.
//
// A record describes its fields once, with a free function found by ADL:
//
//   struct UiTokenAmount {
//     std::optional<double> ui_amount;
//     std::uint8_t decimals = 0;
//     std::string amount;
//     std::string ui_amount_string;
//   };
//   inline auto json_description(json_record::tag_t<UiTokenAmount>) {
//     using json_record::field;
//     return json_record::record<UiTokenAmount>("UiTokenAmount",
//         field("uiAmount", &UiTokenAmount::ui_amount),   // optional: absent/null -> none
//         field("decimals", &UiTokenAmount::decimals),    // required
//         field("amount", &UiTokenAmount::amount),
//         field("uiAmountString", &UiTokenAmount::ui_amount_string));
//   }
//
//   auto v = json_record::parse(text);                    // Result<Value>
//   auto r = json_record::read<UiTokenAmount>(*v);        // Result<UiTokenAmount>
//   auto s = json_record::write_json(*r);                 // compact text, keys in order
//
// The reader takes the object form (keys in any order, unknown keys skipped,
// missing required keys -> "missing field `k`") and the array form (values in
// declaration order, exact count -> "invalid length {i}, expected struct Name
// with N elements" / "invalid length {n}, expected N elements in sequence").
// Any other JSON type -> "invalid type: {found}, expected struct Name".
//
// Field presence:
//   field(k, &T::m)              required unless m is std::optional (optional) or
//                                OptionSerializer (absent -> skip)
//   field(k, &T::m).defaulted()  absent (or missing at the end of the array form)
//                                -> value-initialised member, or the given maker
//   field<Codec>(k, &T::m)       read/write the member with a custom codec
//   .omit_if_none()              writer: leave an unset optional out (default: null)
//
// Enumerations without data:
//   inline auto json_description(json_record::tag_t<SwapMode>) {
//     return json_record::enumeration<SwapMode>("SwapMode",
//         {"ExactIn", "ExactOut"}, {SwapMode::ExactIn, SwapMode::ExactOut});
//   }
// read from "ExactIn" or {"ExactIn": null}.
//
// Untagged choices: json_record::untagged<T>("UiAccountData", value, ctx, reader...)
// tries each reader in order on the same value (in buffered mode) and keeps the
// first success, else "data did not match any variant of untagged enum UiAccountData".
//
// Reading modes (ReadContext):
//   Mode::value     reading a value that was parsed first (a map-based parsed value:
//                   each key once, the later value winning), the default of read().
//   Mode::buffered  reading buffered JSON (untagged choices, records whose enclosing
//                   reader buffered them first); duplicate keys are refused.
// The modes differ only in a few texts and extra forms (see variant helpers).
//
// Reading from text: read_text<T>(text) parses and reads in buffered mode with
// duplicate keys refused; its failures end with " at line L column C" (just after
// the failing value; a record's end for a missing field).
//
// Built-in codecs: bool, all integer widths ("u8".."u64", "i8".."i64" in texts;
// fractions, exponents and texts refused), double/float, std::string, Value (any
// JSON, stored whole), std::optional<T>, OptionSerializer<T>, std::vector<T>,
// std::pair / std::tuple (JSON arrays, "a tuple of size N"), std::map<std::string, T>,
// NumberText (a number kept as its exact source text), and every type with a
// json_description.
//
// Externally tagged enumerations with data: read_variant() resolves the shape
// and name, then read_unit_variant / read_newtype_variant<T> / read_tuple_variant
// (a SeqAccess) / read_struct_variant<T> read the data with the texts of each mode.
//
// Custom codecs: a type C with
//   static Result<M> read(const Value&, ReadContext);
//   static void write(Writer&, const M&);        // only needed for writing
// or a specialisation of json_record::Codec<M> with the same members.

#include <json_record/error.hpp>
#include <json_record/value.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace json_record {

class Writer;

template <class T>
struct tag_t {};
template <class T>
inline constexpr tag_t<T> tag{};

enum class Mode : std::uint8_t { value, buffered };
enum class DuplicateKeys : std::uint8_t {
  last_wins,  // the value was parsed into a map first: a key met again replaces it
  refuse,     // the reader sees every entry: a known key met twice fails
};

struct ReadContext {
  Mode mode = Mode::value;
  DuplicateKeys duplicates = DuplicateKeys::last_wins;
  // When set, record and list readers store here the innermost value whose read
  // failed (a record's own value for a missing field); read_text uses it to give
  // the failure's line and column.
  const Value** failed_value = nullptr;
  // When set, a record field whose value fails to read puts its key in front of the
  // failure ("chainId: invalid type: ..."); missing and repeated keys are named anyway.
  bool name_fields = false;

  static constexpr ReadContext parsed_value() { return {Mode::value, DuplicateKeys::last_wins, nullptr}; }
  static constexpr ReadContext buffered() { return {Mode::buffered, DuplicateKeys::refuse, nullptr}; }
  // The context of the forms of an untagged choice: buffered texts, same key
  // policy; the forms' failures are dropped, so they record no location.
  constexpr ReadContext as_buffered() const { return {Mode::buffered, duplicates, nullptr, name_fields}; }
  constexpr ReadContext naming_fields() const {
    ReadContext c = *this;
    c.name_fields = true;
    return c;
  }

  // Marks v as the failing value unless an inner one was marked already.
  void mark_failure(const Value& v) const {
    if (failed_value && !*failed_value) *failed_value = &v;
  }
};

// Codec<T>: how one type is read and written. Specialise for your own types, or
// give records and enumerations a json_description (above).
template <class T, class = void>
struct Codec;

// Three-state optional of records whose writer distinguishes "leave the key
// out" (skip) from "write null" (none).
template <class T>
class OptionSerializer {
 public:
  enum class State : std::uint8_t { none, skip, some };
  OptionSerializer() = default;  // none
  OptionSerializer(T v) : state_(State::some), value_(std::move(v)) {}
  static OptionSerializer none() { return {}; }
  static OptionSerializer skip() {
    OptionSerializer o;
    o.state_ = State::skip;
    return o;
  }
  State state() const noexcept { return state_; }
  bool is_some() const noexcept { return state_ == State::some; }
  bool is_none() const noexcept { return state_ == State::none; }
  bool is_skip() const noexcept { return state_ == State::skip; }
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  const T* get() const noexcept { return value_ ? &*value_ : nullptr; }
  // none and skip both mean "no value"
  std::optional<T> to_optional() const { return value_; }
  friend bool operator==(const OptionSerializer&, const OptionSerializer&) = default;

 private:
  State state_ = State::none;
  std::optional<T> value_;
};

enum class Presence : std::uint8_t {
  required,   // absent -> missing field
  optional,   // absent or null -> none (array form: the value must be there, null allowed)
  defaulted,  // absent -> default; the array form may end before it
  skippable,  // OptionSerializer: absent -> skip; the array form may end before it
};

namespace detail {
template <class T>
struct is_std_optional : std::false_type {};
template <class T>
struct is_std_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_option_serializer : std::false_type {};
template <class T>
struct is_option_serializer<OptionSerializer<T>> : std::true_type {};

template <class M>
constexpr Presence default_presence() {
  if constexpr (is_std_optional<M>::value) return Presence::optional;
  else if constexpr (is_option_serializer<M>::value) return Presence::skippable;
  else return Presence::required;
}

// Codec chosen for a field: void means Codec<M>.
template <class C, class M>
using field_codec_t = std::conditional_t<std::is_void_v<C>, Codec<M>, C>;
}  // namespace detail

template <class Owner, class M, class C = void>
struct Field {
  using owner_type = Owner;
  using member_type = M;
  using codec = detail::field_codec_t<C, M>;

  std::string_view key;
  M Owner::*member;
  Presence presence = detail::default_presence<M>();
  bool omit_if_none_on_write = false;
  M (*make_default)() = nullptr;

  // Absent key (or array form ending before it) gives the default.
  constexpr Field defaulted(M (*maker)() = nullptr) const {
    Field f = *this;
    f.presence = Presence::defaulted;
    f.make_default = maker;
    return f;
  }
  // Writer: an unset optional (none) or default-valued skip is left out.
  constexpr Field omit_if_none() const {
    Field f = *this;
    f.omit_if_none_on_write = true;
    return f;
  }
  M default_value() const { return make_default ? make_default() : M{}; }
};

template <class C = void, class Owner, class M>
constexpr Field<Owner, M, C> field(std::string_view key, M Owner::*member) {
  return Field<Owner, M, C>{key, member};
}

template <class T, class... Fields>
struct RecordDescription {
  using record_type = T;
  std::string_view name;  // "UiTokenAmount": texts say "struct UiTokenAmount"
  std::tuple<Fields...> fields;
  static constexpr std::size_t size = sizeof...(Fields);
};

template <class T, class... Fields>
constexpr RecordDescription<T, Fields...> record(std::string_view name, Fields... fields) {
  static_assert((std::is_same_v<typename Fields::owner_type, T> && ...),
                "every field must belong to the record");
  return {name, std::tuple<Fields...>(fields...)};
}

template <class E, std::size_t N>
struct EnumDescription {
  using enum_type = E;
  std::string_view name;
  std::array<std::string_view, N> names;
  std::array<E, N> values;
  // expected text when the JSON value is neither a string nor an object
  std::string_view wrong_type_expected = "string or map";
};

template <class E, std::size_t N>
constexpr EnumDescription<E, N> enumeration(std::string_view name,
                                            const std::string_view (&names)[N],
                                            const E (&values)[N],
                                            std::string_view wrong_type_expected = "string or map") {
  EnumDescription<E, N> d{name, {}, {}, wrong_type_expected};
  for (std::size_t i = 0; i < N; ++i) {
    d.names[i] = names[i];
    d.values[i] = values[i];
  }
  return d;
}

namespace detail {
template <class T>
struct is_record_description : std::false_type {};
template <class T, class... F>
struct is_record_description<RecordDescription<T, F...>> : std::true_type {};
template <class T>
struct is_enum_description : std::false_type {};
template <class E, std::size_t N>
struct is_enum_description<EnumDescription<E, N>> : std::true_type {};

template <class T>
using description_t = decltype(json_description(tag<T>));

template <class T, class = void>
struct has_description : std::false_type {};
template <class T>
struct has_description<T, std::void_t<description_t<T>>> : std::true_type {};
}  // namespace detail

// True for records and enumerations that have a json_description.
template <class T>
inline constexpr bool has_json_description_v = detail::has_description<T>::value;

template <class T>
Result<T> read(const Value& v, ReadContext ctx = {});

// ---------------------------------------------------------------------------
// Building blocks shared by the codecs (defined in src/).

Result<std::uint64_t> read_unsigned(const Value& v, std::uint64_t max, std::string_view width);
Result<std::int64_t> read_signed(const Value& v, std::int64_t min, std::int64_t max,
                                 std::string_view width);
Result<double> read_float(const Value& v, std::string_view width = "f64");
Result<bool> read_bool(const Value& v);
Result<std::string> read_string(const Value& v);

// An element cursor over an array, for tuple-like values read element by element.
class SeqAccess {
 public:
  // expected: the length text when the array ends early ("tuple variant X::Y with 2 elements")
  SeqAccess(const std::vector<Value>& items, std::string expected, std::size_t arity,
            ReadContext ctx)
      : items_(&items), expected_(std::move(expected)), arity_(arity), ctx_(ctx) {}

  template <class T, class C = Codec<T>>
  Result<T> next() {
    if (pos_ >= items_->size()) return Error::invalid_length(pos_, expected_);
    return C::read((*items_)[pos_++], ctx_);
  }
  const Value* next_value() { return pos_ < items_->size() ? &(*items_)[pos_++] : nullptr; }
  std::size_t position() const noexcept { return pos_; }
  // Elements left over: value mode "invalid length {n}, expected fewer elements in array",
  // buffered mode "invalid length {n}, expected {arity} elements in sequence".
  Result<void> finish() const;
  ReadContext context() const noexcept { return ctx_; }

 private:
  const std::vector<Value>* items_;
  std::string expected_;
  std::size_t arity_;
  ReadContext ctx_;
  std::size_t pos_ = 0;
};

// "{n} elements in sequence" / "1 element in sequence"
std::string elements_in_sequence(std::size_t n);
// "{prefix} with {n} elements" / "{prefix} with 1 element"
std::string with_elements(std::string_view prefix, std::size_t n);

// Externally tagged enumerations: "Name" or {"Name": data}.
struct VariantRef {
  std::size_t index = 0;
  const Value* data = nullptr;  // nullptr for the bare-string form
};

// Resolves the outer shape and the kind name:
//   not a string or object -> invalid type, "string or map"
//   object without exactly one (distinct, in value mode) key -> invalid value map, "map with a single key"
//   unknown name -> unknown variant with the names
Result<VariantRef> read_variant(const Value& v, std::span<const std::string_view> names,
                                ReadContext ctx);
// Variant that is a kind index (never produced by JSON text): 0 <= i < count.
Result<std::size_t> variant_index(std::uint64_t index, std::size_t count);
// Variant given by the bytes of its name (never produced by JSON text): compared
// like a name; an unknown one is quoted decoded as UTF-8, invalid sequences replaced.
Result<std::size_t> variant_from_bytes(std::span<const std::uint8_t> bytes,
                                       std::span<const std::string_view> names);
// UTF-8 decoding that replaces each invalid sequence by U+FFFD.
std::string from_utf8_lossy(std::span<const std::uint8_t> bytes);
// Unit data: absent or null (buffered: also {}), else invalid type, "unit".
Result<void> read_unit_variant(const VariantRef& v, ReadContext ctx);
// Tuple data: an array; empty arrays differ by mode (see implementation notes).
Result<SeqAccess> read_tuple_variant(const VariantRef& v, ReadContext ctx,
                                     std::string_view variant_name, std::size_t arity);

template <class T, class C = Codec<T>>
Result<T> read_newtype_variant(const VariantRef& v, ReadContext ctx) {
  if (!v.data) return Error::invalid_type("unit variant", "newtype variant");
  return C::read(*v.data, ctx);
}

// ---------------------------------------------------------------------------
// Record reading

namespace detail {

Error wrong_record_type(const Value& v, std::string_view expecting);

template <class F>
Result<void> read_field_value(const F& f, typename F::owner_type& out, const Value& v,
                              ReadContext ctx) {
  using M = typename F::member_type;
  if constexpr (is_option_serializer<M>::value && std::is_same_v<typename F::codec, Codec<M>>) {
    if (v.is_null()) {
      out.*(f.member) = M::none();
      return {};
    }
  }
  auto r = F::codec::read(v, ctx);
  if (!r) {
    ctx.mark_failure(v);
    if (ctx.name_fields) return Error(r.error()).in_field(f.key);
    return r.error();
  }
  out.*(f.member) = std::move(*r);
  return {};
}

template <class F>
Result<void> settle_absent(const F& f, typename F::owner_type& out) {
  using M = typename F::member_type;
  switch (f.presence) {
    case Presence::required:
      return Error::missing_field(f.key);
    case Presence::optional:
      out.*(f.member) = M{};
      return {};
    case Presence::defaulted:
      out.*(f.member) = f.default_value();
      return {};
    case Presence::skippable:
      if constexpr (is_option_serializer<M>::value) out.*(f.member) = M::skip();
      else out.*(f.member) = M{};
      return {};
  }
  return {};
}

}  // namespace detail

// Calls fn(index_constant, field) for each field while fn returns true.
template <class Tuple, class Fn, std::size_t... I>
constexpr bool for_each_field_until(const Tuple& t, Fn&& fn, std::index_sequence<I...>) {
  return (fn(std::integral_constant<std::size_t, I>{}, std::get<I>(t)) && ...);
}
template <class D, class Fn>
constexpr bool for_each_field_until(const D& d, Fn&& fn) {
  return for_each_field_until(d.fields, fn, std::make_index_sequence<D::size>{});
}

// Reads a record by its description; `expecting` names it in type and length
// failures ("struct X" by default, "struct variant E::K" for struct variants).
template <class D>
Result<typename D::record_type> read_record(const D& d, const Value& v, ReadContext ctx,
                                            std::string_view expecting = {}) {
  using T = typename D::record_type;
  constexpr std::size_t n = D::size;
  std::string owned_expecting;
  if (expecting.empty()) {
    owned_expecting = "struct ";
    owned_expecting += d.name;
    expecting = owned_expecting;
  }
  if (!v.is_object() && !v.is_array()) return detail::wrong_record_type(v, expecting);
  T out{};
  Result<void> step;
  if (v.is_object()) {
    std::array<bool, (n > 0 ? n : 1)> seen{};
    const bool last_wins = ctx.duplicates == DuplicateKeys::last_wins;
    for (const Member& m : v.members()) {
      for_each_field_until(d, [&](auto index, const auto& f) {
        if (m.key != f.key) return true;
        if (seen[index]) {
          // last wins: the later value was taken when the key was first met
          if (!last_wins) {
            step = Error::duplicate_field(f.key);
            ctx.mark_failure(m.value);
          }
          return false;
        }
        seen[index] = true;
        step = detail::read_field_value(f, out, last_wins ? *v.find(m.key) : m.value, ctx);
        return false;
      });
      if (!step) return step.error();
    }
    for_each_field_until(d, [&](auto index, const auto& f) {
      if (!seen[index]) step = detail::settle_absent(f, out);
      return bool(step);
    });
    if (!step) {
      ctx.mark_failure(v);
      return step.error();
    }
    return out;
  }
  const auto& items = v.items();
  for_each_field_until(d, [&](auto index, const auto& f) {
    constexpr std::size_t pos = decltype(index)::value;
    if (pos < items.size()) {
      step = detail::read_field_value(f, out, items[pos], ctx);
    } else if (f.presence == Presence::defaulted || f.presence == Presence::skippable) {
      step = detail::settle_absent(f, out);
    } else {
      step = Error::invalid_length(pos, with_elements(expecting, n));
    }
    return bool(step);
  });
  if (!step) {
    ctx.mark_failure(v);
    return step.error();
  }
  if (items.size() > n) {
    ctx.mark_failure(v);
    return Error::invalid_length(items.size(), elements_in_sequence(n));
  }
  return out;
}

// Struct variant data of an externally tagged enumeration:
//   bare name -> invalid type "unit variant", "struct variant"
//   value mode: an object only; buffered mode: an object or an array.
template <class T>
Result<T> read_struct_variant(const VariantRef& var, ReadContext ctx, std::string_view variant_name) {
  if (!var.data) return Error::invalid_type("unit variant", "struct variant");
  const Value& d = *var.data;
  if (d.is_object() || (ctx.mode == Mode::buffered && d.is_array())) {
    std::string expecting = "struct variant ";
    expecting += variant_name;
    return read_record(json_description(tag<T>), d, ctx, expecting);
  }
  return Error::invalid_type(describe(d), "struct variant");
}

template <class D>
Result<typename D::enum_type> read_enum(const D& d, const Value& v, ReadContext ctx) {
  if (!v.is_string() && !v.is_object()) return Error::invalid_type(describe(v), d.wrong_type_expected);
  auto var = read_variant(v, d.names, ctx);
  if (!var) return var.error();
  auto unit = read_unit_variant(*var, ctx);
  if (!unit) return unit.error();
  return d.values[var->index];
}

// Untagged choice: each reader is called as reader(value, ctx) -> Result<X>, X
// convertible to T; the first success wins.
template <class T, class... Readers>
Result<T> untagged(std::string_view type_name, const Value& v, ReadContext ctx,
                   Readers&&... readers) {
  const ReadContext inner = ctx.as_buffered();
  std::optional<T> out;
  auto attempt = [&](auto& reader) {
    auto r = reader(v, inner);
    if (!r) return false;
    out.emplace(std::move(*r));
    return true;
  };
  (attempt(readers) || ...);
  if (out) return std::move(*out);
  return Error::untagged(type_name);
}

// A reader function object for one type, for use with untagged():
//   untagged<UiMessage>("UiMessage", v, ctx, reader_for<UiParsedMessage>{}, reader_for<UiRawMessage>{})
template <class X, class C = Codec<X>>
struct reader_for {
  Result<X> operator()(const Value& v, ReadContext ctx) const { return C::read(v, ctx); }
};

// ---------------------------------------------------------------------------
// Built-in codecs

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> &&
                                 !std::is_same_v<T, bool>>> {
  static constexpr std::string_view width() {
    if constexpr (sizeof(T) == 1) return "u8";
    else if constexpr (sizeof(T) == 2) return "u16";
    else if constexpr (sizeof(T) == 4) return "u32";
    else return "u64";
  }
  static Result<T> read(const Value& v, ReadContext) {
    auto r = read_unsigned(v, std::numeric_limits<T>::max(), width());
    if (!r) return r.error();
    return static_cast<T>(*r);
  }
  static void write(Writer& w, const T& v);
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>>> {
  static constexpr std::string_view width() {
    if constexpr (sizeof(T) == 1) return "i8";
    else if constexpr (sizeof(T) == 2) return "i16";
    else if constexpr (sizeof(T) == 4) return "i32";
    else return "i64";
  }
  static Result<T> read(const Value& v, ReadContext) {
    auto r = read_signed(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), width());
    if (!r) return r.error();
    return static_cast<T>(*r);
  }
  static void write(Writer& w, const T& v);
};

template <>
struct Codec<bool> {
  static Result<bool> read(const Value& v, ReadContext) { return read_bool(v); }
  static void write(Writer& w, const bool& v);
};

template <>
struct Codec<double> {
  static Result<double> read(const Value& v, ReadContext) { return read_float(v, "f64"); }
  static void write(Writer& w, const double& v);
};

template <>
struct Codec<float> {
  static Result<float> read(const Value& v, ReadContext) {
    auto r = read_float(v, "f32");
    if (!r) return r.error();
    return static_cast<float>(*r);
  }
  static void write(Writer& w, const float& v);
};

template <>
struct Codec<std::string> {
  static Result<std::string> read(const Value& v, ReadContext) { return read_string(v); }
  static void write(Writer& w, const std::string& v);
};

// Any JSON value, stored whole (object keys in their order; in last-wins mode
// duplicate keys are folded as a parsed map would hold them).
template <>
struct Codec<Value> {
  static Result<Value> read(const Value& v, ReadContext ctx) {
    if (ctx.duplicates == DuplicateKeys::last_wins) return v.deduplicated();
    return v;
  }
  static void write(Writer& w, const Value& v);
};

// Field codec for numbers kept exactly as their JSON text (for example a decimal
// that must not pass through a double): field<NumberText>("priceImpactPct", &T::m)
// with a std::string member. Only JSON numbers read: "invalid type: {found},
// expected a number". Written back unchanged (null if the text is not a number).
struct NumberText {
  static Result<std::string> read(const Value& v, ReadContext) {
    if (!v.is_number()) return Error::invalid_type(describe(v), "a number");
    return std::string(v.number_text());
  }
  static void write(Writer& w, const std::string& v);
};

template <class T>
struct Codec<std::optional<T>> {
  static Result<std::optional<T>> read(const Value& v, ReadContext ctx) {
    if (v.is_null()) return std::optional<T>{};
    auto r = Codec<T>::read(v, ctx);
    if (!r) return r.error();
    return std::optional<T>(std::move(*r));
  }
  static void write(Writer& w, const std::optional<T>& v);
};

// Present key: null -> none, otherwise the inner value (never skip).
template <class T>
struct Codec<OptionSerializer<T>> {
  static Result<OptionSerializer<T>> read(const Value& v, ReadContext ctx) {
    if (v.is_null()) return OptionSerializer<T>::none();
    auto r = Codec<T>::read(v, ctx);
    if (!r) return r.error();
    return OptionSerializer<T>(std::move(*r));
  }
  static void write(Writer& w, const OptionSerializer<T>& v);
};

template <class T>
struct Codec<std::vector<T>> {
  static Result<std::vector<T>> read(const Value& v, ReadContext ctx) {
    if (!v.is_array()) return Error::invalid_type(describe(v), "a sequence");
    std::vector<T> out;
    out.reserve(v.items().size());
    for (const Value& item : v.items()) {
      auto r = Codec<T>::read(item, ctx);
      if (!r) {
        ctx.mark_failure(item);
        return r.error();
      }
      out.push_back(std::move(*r));
    }
    return out;
  }
  static void write(Writer& w, const std::vector<T>& v);
};

// Fixed-size tuples as JSON arrays: "invalid type: {found}, expected a tuple of
// size N", "invalid length {i}, expected a tuple of size N" for a short array, and
// the SeqAccess texts for a long one.
namespace detail {
template <class Tuple, std::size_t... I>
Result<Tuple> read_tuple(const Value& v, ReadContext ctx, std::index_sequence<I...>) {
  constexpr std::size_t n = sizeof...(I);
  const std::string expected = "a tuple of size " + std::to_string(n);
  if (!v.is_array()) return Error::invalid_type(describe(v), expected);
  SeqAccess seq(v.items(), expected, n, ctx);
  Tuple out{};
  Result<void> step;
  (void)((step = [&]() -> Result<void> {
            auto r = seq.next<std::tuple_element_t<I, Tuple>>();
            if (!r) return r.error();
            std::get<I>(out) = std::move(*r);
            return {};
          }(),
          bool(step)) &&
         ...);
  if (!step) return step.error();
  auto end = seq.finish();
  if (!end) return end.error();
  return out;
}
}  // namespace detail

template <class... Ts>
struct Codec<std::tuple<Ts...>> {
  static Result<std::tuple<Ts...>> read(const Value& v, ReadContext ctx) {
    return detail::read_tuple<std::tuple<Ts...>>(v, ctx, std::index_sequence_for<Ts...>{});
  }
  static void write(Writer& w, const std::tuple<Ts...>& v);
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
  static Result<std::pair<A, B>> read(const Value& v, ReadContext ctx) {
    return detail::read_tuple<std::pair<A, B>>(v, ctx, std::index_sequence<0, 1>{});
  }
  static void write(Writer& w, const std::pair<A, B>& v);
};

// JSON objects as maps from text keys: "invalid type: {found}, expected a map";
// a key given twice keeps the later value.
template <class T>
struct Codec<std::map<std::string, T>> {
  static Result<std::map<std::string, T>> read(const Value& v, ReadContext ctx) {
    if (!v.is_object()) return Error::invalid_type(describe(v), "a map");
    std::map<std::string, T> out;
    for (const Member& m : v.members()) {
      auto r = Codec<T>::read(m.value, ctx);
      if (!r) {
        ctx.mark_failure(m.value);
        return r.error();
      }
      out.insert_or_assign(m.key, std::move(*r));
    }
    return out;
  }
  static void write(Writer& w, const std::map<std::string, T>& v);
};

// Records and enumerations with a json_description.
template <class T>
struct Codec<T, std::enable_if_t<detail::has_description<T>::value>> {
  static Result<T> read(const Value& v, ReadContext ctx) {
    const auto d = json_description(tag<T>);
    if constexpr (detail::is_record_description<std::decay_t<decltype(d)>>::value)
      return read_record(d, v, ctx);
    else
      return read_enum(d, v, ctx);
  }
  static void write(Writer& w, const T& v);
};

template <class T>
Result<T> read(const Value& v, ReadContext ctx) {
  return Codec<T>::read(v, ctx);
}

// Appends " at line L column C" to e: the place in `text` (the source of `root`)
// just after the value `at` (a value inside root; root itself when null).
void locate(Error& e, std::string_view text, const Value& root, const Value* at,
            const ParseLimits& limits = {});

// Parses the text and reads it, by default in buffered mode with duplicate keys
// refused. Every failure ends with " at line L column C".
template <class T>
Result<T> read_text(std::string_view text, ReadContext ctx = ReadContext::buffered(),
                    const ParseLimits& limits = {}) {
  auto v = parse(text, limits);
  if (!v) return v.error();
  const Value* failed = nullptr;
  ctx.failed_value = &failed;
  auto r = Codec<T>::read(*v, ctx);
  if (r) return r;
  Error e = r.error();
  locate(e, text, *v, failed, limits);
  return e;
}

}  // namespace json_record
