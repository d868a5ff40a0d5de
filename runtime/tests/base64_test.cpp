/*
 * Checks base64 encoding and decoding against the RFC 4648 vectors in both directions, and that
 * the decoder refuses every form of text that is not canonical.
 */
#include "pellar_runtime/base64.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

// RFC 4648 section 10 vectors, both ways.
TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    SCOPED_TRACE(plain);
    EXPECT_EQ(pellar_runtime::base64_encode(plain), encoded);
    auto decoded = pellar_runtime::base64_decode(encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
  }
}

TEST(Base64, NonCanonicalTextIsRefused) {
  // Each entry breaks one rule: a length that is not a multiple of four, nonzero leftover bits
  // ("Zh==" leaves 0x1000 in the low 16 bits), padding before the last group, '=' in a digit
  // place, a character outside the alphabet.
  for (const char* text : {"Zg", "Zg=", "Zh==", "Zm9=", "Zg==Zg==", "Z===", "Zm9v!A==", "=Zg="}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(pellar_runtime::base64_decode(text));
  }
}

}  // namespace
