/*
 * Tests typed reading and writing of records: json_description functions describe each C++ type by
 * name and fields, read<T> builds a value from a parsed Value, read_text<T> parses and reads in
 * one step and appends a line and column to failures, and write_json writes fields in declared
 * order. A ReadContext picks the mode: the default and parsed_value let a later duplicate key
 * replace an earlier one, while buffered reports a duplicate known field. naming_fields prefixes
 * failures with the path of keys. Failure messages are compared word for word.
 */
#include <json_record/json_record.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace recs {

enum class Encoding { base58, base64 };

// The name list and the value list pair up by position; these names are what the reader matches
// and what its failure messages list.
inline auto json_description(json_record::tag_t<Encoding>) {
  return json_record::enumeration<Encoding>("Encoding", {"base58", "base64"},
                                            {Encoding::base58, Encoding::base64});
}

struct Amount {
  std::optional<double> ui_amount;
  std::uint8_t decimals = 0;
  std::string amount;
  // OptionSerializer tells three states apart: skip when the key is absent, none when it is null,
  // and a value; the writer leaves skip out and writes none as null.
  json_record::OptionSerializer<std::string> owner;
  // Marked defaulted below, so a missing slot reads as 0.
  std::uint64_t slot = 0;
  friend bool operator==(const Amount&, const Amount&) = default;
};

// This field order fixes the element order of the array form and the key order on output. In
// object form, uiAmount and owner may be absent, and keys may come in any order.
inline auto json_description(json_record::tag_t<Amount>) {
  using json_record::field;
  return json_record::record<Amount>("Amount",                         //
                                     field("uiAmount", &Amount::ui_amount),
                                     field("decimals", &Amount::decimals),
                                     field("amount", &Amount::amount),
                                     field("owner", &Amount::owner),
                                     field("slot", &Amount::slot).defaulted());
}

struct Holder {
  std::vector<Amount> amounts;
  Encoding encoding = Encoding::base58;
  // Holds any JSON as a Value, so it writes back with its number text unchanged.
  json_record::Value parsed;
  // omit_if_none leaves the key out of the output while delta is empty.
  std::optional<std::int64_t> delta;
};

inline auto json_description(json_record::tag_t<Holder>) {
  using json_record::field;
  return json_record::record<Holder>("Holder", field("amounts", &Holder::amounts),
                                     field("encoding", &Holder::encoding),
                                     field("parsed", &Holder::parsed),
                                     field("delta", &Holder::delta).omit_if_none());
}

// Compiled and Partial are the two forms of Instruction; both have "accounts", as small integers
// in one and as strings in the other.
struct Compiled {
  std::uint8_t program_id_index = 0;
  std::vector<std::uint8_t> accounts;
};
inline auto json_description(json_record::tag_t<Compiled>) {
  using json_record::field;
  return json_record::record<Compiled>("Compiled", field("programIdIndex", &Compiled::program_id_index),
                                       field("accounts", &Compiled::accounts));
}
struct Partial {
  std::string program_id;
  std::vector<std::string> accounts;
};
inline auto json_description(json_record::tag_t<Partial>) {
  using json_record::field;
  return json_record::record<Partial>("Partial", field("programId", &Partial::program_id),
                                      field("accounts", &Partial::accounts));
}

}  // namespace recs

namespace json_record {
namespace {

using recs::Amount;
using recs::Holder;

// Parses test input; a parse failure is recorded in the test, and an empty Value is returned so
// the test goes on.
Value json(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

// Returns the read error's message, or "<read>" on success, so an unexpected success shows up as a
// mismatch in the compared text.
template <class T>
std::string failure(std::string_view text, ReadContext ctx = {}) {
  auto r = read<T>(json(text), ctx);
  if (r) return "<read>";
  return r.error().message();
}

TEST(RecordReader, ObjectAndArrayForms) {
  // The unknown key "x" is passed over whatever it holds; owner is absent, so it stays skip, and
  // slot takes its default.
  auto a = read<Amount>(json(R"({"x": [{"deep": 1}], "decimals": 6, "amount": "10", "uiAmount": null})"));
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(a->decimals, 6);
  EXPECT_EQ(a->amount, "10");
  EXPECT_FALSE(a->ui_amount);
  EXPECT_TRUE(a->owner.is_skip());
  EXPECT_EQ(a->slot, 0u);

  // An explicit null gives none for owner, unlike the absent key above.
  auto b = read<Amount>(json(R"({"decimals": 6, "amount": "10", "uiAmount": 1.5, "owner": null, "slot": 9})"));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->ui_amount, 1.5);
  EXPECT_TRUE(b->owner.is_none());
  EXPECT_EQ(b->slot, 9u);

  // array form: optional present as null, skippable and defaulted may be cut off
  auto c = read<Amount>(json(R"([null, 6, "10"])"));
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_TRUE(c->owner.is_skip());
  // All five positions are filled: 2 is uiAmount, "me" is owner and 4 is slot.
  auto d = read<Amount>(json(R"([2, 6, "10", "me", 4])"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->owner.value(), "me");
  EXPECT_EQ(d->slot, 4u);
}

TEST(RecordReader, FailureTexts) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Missing fields are reported in declaration order, so {} names decimals and not amount. An
  // integral float such as 6.0 is still a type error. In object form, the first bad value in input
  // order wins. A short array fails on its first bad element before its length is checked. A too
  // long array reads its five fields, then fails with a different message.
  const Case cases[] = {
      {R"({"amount": "1"})", "missing field `decimals`"},
      {R"({})", "missing field `decimals`"},
      {R"({"decimals": 256, "amount": "1"})", "invalid value: integer `256`, expected u8"},
      {R"({"decimals": -1, "amount": "1"})", "invalid value: integer `-1`, expected u8"},
      {R"({"decimals": 6.0, "amount": "1"})", "invalid type: floating point `6.0`, expected u8"},
      {R"({"decimals": "6", "amount": "1"})", "invalid type: string \"6\", expected u8"},
      {R"({"decimals": 6, "amount": 1})", "invalid type: integer `1`, expected a string"},
      {R"({"decimals": 6, "amount": "1", "uiAmount": true})", "invalid type: boolean `true`, expected f64"},
      {R"({"amount": 5, "decimals": 300})", "invalid type: integer `5`, expected a string"},  // object order
      {R"(null)", "invalid type: null, expected struct Amount"},
      {R"("x\"y")", "invalid type: string \"x\\\"y\", expected struct Amount"},
      {R"(5)", "invalid type: integer `5`, expected struct Amount"},
      {R"(false)", "invalid type: boolean `false`, expected struct Amount"},
      {R"([])", "invalid length 0, expected struct Amount with 5 elements"},
      {R"([null])", "invalid length 1, expected struct Amount with 5 elements"},
      {R"([null, 6])", "invalid length 2, expected struct Amount with 5 elements"},
      {R"([null, 600])", "invalid value: integer `600`, expected u8"},
      {R"([null, 6, "1", null, 1, 2])", "invalid length 6, expected 5 elements in sequence"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure<Amount>(c.text), c.message) << c.text;
    EXPECT_EQ(failure<Amount>(c.text, ReadContext::buffered()), c.message) << c.text;
  }
}

TEST(RecordReader, NamingFieldsPutsTheFailingKeyFirst) {
  // naming_fields prefixes a failure inside a field with that field's key and ": ". This also
  // holds in array form, where the key comes from the position.
  const ReadContext named = ReadContext::buffered().naming_fields();
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"decimals": 256, "amount": "1"})", "decimals: invalid value: integer `256`, expected u8"},
      {R"({"decimals": 6, "amount": 1})", "amount: invalid type: integer `1`, expected a string"},
      {R"([null, 600])", "decimals: invalid value: integer `600`, expected u8"},
      // Keys already named, and failures of the record as a whole, stay as they are.
      {R"({"amount": "1"})", "missing field `decimals`"},
      {R"({"decimals": 1, "decimals": 1, "amount": "1"})", "duplicate field `decimals`"},
      {R"([null])", "invalid length 1, expected struct Amount with 5 elements"},
      {R"(null)", "invalid type: null, expected struct Amount"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure<Amount>(c.text, named), c.message) << c.text;
  // Nested records give the path from the outside in.
  EXPECT_EQ(failure<Holder>(R"({"amounts": [{"decimals": "x", "amount": "1"}]})", named),
            "amounts: decimals: invalid type: string \"x\", expected u8");
  // read_text appends the location after the prefixed text; column 15 is the last character of -1.
  auto located = read_text<Amount>(R"({"decimals": -1, "amount": "1"})", named);
  ASSERT_FALSE(located);
  EXPECT_EQ(located.error().message(), "decimals: invalid value: integer `-1`, expected u8 at line 1 column 15");
}

TEST(RecordReader, DuplicateKeysByPolicy) {
  const char* text = R"({"decimals": 1, "amount": "a", "decimals": 2})";
  // parsed_value lets the later "decimals" replace the earlier one, so 2 is read.
  auto last = read<Amount>(json(text), ReadContext::parsed_value());
  ASSERT_TRUE(last);
  EXPECT_EQ(last->decimals, 2);
  EXPECT_EQ(failure<Amount>(text, ReadContext::buffered()), "duplicate field `decimals`");
  // a bad earlier value is not read when a later one replaces it
  EXPECT_TRUE(read<Amount>(json(R"({"decimals": "x", "amount": "a", "decimals": 2})")));
  // unknown keys may repeat under both policies
  EXPECT_TRUE(read<Amount>(json(R"({"u": 1, "u": 2, "decimals": 1, "amount": "a"})"),
                           ReadContext::buffered()));
  // read_text reports duplicates as buffered mode does; column 44 is the last character of the
  // duplicate's value.
  auto t = read_text<Amount>(text);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message(), "duplicate field `decimals` at line 1 column 44");
}

TEST(IntegerReaders, WidthLimits) {
  struct Case {
    const char* text;
    bool ok8, ok16, ok32, ok64, oki64;
  };
  // Only integer-kind numbers read into integer types, range-checked for each width. Float-kind
  // numbers fail even when integral (10.0, 1e3, -0), and so do strings and null. int64 takes
  // values from -2^63 up to 2^63 - 1.
  const Case cases[] = {
      {"0", true, true, true, true, true},
      {"255", true, true, true, true, true},
      {"256", false, true, true, true, true},
      {"65535", false, true, true, true, true},
      {"65536", false, false, true, true, true},
      {"4294967295", false, false, true, true, true},
      {"4294967296", false, false, false, true, true},
      {"9223372036854775807", false, false, false, true, true},
      {"9223372036854775808", false, false, false, true, false},
      {"18446744073709551615", false, false, false, true, false},
      {"18446744073709551616", false, false, false, false, false},
      {"-1", false, false, false, false, true},
      {"-9223372036854775808", false, false, false, false, true},
      {"10.0", false, false, false, false, false},
      {"1e3", false, false, false, false, false},
      {"-0", false, false, false, false, false},
      {"\"1\"", false, false, false, false, false},
      {"null", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    Value v = json(c.text);
    EXPECT_EQ(bool(read<std::uint8_t>(v)), c.ok8) << c.text;
    EXPECT_EQ(bool(read<std::uint16_t>(v)), c.ok16) << c.text;
    EXPECT_EQ(bool(read<std::uint32_t>(v)), c.ok32) << c.text;
    EXPECT_EQ(bool(read<std::uint64_t>(v)), c.ok64) << c.text;
    EXPECT_EQ(bool(read<std::int64_t>(v)), c.oki64) << c.text;
  }
  EXPECT_EQ(read<std::uint64_t>(json("18446744073709551615")).value(), 18446744073709551615u);
  // Out-of-range integers are invalid values. Float-kind numbers are invalid types, shown in
  // shortest form and not as the source text: 1e3 as 1000.0, 2^64 as 1.8446744073709552e19, -0 as
  // -0.0.
  EXPECT_EQ(read<std::uint16_t>(json("65536")).error().message(),
            "invalid value: integer `65536`, expected u16");
  EXPECT_EQ(read<std::uint32_t>(json("1e3")).error().message(),
            "invalid type: floating point `1000.0`, expected u32");
  EXPECT_EQ(read<std::uint64_t>(json("10.0")).error().message(),
            "invalid type: floating point `10.0`, expected u64");
  EXPECT_EQ(read<std::uint64_t>(json("18446744073709551616")).error().message(),
            "invalid type: floating point `1.8446744073709552e19`, expected u64");
  EXPECT_EQ(read<std::int64_t>(json("9223372036854775808")).error().message(),
            "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(read<std::uint8_t>(json("-0")).error().message(),
            "invalid type: floating point `-0.0`, expected u8");
  // A double accepts an integer-kind number.
  EXPECT_EQ(read<double>(json("7")).value(), 7.0);
}

TEST(EnumReader, NamesAndShapes) {
  using recs::Encoding;
  // An enum reads from its name as a string, or from a map with exactly that one key and a null
  // value; names match case-sensitively.
  EXPECT_EQ(read<Encoding>(json(R"("base64")")).value(), Encoding::base64);
  EXPECT_EQ(read<Encoding>(json(R"({"base64": null})")).value(), Encoding::base64);
  EXPECT_EQ(failure<Encoding>(R"("Base64")"), "unknown variant `Base64`, expected `base58` or `base64`");
  EXPECT_EQ(failure<Encoding>(R"({})"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(failure<Encoding>(R"({"base58": null, "base64": null})"),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(failure<Encoding>(R"({"base58": 1})"), "invalid type: integer `1`, expected unit");
  EXPECT_EQ(failure<Encoding>(R"(7)"), "invalid type: integer `7`, expected string or map");
  EXPECT_EQ(failure<Encoding>(R"([])"), "invalid type: sequence, expected string or map");
  // only the buffered reader takes an empty object as unit data
  EXPECT_FALSE(read<Encoding>(json(R"({"base58": {}})")));
  EXPECT_TRUE(read<Encoding>(json(R"({"base58": {}})"), ReadContext::buffered()));
  // one key twice: one key for a parsed value, two entries for a buffered read
  EXPECT_TRUE(read<Encoding>(json(R"({"base58": null, "base58": null})")));
  EXPECT_FALSE(read<Encoding>(json(R"({"base58": null, "base58": null})"), ReadContext::buffered()));

  const std::string_view three[] = {"a", "b", "c"};
  // unknown_variant lists a single expected name alone, two names joined by "or", and three or
  // more after "one of".
  EXPECT_EQ(Error::unknown_variant("d", three).message(), "unknown variant `d`, expected one of `a`, `b`, `c`");
  const std::string_view one[] = {"a"};
  EXPECT_EQ(Error::unknown_variant("d", one).message(), "unknown variant `d`, expected `a`");
}

using Instruction = std::variant<recs::Compiled, recs::Partial>;

// Tries Compiled and then Partial on the same Value and keeps the first that reads; the variant's
// index tells which form matched.
Result<Instruction> read_instruction(const Value& v, ReadContext ctx) {
  return untagged<Instruction>("Instruction", v, ctx, reader_for<recs::Compiled>{},
                               reader_for<recs::Partial>{});
}

TEST(Untagged, FirstFormThatReadsWins) {
  // The Compiled fields all read, so index 0 wins and the extra programId is passed over.
  auto compiled = read_instruction(json(R"({"programIdIndex": 1, "accounts": [0], "programId": "p"})"), {});
  ASSERT_TRUE(compiled);
  EXPECT_EQ(compiled->index(), 0u);
  auto partial = read_instruction(json(R"({"programId": "p", "accounts": ["k"]})"), {});
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->index(), 1u);
  // accounts as numbers with a bad index fails the first; the second lacks programId
  auto none = read_instruction(json(R"({"programIdIndex": 256, "accounts": [0]})"), {});
  ASSERT_FALSE(none);
  // The error kind is untagged, and the message names only the enum, not the failures of each
  // form.
  EXPECT_EQ(none.error().kind(), ErrorKind::untagged);
  EXPECT_EQ(none.error().message(), "data did not match any variant of untagged enum Instruction");
  // the forms read in buffered mode: a duplicate known key still reads under last-wins
  EXPECT_TRUE(read_instruction(json(R"({"programId": "p", "accounts": ["k"], "programId": "q"})"), {}));
  EXPECT_FALSE(read_instruction(json(R"({"programId": "p", "accounts": ["k"], "programId": "q"})"),
                                ReadContext::buffered()));
}

TEST(RecordWriter, DeclarationOrderNullsAndSkips) {
  Holder h;
  Amount a;
  a.decimals = 6;
  a.amount = "10";
  h.amounts.push_back(a);  // owner none -> null
  a.owner = OptionSerializer<std::string>::skip();
  a.ui_amount = 0.25;
  h.amounts.push_back(a);  // owner skip -> left out
  h.encoding = recs::Encoding::base64;
  h.parsed = json(R"({"k": [1.50, "v"]})");
  // Output is compact and in declared field order: an empty uiAmount is written as null, the Value
  // keeps 1.50, and delta is left out while empty.
  EXPECT_EQ(write_json(h),
            R"({"amounts":[{"uiAmount":null,"decimals":6,"amount":"10","owner":null,"slot":0},)"
            R"({"uiAmount":0.25,"decimals":6,"amount":"10","slot":0}],"encoding":"base64",)"
            R"("parsed":{"k":[1.50,"v"]}})");
  h.delta = -3;
  auto text = write_json(h);
  EXPECT_NE(text.find(R"("delta":-3)"), std::string::npos);
  // Reading the written text back gives equal amounts and the delta that was set.
  auto back = read_text<Holder>(text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->amounts, h.amounts);
  EXPECT_EQ(back->delta, -3);
}

TEST(ReadText, FailuresCarryLineAndColumn) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      // just after the offending value
      {R"({"decimals": 6, "amount": 5})", "invalid type: integer `5`, expected a string at line 1 column 27"},
      {"{\"decimals\": 6,\n \"amount\": \"1\",\n \"slot\": -1}",
       "invalid value: integer `-1`, expected u64 at line 3 column 11"},
      // missing field: the end of the record
      {R"({"amount": "1"}  )", "missing field `decimals` at line 1 column 15"},
      {R"({"amount": "1", "decimals": 1, "amount": "2"})", "duplicate field `amount` at line 1 column 44"},
      {R"([null, 6])", "invalid length 2, expected struct Amount with 5 elements at line 1 column 9"},
      {R"(7)", "invalid type: integer `7`, expected struct Amount at line 1 column 1"},
      {R"({"decimals": 6, "amount": true} )", "invalid type: boolean `true`, expected a string at line 1 column 30"},
      {R"({"decimals": 6, "amount": "1", "uiAmount": []})",
       "invalid type: sequence, expected f64 at line 1 column 45"},
      {R"({"amount": ")", "EOF while parsing a value at line 1 column 12"},
  };
  // Columns count through the last character read: 27 is the 5 of the bad value, while 15 and 9
  // are the closing brackets of the record for a missing field and a short array.
  for (const auto& c : cases) {
    auto r = read_text<Amount>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), c.message);
  }
  // inside a list of records, the innermost value is named
  auto list = read_text<std::vector<Amount>>(R"([{"decimals": 1, "amount": "a"}, {"decimals": 300, "amount": "b"}])");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message(), "invalid value: integer `300`, expected u8 at line 1 column 49");
}

struct Quote {
  std::string price_impact;
};
// field<NumberText> stores the number's source text in a string, so digits a double would lose
// survive both reading and writing; a JSON string is refused.
auto json_description(tag_t<Quote>) {
  return record<Quote>("Quote", field<NumberText>("priceImpactPct", &Quote::price_impact));
}

TEST(NumberTextCodec, KeepsTheExactDecimal) {
  auto q = read<Quote>(json(R"({"priceImpactPct": 0.000123456789012345678901})"));
  ASSERT_TRUE(q);
  EXPECT_EQ(q->price_impact, "0.000123456789012345678901");
  EXPECT_EQ(write_json(*q), R"({"priceImpactPct":0.000123456789012345678901})");
  EXPECT_EQ(failure<Quote>(R"({"priceImpactPct": "0.1"})"), "invalid type: string \"0.1\", expected a number");
}

TEST(MapReader, ObjectsAsMaps) {
  using M = std::map<std::string, std::uint8_t>;
  // The repeated "b" keeps its last value, 3; std::map orders its keys, so "a" is written first.
  auto m = read<M>(json(R"({"b": 1, "a": 2, "b": 3})"));
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (M{{"a", 2}, {"b", 3}}));
  EXPECT_EQ(failure<M>("[]"), "invalid type: sequence, expected a map");
  EXPECT_EQ(failure<M>(R"({"a": 256})"), "invalid value: integer `256`, expected u8");
  EXPECT_EQ(write_json(*m), R"({"a":2,"b":3})");
}

TEST(DebugQuote, EscapesLikeTheDebugForm) {
  struct Case {
    std::string_view in;
    const char* out;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string_view("\0\x01\x1f\x7f", 4), R"("\0\u{1}\u{1f}\u{7f}")"},
      {"\xc2\x85|\xe2\x80\xa8|\xef\xbb\xbf", R"("\u{85}|\u{2028}|\u{feff}")"},
      {"\xc3\xa9\xf0\x9f\x98\x80", "\"\xc3\xa9\xf0\x9f\x98\x80\""},
      {"'", R"("'")"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_quote(c.in), c.out);
}

TEST(ListReader, FirstFailingElement) {
  // Only the first failing element, 300, is reported.
  EXPECT_EQ(failure<std::vector<std::uint8_t>>("[1, 2, 300, \"x\"]"),
            "invalid value: integer `300`, expected u8");
  // Each expected type names itself in the message: a sequence, a string, a boolean.
  EXPECT_EQ(failure<std::vector<std::uint8_t>>("{}"), "invalid type: map, expected a sequence");
  EXPECT_EQ(failure<std::string>("[]"), "invalid type: sequence, expected a string");
  EXPECT_EQ(failure<bool>("1"), "invalid type: integer `1`, expected a boolean");
}

}  // namespace
}  // namespace json_record

namespace json_record {
namespace {

// Each maximal invalid subpart becomes one U+FFFD (Unicode's recommended practice).
TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  // r is U+FFFD encoded as UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  // A truncated but well-begun sequence counts as one subpart and gives a single r. Bytes that
  // cannot lie in any valid sequence at their place, as in the overlong, surrogate and too-large
  // forms, give one r each.
  const struct {
    const char* label;
    std::string in;
    std::string out;
  } cases[] = {
      {"ascii and a four-byte character", "a\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x80"},
      {"lone continuation byte", "a\x80z", "a" + r + "z"},
      {"overlong two-byte lead", "\xC0\xAF", r + r},
      {"truncated three-byte sequence at the end", "x\xE2\x82", "x" + r},
      {"truncated sequence before ascii", "\xE2\x82z", r + "z"},
      {"surrogate half", "\xED\xA0\x80", r + r + r},
      {"overlong three-byte form", "\xE0\x80\xAF", r + r + r},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"invalid lead byte", "\xFF", r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // from_utf8_lossy takes unsigned bytes, so the char data is viewed through a span of uint8_t.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(c.in.data()), c.in.size());
    EXPECT_EQ(from_utf8_lossy(bytes), c.out);
  }
}

}  // namespace
}  // namespace json_record
