/*
 * Drives the expiring cache with a manual clock: entries live a fixed time from their last write,
 * reads do not extend it, an expired read removes its entry, inserts sweep out expired entries,
 * and a full cache drops the oldest write. Threaded cases check that values are never torn and
 * that the size stays bounded.
 */
#include "pellar_runtime/expiring_cache.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/manual_clock.hpp"

namespace {

using namespace std::chrono_literals;
using Cache = pellar_runtime::ExpiringCache<std::string, std::string>;

class ExpiringCacheTest : public ::testing::Test {
 protected:
  test_support::ManualClock clock_;
  Cache cache_{clock_, 24h};
};

TEST_F(ExpiringCacheTest, EntryLivesForItsTimeToLiveFromTheLastWrite) {
  struct Step {
    std::chrono::milliseconds advance;
    bool rewrite;
    bool present;
  };
  // Reads never extend the life; a rewrite restarts it.
  const Step steps[] = {
      {0ms, true, true},           {23h + 59min, false, true}, {1min - 1ms, false, true},
      {1ms, false, false},         {0ms, true, true},          {12h, true, true},
      {24h - 1ms, false, true},    {1ms, false, false},
  };
  // Trace: the write at 0 lasts until 24h, absent exactly at 24h; the rewrite at 24h and again at
  // 36h moves the end to 60h, so 60h - 1ms still reads and 60h does not.
  int row = 0;
  std::string written;
  for (const Step& step : steps) {
    SCOPED_TRACE(row);
    clock_.advance(step.advance);
    if (step.rewrite) {
      written = "v" + std::to_string(row);
      cache_.insert("k", written);
    }
    auto got = cache_.get("k");
    EXPECT_EQ(got.has_value(), step.present);
    if (got) {
      EXPECT_EQ(*got, written);
    }
    ++row;
  }
}

TEST_F(ExpiringCacheTest, InsertReplacesAndKeysAreExact) {
  cache_.insert("0xAbC:8453", "first");
  cache_.insert("0xAbC:8453", "second");
  EXPECT_EQ(cache_.get("0xAbC:8453"), "second");
  EXPECT_EQ(cache_.get("0xabc:8453"), std::nullopt);
  EXPECT_EQ(cache_.size(), 1u);
}

TEST_F(ExpiringCacheTest, ReadOfAnExpiredEntryRemovesIt) {
  cache_.insert("a", "1");
  clock_.advance(24h);
  EXPECT_EQ(cache_.get("a"), std::nullopt);
  EXPECT_EQ(cache_.size(), 0u);
}

TEST_F(ExpiringCacheTest, InsertPastTheSweepIntervalSweepsExpiredEntries) {
  Cache cache(clock_, 30s);
  for (int i = 0; i < 100; ++i) cache.insert("old" + std::to_string(i), "x");
  clock_.advance(20s);
  // At 20 s nothing has expired, so all 101 stay.
  cache.insert("young", "y");
  EXPECT_EQ(cache.size(), 101u);
  clock_.advance(15s);  // the old ones are 35 s old, "young" 15 s
  // This insert removes the hundred expired entries without any read of them, leaving young and
  // trigger.
  cache.insert("trigger", "z");
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.get("young"), "y");
}

TEST_F(ExpiringCacheTest, RewriteMovesAnEntryBehindTheOthersForSweepsAndDrops) {
  // a and b written at 0 s, a written again at 10 s: at 35 s only b has expired.
  Cache swept(clock_, 30s);
  swept.insert("a", "1");
  swept.insert("b", "1");
  clock_.advance(10s);
  swept.insert("a", "2");
  clock_.advance(25s);
  EXPECT_EQ(swept.sweep(), 1u);
  EXPECT_EQ(swept.get("a"), "2");
  EXPECT_EQ(swept.get("b"), std::nullopt);

  // In a full cache the rewritten key is no longer the oldest write: b goes, not a.
  Cache full(clock_, 30s, std::nullopt, 3, 3);
  for (const char* key : {"a", "b", "c"}) {
    full.insert(key, key);
    clock_.advance(1ms);
  }
  // Writes land at 0, 1 and 2 ms and a again at 3 ms, so b becomes the oldest write and the insert
  // of d drops it.
  full.insert("a", "again");
  clock_.advance(1ms);
  full.insert("d", "d");
  EXPECT_EQ(full.size(), 3u);
  EXPECT_EQ(full.get("a"), "again");
  EXPECT_EQ(full.get("b"), std::nullopt);
  EXPECT_EQ(full.get("c"), "c");
  EXPECT_EQ(full.get("d"), "d");
}

TEST_F(ExpiringCacheTest, ConcurrentWritersAndReadersSeeWholeValues) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 2000; ++i) {
        const std::string key = "k" + std::to_string(i % 50);
        // Each thread writes 100 copies of its own letter, so any value that mixes letters is
        // torn; over 2000 passes every one of the 50 keys is written, hence size 50.
        if ((i + t) % 3 == 0) cache_.insert(key, std::string(100, static_cast<char>('a' + t)));
        if (auto v = cache_.get(key)) {
          ASSERT_EQ(v->size(), 100u);
          ASSERT_EQ(v->find_first_not_of(v->front()), std::string::npos);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(cache_.size(), 50u);
}

}  // namespace

namespace {

TEST(ExpiringCacheCapacity, HoldsNoMoreThanItsCapacityAcrossShards) {
  test_support::ManualClock clock;
  Cache cache(clock, 30s, std::nullopt, 4, 5);
  for (int i = 0; i < 50; ++i) {
    // With writes 1 ms apart and room for five, each insert past the fifth drops the oldest,
    // leaving k45 to k49.
    cache.insert("k" + std::to_string(i), "v");
    clock.advance(1ms);
    ASSERT_LE(cache.size(), 5u) << i;
  }
  // The five latest writes are the ones held.
  for (int i = 45; i < 50; ++i) EXPECT_TRUE(cache.get("k" + std::to_string(i))) << i;
  // With every entry written at one moment, the key just written is never the one dropped.
  Cache still(clock, 30s, std::nullopt, 4, 2);
  // No time passes between these writes, so ties in age must still spare the key being inserted.
  for (const char* key : {"a", "b", "c"}) {
    still.insert(key, key);
    EXPECT_EQ(still.get(key), key);
  }
  EXPECT_EQ(still.size(), 2u);
}

TEST(ExpiringCacheCapacity, ConcurrentWritersOfAFullCacheKeepItBoundedAndWhole) {
  test_support::ManualClock clock;
  Cache cache(clock, 30s, std::nullopt, 4, 64);
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 3000; ++i) {
        const std::string key = std::to_string(t * 1000 + i % 500);
        cache.insert(key, key);
        if (auto v = cache.get(key)) {
          ASSERT_EQ(*v, key);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Writers racing for the last place may each take one.
  EXPECT_LE(cache.size(), 64u + kThreads);
  // Once 30 s pass every entry has expired, so one sweep removes exactly those held and reports
  // their count.
  clock.advance(30s);
  const std::size_t held = cache.size();
  EXPECT_EQ(cache.sweep(), held);
  EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
