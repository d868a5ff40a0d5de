/*
 * Table-driven unit tests for parse_reply and encode_command; each case names its input and the
 * expected reply, status or error. Valid replies are also fed as every proper prefix to test the
 * incomplete path. A tight ParseLimits tests each bound at its value and one step past it.
 */
#include "redis_client/resp.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using redis_client::encode_command;
using redis_client::parse_reply;
using redis_client::ParseLimits;
using redis_client::ParseResult;
using redis_client::Reply;
using Status = ParseResult::Status;

TEST(RespParserTest, ReadsEveryKindOfReply) {
  struct Case {
    const char* name;
    std::string input;
    Reply expected;
  };
  const std::vector<Case> cases = {
      {"simple string", "+OK\r\n", Reply::simple("OK")},
      {"empty simple string", "+\r\n", Reply::simple("")},
      {"error", "-ERR value is not an integer or out of range\r\n",
       Reply::error("ERR value is not an integer or out of range")},
      {"integer", ":1\r\n", Reply::of_integer(1)},
      {"negative integer", ":-42\r\n", Reply::of_integer(-42)},
      {"largest integer", ":9223372036854775807\r\n", Reply::of_integer(9223372036854775807)},
      {"smallest integer", ":-9223372036854775808\r\n", Reply::of_integer(-9223372036854775807 - 1)},
      {"bulk string", "$5\r\nhello\r\n", Reply::bulk("hello")},
      {"bulk string holding CRLF", "$4\r\n\r\n\r\n\r\n", Reply::bulk("\r\n\r\n")},
      {"empty bulk string", "$0\r\n\r\n", Reply::bulk("")},
      {"null bulk string", "$-1\r\n", Reply::nil()},
      {"null array", "*-1\r\n", Reply::nil()},
      {"empty array", "*0\r\n", Reply::array({})},
      {"mixed array", "*3\r\n:1\r\n$3\r\nERR\r\n-NOSCRIPT x\r\n",
       Reply::array({Reply::of_integer(1), Reply::bulk("ERR"), Reply::error("NOSCRIPT x")})},
      {"nested arrays", "*2\r\n*1\r\n+a\r\n*0\r\n", Reply::array({Reply::array({Reply::simple("a")}), Reply::array({})})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Appending another reply checks that consumed stops exactly at the end of this one.
    ParseResult r = parse_reply(c.input + "+next\r\n");
    ASSERT_EQ(r.status, Status::complete) << r.error;
    EXPECT_EQ(r.reply, c.expected);
    EXPECT_EQ(r.consumed, c.input.size());
    // Every proper prefix asks for more, never for less than it has.
    for (std::size_t n = 0; n < c.input.size(); ++n) {
      ParseResult part = parse_reply(std::string_view(c.input).substr(0, n));
      ASSERT_EQ(part.status, Status::incomplete) << "prefix of " << n << " bytes: " << part.error;
      // needed is a total length, so it must exceed n and never pass the full reply; for n = 0 the
      // parser asks for 1.
      EXPECT_GT(part.needed, n);
      EXPECT_LE(part.needed, c.input.size());
    }
  }
}

TEST(RespParserTest, RefusesMalformedReplies) {
  struct Case {
    const char* name;
    std::string input;
    const char* error;
  };
  // The integer past 64 bits is INT64_MAX plus one, "$3\r\nabcde" has "de" where CRLF belongs, and
  // the last case shows an element's error ending the whole array.
  const std::vector<Case> cases = {
      {"unknown type byte", "!oops\r\n", "unknown reply type byte 33"},
      {"RESP3 map", "%1\r\n+a\r\n+b\r\n", "unknown reply type byte 37"},
      {"integer with letters", ":12a\r\n", "integer reply is not a 64-bit integer"},
      {"empty integer", ":\r\n", "integer reply is not a 64-bit integer"},
      {"integer with plus", ":+1\r\n", "integer reply is not a 64-bit integer"},
      {"integer past 64 bits", ":9223372036854775808\r\n", "integer reply is not a 64-bit integer"},
      {"bulk length -2", "$-2\r\n", "bulk string length is not a length"},
      {"bulk length with plus", "$+1\r\nx\r\n", "bulk string length is not a length"},
      {"bulk length empty", "$\r\n", "bulk string length is not a length"},
      {"bulk length overflow", "$99999999999999999999\r\n", "bulk string length is not a length"},
      {"bulk not followed by CRLF", "$3\r\nabcde\r\n", "bulk string is not followed by CRLF"},
      {"array length -5", "*-5\r\n", "array length is not a length"},
      {"bare line feed", "+OK\n", "line feed without carriage return"},
      {"carriage return alone", "+O\rK\r\n", "carriage return without line feed"},
      {"malformed element", "*2\r\n:1\r\n?\r\n", "unknown reply type byte 63"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParseResult r = parse_reply(c.input);
    ASSERT_EQ(r.status, Status::malformed);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(RespParserTest, BoundsWhatAServerCanMakeItHold) {
  ParseLimits limits;
  limits.max_bulk_bytes = 10;
  limits.max_array_elements = 3;
  limits.max_depth = 2;
  limits.max_line_bytes = 10;
  struct Case {
    const char* name;
    std::string input;
    Status status;
    const char* error;
  };
  // "$11\r\n" and "*4\r\n" carry no body yet are refused, since bounds are checked from the
  // header. Nesting at the bound is arrays at depths 0 and 1, and a third fails. A 10-byte line
  // passes and an 11-byte one fails, even with no CR.
  const std::vector<Case> cases = {
      {"bulk at the bound", "$10\r\n0123456789\r\n", Status::complete, ""},
      {"bulk past the bound, announced only", "$11\r\n", Status::malformed,
       "bulk string of 11 bytes exceeds the limit of 10"},
      {"huge bulk announced", "$2147483648\r\n", Status::malformed,
       "bulk string of 2147483648 bytes exceeds the limit of 10"},
      {"array at the bound", "*3\r\n:1\r\n:2\r\n:3\r\n", Status::complete, ""},
      {"array past the bound", "*4\r\n", Status::malformed, "array of 4 elements exceeds the limit of 3"},
      {"nesting at the bound", "*1\r\n*1\r\n:1\r\n", Status::complete, ""},
      {"nesting past the bound", "*1\r\n*1\r\n*1\r\n:1\r\n", Status::malformed, "arrays nested deeper than 2"},
      {"line at the bound", "+1234567890\r\n", Status::complete, ""},
      {"line past the bound", "+12345678901\r\n", Status::malformed, "line longer than 10 bytes"},
      {"endless line without CRLF", "+12345678901", Status::malformed, "line longer than 10 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParseResult r = parse_reply(c.input, limits);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(RespParserTest, DeepNestingIsRefusedWithoutRecursingThroughIt) {
  std::string deep;
  // 100000 one-element array headers with no end; the default max_depth of 8 stops the parse at
  // the ninth header, at depth 8, long before the input ends.
  for (int i = 0; i < 100000; ++i) deep += "*1\r\n";
  ParseResult r = parse_reply(deep);
  ASSERT_EQ(r.status, Status::malformed);
  EXPECT_EQ(r.error, "arrays nested deeper than 8");
}

TEST(RespEncoderTest, WritesCommandsAsArraysOfBulkStrings) {
  const std::vector<std::string> args = {"EVALSHA", "", std::string("a\r\nb\0c", 6)};
  // 35 bytes: 4 for "*3\r\n", 13 for EVALSHA, 6 for the empty argument and 12 for the 6-byte one;
  // the explicit length keeps the NUL.
  EXPECT_EQ(encode_command(args), std::string("*3\r\n$7\r\nEVALSHA\r\n$0\r\n\r\n$6\r\na\r\nb\0c\r\n", 35));
}

}  // namespace
