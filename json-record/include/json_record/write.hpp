#pragma once
// Compact JSON writer: keys in the order given, numbers exactly.
//
//   json_record::Writer w;
//   w.begin_object();
//   w.key("request_type"); w.string("swap");
//   w.key("amount");       w.decimal("115792089237316195423570985008687907853269984665640564039457584007913129639935");
//   w.key("slippage");     w.float64(0.5);            // shortest round-trip text: 0.5
//   w.key("memo");         w.null();
//   w.end_object();
//   std::string text = std::move(w).take();          // {"request_type":"swap",...}
//
// Records with a json_description are written with write_json(record): fields in
// declaration order; an unset std::optional as null (or left out with
// .omit_if_none()); an OptionSerializer as null when none and left out when skip.
//
// Floating values use the shortest text that reads back to the same double:
// 1.0, 0.1, 1e16, 1.5e-7 (an integral value keeps ".0"); NaN and infinities,
// which JSON cannot carry, are written as null.

#include <json_record/read.hpp>
#include <json_record/value.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace json_record {

class Writer {
 public:
  Writer() = default;

  void null();
  void boolean(bool b);
  void uint64(std::uint64_t u);
  void int64(std::int64_t i);
  void float64(double d);
  void float32(float f);  // shortest text that reads back to the same float
  // One JSON number given as its text (written unchanged); false, writing
  // nothing, when the text is not exactly one JSON number.
  bool number_text(std::string_view text);
  // An integer given as decimal digits (for 128- and 256-bit amounts written as
  // JSON numbers); the text must be an optional '-' followed by digits, else the
  // call writes nothing and returns false.
  bool decimal(std::string_view digits);
  // Text as a JSON string; bytes that are not UTF-8 are replaced by U+FFFD.
  void string(std::string_view s);
  void value(const Value& v);  // numbers as their source text
  // Inserts JSON text written elsewhere (for example another record's
  // write_json output) as one value; the caller vouches that it is one JSON value.
  void raw_json(std::string_view json);

  void begin_object();
  void key(std::string_view k);
  void end_object();
  void begin_array();
  void end_array();

  const std::string& str() const& noexcept { return out_; }
  std::string take() && noexcept { return std::move(out_); }

 private:
  void separate();
  std::string out_;
  std::vector<bool> first_;  // one per open container: no element written yet
  bool after_key_ = false;
};

// Shortest round-trip text of a double as the writer emits it ("1.0", "1e16").
std::string format_double(double d);
std::string format_float(float f);
// JSON string literal of a text, with the required escapes.
std::string quote(std::string_view s);

// Compact JSON text of anything with a Codec (records, lists, Value, ...).
template <class T>
std::string write_json(const T& v) {
  Writer w;
  Codec<T>::write(w, v);
  return std::move(w).take();
}

// The JSON value that write_json(v) describes, for building larger values.
template <class T>
Value to_value(const T& v) {
  auto parsed = parse(write_json(v), ParseLimits{1024, static_cast<std::size_t>(-1)});
  return parsed ? std::move(*parsed) : Value();
}

// ---------------------------------------------------------------------------
// Built-in codec writers

template <class T>
void Codec<T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> &&
                               !std::is_same_v<T, bool>>>::write(Writer& w, const T& v) {
  w.uint64(v);
}
template <class T>
void Codec<T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>>>::write(Writer& w,
                                                                                      const T& v) {
  w.int64(v);
}
inline void Codec<bool>::write(Writer& w, const bool& v) { w.boolean(v); }
inline void Codec<double>::write(Writer& w, const double& v) { w.float64(v); }
inline void Codec<float>::write(Writer& w, const float& v) { w.float32(v); }
inline void Codec<std::string>::write(Writer& w, const std::string& v) { w.string(v); }
inline void Codec<Value>::write(Writer& w, const Value& v) { w.value(v); }
inline void NumberText::write(Writer& w, const std::string& v) {
  if (!w.number_text(v)) w.null();
}

template <class T>
void Codec<std::optional<T>>::write(Writer& w, const std::optional<T>& v) {
  if (v) Codec<T>::write(w, *v);
  else w.null();
}
template <class T>
void Codec<OptionSerializer<T>>::write(Writer& w, const OptionSerializer<T>& v) {
  if (v.is_some()) Codec<T>::write(w, v.value());
  else w.null();
}
template <class T>
void Codec<std::vector<T>>::write(Writer& w, const std::vector<T>& v) {
  w.begin_array();
  for (const auto& item : v) Codec<T>::write(w, item);
  w.end_array();
}

template <class... Ts>
void Codec<std::tuple<Ts...>>::write(Writer& w, const std::tuple<Ts...>& v) {
  w.begin_array();
  std::apply([&](const auto&... item) { (Codec<std::decay_t<decltype(item)>>::write(w, item), ...); }, v);
  w.end_array();
}
template <class T>
void Codec<std::map<std::string, T>>::write(Writer& w, const std::map<std::string, T>& v) {
  w.begin_object();
  for (const auto& [k, item] : v) {
    w.key(k);
    Codec<T>::write(w, item);
  }
  w.end_object();
}
template <class A, class B>
void Codec<std::pair<A, B>>::write(Writer& w, const std::pair<A, B>& v) {
  w.begin_array();
  Codec<A>::write(w, v.first);
  Codec<B>::write(w, v.second);
  w.end_array();
}

namespace detail {
template <class F>
bool leave_out(const F& f, const typename F::owner_type& rec) {
  using M = typename F::member_type;
  const M& m = rec.*(f.member);
  if constexpr (is_option_serializer<M>::value) {
    return m.is_skip() || (f.omit_if_none_on_write && m.is_none());
  } else if constexpr (is_std_optional<M>::value) {
    return f.omit_if_none_on_write && !m.has_value();
  } else {
    return false;
  }
}
}  // namespace detail

template <class D>
void write_record(const D& d, Writer& w, const typename D::record_type& rec) {
  w.begin_object();
  for_each_field_until(d, [&](auto, const auto& f) {
    if (!detail::leave_out(f, rec)) {
      w.key(f.key);
      std::decay_t<decltype(f)>::codec::write(w, rec.*(f.member));
    }
    return true;
  });
  w.end_object();
}

template <class D>
void write_enum(const D& d, Writer& w, const typename D::enum_type& v) {
  for (std::size_t i = 0; i < d.values.size(); ++i) {
    if (d.values[i] == v) {
      w.string(d.names[i]);
      return;
    }
  }
  w.null();
}

template <class T>
void Codec<T, std::enable_if_t<detail::has_description<T>::value>>::write(Writer& w, const T& v) {
  const auto d = json_description(tag<T>);
  if constexpr (detail::is_record_description<std::decay_t<decltype(d)>>::value)
    write_record(d, w, v);
  else
    write_enum(d, w, v);
}

}  // namespace json_record
