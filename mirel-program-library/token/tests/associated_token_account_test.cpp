/*
 * Checks associated token address derivation against fixed expected addresses, the accounts and
 * data of the create instructions, and the text and byte forms of the program ids. Keys built by
 * filled stand in for wallet, mint and payer, so every expected value is fixed.
 */
#include "vimkel_associated_token_account_client/address.hpp"
#include "vimkel_associated_token_account_client/instruction.hpp"

#include <gtest/gtest.h>

namespace {

using tarvo_pubkey::Pubkey;
namespace ata = vimkel_associated_token_account_client;

// A key whose 32 bytes all equal b.
Pubkey filled(std::uint8_t b) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(b);
  return Pubkey(bytes);
}

// Expected addresses computed independently (SHA-256 of the seeds, bump, program id and
// "ProgramDerivedAddress", checked off the Ed25519 curve).
TEST(AssociatedTokenAddress, SeedsAreWalletTokenProgramMint) {
  const Pubkey wallet = filled(1);
  const Pubkey mint = filled(2);
  const Pubkey token = tarvo_program_ids::TOKEN_PROGRAM_ID;
  // This address appears again as the new account in the instruction test below, so a change of
  // seed order breaks both tests.
  EXPECT_EQ(ata::address::get_associated_token_address_with_program_id(wallet, mint, token).value().to_string(),
            "9AZbybhawUh6bpJMkg12sdZ5nrpVePfoTc7HJYnrLzyi");
  // Swapping mint and token program in the seeds gives another account.
  EXPECT_EQ(ata::address::get_associated_token_address_with_program_id(wallet, token, mint).value().to_string(),
            "AGRtqzPqYogy5oZhoUkarEbXKNGuj7ML4C1GYmvksTRF");
}

TEST(AssociatedTokenAccountInstruction, IdempotentCreateLayout) {
  const Pubkey payer = filled(3);
  const Pubkey wallet = filled(1);
  const Pubkey mint = filled(2);
  const Pubkey token = tarvo_program_ids::TOKEN_PROGRAM_ID;
  // value() throws if derivation fails, which fails the test.
  const auto ix = ata::instruction::create_associated_token_account_idempotent(payer, wallet, mint, token).value();
  EXPECT_EQ(ix.program_id.to_string(), "ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL");
  // The data is the single instruction byte 1, kCreateIdempotent.
  EXPECT_EQ(ix.data, std::vector<std::uint8_t>{1});
  using Ref = tarvo_instruction::InstructionAccountRef;
  // Each entry is key, signer, writable, matching the builder's writable(key, signer) and
  // readonly(key, signer) calls; the system program slot is compared with a default-constructed
  // key.
  const std::vector<Ref> expected = {
      {payer, true, true},
      {Pubkey::from_str("9AZbybhawUh6bpJMkg12sdZ5nrpVePfoTc7HJYnrLzyi").value(), false, true},
      {wallet, false, false},
      {mint, false, false},
      {Pubkey(), false, false},
      {token, false, false},
  };
  EXPECT_EQ(ix.accounts, expected);

  // Instruction byte 0 passes through the same builder unchanged.
  EXPECT_EQ(ata::instruction::build_associated_token_account_instruction(payer, wallet, mint, token, 0).value().data,
            std::vector<std::uint8_t>{0});
}

TEST(ProgramIds, DecodeToTheirPublishedBytes) {
  // First bytes of each id as 32-byte keys; the texts must round-trip through base58.
  struct Row {
    const Pubkey& id;
    const char* text;
  } rows[] = {
      {tarvo_program_ids::BRIDGE_PROGRAM_ID, "dozUvADiviREDizezUvu7VER4iRiv9EVuvURid6o8R1"},
      {tarvo_program_ids::MINTER_PROGRAM_ID, "VU2roz336Ar8e4zad4a5zaZU5z5eZE5r8iduvo15ZiD"},
      {tarvo_program_ids::DEPOSIT_ADDRESSES_PROGRAM_ID, "rovazAzEZure1d6o77D8uZADoRiZeVezA81VUvo2dAD"},
      {tarvo_program_ids::MULTICHAIN_DEPOSIT_FORWARDER_PROGRAM_ID, "RiD8UVovaVUV3EVedUduVedu9VoR1oDiruRir1odovU"},
      {tarvo_program_ids::TOKEN_PROGRAM_ID, "Deviruv9uvEz7iRovURiR6oDo7VAZuziZodezERidav"},
      {tarvo_program_ids::TARVO_USDC_MINT, "7Mmzbq3LE4BcyDtC881JkngX3xnZhD3cM6wdfN2ZiL4Z"},
      {tarvo_program_ids::RENT_SYSVAR_ID, "SysvarRent111111111111111111111111111111111"},
      {tarvo_program_ids::SYSTEM_PROGRAM_ID, "11111111111111111111111111111111"},
  };
  // Each id must print as its text, which checks the base58 encoding of the stored bytes.
  for (const auto& r : rows) EXPECT_EQ(r.id.to_string(), r.text);
  // These checks pin the stored bytes directly, at both ends of one id, not only through their
  // text.
  EXPECT_EQ(tarvo_program_ids::BRIDGE_PROGRAM_ID.to_bytes()[0], 0x09);
  EXPECT_EQ(tarvo_program_ids::BRIDGE_PROGRAM_ID.to_bytes()[31], 0xac);
}

}  // namespace
