/*
 * Builds fixed request transactions for the later tests and then tampers with them. Keypairs and
 * keys come from seeds filled with one byte, so every call rebuilds identical values. around wraps
 * a bridge instruction built from those keys, unsigned_of turns the list into a keeper-paid
 * message with a fixed blockhash, and signed_by fills the user's signature slot. rewrite_bridge
 * and exchange_keys edit a built transaction in place. Call them before signed_by for the
 * signature to cover the edit, or after it to leave a stale signature.
 */
#pragma once
// Server-built request transactions as the first calls make them (compute-unit limit and
// price, the withholding token account, the bridge request; keeper first, user second),
// and the user's signing of them, for the suites of the second calls.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <p_bridge/instructions/builder.hpp>
#include <tarvo_program_ids/program_ids.hpp>
#include <tarvo_sdk/compute_budget.hpp>
#include <tarvo_sdk/keypair.hpp>
#include <tarvo_sdk/transaction.hpp>
#include <vimkel_associated_token_account_client/instruction.hpp>

#include "pellar_runtime/base64.hpp"
#include "test_support/keeper_key.hpp"

namespace request_transactions {

using tarvo_pubkey::Pubkey;

// Decodes the keeper keypair from the shared base58 constant on every call. Its public key is the
// payer of each message from unsigned_of, and it is passed first to the builders and to the
// token-account instruction.
inline tarvo_sdk::Keypair keeper() { return *tarvo_sdk::Keypair::from_base58_string(test_support::kKeeperKeypairBase58); }

// Derives a keypair from a 32-byte seed with every byte equal to fill, so the same fill always
// gives the same key across separate calls.
inline tarvo_sdk::Keypair user_with_seed(std::uint8_t fill) {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(fill);
  return tarvo_sdk::Keypair::from_seed(seed);
}
// The user's key must not change between calls: the request-account helpers, the builders and
// signed_by each call user() independently and must agree.
inline tarvo_sdk::Keypair user() { return user_with_seed(5); }

// Builds a public key whose 32 bytes all equal fill, giving distinct, repeatable accounts: 0x31 to
// 0x34 for swaps and 0x41 to 0x44 for withdrawals below.
inline Pubkey key_of(std::uint8_t fill) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(fill);
  return Pubkey(bytes);
}

// A fixed hash, so two transactions built in separate calls carry byte-identical messages.
inline tarvo_hash::Hash blockhash(std::uint8_t fill = 7) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(fill);
  return tarvo_hash::Hash(bytes);
}

// Exactly 32 characters long. The request-account helpers read exactly 32 bytes from its data, and
// both records copy it as their request_id, so the id in a record matches the seed of its request
// account.
inline const std::string kRequestId = "0123456789abcdef0123456789abcdef";

// The default swap record. Its request_id is copied from kRequestId, and its amounts go through
// AlignedU256::from_u256.
inline p_bridge::instructions::RequestSwap swap_record() {
  p_bridge::instructions::RequestSwap r;
  r.request_id.assign(kRequestId.begin(), kRequestId.end());
  r.swap_direction = p_bridge::instructions::request_swap::SwapDirection::Buy;
  r.chain_id = 900;
  r.hashed_input_address.fill(0x42);
  r.target_token_address = "So11111111111111111111111111111111111111112";
  r.input_amount = p_shared_lib::account::AlignedU256::from_u256(5'000'000);
  r.slippage_bps = 50;
  r.minimum_output_amount = p_shared_lib::account::AlignedU256::from_u256(995'000);
  return r;
}

// The default withdrawal record, which shares kRequestId with the swap record so both request
// accounts are seeded from the same id.
inline p_bridge::instructions::RequestWithdrawal withdrawal_record() {
  p_bridge::instructions::RequestWithdrawal r;
  r.request_id.assign(kRequestId.begin(), kRequestId.end());
  r.chain_id = 8453;
  r.mint_chain_id = 900;
  r.destination_address = "0x1b5e2a1c0f6d9f3f1d6f3a5e7c9b2a4d6e8f0a1c";
  r.mint_external_token_address = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
  r.hashed_mint_address.fill(0x24);
  r.amount = p_shared_lib::account::AlignedU256::from_u256(1'500'000);
  r.price = 1.0;
  return r;
}

/// The four instructions of a request transaction around `bridge`, whose request account
/// owns the withheld tokens of `mint`.
inline std::vector<tarvo_instruction::Instruction> around(tarvo_instruction::Instruction bridge,
                                                          const Pubkey& request_account, const Pubkey& mint) {
  // Order is fixed as limit, price, token account, bridge, and rewrite_bridge relies on the bridge
  // instruction being at index 3.
  std::vector<tarvo_instruction::Instruction> out;
  out.push_back(tarvo_sdk::compute_budget::ComputeBudgetInstruction::set_compute_unit_limit(650'000));
  out.push_back(tarvo_sdk::compute_budget::ComputeBudgetInstruction::set_compute_unit_price(350'000));
  // The keeper's key goes first, the request account second and the mint third, which lines the
  // token account up with the account the bridge instruction names.
  out.push_back(*vimkel_associated_token_account_client::instruction::create_associated_token_account_idempotent(
      keeper().pubkey(), request_account, mint, tarvo_program_ids::TOKEN_PROGRAM_ID));
  out.push_back(std::move(bridge));
  return out;
}

inline tarvo_sdk::Transaction unsigned_of(const std::vector<tarvo_instruction::Instruction>& instructions,
                                          const tarvo_hash::Hash& hash = blockhash()) {
  // Making the keeper the payer puts its signature slot first. signed_by writes the user's
  // signature to the next slot, index 1.
  auto message = tarvo_program::message::Message::new_with_blockhash(instructions, keeper().pubkey(), hash);
  EXPECT_TRUE(message);
  return tarvo_sdk::Transaction::new_unsigned(*message);
}

/// The swap request account of the fixtures' user and request id.
inline Pubkey swap_request_account(const Pubkey& user_key = user().pubkey()) {
  // Seeds are the program id, the user key and the 32 request-id bytes. With the default user key
  // this is the account swap_instructions uses.
  return *p_bridge::pda::swap_request_address(p_bridge::ID, user_key,
                                              std::span<const std::uint8_t>(
                                                  reinterpret_cast<const std::uint8_t*>(kRequestId.data()), 32));
}
inline Pubkey withdrawal_request_account(const Pubkey& user_key = user().pubkey()) {
  return *p_bridge::pda::withdrawal_request_address(
      p_bridge::ID, user_key, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(kRequestId.data()), 32));
}

inline std::vector<tarvo_instruction::Instruction> swap_instructions(
    const p_bridge::instructions::RequestSwap& record = swap_record()) {
  // The request account always comes from kRequestId and user(), whatever request_id the passed
  // record holds.
  const Pubkey request = swap_request_account();
  auto bridge = p_bridge::instructions::builder::request_swap(p_bridge::ID, keeper().pubkey(), user().pubkey(), request,
                                                              key_of(0x31), key_of(0x32), key_of(0x33), key_of(0x34),
                                                              record);
  EXPECT_TRUE(bridge);
  // key_of(0x32) is also the second filled key given to the builder, so both instructions name the
  // same key as the withheld mint.
  return around(*bridge, request, key_of(0x32));
}

inline std::vector<tarvo_instruction::Instruction> withdrawal_instructions(
    const p_bridge::instructions::RequestWithdrawal& record = withdrawal_record()) {
  const Pubkey request = withdrawal_request_account();
  auto bridge = p_bridge::instructions::builder::request_withdrawal(p_bridge::ID, keeper().pubkey(), user().pubkey(),
                                                                    key_of(0x41), request, key_of(0x42), key_of(0x43),
                                                                    key_of(0x44), record);
  EXPECT_TRUE(bridge);
  // key_of(0x42) likewise repeats a key already passed to the withdrawal builder.
  return around(*bridge, request, key_of(0x42));
}

/// The cached (unsigned, server-built) swap and withdrawal request transactions.
inline tarvo_sdk::Transaction cached_swap() { return unsigned_of(swap_instructions()); }
inline tarvo_sdk::Transaction cached_withdrawal() { return unsigned_of(withdrawal_instructions()); }

/// `tx` with the user's slot signed over its message as it stands (the keeper slot kept).
inline tarvo_sdk::Transaction signed_by(tarvo_sdk::Transaction tx, const tarvo_sdk::Keypair& signer = user()) {
  // Signs the message bytes as they are now, so edits made earlier are covered, while later edits
  // leave this signature stale.
  const auto signature = signer.sign_message(tx.message_data());
  // When there is only one signature slot, the transaction comes back unchanged. The keeper's slot
  // at index 0 is never written here.
  if (tx.signatures.size() > 1) tx.signatures[1] = tarvo_signature::TypedSignature::from_ed25519(signature);
  return tx;
}

inline std::string wire_base64(const tarvo_sdk::Transaction& tx) {
  // Serializes to wire bytes and base64-encodes them, which is the text form the later calls
  // exchange.
  return pellar_runtime::base64_encode(*tarvo_sdk::write_tarvo_transaction_bytes(tx));
}

// Rewrites the bridge instruction's record (the fourth instruction).
template <class Record>
void rewrite_bridge(tarvo_sdk::Transaction& tx, const std::function<void(Record&)>& change) {
  // Index 3 is the bridge instruction in the order around builds.
  auto& data = tx.message.instructions[3].data;
  // The first byte is left untouched, and only the bytes after it are read as the record.
  auto record = Record::deserialize_reader(std::span<const std::uint8_t>(data).subspan(1));
  // A failed read or write returns early from this void function and leaves the instruction data
  // unchanged.
  ASSERT_TRUE(record);
  change(*record);
  auto bytes = record->try_to_vec();
  ASSERT_TRUE(bytes);
  // Keeps only the first byte before appending the re-encoded record. For example, a record that
  // encodes to 40 bytes leaves 41 bytes of data.
  data.resize(1);
  data.insert(data.end(), bytes->begin(), bytes->end());
}

// Exchanges two account keys and every index that names them, so that each instruction
// still resolves to the same keys.
inline void exchange_keys(tarvo_sdk::Transaction& tx, std::uint8_t a, std::uint8_t b) {
  // Only key positions and instruction indices move; nothing else in the message is rewritten, so
  // signatures already taken no longer match.
  std::swap(tx.message.accountKeys[a], tx.message.accountKeys[b]);
  // For a=1, b=2, index 1 becomes 2, index 2 becomes 1, and any other index such as 0 stays.
  auto remap = [&](std::uint8_t& i) { i = i == a ? b : i == b ? a : i; };
  for (auto& instruction : tx.message.instructions) {
    remap(instruction.programIdIndex);
    for (auto& i : instruction.accounts) remap(i);
  }
}

}  // namespace request_transactions
