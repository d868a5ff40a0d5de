#include "sui_sdk/json_codecs.hpp"

#include <charconv>

namespace sui_sdk::json_codecs {

json_record::Result<std::uint64_t> U64Text::read(const json_record::Value& v, json_record::ReadContext) {
  if (!v.is_string()) return json_record::Error::invalid_type(json_record::describe(v), "a decimal text of a u64");
  // Decimal digits with an optional "+", as an unsigned integer's text is read.
  std::string_view text = v.as_string();
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t out = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  if (text.empty() || ec != std::errc() || ptr != end) {
    return json_record::Error::invalid_value(json_record::describe(v), "a decimal text of a u64");
  }
  return out;
}

void U64Text::write(json_record::Writer& w, const std::uint64_t& v) { w.string(std::to_string(v)); }

}  // namespace sui_sdk::json_codecs
