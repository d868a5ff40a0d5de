/*
 * Round-trips a sample metadata record through the Borsh writer and reader, and checks that
 * malformed inputs are refused with the reader's messages. Each bad input is made from writer
 * output by appending, cutting or patching bytes.
 */
#include "vimkel_token_metadata_interface/state.hpp"

#include <gtest/gtest.h>

namespace {

using vimkel_token_metadata_interface::state::read_token_metadata_record;
using vimkel_token_metadata_interface::state::TokenMetadata;
using vimkel_token_metadata_interface::state::write_token_metadata_record;
using Bytes = std::vector<std::uint8_t>;

TokenMetadata sample() {
  std::array<std::uint8_t, 32> a{};
  a.fill(7);
  std::array<std::uint8_t, 32> m{};
  m.fill(9);
  return TokenMetadata{tarvo_pubkey::Pubkey(a), tarvo_pubkey::Pubkey(m), "USD Coin", "USDC", "https://x/usdc.png",
                       {{"derived_from", "8453"}, {"8453", "0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913"}}};
}

TEST(TokenMetadata, ReadsTheBorshRecord) {
  const Bytes bytes = write_token_metadata_record(sample()).value();
  // 64 key bytes, three texts, the count and two pairs, each text with its u32 length.
  EXPECT_EQ(bytes.size(), 64u + (4 + 8) + (4 + 4) + (4 + 18) + 4 + (4 + 12) + (4 + 4) + (4 + 4) + (4 + 42));
  // The first length prefix follows the two 32-byte keys, low byte first; the whole record comes
  // to 188 bytes.
  EXPECT_EQ(bytes[64], 8);  // length of "USD Coin"
  EXPECT_EQ(read_token_metadata_record(bytes).value(), sample());
}

TEST(TokenMetadata, RefusesBadInput) {
  const Bytes good = write_token_metadata_record(sample()).value();
  Bytes extra = good;
  extra.push_back(0);

  // An empty record is 80 bytes: 64 key bytes, three zero lengths and a zero count. Its last four
  // bytes are the count, overwritten here with 4,000,000,000, low byte first.
  Bytes false_count = write_token_metadata_record(TokenMetadata{}).value();
  const std::uint32_t count = 4'000'000'000u;
  for (int i = 0; i < 4; ++i) false_count[false_count.size() - 4 + i] = static_cast<std::uint8_t>(count >> (8 * i));

  Bytes bad_utf8 = write_token_metadata_record(TokenMetadata{}).value();
  // With the name length set to 1, inserting 0xff just after the four-byte prefix keeps the
  // lengths consistent, so only the UTF-8 check can fail.
  bad_utf8[64] = 1;  // name of one byte
  bad_utf8.insert(bad_utf8.begin() + 68, 0xff);

  struct Case {
    const char* name;
    Bytes data;
    const char* message;
  } cases[] = {
      {"extra byte", extra, "Not all bytes read"},
      {"false pair count", false_count, "Unexpected length of input"},
      {"cut in the last value", Bytes(good.begin(), good.end() - 1), "Unexpected length of input"},
      {"keys only", Bytes(good.begin(), good.begin() + 64), "Unexpected length of input"},
      {"shorter than the keys", Bytes(63, 0), "Unexpected length of input"},
      {"name not UTF-8", bad_utf8, "invalid utf-8 sequence of 1 bytes from index 0"},
  };
  // "keys only" fails at the name's length prefix, and 63 bytes fail inside the second key.
  for (const auto& c : cases) {
    const auto r = read_token_metadata_record(c.data);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }
}

}  // namespace
