/*
 * Checks that parsed JSON is read into message headers, both as a three-number array and as an
 * object with named fields, and that the larger header takes counts up to 16 bits. Each case first
 * parses the text, then reads it, then compares either the header or the exact error text.
 */
#include <string>

#include <gtest/gtest.h>

#include "tarvo_program/message_json.hpp"

namespace {

using tarvo_program::message::MessageHeader;
using tarvo_program::message::MessageHeaderLarge;

// Array order is required signatures, read-only signed, read-only unsigned. Object keys may come
// in any order and an unknown key is skipped, while 256 in a count is refused.
TEST(MessageHeaderJson, ObjectAndArrayForms) {
  struct Case {
    const char* json;
    bool ok;
    MessageHeader header;
    std::string error;
  };
  const Case cases[] = {
      {"[1, 0, 2]", true, {1, 0, 2}, ""},
      {R"({"numReadonlyUnsignedAccounts": 2, "numRequiredSignatures": 1, "numReadonlySignedAccounts": 0})", true,
       {1, 0, 2}, ""},
      {R"({"numRequiredSignatures": 1, "numReadonlySignedAccounts": 0, "numReadonlyUnsignedAccounts": 2, "x": [1]})",
       true, {1, 0, 2}, ""},
      {"[256, 0, 2]", false, {}, ""},
      {"[1, 0]", false, {}, "invalid length 2, expected struct MessageHeader with 3 elements"},
      {R"({"numRequiredSignatures": 1, "numReadonlySignedAccounts": 0})", false, {},
       "missing field `numReadonlyUnsignedAccounts`"},
      {R"({"numRequiredSignatures": 1, "numRequiredSignatures": 1, "numReadonlySignedAccounts": 0, "numReadonlyUnsignedAccounts": 2})",
       false, {}, "duplicate field `numRequiredSignatures`"},
      {"\"header\"", false, {}, "invalid type: string \"header\", expected struct MessageHeader"},
  };
  for (const auto& c : cases) {
    // Every case is valid JSON, so any failure checked below comes from the header reader rather
    // than from parsing.
    auto value = json_record::parse(c.json);
    ASSERT_TRUE(value) << c.json;
    auto header = tarvo_program::message::read_message_header_json(*value);
    ASSERT_EQ(header.has_value(), c.ok) << c.json;
    if (c.ok) {
      EXPECT_EQ(*header, c.header) << c.json;
    } else if (!c.error.empty()) {
      EXPECT_EQ(header.error().message(), c.error) << c.json;
    }
  }
}

// 65535 is the largest 16-bit count, so the array [65536, 0, 0] is one past it and must fail.
TEST(MessageHeaderJson, LargeCountsUseSixteenBits) {
  auto value = json_record::parse(R"({"numSignedAccounts": 300, "numReadonlySignedAccounts": 1, "numReadonlyUnsignedAccounts": 65535})");
  ASSERT_TRUE(value);
  auto header = tarvo_program::message::read_message_header_large_json(*value);
  ASSERT_TRUE(header);
  EXPECT_EQ(*header, (MessageHeaderLarge{300, 1, 65535}));
  auto too_big = json_record::parse("[65536, 0, 0]");
  ASSERT_TRUE(too_big);
  EXPECT_FALSE(tarvo_program::message::read_message_header_large_json(*too_big));
}

}  // namespace
