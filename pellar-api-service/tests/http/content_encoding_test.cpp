/*
 * Tests decode_content, which undoes a body's Content-Encoding under a limit on the decoded size
 * and reports a refusal as too_large, corrupt or unsupported_encoding. Coding names match without
 * regard to case, and x-gzip stands for gzip. Deflate accepts both the zlib-wrapped and the raw
 * stream. A list of codings is undone last first, and identity or an empty header passes the body
 * through.
 */
#include "http/content_encoding.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "test_support/compress.hpp"

namespace {

using http_server::decode_content;
using http_server::DecodeFailure;
using test_support::brotli;
using test_support::gzip;
using test_support::raw_deflate;
using test_support::zlib_deflate;
using test_support::zstd;

struct Codec {
  const char* encoding;
  std::function<std::string(const std::string&)> compress;
};

// "deflate" appears twice, once for each stream wrapper, and "GZIP" checks case.
const std::vector<Codec> kCodecs = {
    {"gzip", gzip}, {"x-gzip", gzip},        {"deflate", zlib_deflate}, {"deflate", raw_deflate},
    {"br", brotli}, {"zstd", zstd},          {"GZIP", gzip},
};

// 2,097,152 bytes, 2 MiB; a decoded body of exactly this size passes, and one byte more is
// refused.
constexpr std::size_t kLimit = 2'097'152;

TEST(ContentEncoding, EveryCodingRoundTripsUpToTheLimitAndRefusesPastIt) {
  const std::string json = R"({"userAddress":"abc","amount":"1000"})";
  const std::string at_limit(kLimit, 'a');
  const std::string past_limit(kLimit + 1, 'a');  // a few kilobytes once compressed
  for (const auto& codec : kCodecs) {
    SCOPED_TRACE(codec.encoding);
    auto small = decode_content(codec.encoding, codec.compress(json), kLimit);
    ASSERT_TRUE(small) << small.error().message;
    EXPECT_EQ(*small, json);

    auto full = decode_content(codec.encoding, codec.compress(at_limit), kLimit);
    ASSERT_TRUE(full) << full.error().message;
    EXPECT_EQ(full->size(), kLimit);

    auto compressed = codec.compress(past_limit);
    // The compressed input stays under 64 KiB, so the too_large refusal can come only from the
    // decoded size, not from the input's.
    EXPECT_LT(compressed.size(), 64u * 1024);
    auto bomb = decode_content(codec.encoding, compressed, kLimit);
    ASSERT_FALSE(bomb);
    EXPECT_EQ(bomb.error().kind, DecodeFailure::Kind::too_large);
  }
}

TEST(ContentEncoding, CorruptAndTruncatedBodiesAreRefused) {
  const std::string json = R"({"a":1,"b":[1,2,3],"c":"some text to compress"})";
  for (const auto& codec : kCodecs) {
    SCOPED_TRACE(codec.encoding);
    auto compressed = codec.compress(json);
    auto truncated = decode_content(codec.encoding, compressed.substr(0, compressed.size() / 2), kLimit);
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error().kind, DecodeFailure::Kind::corrupt);

    auto garbage = decode_content(codec.encoding, "this is not compressed at all", kLimit);
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error().kind, DecodeFailure::Kind::corrupt);

    // An empty body counts as corrupt under every coding.
    auto empty = decode_content(codec.encoding, "", kLimit);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind, DecodeFailure::Kind::corrupt);
  }
}

TEST(ContentEncoding, IdentityUnknownAndStackedCodings) {
  struct Case {
    const char* encoding;
    std::string body;
    std::optional<std::string> decoded;  // nothing: unsupported
  };
  const std::string text = "{\"k\":\"v\"}";
  // "gzip, snappy" and five stacked gzips are refused as unsupported_encoding rather than corrupt,
  // although the body is plain text, so the header is judged before any decoding starts.
  const std::vector<Case> cases = {
      {"", text, text},
      {"identity", text, text},
      {"gzip, br", brotli(gzip(text)), text},  // applied gzip first, then br
      {"zstd,identity", zstd(text), text},
      {"compress", text, std::nullopt},
      {"gzip, snappy", text, std::nullopt},
      {"gzip,gzip,gzip,gzip,gzip", text, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    auto result = decode_content(c.encoding, c.body, kLimit);
    if (c.decoded) {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(*result, *c.decoded);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, DecodeFailure::Kind::unsupported_encoding);
    }
  }
  // The limit holds for an unencoded body too: kLimit + 1 bytes under an empty header are
  // too_large.
  auto plain = decode_content("", std::string(kLimit + 1, 'x'), kLimit);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().kind, DecodeFailure::Kind::too_large);
}

TEST(ContentEncoding, ConcatenatedGzipMembersDecodeAsOneBody) {
  auto result = decode_content("gzip", gzip("{\"a\":") + gzip("1}"), kLimit);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result, "{\"a\":1}");
  // Data after the end of a zlib stream is refused, unlike a second gzip member.
  auto trailing = decode_content("deflate", zlib_deflate("{}") + "junk", kLimit);
  EXPECT_FALSE(trailing);
}

}  // namespace
