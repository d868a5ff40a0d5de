/*
 * Tests the keyed short hash against reference vectors and for a fresh key per hasher, then the
 * concurrent map: lookup, insert and replace for text, integer and 32-byte keys, one table shared
 * by copies, and readers that never see a value half replaced.
 */
#include "pellar_runtime/concurrent_map.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using pellar_runtime::ConcurrentMap;
using pellar_runtime::ShortHasher;

std::vector<std::byte> counting_bytes(std::size_t n) {
  std::vector<std::byte> out(n);
  // The cast wraps modulo 256, so lengths past 256 repeat the pattern.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::byte>(i);
  return out;
}

// Test vectors of the SipHash-2-4 reference (key 00 01 .. 0f, message 00 01 .. n-1),
// the output bytes read as a little-endian number.
TEST(ShortHasher, MatchesTheSipHashReferenceVectors) {
  // A fixed key makes the output deterministic; the default constructor would draw a random one.
  ShortHasher::KeyBytes key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i);
  const ShortHasher hasher(key);
  struct Case {
    std::size_t length;
    std::uint64_t hash;
  };
  for (const Case c : {Case{0, 0x726fdb47dd0e0e31ull}, Case{15, 0xa129ca6149be45e5ull}}) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(hasher(counting_bytes(c.length)), c.hash);
  }
}

TEST(ShortHasher, DrawsADifferentKeyForEachHasher) {
  const auto bytes = counting_bytes(32);
  // Two default-constructed hashers each draw their own key, so the hashes match only if two
  // random keys happen to give the same 64-bit value.
  EXPECT_NE(ShortHasher()(bytes), ShortHasher()(bytes));
}

// A third kind of key: a fixed 32-byte array exposed through as_bytes, with defaulted equality.
struct Key32 {
  std::array<std::uint8_t, 32> bytes{};
  std::span<const std::uint8_t, 32> as_bytes() const noexcept { return bytes; }
  friend bool operator==(const Key32&, const Key32&) = default;
};

TEST(ConcurrentMap, LooksUpInsertsAndReplacesForEachKeyKind) {
  ConcurrentMap<std::string, int> texts;
  EXPECT_EQ(texts.get("0xabc"), std::nullopt);
  // insert_or_assign yields true for a new key and false when it replaces, as the second call
  // shows.
  EXPECT_TRUE(texts.insert_or_assign("0xabc", 1));
  EXPECT_FALSE(texts.insert_or_assign("0xabc", 2));
  EXPECT_EQ(texts.get("0xabc"), 2);
  // Text keys compare exactly, so a change of case is another key.
  EXPECT_EQ(texts.get("0xABC"), std::nullopt);
  EXPECT_EQ(texts.size(), 1u);

  ConcurrentMap<std::uint32_t, std::string> ids;
  ids.insert_or_assign(8453, "base");
  ids.insert_or_assign(42161, "arbitrum");
  EXPECT_EQ(ids.get(8453), "base");
  EXPECT_FALSE(ids.contains(1));
  EXPECT_EQ(ids.size(), 2u);

  ConcurrentMap<Key32, std::uint32_t> keys;
  Key32 a;
  Key32 b;
  // a and b differ only in their last byte.
  b.bytes[31] = 1;
  keys.insert_or_assign(a, 1);
  keys.insert_or_assign(b, 2);
  EXPECT_EQ(keys.get(a), 1u);
  EXPECT_EQ(keys.get(b), 2u);
}

TEST(ConcurrentMap, CopiesShareOneTable) {
  ConcurrentMap<std::uint32_t, int> original;
  // The copy and the original share one table, so a write through either shows in both; a map
  // built on its own starts empty.
  auto copy = original;
  copy.insert_or_assign(900, 7);
  EXPECT_EQ(original.get(900), 7);
  EXPECT_EQ(original.size(), 1u);
  ConcurrentMap<std::uint32_t, int> separate;
  EXPECT_TRUE(separate.empty());
}

TEST(ConcurrentMap, AReaderSeesEveryValueWholeWhileAWriterReplacesIt) {
  struct Record {
    std::vector<std::uint64_t> words;  // every word equal in a whole record
  };
  ConcurrentMap<std::uint32_t, Record> map;
  map.insert_or_assign(1, Record{std::vector<std::uint64_t>(64, 0)});
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        const auto record = map.get(1);
        for (auto word : record->words) {
          if (word != record->words.front()) torn.fetch_add(1);
        }
      }
    });
  }
  // Each pass replaces key 1 with 64 copies of n while also writing one of keys 2 to 513, so
  // readers race against other writes too; the end holds key 1 plus 512 others, 513 in all.
  for (std::uint64_t n = 1; n <= 20000; ++n) {
    map.insert_or_assign(1, Record{std::vector<std::uint64_t>(64, n)});
    map.insert_or_assign(static_cast<std::uint32_t>(n % 512) + 2, Record{});
  }
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(map.get(1)->words.front(), 20000u);
  EXPECT_EQ(map.size(), 513u);
}

}  // namespace
