/*
 * Tests the mint reader and the extension-aware unpacking on hand-built byte vectors. valid_mint
 * gives one well-formed 106-byte record; each test copies it, changes a few bytes and checks the
 * parsed fields or the error kind. with_extensions grows that record to a chosen length to
 * exercise the length and account-type rules.
 */
#include "vimkel_token_2022/extension.hpp"
#include "vimkel_token_2022/state.hpp"

#include <gtest/gtest.h>

namespace {

using tarvo_program_pack::ProgramError;
using vimkel_token_2022::extension::StateWithExtensions;
using vimkel_token_2022::state::Mint;
using Bytes = std::vector<std::uint8_t>;

// An initialised mint with both authorities, supply 10^19 and 6 decimals.
Bytes valid_mint() {
  Bytes d(106, 0);
  // The mint authority flag is set; bytes 1 to 3 stay zero, as the reader requires.
  d[0] = 1;
  for (int i = 4; i < 36; ++i) d[i] = 0x11;
  // The eight low bytes of 10^19 (0x8ac7230489e80000), low byte first; bytes 44 to 67 stay zero.
  const std::uint8_t supply[] = {0x00, 0x00, 0xe8, 0x89, 0x04, 0x23, 0xc7, 0x8a};
  std::copy(std::begin(supply), std::end(supply), d.begin() + 36);
  d[68] = 6;
  d[69] = 1;
  // The freeze authority flag sits at byte 70 and its key at 74 to 105.
  d[70] = 1;
  for (int i = 74; i < 106; ++i) d[i] = 0x22;
  return d;
}

TEST(Mint, ReadsFieldsOfTheFixedLayout) {
  const auto mint = Mint::unpack_from_slice(valid_mint()).value();
  ASSERT_TRUE(mint.mint_authority);
  EXPECT_EQ(mint.mint_authority->to_bytes()[0], 0x11);
  EXPECT_EQ(mint.supply.str(), "10000000000000000000");
  EXPECT_EQ(mint.decimals, 6);
  EXPECT_TRUE(mint.is_initialized);
  ASSERT_TRUE(mint.freeze_authority);
  EXPECT_EQ(mint.freeze_authority->to_bytes()[31], 0x22);
}

TEST(Mint, AbsentAuthorityIgnoresTheKeyBytes) {
  Bytes d = valid_mint();
  // The key bytes still hold 0x11 and 0x22, which the reader ignores once the flags are 0.
  d[0] = 0;
  d[70] = 0;
  const auto mint = Mint::unpack_from_slice(d).value();
  EXPECT_FALSE(mint.mint_authority);
  EXPECT_FALSE(mint.freeze_authority);
}

TEST(Mint, FlagFaultsAreInvalidAccountData) {
  struct Case {
    const char* name;
    std::size_t at;
    std::uint8_t value;
  } cases[] = {
      {"mint authority flag 2", 0, 2},   {"mint authority flag 1 with byte 1 set", 1, 1},
      {"mint authority byte 3 set", 3, 1}, {"initialised byte 2", 69, 2},
      {"freeze flag 2", 70, 2},           {"freeze flag byte 2 set", 72, 1},
  };
  for (const auto& c : cases) {
    Bytes d = valid_mint();
    d[c.at] = c.value;
    const auto r = Mint::unpack_from_slice(d);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), ProgramError::InvalidAccountData) << c.name;
  }
  // A record one byte short gives the same error as a bad flag.
  EXPECT_EQ(Mint::unpack_from_slice(Bytes(105, 0)).error(), ProgramError::InvalidAccountData);
  EXPECT_EQ(tarvo_program_pack::name(ProgramError::InvalidAccountData), "InvalidAccountData");
  EXPECT_EQ(tarvo_program_pack::name(ProgramError::UninitializedAccount), "UninitializedAccount");
}

// Account data of `len` bytes: the valid mint, zero padding, and `type` at byte 213.
Bytes with_extensions(std::size_t len, std::uint8_t type) {
  Bytes d = valid_mint();
  d.resize(len, 0);
  // For lengths up to 213 there is no type byte to set.
  if (len > 213) d[213] = type;
  return d;
}

TEST(StateWithExtensions, LengthAndAccountTypeTable) {
  const Bytes mint = valid_mint();
  struct Case {
    const char* name;
    Bytes data;
    bool ok;
    std::size_t extension_len;
    ProgramError error;
  } cases[] = {
      {"plain mint", mint, true, 0, {}},
      {"short", Bytes(mint.begin(), mint.begin() + 105), false, 0, ProgramError::InvalidAccountData},
      {"empty", Bytes{}, false, 0, ProgramError::InvalidAccountData},
      {"107 bytes", with_extensions(107, 0), false, 0, ProgramError::InvalidAccountData},
      {"214 bytes, type 1", with_extensions(214, 1), false, 0, ProgramError::InvalidAccountData},
      {"215 bytes, type 1", with_extensions(215, 1), true, 1, {}},
      {"215 bytes, type 2", with_extensions(215, 2), false, 0, ProgramError::InvalidAccountData},
      {"355 bytes, type 1", with_extensions(355, 1), false, 0, ProgramError::InvalidAccountData},
      {"356 bytes, type 1", with_extensions(356, 1), true, 142, {}},
      {"300 bytes, type 1", with_extensions(300, 1), true, 86, {}},
  };
  // Accepted extension lengths are len - 214: 215 gives 1, 300 gives 86, 356 gives 142. 214 fails
  // for lacking extension bytes and 355 for matching the holder-account length, although both are
  // long enough for a mint.
  for (const auto& c : cases) {
    const auto r = StateWithExtensions::unpack(c.data);
    if (c.ok) {
      ASSERT_TRUE(r) << c.name;
      EXPECT_EQ(r->tlv_data.size(), c.extension_len) << c.name;
      EXPECT_EQ(r->base.decimals, 6) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
    }
  }
}

TEST(StateWithExtensions, PaddingMustBeZero) {
  // The two ends of the padding, 106 and 212, and one byte inside it; byte 213 is the type byte
  // and not padding.
  for (std::size_t at : {106u, 150u, 212u}) {
    Bytes d = with_extensions(300, 1);
    d[at] = 1;
    EXPECT_EQ(StateWithExtensions::unpack(d).error(), ProgramError::InvalidAccountData) << at;
  }
}

TEST(StateWithExtensions, UninitialisedAndInvalidMintsAreTold) {
  Bytes d = valid_mint();
  // An initialised byte of 0 parses and is refused afterwards, while 2 already fails inside the
  // mint reader.
  d[69] = 0;
  EXPECT_EQ(StateWithExtensions::unpack(d).error(), ProgramError::UninitializedAccount);
  d[69] = 2;
  EXPECT_EQ(StateWithExtensions::unpack(d).error(), ProgramError::InvalidAccountData);
}

TEST(StateWithExtensions, ExtensionBytesAreTheTail) {
  Bytes d = with_extensions(220, 1);
  // Each tail byte holds its own index, so a wrong start offset would show up as different bytes.
  for (std::size_t i = 214; i < 220; ++i) d[i] = static_cast<std::uint8_t>(i);
  const auto r = StateWithExtensions::unpack(d).value();
  EXPECT_EQ(Bytes(r.tlv_data.begin(), r.tlv_data.end()), Bytes(d.begin() + 214, d.end()));
}

}  // namespace
