#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <boost/multiprecision/cpp_int.hpp>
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

// The same test in plain big-integer arithmetic: y (sign bit dropped) gives a point when
// (y^2 - 1) / (d y^2 + 1) is a square mod p, i.e. when (u v)^((p-1)/2) is 0 or 1.
bool reference_curve_point(const std::array<std::uint8_t, 32>& bytes) {
  using boost::multiprecision::cpp_int;
  const cpp_int p = (cpp_int(1) << 255) - 19;
  cpp_int y = 0;
  for (int i = 31; i >= 0; --i) y = (y << 8) | (i == 31 ? (bytes[31] & 0x7f) : bytes[static_cast<std::size_t>(i)]);
  y %= p;
  const cpp_int p_minus_2 = p - 2;
  const cpp_int inverse = boost::multiprecision::powm(cpp_int(121666), p_minus_2, p);
  const cpp_int minus_121665 = p - 121665;
  const cpp_int d = (minus_121665 * inverse) % p;
  const cpp_int yy = (y * y) % p;
  const cpp_int u = (yy + p - 1) % p;
  const cpp_int v = (d * yy + 1) % p;
  const cpp_int uv = (u * v) % p;
  const cpp_int half = (p - 1) / 2;
  const cpp_int chi = boost::multiprecision::powm(uv, half, p);
  return chi == 0 || chi == 1;
}

TEST(ProgramAddress, CurveTestMatchesBigIntegerArithmeticOnEdgeAndRandomValues) {
  std::vector<std::array<std::uint8_t, 32>> values;
  // Values whose limbs sit at their largest: every byte 0xff, p - 1, p, p + 1 (unreduced
  // encodings), 0, 1, with the sign bit set and clear.
  auto with_low = [](std::uint8_t low, std::uint8_t fill, std::uint8_t top) {
    std::array<std::uint8_t, 32> b{};
    b.fill(fill);
    b[0] = low;
    b[31] = top;
    return b;
  };
  for (std::uint8_t top : {std::uint8_t{0x7f}, std::uint8_t{0xff}}) {
    for (std::uint8_t low : {std::uint8_t{0xec}, std::uint8_t{0xed}, std::uint8_t{0xee}, std::uint8_t{0xff}}) {
      values.push_back(with_low(low, 0xff, top));
    }
  }
  values.push_back(with_low(0, 0, 0));
  values.push_back(with_low(1, 0, 0));
  values.push_back(with_low(0, 0, 0x80));
  std::mt19937_64 random(20261215);
  for (int i = 0; i < 3000; ++i) {
    std::array<std::uint8_t, 32> b{};
    for (auto& byte : b) byte = static_cast<std::uint8_t>(random());
    // A third of them with long runs of set bits, where unreduced limbs are largest.
    if (i % 3 == 0) {
      for (std::size_t k = random() % 32; k < 32; k += 1 + random() % 3) b[k] = 0xff;
    }
    values.push_back(b);
  }
  int points = 0;
  for (const auto& b : values) {
    const bool expected = reference_curve_point(b);
    points += expected ? 1 : 0;
    ASSERT_EQ(tarvo_pubkey::bytes_are_curve_point(b), expected) << Pubkey(b).to_string();
  }
  // About half of all y values are on the curve; both answers must have been tested.
  EXPECT_GT(points, 1000);
  EXPECT_LT(points, 2000);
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

// Each thread remembers its last few answers: asked again, after more searches than it
// remembers and with the same bytes split into other seeds or under another program, every
// answer is still the derived one.
TEST(ProgramAddress, RepeatedSearchesGiveTheDerivedAnswers) {
  const auto lines = fixture_lines("ATA");
  ASSERT_EQ(lines.size(), 6u);
  for (int round = 0; round < 3; ++round) {
    for (const auto& f : lines) {
      const Pubkey wallet = Pubkey::from_str(f[1]).value();
      const Pubkey mint = Pubkey::from_str(f[2]).value();
      auto found = Pubkey::find_program_address({wallet.as_bytes(), kTokenProgram.as_bytes(), mint.as_bytes()}, kAtaProgram);
      ASSERT_TRUE(found);
      EXPECT_EQ(found->first.to_string(), f[3]) << "round " << round;
      // The same bytes in other seeds: the same address.
      const auto w = wallet.as_bytes();
      auto split = Pubkey::find_program_address(
          {w.first(16), w.last(16), kTokenProgram.as_bytes(), mint.as_bytes()}, kAtaProgram);
      ASSERT_TRUE(split);
      EXPECT_EQ(split->first, found->first);
      // Another program: another address, not the remembered one.
      auto other = Pubkey::find_program_address({wallet.as_bytes(), kTokenProgram.as_bytes(), mint.as_bytes()}, kTokenProgram);
      ASSERT_TRUE(other);
      EXPECT_NE(other->first, found->first);
      EXPECT_EQ(tarvo_pubkey::create_program_address(
                    {wallet.as_bytes(), kTokenProgram.as_bytes(), mint.as_bytes(), Seed(&other->second, 1)}, kTokenProgram)
                    .value(),
                other->first);
    }
    // More searches than are remembered, between the rounds.
    for (std::uint8_t i = 0; i < 40; ++i) {
      ASSERT_TRUE(Pubkey::find_program_address({Seed(&i, 1)}, kComputeBudget));
    }
  }
  // A seed too long is refused even when its bytes, split otherwise, were answered before.
  const std::array<std::uint8_t, 40> long_seed{};
  ASSERT_TRUE(Pubkey::find_program_address({Seed(long_seed.data(), 20), Seed(long_seed.data() + 20, 20)}, kAtaProgram));
  auto refused = Pubkey::find_program_address({Seed(long_seed.data(), 40)}, kAtaProgram);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ProgramAddressError::MaxSeedLengthExceeded);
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
