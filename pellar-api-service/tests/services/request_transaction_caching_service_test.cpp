/*
 * Tests RequestTransactionCachingService, which keeps pre-sign request transactions and swap
 * slippage settings under string keys on a ManualClock. An entry lives 30 s from its latest write,
 * and reads never extend it. Reads return copies and match keys as exact text. A transaction and a
 * slippage under the same key are found independently. When the bound is reached, expired entries
 * are dropped first, then the oldest write.
 */
#include "services/request_transaction_caching_service.hpp"

#include <chrono>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "test_support/manual_clock.hpp"
#include "test_support/run.hpp"

namespace {

using namespace std::chrono_literals;
using services::request_transaction_caching_service::RequestTransactionCachingService;
using Transaction = RequestTransactionCachingService::Transaction;
using test_support::run;

// A transaction that differs from another by its blockhash, the mark.
Transaction marked(std::uint8_t mark) {
  Transaction tx;
  tx.message.header.numRequiredSignatures = 1;
  tx.message.accountKeys.resize(1);
  // Only the first blockhash byte differs between marks, so transactions compare equal exactly
  // when their marks match.
  std::array<std::uint8_t, 32> hash{};
  hash[0] = mark;
  tx.message.recentBlockhash = tarvo_hash::Hash(hash);
  tx.signatures.resize(1);
  return tx;
}

class RequestTransactionCachingServiceTest : public ::testing::Test {
 protected:
  test_support::ManualClock clock_;
  RequestTransactionCachingService service_{clock_};

  std::optional<Transaction> transaction(const std::string& key) {
    return run(service_.get_pre_sign_request_transaction(key));
  }
  std::optional<std::int16_t> slippage(const std::string& key) {
    return run(service_.get_swap_transaction_slippage_settings(key));
  }
};

// Timeline: written at 0, seen at 29.999 s, gone at 30 s. Rewritten at 30 s and again at 50 s, it
// is seen at 65 s and 79.999 s and gone at 80 s, 30 s after the last write.
TEST_F(RequestTransactionCachingServiceTest, EntriesLiveThirtySecondsFromTheirLastWriteAndReadsNeverExtendThem) {
  struct Step {
    std::chrono::milliseconds advance;
    std::optional<std::uint8_t> write;  // a new value written after the advance
    std::optional<std::uint8_t> seen;   // what a read then finds
  };
  const Step steps[] = {
      {0ms, 1, 1},          {29'999ms, {}, 1}, {1ms, {}, {}},        // written at 0: gone at 30 s
      {0ms, 2, 2},          {20s, 3, 3},       {15s, {}, 3},         // rewritten at 20 s: lives on
      {14'999ms, {}, 3},    {1ms, {}, {}},                           // until 30 s after the rewrite
  };
  int row = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(row++);
    clock_.advance(step.advance);
    if (step.write) {
      // Both are written at the same moment, so each step checks the same lifetime for transaction
      // and slippage.
      run(service_.insert_pre_sign_request_transaction("pda", marked(*step.write)));
      run(service_.insert_swap_transaction_slippage_settings("pda", static_cast<std::int16_t>(*step.write)));
    }
    auto tx = transaction("pda");
    auto bps = slippage("pda");
    ASSERT_EQ(tx.has_value(), step.seen.has_value());
    ASSERT_EQ(bps.has_value(), step.seen.has_value());
    if (step.seen) {
      EXPECT_EQ(*tx, marked(*step.seen));
      EXPECT_EQ(*bps, *step.seen);
    }
  }
}

// Twenty-nine reads a second apart still leave the entry written at 0 to expire at 30 s.
TEST_F(RequestTransactionCachingServiceTest, ReadingEverySecondDoesNotLengthenALife) {
  run(service_.insert_pre_sign_request_transaction("pda", marked(7)));
  for (int second = 1; second < 30; ++second) {
    clock_.advance(1s);
    ASSERT_TRUE(transaction("pda").has_value()) << second;
  }
  clock_.advance(1s);
  EXPECT_FALSE(transaction("pda").has_value());
}

TEST_F(RequestTransactionCachingServiceTest, ReadsHandOutCopiesAndKeysAreExactTexts) {
  run(service_.insert_pre_sign_request_transaction("AbC", marked(1)));
  auto copy = transaction("AbC");
  ASSERT_TRUE(copy);
  // Changing the returned copy must not reach the stored entry.
  copy->signatures[0] = tarvo_signature::TypedSignature::from_bytes(std::vector<std::uint8_t>(65, 9));
  copy->message.recentBlockhash = tarvo_hash::Hash();
  EXPECT_EQ(transaction("AbC"), marked(1));
  // Keys that differ only by case or a trailing space are different keys.
  EXPECT_FALSE(transaction("abC").has_value());
  EXPECT_FALSE(transaction("AbC ").has_value());
  // A withdrawal keeps a transaction and no slippage under its key.
  EXPECT_FALSE(slippage("AbC").has_value());
}

TEST_F(RequestTransactionCachingServiceTest, SlippageComesBackUnchanged) {
  for (std::int16_t bps : {std::int16_t{-10000}, std::int16_t{-50}, std::int16_t{0}, std::int16_t{10000}}) {
    SCOPED_TRACE(bps);
    const std::string key = "k" + std::to_string(bps);
    run(service_.insert_swap_transaction_slippage_settings(key, bps));
    EXPECT_EQ(slippage(key), bps);
  }
}

// With bound 8, nine inserts 1 ms apart evict k0, the oldest write, and rewriting k1 at 9 ms
// evicts nothing. At 30.009 s every held entry is at least 30 s old, so fresh plus seven more fit
// in the room the expired entries free, and fresh survives.
TEST(RequestTransactionCachingServiceBound, AFullCacheDropsExpiredEntriesFirstThenTheOldestWrite) {
  test_support::ManualClock clock;
  constexpr std::size_t kBound = 8;
  RequestTransactionCachingService service(clock, kBound);
  auto has = [&](const std::string& key) { return run(service.get_pre_sign_request_transaction(key)).has_value(); };
  // Bound + 1 inserts: the first write goes, the rest stay.
  for (std::size_t i = 0; i <= kBound; ++i) {
    run(service.insert_pre_sign_request_transaction("k" + std::to_string(i), marked(1)));
    // Spacing writes 1 ms apart gives each a distinct age, so the oldest write is unambiguous.
    clock.advance(1ms);
  }
  EXPECT_FALSE(has("k0"));
  for (std::size_t i = 1; i <= kBound; ++i) EXPECT_TRUE(has("k" + std::to_string(i))) << i;
  // Rewriting a held key takes no room.
  run(service.insert_pre_sign_request_transaction("k1", marked(2)));
  EXPECT_TRUE(has("k2"));
  // Once some entries expired, a new key takes their place and the fresh ones stay.
  clock.advance(30s);
  run(service.insert_pre_sign_request_transaction("fresh", marked(1)));
  clock.advance(1ms);
  for (int i = 0; i < static_cast<int>(kBound) - 1; ++i) {
    run(service.insert_pre_sign_request_transaction("more" + std::to_string(i), marked(1)));
  }
  EXPECT_TRUE(has("fresh"));
  // Pins the per-cache bound constant at 65536.
  EXPECT_EQ(services::request_transaction_caching_service::kMaxEntriesPerCache, 65'536u);
}

}  // namespace
