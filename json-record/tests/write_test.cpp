/*
 * Checks the output side: format_double and format_float give the shortest text that parses back
 * to the same value, and Writer builds compact JSON from begin, key, value and end calls in the
 * order they are made. Writer also copies a parsed Value back exactly and replaces invalid UTF-8.
 * Pairs and tuples read from and write to arrays.
 */
#include <json_record/json_record.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace json_record {
namespace {

TEST(FormatDouble, ShortestRoundTrip) {
  struct Case {
    double value;
    const char* text;
  };
  // Integral values get ".0". Plain decimal form holds from 1e-5 up to 1e15; outside that range,
  // an exponent with no plus sign or padding is used.
  const Case cases[] = {
      {1.0, "1.0"},          {0.1, "0.1"},           {-2.5, "-2.5"},
      {1000.0, "1000.0"},    {1e15, "1000000000000000.0"},
      {1e16, "1e16"},        {1.5e16, "1.5e16"},     {123.456, "123.456"},
      {0.001, "0.001"},      {0.0001, "0.0001"},     {1e-5, "0.00001"}, {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},    {0.0, "0.0"},           {-0.0, "-0.0"},
      {5e-324, "5e-324"},    {1.7976931348623157e308, "1.7976931348623157e308"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  // Each text must also parse back to the very same double.
  for (const auto& c : cases) {
    EXPECT_EQ(format_double(c.value), c.text);
    auto back = parse(format_double(c.value));
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(back->as_double(), c.value) << c.text;
  }
  EXPECT_EQ(format_float(0.1f), "0.1");
  EXPECT_EQ(format_float(16777216.0f), "16777216.0");
  EXPECT_EQ(format_float(3.4028235e38f), "3.4028235e38");
  // Non-finite values become null.
  EXPECT_EQ(format_double(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(format_double(std::nan("")), "null");
}

TEST(Writer, CompactInOrderWithEscapes) {
  Writer w;
  w.begin_object();
  w.key("z");
  w.uint64(18446744073709551615u);
  w.key("a");
  w.begin_array();
  w.int64(-9223372036854775807 - 1);
  w.null();
  w.boolean(true);
  w.float64(0.5);
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.end_array();
  w.key("s\n");
  w.string("q\"\\\x01\xc3\xa9");
  w.key("big");
  EXPECT_TRUE(w.decimal("115792089237316195423570985008687907853269984665640564039457584007913129639935"));
  w.end_object();
  EXPECT_EQ(w.str(),
            "{\"z\":18446744073709551615,\"a\":[-9223372036854775808,null,true,0.5,{},[]],"
            "\"s\\n\":\"q\\\"\\\\\\u0001\xc3\xa9\","
            "\"big\":115792089237316195423570985008687907853269984665640564039457584007913129639935}");

  Writer bad;
  // decimal takes only digits with no leading zero, and number_text takes only complete JSON
  // number syntax; each text here is refused.
  for (const char* t : {"", "-", "01", "1.5", "1e3", "+1", "12a"}) EXPECT_FALSE(bad.decimal(t)) << t;
  for (const char* t : {"", "-", "01", "+1", "1.", ".5", "1 ", "[1]", "1e", "0x1"}) EXPECT_FALSE(bad.number_text(t)) << t;
  // The refused calls wrote nothing.
  EXPECT_EQ(bad.str(), "");
  Writer good;
  good.begin_array();
  for (const char* t : {"-0.0012", "1E+3", "0"}) EXPECT_TRUE(good.number_text(t)) << t;
  good.end_array();
  EXPECT_EQ(good.str(), "[-0.0012,1E+3,0]");
}

TEST(Writer, ValueKeepsNumberTextAndDuplicates) {
  // Writing a parsed compact text back gives it byte for byte, with number text and repeated keys
  // kept.
  const char* text = R"({"p":0.10,"b":[1e3,-0,18446744073709551616],"p":"x","n":null})";
  auto v = parse(text);
  ASSERT_TRUE(v);
  Writer w;
  w.value(*v);
  EXPECT_EQ(w.str(), text);
}

}  // namespace
}  // namespace json_record

namespace json_record {
namespace {

TEST(Writer, InvalidUtf8IsReplacedSoOutputStaysJson) {
  Writer w;
  w.begin_array();
  // The literal is split because \xffb would be read as one hex escape. Each invalid byte or
  // truncated sequence is replaced by the same rule as from_utf8_lossy, so the result still
  // parses.
  w.string("a\xff" "b");
  w.string("\xe2\x82");  // truncated sequence
  w.string("\xed\xa0\x80");  // encoded surrogate
  w.string("\xf0\x9f\x98\x80");  // valid
  // raw_json inserts its text as it is.
  w.raw_json(R"({"k":1})");
  w.end_array();
  EXPECT_EQ(w.str(), "[\"a\xEF\xBF\xBD" "b\",\"\xEF\xBF\xBD\",\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\",\"\xf0\x9f\x98\x80\",{\"k\":1}]");
  EXPECT_TRUE(parse(w.str()));
}

TEST(TupleCodec, ReadsAndWritesArrays) {
  using Pair = std::pair<std::string, std::uint8_t>;
  auto v = parse(R"(["x", 7])");
  ASSERT_TRUE(v);
  auto p = read<Pair>(*v);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, Pair("x", 7));
  EXPECT_EQ(write_json(*p), R"(["x",7])");
  struct Case {
    const char* text;
    const char* value_mode;
    const char* buffered_mode;
  };
  // Only the too-long array gives a different message in the two modes.
  const Case cases[] = {
      {R"("x")", "invalid type: string \"x\", expected a tuple of size 2",
       "invalid type: string \"x\", expected a tuple of size 2"},
      {R"(["x"])", "invalid length 1, expected a tuple of size 2", "invalid length 1, expected a tuple of size 2"},
      {R"(["x", 7, 8])", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
      {R"([1, 7])", "invalid type: integer `1`, expected a string", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    auto in = parse(c.text);
    ASSERT_TRUE(in);
    EXPECT_EQ(read<Pair>(*in, ReadContext::parsed_value()).error().message(), c.value_mode);
    EXPECT_EQ(read<Pair>(*in, ReadContext::buffered()).error().message(), c.buffered_mode);
  }
  // to_value builds the same Value as parsing the written array.
  EXPECT_EQ(to_value(*p), *v);
  auto t = parse(R"([1, -2, true])");
  auto tuple = read<std::tuple<std::uint8_t, std::int32_t, bool>>(*t);
  ASSERT_TRUE(tuple);
  EXPECT_EQ(std::get<1>(*tuple), -2);
  EXPECT_EQ(write_json(*tuple), "[1,-2,true]");
}

}  // namespace
}  // namespace json_record
