// Parses arbitrary bytes, then reads and writes whatever parsed: no input may
// crash, hang or read out of bounds.
#include <json_record/json_record.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {
// Probe covers one case of each presence rule under the keys a to d. small is optional, list and
// any are defaulted, and text is an OptionSerializer, so an absent key gives skip.
struct Probe {
  std::optional<std::uint8_t> small;
  std::vector<std::int64_t> list;
  json_record::OptionSerializer<std::string> text;
  json_record::Value any;
};
inline auto json_description(json_record::tag_t<Probe>) {
  using json_record::field;
  // b and d are defaulted, so most inputs lack them without failing. a is optional and c is
  // skippable, which leaves no key required.
  return json_record::record<Probe>("Probe", field("a", &Probe::small), field("b", &Probe::list).defaulted(),
                                    field("c", &Probe::text), field("d", &Probe::any).defaulted());
}
struct Index {
  std::uint8_t account_index = 0;
};
inline auto json_description(json_record::tag_t<Index>) {
  // account_index is a u8, so numbers above 255 or below 0 exercise the range failure inside a
  // struct variant.
  return json_record::record<Index>("Index", json_record::field("account_index", &Index::account_index));
}

// An externally tagged enumeration with every data shape.
void read_tagged(const json_record::Value& v, json_record::ReadContext ctx) {
  // The order of names gives the indexes 0 to 3 that the switch below maps to the unit, newtype,
  // tuple and struct shapes.
  static constexpr std::string_view names[] = {"Unit", "Newtype", "Tuple", "Struct"};
  auto var = json_record::read_variant(v, names, ctx);
  if (!var) return;
  switch (var->index) {
    case 0: (void)json_record::read_unit_variant(*var, ctx); break;
    case 1: (void)json_record::read_newtype_variant<std::uint32_t>(*var, ctx); break;
    case 2: {
      // The tuple variant expects 2 elements: a u8 then a string. finish then reports any leftover
      // elements.
      auto seq = json_record::read_tuple_variant(*var, ctx, "E::Tuple", 2);
      if (!seq) break;
      if (!seq->next<std::uint8_t>()) break;
      if (!seq->next<std::string>()) break;
      (void)seq->finish();
      break;
    }
    default: (void)json_record::read_struct_variant<Index>(*var, ctx, "E::Struct"); break;
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  json_record::ParseLimits limits;
  // max_bytes is set to 1 << 20 bytes (1 MiB), so larger inputs end as a parse failure instead of
  // a long run.
  limits.max_bytes = 1 << 20;
  auto v = json_record::parse(text, limits);
  if (!v) return 0;
  json_record::Writer w;
  w.value(*v);
  auto again = json_record::parse(w.str(), limits);
  // The written text is parsed again and must compare equal to the first value. Otherwise the trap
  // stops the run so that the fuzzer records the input.
  if (!again || !(*again == *v)) __builtin_trap();  // written text must read back equal
  (void)json_record::read<Probe>(*v);
  (void)json_record::read<Probe>(*v, json_record::ReadContext::buffered());
  (void)v->deduplicated();
  // Each read runs in both modes because the accepted forms and the failure texts differ between
  // value and buffered reading.
  read_tagged(*v, json_record::ReadContext::parsed_value());
  read_tagged(*v, json_record::ReadContext::buffered());
  (void)json_record::read_text<Probe>(text, json_record::ReadContext::buffered(), limits);
  (void)json_record::read_text<std::vector<Probe>>(text, json_record::ReadContext::parsed_value(), limits);
  (void)json_record::describe(*v);
  return 0;
}
