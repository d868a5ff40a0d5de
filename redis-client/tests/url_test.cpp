/*
 * Table-driven tests of parse_url. Accepted URLs are checked field by field and through origin();
 * refused ones by error prefix and by the absence of the password.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "redis_client/client.hpp"

namespace {

using redis_client::parse_url;

TEST(RedisUrlTest, ReadsHostPortCredentialsAndDatabase) {
  struct Case {
    const char* url;
    bool tls;
    const char* host;
    unsigned port;
    const char* username;
    const char* password;
    long long database;
    const char* origin;
  };
  // A missing port and path give 6379 and database 0. The scheme is lowercased but the host keeps
  // its case, user-info escapes are decoded, and IPv6 brackets are dropped from the host and
  // restored by origin().
  const std::vector<Case> cases = {
      {"redis://127.0.0.1", false, "127.0.0.1", 6379, "", "", 0, "redis://127.0.0.1:6379"},
      {"redis://cache.internal:6380/", false, "cache.internal", 6380, "", "", 0, "redis://cache.internal:6380"},
      {"rediss://cache.example:6380/3", true, "cache.example", 6380, "", "", 3, "rediss://cache.example:6380"},
      {"REDISS://Cache.Example", true, "Cache.Example", 6379, "", "", 0, "rediss://Cache.Example:6379"},
      {"redis://:s%40cret@h:1/15", false, "h", 1, "", "s@cret", 15, "redis://h:1"},
      {"redis://app:p%3Aw@h/0", false, "h", 6379, "app", "p:w", 0, "redis://h:6379"},
      {"redis://app@h", false, "h", 6379, "app", "", 0, "redis://h:6379"},
      {"redis://[::1]:7000/2", false, "::1", 7000, "", "", 2, "redis://[::1]:7000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto info = parse_url(c.url);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->tls, c.tls);
    EXPECT_EQ(info->host, c.host);
    EXPECT_EQ(info->port, c.port);
    EXPECT_EQ(info->username, c.username);
    EXPECT_EQ(info->password, c.password);
    EXPECT_EQ(info->database, c.database);
    EXPECT_EQ(info->origin(), c.origin);
  }
}

TEST(RedisUrlTest, RefusesBadUrlsWithoutShowingThePassword) {
  struct Case {
    const char* url;
    const char* error;
  };
  // Expected texts are prefixes matched with StartsWith, so "invalid Redis URL" covers the
  // library's appended reason and "invalid" alone matches the "12ab" port. "redis:hunter2" has no
  // "//", hence no authority. Every URL carries the same password, so the check below can see that
  // no message repeats it.
  const std::vector<Case> cases = {
      {"", "invalid Redis URL"},
      {"not a url", "invalid Redis URL"},
      {"http://:hunter2@h", "unsupported Redis URL scheme \"http\" (expected redis or rediss)"},
      {"unix:///tmp/redis.sock", "unsupported Redis URL scheme \"unix\""},
      {"redis://:hunter2@", "Redis URL has no host"},
      {"redis:hunter2", "Redis URL has no host"},
      {"redis://:hunter2@h:0", "invalid port in Redis URL"},
      {"redis://:hunter2@h:65536", "invalid port in Redis URL"},
      {"redis://:hunter2@h:12ab", "invalid"},
      {"redis://:hunter2@h/db", "invalid database index in Redis URL"},
      {"redis://:hunter2@h/-1", "invalid database index in Redis URL"},
      {"redis://:hunter2@h/1/2", "invalid database index in Redis URL"},
      {"redis://:hunter2@h/1?protocol=resp3", "Redis URL options are not supported"},
      {"rediss://:hunter2@h/#insecure", "Redis URL options are not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto info = parse_url(c.url);
    ASSERT_FALSE(info);
    EXPECT_THAT(info.error(), ::testing::StartsWith(c.error));
    EXPECT_THAT(info.error(), ::testing::Not(::testing::HasSubstr("hunter2")));
  }
}

}  // namespace
