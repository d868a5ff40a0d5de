/*
 * Checks parse, which turns JSON text into a Value that keeps object members in source order,
 * keeps repeated keys, and keeps the exact text of every number while also classing it as uint64,
 * int64 or float64. Bad or oversized input yields an error whose message carries a line and
 * column, with ErrorKind::limit for depth and size. deduplicated then folds the repeated keys of
 * an object into one member each.
 */
#include <json_record/json_record.hpp>

#include <gtest/gtest.h>

#include <string>

namespace json_record {
namespace {

TEST(Parse, KeepsKeyOrderDuplicatesAndNumberText) {
  auto v = parse(R"({"b": 1, "a": [true, null, "x"], "b": 2.50, "c": -7})");
  ASSERT_TRUE(v) << v.error().message();
  ASSERT_TRUE(v->is_object());
  const auto& m = v->members();
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0].key, "b");
  EXPECT_EQ(m[1].key, "a");
  EXPECT_EQ(m[2].key, "b");
  // find returns the last member named "b", whose number text keeps its trailing zero; find_first
  // returns the first, and an absent key gives nullptr.
  EXPECT_EQ(v->find("b")->number_text(), "2.50");
  EXPECT_EQ(v->find_first("b")->as_uint64(), 1u);
  EXPECT_EQ(v->find("c")->kind(), Kind::int64);
  EXPECT_EQ(v->find("c")->as_int64(), -7);
  EXPECT_EQ(v->find("zz"), nullptr);

  // The two "b" members fold into one, leaving three of the four.
  Value d = v->deduplicated();
  ASSERT_EQ(d.members().size(), 3u);
  EXPECT_EQ(d.members()[0].key, "b");  // first position, later value
  EXPECT_EQ(d.members()[0].value.number_text(), "2.50");
}

TEST(Parse, NumberKinds) {
  struct Case {
    const char* text;
    Kind kind;
  };
  // A non-negative integer within u64 is uint64, a negative one within i64 is int64, and a
  // fraction, an exponent, "-0" or an integer past either range is float64; number_text returns
  // the source text unchanged in every case.
  const Case cases[] = {
      {"0", Kind::uint64},
      {"18446744073709551615", Kind::uint64},
      {"18446744073709551616", Kind::float64},  // beyond u64
      {"-1", Kind::int64},
      {"-9223372036854775808", Kind::int64},
      {"-9223372036854775809", Kind::float64},
      {"-0", Kind::float64},
      {"10.0", Kind::float64},
      {"1e3", Kind::float64},
      {"1E-400", Kind::float64},  // rounds to zero
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error().message();
    EXPECT_EQ(v->kind(), c.kind) << c.text;
    EXPECT_EQ(v->number_text(), c.text);
  }
  EXPECT_EQ(parse("1e3")->as_double(), 1000.0);
  EXPECT_EQ(parse("0.1")->as_double(), 0.1);
  // correctly rounded from the source text
  EXPECT_EQ(parse("2.2250738585072011e-308")->as_double(), 2.2250738585072011e-308);
}

TEST(Parse, RefusesMalformedAndHostileInput) {
  // Each entry must be refused, including a number too large for a double and an invalid byte
  // inside a string.
  const char* bad[] = {"",      "{",        "[1,]",     "{\"a\":1,}", "01",     "1 2",
                       "nul",   "'a'",      "[1 2]",    "{1:2}",      "\"\\x\"", "/*c*/1",
                       "NaN",   "1e999",    "-",        "\"\xff\"",   "[",       "{\"a\"}"};
  for (const char* text : bad) {
    auto v = parse(text);
    EXPECT_FALSE(v) << "accepted: " << text;
    if (!v) {
      EXPECT_NE(v.error().message().find(" at line "), std::string::npos) << text;
    }
  }
  auto trailing = parse("[1]  x");
  ASSERT_FALSE(trailing);
  // Columns count from 1: the x sits at column 6, after "[1]" and two spaces.
  EXPECT_EQ(trailing.error().message(), "trailing characters at line 1 column 6");

  // Too deep nesting is a limit error; the two checks below put the default depth bound at exactly
  // 128.
  std::string deep(100000, '[');
  auto d = parse(deep);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().kind(), ErrorKind::limit);

  std::string ok_depth = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse(ok_depth));
  EXPECT_FALSE(parse(std::string(129, '[') + std::string(129, ']')));

  ParseLimits small;
  // The five-byte text exceeds a four-byte limit.
  small.max_bytes = 4;
  auto big = parse("[1,2]", small);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind(), ErrorKind::limit);
}

TEST(Value, DeduplicatesManyKeysQuickly) {
  // 100000 members, half of them repeats: folding must stay linear
  std::string text = "{";
  // Key k(i mod 50000) makes members i and i+50000 share a key, so k0 ends with 50000 and k49999
  // with 99999, kept in first-seen order.
  for (int i = 0; i < 100000; ++i) {
    if (i) text += ',';
    text += "\"k" + std::to_string(i % 50000) + "\":" + std::to_string(i);
  }
  text += "}";
  auto v = parse(text);
  ASSERT_TRUE(v);
  Value d = v->deduplicated();
  ASSERT_EQ(d.members().size(), 50000u);
  EXPECT_EQ(d.members()[0].key, "k0");
  EXPECT_EQ(d.members()[0].value.as_uint64(), 50000u);
  EXPECT_EQ(d.members()[49999].value.as_uint64(), 99999u);
}

TEST(Parse, StringsAreDecoded) {
  auto v = parse(R"(["a\"b\\c\n\u00e9\ud83d\ude00"])");
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(v->items()[0].as_string(), "a\"b\\c\n\xc3\xa9\xf0\x9f\x98\x80");
}

}  // namespace
}  // namespace json_record
