/*
 * Pins RpcApiVersion::parse against semantic version texts. Accepted texts must split into major,
 * minor, patch, pre-release and build parts and print back unchanged. Refused texts must give
 * exactly the listed message.
 */
#include <gtest/gtest.h>

#include "tarvo_rpc_client_api/api_version.hpp"

namespace trca = tarvo_rpc_client_api;

namespace {

TEST(RpcApiVersionParsing, AcceptsSemanticVersions) {
  // The largest case is 18446744073709551615, the biggest 64-bit unsigned value. Build metadata
  // may start with zero, as in "001", although a pre-release number may not.
  const std::tuple<std::string_view, std::uint64_t, std::uint64_t, std::uint64_t, std::string_view, std::string_view>
      cases[] = {
          {"2.1.0", 2, 1, 0, "", ""},
          {"0.0.0", 0, 0, 0, "", ""},
          {"1.18.22-rc.1", 1, 18, 22, "rc.1", ""},
          {"1.0.0-alpha.0.x-y+build.7", 1, 0, 0, "alpha.0.x-y", "build.7"},
          {"1.0.0+001", 1, 0, 0, "", "001"},
          {"18446744073709551615.0.1", 18446744073709551615u, 0, 1, "", ""},
      };
  for (const auto& [text, major, minor, patch, pre, build] : cases) {
    auto version = trca::RpcApiVersion::parse(text);
    ASSERT_TRUE(version.has_value()) << text << ": " << version.error();
    EXPECT_EQ(version->major, major);
    EXPECT_EQ(version->minor, minor);
    EXPECT_EQ(version->patch, patch);
    EXPECT_EQ(version->pre, pre);
    EXPECT_EQ(version->build, build);
    // to_string must reproduce the input exactly, so parsing may not normalise any part.
    EXPECT_EQ(version->to_string(), text);
  }
}

TEST(RpcApiVersionParsing, RefusesOtherTexts) {
  // One past the 64-bit limit is refused as too large rather than wrapping. The trailing space is
  // reported at position 5, its zero-based index.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "empty string, expected a semantic version"},
      {"2.1", "unexpected end of input after the minor version number"},
      {"2", "unexpected end of input after the major version number"},
      {"v2.1.0", "unexpected character 'v' while parsing the major version number"},
      {"01.1.0", "invalid leading zero in the major version number"},
      {"1.1.0-01", "invalid leading zero in the pre-release part"},
      {"1.1.0-", "empty identifier in the pre-release part"},
      {"1.1.0-a..b", "empty identifier in the pre-release part"},
      {"1.1.0+", "empty identifier in the build metadata part"},
      {"1.1.0 ", "unexpected character ' ' after the version at position 5"},
      {"1.1.x", "unexpected character 'x' while parsing the patch version number"},
      {"18446744073709551616.0.0", "the major version number is too large"},
  };
  for (const auto& [text, message] : cases) {
    auto version = trca::RpcApiVersion::parse(text);
    // ASSERT ends the test before error() is read from a parse that succeeded.
    ASSERT_TRUE(version.has_error()) << text;
    EXPECT_EQ(version.error(), message) << text;
  }
}

}  // namespace
