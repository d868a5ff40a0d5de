#pragma once
// What the error-reader suites share: the two reading modes, reading a JSON text in one of
// them, and the checks of the every-kind and the refusal tables.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <json_record/json_record.hpp>

namespace error_reading {

/// Every case is read both from the parsed value and from the buffered text.
inline const json_record::ReadContext kModes[] = {json_record::ReadContext::parsed_value(),
                                                  json_record::ReadContext::buffered()};

/// `text` parsed, then read as a `T` in mode `ctx`; a text that does not parse fails the test.
template <class T>
json_record::Result<T> read_parsed(std::string_view text, json_record::ReadContext ctx) {
  auto v = json_record::parse(text);
  EXPECT_TRUE(v) << text;
  return json_record::Codec<T>::read(*v, ctx);
}

/// One kind: its JSON form, its display text and its debug form.
struct KindCase {
  const char* json;
  const char* message;
  const char* debug;
};

/// Every kind read in both modes, in index order: its index, texts and name.
template <class T>
void expect_every_kind(std::span<const KindCase> kinds, std::span<const std::string_view> names) {
  ASSERT_EQ(names.size(), kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    for (auto ctx : kModes) {
      auto e = read_parsed<T>(kinds[i].json, ctx);
      ASSERT_TRUE(e) << kinds[i].json << ": " << e.error().message();
      EXPECT_EQ(e->index(), i) << kinds[i].json;
      EXPECT_EQ(e->message(), kinds[i].message);
      EXPECT_EQ(e->debug(), kinds[i].debug);
      EXPECT_EQ(e->name(), names[i]);
    }
  }
}

/// A text the reader refuses, with the refusal of each mode (empty: that mode reads it).
struct RefusalCase {
  const char* json;
  std::string value_mode;
  std::string buffered_mode;
};

template <class T>
void expect_refusals(std::span<const RefusalCase> cases) {
  for (const auto& c : cases) {
    auto v = read_parsed<T>(c.json, json_record::ReadContext::parsed_value());
    auto b = read_parsed<T>(c.json, json_record::ReadContext::buffered());
    EXPECT_EQ(v ? std::string() : v.error().message(), c.value_mode) << c.json;
    EXPECT_EQ(b ? std::string() : b.error().message(), c.buffered_mode) << c.json;
  }
}

}  // namespace error_reading
