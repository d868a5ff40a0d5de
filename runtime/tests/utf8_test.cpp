/*
 * Checks the first utf8_step over single inputs against the expected validity, length, truncation
 * and code point, then the whole-text check on valid, empty, surrogate and cut-off text.
 */
#include "pellar_runtime/utf8.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

// Fields mirror Utf8Step, so each row states the whole expected result of one step.
struct Case {
  const char* label;
  std::string bytes;
  bool valid;
  std::size_t size;
  bool truncated;
  char32_t code_point;
};

// The first step over each input: boundaries of RFC 3629's table, overlong forms,
// surrogates, values past U+10FFFF, and sequences cut off by the end of the input.
TEST(Utf8Step, FirstStepOfEachInput) {
  // Overlong, surrogate and over-range rows fail on their lead or second byte, giving size 1; "bad
  // third byte" passes two bytes first, so size 2. Truncation is set only when input ends
  // mid-sequence, not for the lone 0xFF lead.
  const Case cases[] = {
      {"ascii", "A", true, 1, false, U'A'},
      {"two bytes", "\xC3\xA9", true, 2, false, U'\u00E9'},
      {"three bytes", "\xE2\x82\xAC", true, 3, false, U'\u20AC'},
      {"four bytes, highest", "\xF4\x8F\xBF\xBF", true, 4, false, U'\U0010FFFF'},
      {"overlong two-byte lead", "\xC0\x80", false, 1, false, 0},
      {"overlong three bytes", "\xE0\x80\x80", false, 1, false, 0},
      {"surrogate", "\xED\xA0\x80", false, 1, false, 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, 1, false, 0},
      {"lone continuation", "\x80", false, 1, false, 0},
      {"bad third byte", "\xE2\x82\x41", false, 2, false, 0},
      {"cut off after the lead", "\xE2", false, 1, true, 0},
      {"cut off after two of four", "\xF0\x9F", false, 2, true, 0},
      {"invalid lead at the end", "\xFF", false, 1, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto* b = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    const auto step = pellar_runtime::utf8_step(b, c.bytes.size(), 0);
    EXPECT_EQ(step.valid, c.valid);
    EXPECT_EQ(step.size, c.size);
    EXPECT_EQ(step.truncated, c.truncated);
    // The code point is compared only for valid rows, since the others yield none.
    if (c.valid) {
      EXPECT_EQ(step.code_point, c.code_point);
    }
  }
}

TEST(Utf8Step, WholeTextCheck) {
  EXPECT_TRUE(pellar_runtime::is_valid_utf8(std::string_view("plain \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80")));
  EXPECT_TRUE(pellar_runtime::is_valid_utf8(std::string_view("")));
  // The final three bytes fall in the surrogate range, so the check fails though the text before
  // them is valid.
  EXPECT_FALSE(pellar_runtime::is_valid_utf8(std::string_view("ok then \xED\xBF\xBF")));
  EXPECT_FALSE(pellar_runtime::is_valid_utf8(std::string_view("cut \xC3")));
}

}  // namespace
