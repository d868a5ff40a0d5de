/*
 * Reads typed values out of a parsed Value tree and returns a Result holding either the value or
 * an Error that names what was found and what was expected. The number readers check each value
 * against bounds the caller gives. Variants are read in two steps. First, read_variant or
 * variant_from_bytes maps the input to an index in a list of names. Then read_unit_variant or
 * read_tuple_variant checks the payload. The ReadContext mode and duplicate-key policy change
 * which inputs these steps accept.
 */
#include <json_record/read.hpp>

#include <string>

#include "pellar_runtime/utf8.hpp"

namespace json_record {

// Only Kind::uint64 can succeed. Value::from_int64 stores every non-negative number as uint64, so
// an int64 value here is negative. That is why it is reported as an out-of-range value rather than
// a wrong type.
Result<std::uint64_t> read_unsigned(const Value& v, std::uint64_t max, std::string_view width) {
  switch (v.kind()) {
    case Kind::uint64:
      if (v.as_uint64() > max) return Error::invalid_value(describe(v), width);
      return v.as_uint64();
    case Kind::int64:
      return Error::invalid_value(describe(v), width);
    default:
      return Error::invalid_type(describe(v), width);
  }
}

Result<std::int64_t> read_signed(const Value& v, std::int64_t min, std::int64_t max,
                                 std::string_view width) {
  switch (v.kind()) {
    case Kind::uint64:
      // max is cast to unsigned, so this assumes max is not negative. With max 127, a value of 200
      // fails here.
      if (v.as_uint64() > static_cast<std::uint64_t>(max)) return Error::invalid_value(describe(v), width);
      return static_cast<std::int64_t>(v.as_uint64());
    case Kind::int64:
      if (v.as_int64() < min || v.as_int64() > max) return Error::invalid_value(describe(v), width);
      return v.as_int64();
    default:
      return Error::invalid_type(describe(v), width);
  }
}

Result<double> read_float(const Value& v, std::string_view width) {
  // Integers pass too and are converted by as_double, so a uint64 above 2^53 may come back
  // rounded.
  if (!v.is_number()) return Error::invalid_type(describe(v), width);
  return v.as_double();
}

Result<bool> read_bool(const Value& v) {
  if (!v.is_bool()) return Error::invalid_type(describe(v), "a boolean");
  return v.as_bool();
}

Result<std::string> read_string(const Value& v) {
  if (!v.is_string()) return Error::invalid_type(describe(v), "a string");
  return v.as_string();
}

std::string elements_in_sequence(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " element in sequence" : " elements in sequence");
}

// For example, prefix "tuple variant V" and n 2 give "tuple variant V with 2 elements".
std::string with_elements(std::string_view prefix, std::size_t n) {
  std::string s(prefix);
  s += " with ";
  s += std::to_string(n);
  s += n == 1 ? " element" : " elements";
  return s;
}

// Succeeds once the read position has reached the item count, meaning no items are left over.
// Otherwise the error reports the actual count, worded for value mode or against the expected
// arity.
Result<void> SeqAccess::finish() const {
  if (items_->size() <= pos_) return {};
  if (ctx_.mode == Mode::value) return Error::invalid_length(items_->size(), "fewer elements in array");
  return Error::invalid_length(items_->size(), elements_in_sequence(arity_));
}

namespace {
// Number of distinct keys, stopping once it passes two.
std::size_t distinct_keys_up_to_two(const Value& v) {
  const auto& m = v.members();
  if (m.empty()) return 0;
  // Any key that differs from the first already means two, so {"a":1,"a":2} counts as one key.
  for (std::size_t i = 1; i < m.size(); ++i)
    if (m[i].key != m[0].key) return 2;
  return 1;
}
}  // namespace

Result<VariantRef> read_variant(const Value& v, std::span<const std::string_view> names,
                                ReadContext ctx) {
  std::string_view name;
  const Value* data = nullptr;
  if (v.is_string()) {
    name = v.as_string();
  } else if (v.is_object()) {
    // Under last_wins a repeated key counts once, so {"A":1,"A":2} names A with payload 2, taken
    // from the last member. Under the other policy the same map has two members and is rejected.
    const std::size_t keys = ctx.duplicates == DuplicateKeys::last_wins
                                 ? distinct_keys_up_to_two(v)
                                 : v.members().size();
    if (keys != 1) return Error::invalid_value("map", "map with a single key");
    name = v.members().front().key;
    data = ctx.duplicates == DuplicateKeys::last_wins ? &v.members().back().value
                                                      : &v.members().front().value;
  } else {
    return Error::invalid_type(describe(v), "string or map");
  }
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return VariantRef{i, data};
  return Error::unknown_variant(name, names);
}

Result<std::size_t> variant_index(std::uint64_t index, std::size_t count) {
  // With count 3, index 2 passes and index 3 fails, and the message names the range 0 <= i < 3.
  if (index < count) return static_cast<std::size_t>(index);
  return Error::invalid_value(describe_integer(index),
                              "variant index 0 <= i < " + std::to_string(count));
}

std::string from_utf8_lossy(std::span<const std::uint8_t> b) {
  static constexpr char replacement[] = "\xEF\xBF\xBD";
  std::string out;
  // Valid sequences are copied byte for byte, so valid input comes back unchanged. The reserve is
  // only a starting size.
  out.reserve(b.size());
  std::size_t i = 0;
  while (i < b.size()) {
    const auto step = pellar_runtime::utf8_step(b.data(), b.size(), i);
    if (step.valid) out.append(reinterpret_cast<const char*>(b.data() + i), step.size);
    else out += replacement;  // the maximal valid prefix becomes one replacement
    i += step.size;
  }
  return out;
}

Result<std::size_t> variant_from_bytes(std::span<const std::uint8_t> bytes,
                                       std::span<const std::string_view> names) {
  // Bytes are compared exactly as given. Only the error path converts them to text, lossily, so a
  // name that is not valid UTF-8 can still be shown.
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == raw) return i;
  return Error::unknown_variant(from_utf8_lossy(bytes), names);
}

Result<void> read_unit_variant(const VariantRef& v, ReadContext ctx) {
  // A missing payload (the variant came as a bare string) or a null payload counts as a unit.
  // Buffered mode also accepts an empty object.
  if (!v.data || v.data->is_null()) return {};
  if (ctx.mode == Mode::buffered && v.data->is_object() && v.data->members().empty()) return {};
  return Error::invalid_type(describe(*v.data), "unit");
}

Result<SeqAccess> read_tuple_variant(const VariantRef& v, ReadContext ctx,
                                     std::string_view variant_name, std::size_t arity) {
  if (!v.data) return Error::invalid_type("unit variant", "tuple variant");
  if (!v.data->is_array()) return Error::invalid_type(describe(*v.data), "tuple variant");
  std::string expecting = "tuple variant ";
  expecting += variant_name;
  // A parsed value hands an empty array to the tuple as a unit.
  if (ctx.mode == Mode::value && v.data->items().empty() && arity > 0)
    return Error::invalid_type("null", expecting);
  return SeqAccess(v.data->items(), with_elements(expecting, arity), arity, ctx);
}

namespace detail {
Error wrong_record_type(const Value& v, std::string_view expecting) {
  return Error::invalid_type(describe(v), expecting);
}
}  // namespace detail

}  // namespace json_record
