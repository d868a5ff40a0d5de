/*
 * Checks the instruction builders of the minter, deposit-address and multichain-forwarder programs
 * against golden values from fixtures.hpp. Each test builds one instruction and compares its
 * program id, its data bytes and its ordered account list, where each entry is a key, a signer
 * flag and a writable flag. The InitMint test also reads its data back after the tag byte. The
 * receiver tests pin that the 128-byte receiver field is zero-padded and that the receiver address
 * comes from the padded field. No test depends on another.
 */
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "omnichain_ledger_common/mint.hpp"
#include "p_deposit_addresses/instructions/builder.hpp"
#include "p_minter/instructions/builder.hpp"
#include "p_multichain_deposit_forwarder/instructions/builder.hpp"
#include "tarvo_sha256_hasher/sha256_hasher.hpp"

namespace {

using tarvo_instruction::InstructionAccountRef;
using tarvo_pubkey::Pubkey;
namespace mint = omnichain_ledger_common::mint;

using fixtures::key;

// The record is filled with the same values the fixture data was laid out from, so any change in
// field order, width or length prefix changes the bytes.
TEST(InitMintInstruction, GoldenDataAndAccounts) {
  const std::string_view token = mint::BASE_USDC;
  p_minter::InitMint record;
  record.chain_id = 8453;
  record.token_address.assign(token.begin(), token.end());
  // The hash is taken over the token text alone, the same digest the fixture records.
  record.hashed_token_address = tarvo_sha256_hasher::hash(tarvo_sha256_hasher::bytes_of(token)).to_bytes();
  record.decimals = 6;
  record.name = "USD Coin";
  record.symbol = "USDC";

  const Pubkey new_mint = fixtures::filled(0x33);
  // value() assumes the builder succeeds for these inputs; a failure ends the test here.
  const auto ix = p_minter::instructions::builder::init_mint(p_minter::ID, fixtures::kAuthority, new_mint, record).value();
  EXPECT_EQ(ix.program_id.to_string(), "VU2roz336Ar8e4zad4a5zaZU5z5eZE5r8iduvo15ZiD");
  // 54 fixed bytes plus the variable parts: 42 bytes of token text, 8 of "USD Coin" and 4 of
  // "USDC".
  EXPECT_EQ(ix.data.size(), 54u + 42 + 8 + 4);
  EXPECT_EQ(ix.data, fixtures::unhex(fixtures::kInitMintDataHex));
  // Order matters: the program reads accounts by position. Only the authority signs; the mint
  // authority and the new mint are written but do not sign.
  const std::vector<InstructionAccountRef> expected = {
      {fixtures::kAuthority, true, true},
      {key(fixtures::kMintAuthority), false, true},
      {new_mint, false, true},
      {key("SysvarRent111111111111111111111111111111111"), false, false},
      {Pubkey(), false, false},
      {tarvo_program_ids::TOKEN_PROGRAM_ID, false, false},
  };
  EXPECT_EQ(ix.accounts, expected);
  // subspan(1) skips the instruction tag, and the rest must read back into a record equal to the
  // one serialized, so no field is lost in either direction.
  EXPECT_EQ(p_minter::InitMint::deserialize_reader(std::span(ix.data).subspan(1)).value(), record);
}

TEST(MinterAddresses, UnifiedMintOfUsdc) {
  const auto digest = tarvo_sha256_hasher::hash(tarvo_sha256_hasher::bytes_of(mint::SOLANA_USDC));
  EXPECT_EQ(p_minter::pda::unified_mint_address(p_minter::ID, 900, digest.as_bytes()).value().to_string(),
            fixtures::kUnifiedUsdc900);
}

TEST(InitializeDepositAddressesInstruction, UserIsWritableButDoesNotSign) {
  std::array<std::uint8_t, 32> sui{};
  // Distinct bytes 1 to 32 rather than a fill, so a shifted or reversed copy into the data would
  // show.
  for (std::size_t i = 0; i < sui.size(); ++i) sui[i] = static_cast<std::uint8_t>(i + 1);
  const auto ix = p_deposit_addresses::instructions::builder::initialize_deposit_addresses(
                      p_deposit_addresses::ID, fixtures::kAuthority, fixtures::kUser, sui)
                      .value();
  EXPECT_EQ(ix.program_id.to_string(), "rovazAzEZure1d6o77D8uZADoRiZeVezA81VUvo2dAD");
  // 33 bytes is the tag 0 followed by the 32 Sui bytes; ASSERT stops the test before the slices
  // below could run past the end.
  ASSERT_EQ(ix.data.size(), 33u);
  EXPECT_EQ(ix.data[0], 0);
  EXPECT_EQ(std::vector<std::uint8_t>(ix.data.begin() + 1, ix.data.end()), std::vector<std::uint8_t>(sui.begin(), sui.end()));
  const std::vector<InstructionAccountRef> expected = {
      {fixtures::kUser, false, true},
      {fixtures::kAuthority, true, true},
      {key(fixtures::kUserDepositAddresses), false, true},
      {Pubkey(), false, false},
  };
  EXPECT_EQ(ix.accounts, expected);
}

TEST(InitializeMultichainReceiverInstruction, HashesThePaddedField) {
  const auto receiver =
      p_multichain_deposit_forwarder::instructions::MultichainReceiver::from_text(mint::BASE_USDC, 8453);
  const auto ix = p_multichain_deposit_forwarder::instructions::builder::initialize_multichain_receiver(
                      p_multichain_deposit_forwarder::ID, fixtures::kAuthority, receiver)
                      .value();
  EXPECT_EQ(ix.program_id.to_string(), "RiD8UVovaVUV3EVedUduVedu9VoR1oDiruRir1odovU");
  // 133 bytes is the tag, the 128-byte receiver field and a 4-byte chain id.
  ASSERT_EQ(ix.data.size(), 133u);
  EXPECT_EQ(ix.data[0], 0);
  EXPECT_EQ(std::string(ix.data.begin() + 1, ix.data.begin() + 43), mint::BASE_USDC);
  // The 86 bytes after the 42-character text must be zero padding.
  EXPECT_EQ(std::vector<std::uint8_t>(ix.data.begin() + 43, ix.data.begin() + 129), std::vector<std::uint8_t>(86, 0));
  // 8453 is 0x2105, stored little-endian.
  EXPECT_EQ(std::vector<std::uint8_t>(ix.data.begin() + 129, ix.data.end()),
            (std::vector<std::uint8_t>{0x05, 0x21, 0x00, 0x00}));
  // The 42 text bytes and 86 zero bytes are hashed, not the text alone.
  EXPECT_EQ(ix.accounts[1].pubkey.to_string(), fixtures::kReceiverBaseUsdc8453);
  // Guards against deriving the address from the text alone, which would give the other fixture
  // key.
  EXPECT_NE(ix.accounts[1].pubkey.to_string(), fixtures::kReceiverUnpaddedHash);
  const std::vector<InstructionAccountRef> expected = {
      {fixtures::kAuthority, true, true},
      {key(fixtures::kReceiverBaseUsdc8453), false, true},
      {Pubkey(), false, false},
  };
  EXPECT_EQ(ix.accounts, expected);
}

// from_text keeps at most 128 bytes of the text, and an empty text leaves the field all zeros.
TEST(MultichainReceiver, TextIsCutTo128Bytes) {
  const std::string long_text(200, 'z');
  const auto r = p_multichain_deposit_forwarder::instructions::MultichainReceiver::from_text(long_text, 1);
  EXPECT_EQ(std::string(r.receiver.begin(), r.receiver.end()), std::string(128, 'z'));
  const auto empty = p_multichain_deposit_forwarder::instructions::MultichainReceiver::from_text("", 1);
  EXPECT_EQ(empty.receiver, (std::array<std::uint8_t, 128>{}));
}

}  // namespace
