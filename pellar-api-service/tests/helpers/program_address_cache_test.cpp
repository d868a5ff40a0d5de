/*
 * Tests ProgramAddressCache, which returns the stored address for a key or else calls the given
 * derive function. Successes are kept, and errors are returned but not kept. Past its capacity,
 * new keys are derived on every call without displacing stored ones. key_of builds the string keys
 * from a kind, a chain number and seed bytes.
 */
#include "helpers/program_address_cache.hpp"

#include <array>
#include <cstdint>
#include <string>

#include <boost/system/result.hpp>
#include <gtest/gtest.h>

namespace {

using helpers::program_address_cache::key_of;
using helpers::program_address_cache::ProgramAddressCache;
using tarvo_pubkey::Pubkey;
using Derived = boost::system::result<Pubkey, std::string>;

// 32 bytes all equal to fill, so each fill value gives a distinct address.
Pubkey address(std::uint8_t fill) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(fill);
  return Pubkey(bytes);
}

TEST(ProgramAddressCache, DerivesOnceAndKeepsNoErrors) {
  ProgramAddressCache cache;
  int calls = 0;
  auto derive = [&] {
    ++calls;
    return Derived(address(1));
  };
  EXPECT_EQ(*cache.get_or_derive("a", derive), address(1));
  EXPECT_EQ(*cache.get_or_derive("a", derive), address(1));
  EXPECT_EQ(calls, 1);

  auto fails = [&] {
    ++calls;
    return Derived(boost::system::in_place_error, "no address");
  };
  // The second call derives again, so calls goes from 1 to 3, and size stays 1 because only "a" is
  // stored.
  EXPECT_EQ(cache.get_or_derive("b", fails).error(), "no address");
  EXPECT_EQ(cache.get_or_derive("b", fails).error(), "no address");
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(cache.size(), 1u);
}

TEST(ProgramAddressCache, PastItsCapacityDerivesWithoutKeeping) {
  // Capacity 2: round one keeps a and b, and derives c and d without keeping them (4 calls). Round
  // two finds a and b, and derives c and d again (2 calls).
  ProgramAddressCache cache(2);
  int calls = 0;
  for (int round = 0; round < 2; ++round) {
    for (std::uint8_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      auto got = cache.get_or_derive(std::string(1, static_cast<char>('a' + i)), [&] {
        ++calls;
        return Derived(address(i));
      });
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, address(i));
    }
  }
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(calls, 4 + 2);  // the two kept are not derived again
}

TEST(ProgramAddressCache, KeysTellKindChainAndSeedApart) {
  const std::array<std::uint8_t, 2> seed{1, 2};
  const std::string keys[] = {
      key_of("mint", 900, seed),      key_of("unified", 900, seed), key_of("mint", 901, seed),
      key_of("mint", 900, "\x01\x02\x03"), key_of("mint", 900, std::string_view()), key_of("min", 900, seed),
  };
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    for (std::size_t j = i + 1; j < std::size(keys); ++j) EXPECT_NE(keys[i], keys[j]) << i << " " << j;
  }
  // A string seed of the same two bytes gives the same key as the array, so the key depends on the
  // bytes alone.
  EXPECT_EQ(key_of("mint", 900, seed), key_of("mint", 900, "\x01\x02"));
}

}  // namespace
