#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarvo_pubkey/pubkey.hpp"

namespace {

using tarvo_pubkey::ProgramAddressError;
using tarvo_pubkey::Pubkey;
using tarvo_pubkey::Seed;
using tarvo_pubkey::seed_of;

const Pubkey kAtaProgram = Pubkey::from_str_const("ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL");
const Pubkey kTokenProgram = Pubkey::from_str_const("TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA");
const Pubkey kComputeBudget = Pubkey::from_str_const("ComputeBudget111111111111111111111111111111");

std::vector<std::vector<std::string>> fixture_lines(const std::string& tag) {
  std::ifstream in(std::string(PELLAR_TEST_DIR) + "/data/program_addresses.txt");
  EXPECT_TRUE(in.good());
  std::vector<std::vector<std::string>> out;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string w; words >> w;) fields.push_back(w);
    if (!fields.empty() && fields[0] == tag) out.push_back(fields);
  }
  return out;
}

std::array<std::uint8_t, 32> from_hex32(const std::string& hex) {
  std::array<std::uint8_t, 32> out{};
  for (std::size_t i = 0; i < 32; ++i) out[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return out;
}

TEST(ProgramAddress, CurveTestMatchesIndependentArithmetic) {
  const auto lines = fixture_lines("CURVE");
  ASSERT_GE(lines.size(), 30u);
  for (const auto& f : lines) {
    const auto bytes = from_hex32(f[1]);
    EXPECT_EQ(tarvo_pubkey::bytes_are_curve_point(bytes), f[2] == "1") << f[1];
  }
}

TEST(ProgramAddress, AssociatedTokenAccountsMatchIndependentDerivation) {
  const auto lines = fixture_lines("ATA");
  ASSERT_EQ(lines.size(), 6u);
  for (const auto& f : lines) {
    const Pubkey wallet = Pubkey::from_str(f[1]).value();
    const Pubkey mint = Pubkey::from_str(f[2]).value();
    auto found = Pubkey::find_program_address({wallet.as_bytes(), kTokenProgram.as_bytes(), mint.as_bytes()}, kAtaProgram);
    ASSERT_TRUE(found) << f[1];
    EXPECT_EQ(found->first.to_string(), f[3]);
    EXPECT_EQ(found->second, std::stoi(f[4]));
    // Recomputing with the bump gives the same address; every higher bump is on the curve.
    const std::uint8_t bump = found->second;
    EXPECT_EQ(tarvo_pubkey::create_program_address(
                  {wallet.as_bytes(), kTokenProgram.as_bytes(), mint.as_bytes(), Seed(&bump, 1)}, kAtaProgram)
                  .value(),
              found->first);
    for (unsigned higher = 255; higher > bump; --higher) {
      const auto b = static_cast<std::uint8_t>(higher);
      auto r = Pubkey::create_program_address({wallet.as_bytes(), kTokenProgram.as_bytes(), mint.as_bytes(), Seed(&b, 1)},
                                              kAtaProgram);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), ProgramAddressError::InvalidSeeds);
    }
  }
}

TEST(ProgramAddress, SearchWalksDownPastCurvePoints) {
  const auto lines = fixture_lines("LOW");
  ASSERT_FALSE(lines.empty());
  for (const auto& f : lines) {
    auto found = tarvo_pubkey::try_find_program_address({seed_of(f[1])}, kComputeBudget);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->first.to_string(), f[2]);
    EXPECT_EQ(found->second, std::stoi(f[3]));
    EXPECT_LT(found->second, 253);
  }
}

TEST(ProgramAddress, SeedLimits) {
  const std::array<std::uint8_t, 32> full{};
  const std::array<std::uint8_t, 33> too_long{};
  std::vector<Seed> sixteen(16, Seed(full));
  std::vector<Seed> seventeen(17, Seed(full));
  std::vector<Seed> fifteen(15, Seed(full));

  struct Case {
    const char* name;
    std::vector<Seed> seeds;
    bool create_ok;  // create_program_address passes the limits (it may still hit the curve)
    bool find_ok;
  };
  const Case cases[] = {
      {"sixteen full seeds", sixteen, true, false},
      {"seventeen seeds", seventeen, false, false},
      {"one 33-byte seed", {Seed(too_long)}, false, false},
      {"a long seed after a short one", {seed_of("a"), Seed(too_long)}, false, false},
      {"fifteen full seeds", fifteen, true, true},
      {"no seeds", {}, true, true},
  };
  for (const auto& c : cases) {
    auto created = Pubkey::create_program_address(c.seeds, kComputeBudget);
    if (c.create_ok) {
      EXPECT_TRUE(created || created.error() == ProgramAddressError::InvalidSeeds) << c.name;
    } else {
      ASSERT_FALSE(created) << c.name;
      EXPECT_EQ(created.error(), ProgramAddressError::MaxSeedLengthExceeded) << c.name;
    }
    EXPECT_EQ(Pubkey::try_find_program_address(c.seeds, kComputeBudget).has_value(), c.find_ok) << c.name;
    auto found = Pubkey::find_program_address(c.seeds, kComputeBudget);
    EXPECT_EQ(found.has_value(), c.find_ok) << c.name;
    if (!c.find_ok) {
      EXPECT_EQ(found.error(), ProgramAddressError::MaxSeedLengthExceeded) << c.name;
    }
  }
}

TEST(ProgramAddress, OnlyTheConcatenatedBytesCount) {
  auto a = Pubkey::find_program_address({seed_of("ab"), seed_of("c")}, kTokenProgram);
  auto b = Pubkey::find_program_address({seed_of("a"), seed_of("bc")}, kTokenProgram);
  auto c = Pubkey::find_program_address({seed_of("abc")}, kTokenProgram);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*a, *c);
  auto other_program = Pubkey::find_program_address({seed_of("abc")}, kAtaProgram);
  EXPECT_NE(other_program->first, a->first);
}

}  // namespace
