// The sandbox's Tarvo ledger: what it takes (a request signed by the keeper and the user over
// a blockhash it handed out, whose account the service's views then read), and what it
// refuses, leaving every account as it was.
#include "tarvo_ledger.hpp"

#include <array>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/shared_structs/bridge_program_pda.hpp"
#include "p_bridge/instructions/builder.hpp"
#include "p_bridge/state/pda/request_account.hpp"
#include "p_deposit_addresses/instructions/builder.hpp"
#include "p_deposit_addresses/state/deposit_addresses_account.hpp"
#include "p_multichain_deposit_forwarder/instructions/builder.hpp"
#include "pellar_runtime/base64.hpp"
#include "tarvo_program_ids/program_ids.hpp"
#include "tarvo_sdk/keypair.hpp"
#include "tarvo_sdk/transaction.hpp"
#include "tarvo_sha256_hasher/sha256_hasher.hpp"

namespace {

using pellar_sandbox::TarvoLedger;
using tarvo_pubkey::Pubkey;
using U256 = tarvo_cross_chain_primitives::U256;

// Tests the sandbox Tarvo ledger directly through its C++ API, with no node in between.
// Transactions are built with the real instruction builders and signed with fixed key pairs over a
// blockhash taken from the ledger. They are encoded to base64 wire bytes and passed to submit(),
// and the stored accounts are then decoded with the same parsers the service uses. The helpers
// build on one another: from_hex turns a 64-character hex seed into a key pair, and
// request_swap_instruction addresses the account that swap_request() derives. build() signs a
// message and returns both its wire form and its Transaction. The tests cover a landed swap,
// refusals, simulation, chain lookup, deposits, expiry and one-time bindings.
tarvo_sdk::Keypair from_hex(const char* hex) {
  std::array<std::uint8_t, 32> seed{};
  for (std::size_t i = 0; i < 32; ++i) seed[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
  return tarvo_sdk::Keypair::from_seed(seed);
}

// The key pairs of tests 1 and 2 of RFC 8032, section 7.1.
const tarvo_sdk::Keypair kKeeper = from_hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
// The keeper pays fees and signs each transaction; the user owns the swap request and must co-sign
// it.
const tarvo_sdk::Keypair kUser = from_hex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
// These 32 characters are used as raw bytes, both in the seed of the request's program address and
// in the instruction record.
constexpr const char* kRequestId = "0123456789abcdef0123456789abcdef";

// Returns a placeholder key with every byte set to fill. The tests use fills 3 to 9 for accounts
// that only need distinct keys.
Pubkey key_of(std::uint8_t fill) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(fill);
  return Pubkey(bytes);
}

// Derives the request account from the bridge program id, the user's key and the request id bytes.
// The ledger refuses a request whose account differs from this address, as one of the refusal rows
// shows.
Pubkey swap_request() {
  const std::string id = kRequestId;
  return *p_bridge::pda::swap_request_address(p_bridge::ID, kUser.pubkey(),
                                              std::span(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()));
}

// Requests a buy of 5,000,000 on chain 900, the chain SetUp configures. The first test expects the
// view to report a fee of 15,000 and a net input of 4,985,000, which is 5,000,000 - 15,000.
tarvo_instruction::Instruction request_swap_instruction(const Pubkey& request) {
  p_bridge::instructions::RequestSwap record;
  const std::string id = kRequestId;
  record.request_id.assign(id.begin(), id.end());
  record.swap_direction = p_bridge::instructions::request_swap::SwapDirection::Buy;
  record.chain_id = 900;
  record.target_token_address = "So11111111111111111111111111111111111111112";
  record.input_amount = p_shared_lib::account::AlignedU256::from_u256(U256(5'000'000));
  record.slippage_bps = 50;
  record.minimum_output_amount = p_shared_lib::account::AlignedU256::from_u256(U256(33'067'166));
  return *p_bridge::instructions::builder::request_swap(p_bridge::ID, kKeeper.pubkey(), kUser.pubkey(), request,
                                                        key_of(4), key_of(5), key_of(6), key_of(7), record);
}

struct Built {
  std::string wire;
  tarvo_sdk::Transaction tx;
};

// The fee payer is always the keeper. Each listed key signs partially, so leaving a key out still
// yields an encodable transaction that lacks that signature.
Built build(std::vector<tarvo_instruction::Instruction> instructions, const tarvo_hash::Hash& blockhash,
            const std::vector<const tarvo_sdk::Keypair*>& signers) {
  auto message = tarvo_program::message::legacy::Message::new_with_blockhash(instructions, kKeeper.pubkey(), blockhash);
  auto tx = tarvo_sdk::Transaction::new_unsigned(*message);
  // Signing is checked with EXPECT, so a failed signature is reported but build() still returns.
  for (const auto* signer : signers) EXPECT_TRUE(tx.try_partial_sign({*signer}, blockhash));
  // Returns the Transaction next to its wire form, so tests can read its signature or tamper with
  // it and encode it again.
  return {pellar_runtime::base64_encode(*tarvo_sdk::write_tarvo_transaction_bytes(tx)), tx};
}

class TarvoLedgerTest : public ::testing::Test {
 protected:
  // Every test starts with chain 900 configured, which the swap request names.
  void SetUp() override { ledger_.add_chain({900, 1, 30, 50}); }
  // As the tests show, a request made on this ledger gets created_at 1'700'000'000 and a
  // valid_till 600 later, at 1'700'000'600.
  TarvoLedger ledger_{1'700'000'000, 600};
};

TEST_F(TarvoLedgerTest, ASwapRequestSignedByBothIsAppliedInTheLayoutTheViewsRead) {
  const auto blockhash = ledger_.latest_blockhash().first;
  const auto built = build({request_swap_instruction(swap_request())}, blockhash, {&kKeeper, &kUser});
  // true asks the ledger to apply the transaction, not only to check it.
  auto sent = ledger_.submit(built.wire, true);
  ASSERT_TRUE(sent) << sent.error().message;
  // The ledger identifies the landed transaction by its signature string and stores the exact wire
  // it received.
  EXPECT_EQ(*sent, built.tx.signature()->to_string());
  ASSERT_TRUE(ledger_.transaction(*sent));
  EXPECT_EQ(ledger_.transaction(*sent)->wire_base64, built.wire);

  // The account is decoded twice: once by the program's request header parser and once by the
  // service's view, so the same layout serves both readers.
  const auto account = ledger_.account(swap_request());
  ASSERT_TRUE(account);
  EXPECT_EQ(account->owner, p_bridge::ID);
  auto head = p_bridge::state::pda::RequestAccount::from_account_data(account->data);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->kind, p_bridge::state::pda::RequestAccountKind::Swap);
  EXPECT_EQ(head->external_chain_id, 900u);
  EXPECT_EQ(head->valid_till, 1'700'000'600);
  auto view = common::shared_structs::bridge_program_pda::BridgeSwapRequestPda::from_program_account(account->data);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->status, "Pending");
  EXPECT_EQ(view->user, kUser.pubkey().to_string());
  EXPECT_EQ(view->payer, kKeeper.pubkey().to_string());
  EXPECT_EQ(view->request_id, kRequestId);
  EXPECT_EQ(view->created_at, 1'700'000'000);
  EXPECT_EQ(view->input_amount, "5000000");
  EXPECT_EQ(view->input_fee_amount, "15000");
  EXPECT_EQ(view->nett_input_amount, "4985000");
  EXPECT_EQ(view->target_token_address, "So11111111111111111111111111111111111111112");
  EXPECT_TRUE(view->is_buy);
  EXPECT_EQ(view->minimum_output_amount, "33067166");
  EXPECT_EQ(view->slippage_bps, 50);

  // The same transaction again is refused: it has landed.
  auto again = ledger_.submit(built.wire, true);
  // Submitting identical wire bytes a second time is refused, because that transaction has already
  // landed.
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().message.find("already been processed"), std::string::npos);
}

TEST_F(TarvoLedgerTest, WhatCannotBeAppliedIsRefusedAndChangesNothing) {
  const auto blockhash = ledger_.latest_blockhash().first;
  // Makes an instruction for a program the sandbox does not know; its first data byte, 1, is the
  // tag that the expected message names.
  const auto unknown = tarvo_instruction::Instruction::new_with_bytes(key_of(9), {1, 2, 3}, {});
  auto tampered = build({request_swap_instruction(swap_request())}, blockhash, {&kKeeper, &kUser});
  // Flips one bit after signing, so the signatures stay in place but now cover other bytes. The
  // row encodes this Transaction directly rather than signing it again.
  tampered.tx.message.instructions.back().data[1] ^= 1;  // signed over other bytes
  struct Row {
    const char* name;
    std::function<std::string()> wire;
    std::int64_t code;
    std::string message;
  };
  // Each row gives the expected code and exact message: -32003 for signature failures, -32002 for
  // simulation failures (naming the instruction index where one failed) and -32602 for bytes that
  // do not decode.
  const Row rows[] = {
      {"the user did not sign",
       [&] { return build({request_swap_instruction(swap_request())}, blockhash, {&kKeeper}).wire; }, -32003,
       "Transaction signature verification failure"},
      {"a signature over other bytes",
       [&] { return pellar_runtime::base64_encode(*tarvo_sdk::write_tarvo_transaction_bytes(tampered.tx)); }, -32003,
       "Transaction signature verification failure"},
      {"a blockhash the node never handed out",
       [&] { return build({request_swap_instruction(swap_request())}, tarvo_hash::Hash(), {&kKeeper, &kUser}).wire; },
       -32002, "Transaction simulation failed: Blockhash not found"},
      {"a program the sandbox does not apply, after a request it would",
       [&] { return build({request_swap_instruction(swap_request()), unknown}, blockhash, {&kKeeper, &kUser}).wire; },
       -32002,
       "Transaction simulation failed: instruction 1: program " + key_of(9).to_string() +
           " with instruction tag 1 is not applied by the sandbox"},
      {"a request account that is not the program address of the request",
       [&] { return build({request_swap_instruction(key_of(8))}, blockhash, {&kKeeper, &kUser}).wire; }, -32002,
       "Transaction simulation failed: instruction 0: the request account is not the program address of the user "
       "and the request id"},
      {"bytes that are not a transaction", [] { return pellar_runtime::base64_encode(std::string("\x05", 1)); },
       -32602, "invalid transaction: failed to deserialize the transaction"},
  };
  // Each wire is built inside the loop and submitted with apply set, so it would land if it passed
  // the checks.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto sent = ledger_.submit(row.wire(), true);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().code, row.code);
    EXPECT_EQ(sent.error().message, row.message);
    // The request account must not exist even in the row where instruction 0 alone would succeed,
    // so a failing later instruction leaves the earlier one unapplied too.
    EXPECT_FALSE(ledger_.account(swap_request()));
    // The misaddressed request at key_of(8) must not appear either.
    EXPECT_FALSE(ledger_.account(key_of(8)));
  }
}

TEST_F(TarvoLedgerTest, ASimulationChecksWithoutApplying) {
  const auto blockhash = ledger_.latest_blockhash().first;
  // Only the keeper signs, so the user's signature is missing.
  const auto built = build({request_swap_instruction(swap_request())}, blockhash, {&kKeeper});
  // Without signature checks (as a simulation may ask), the missing user signature passes.
  EXPECT_TRUE(ledger_.submit(built.wire, false, false));
  // With signature checks on, the missing user signature fails it.
  EXPECT_FALSE(ledger_.submit(built.wire, false, true));
  // Neither call may leave the request account or a transaction record behind.
  EXPECT_FALSE(ledger_.account(swap_request()));
  EXPECT_FALSE(ledger_.transaction(built.tx.signature()->to_string()));
}

TEST_F(TarvoLedgerTest, ChainConfigurationsAreFoundByTheirKindByte) {
  // Adds a second chain, 8453, next to chain 900 from SetUp.
  ledger_.add_chain({8453, 2, 25, 40});
  // Matching the kind byte 3 at offset 0 finds exactly the two chain configurations.
  const auto found = ledger_.program_accounts(p_bridge::ID, {{0, {3}}}, std::nullopt);
  ASSERT_EQ(found.size(), 2u);
  // No account of the bridge program carries kind byte 1 here.
  EXPECT_TRUE(ledger_.program_accounts(p_bridge::ID, {{0, {1}}}, std::nullopt).empty());
  EXPECT_TRUE(ledger_.program_accounts(p_bridge::ID, {{0, {3}}}, 111).empty());
  // 8453 is 0x2105, so its little-endian bytes at offset 12 are 05 21; the extra filter keeps only
  // that chain.
  EXPECT_EQ(ledger_.program_accounts(p_bridge::ID, {{0, {3}}, {12, {0x05, 0x21}}}, 112).size(), 1u);  // 8453
}

TEST_F(TarvoLedgerTest, ACrossChainDepositIsTakenOnce) {
  // The same deposit twice gives "Duplicate" on the second try.
  EXPECT_EQ(ledger_.submit_cross_chain_deposit("8453", "0xabc", "user", "mint", "10"), "Submitted");
  EXPECT_EQ(ledger_.submit_cross_chain_deposit("8453", "0xabc", "user", "mint", "10"), "Duplicate");
  // The same hash on another chain counts as a separate deposit, so two are recorded.
  EXPECT_EQ(ledger_.submit_cross_chain_deposit("42161", "0xabc", "user", "mint", "10"), "Submitted");
  EXPECT_EQ(ledger_.cross_chain_deposits().size(), 2u);
}

TEST_F(TarvoLedgerTest, AnExpiredRequestIsNoLongerValid) {
  const auto blockhash = ledger_.latest_blockhash().first;
  ASSERT_TRUE(ledger_.submit(build({request_swap_instruction(swap_request())}, blockhash, {&kKeeper, &kUser}).wire, true));
  ledger_.advance_clock(60);
  ASSERT_TRUE(ledger_.expire_request(swap_request()));
  auto head = p_bridge::state::pda::RequestAccount::from_account_data(ledger_.account(swap_request())->data);
  ASSERT_TRUE(head);
  // Expiring sets valid_till to one second before the current time: 1'700'000'000 + 60 - 1 =
  // 1'700'000'059.
  EXPECT_EQ(head->valid_till, 1'700'000'059);
  // There is no request at key_of(8), so expiring it reports failure.
  EXPECT_FALSE(ledger_.expire_request(key_of(8)));
}

TEST_F(TarvoLedgerTest, DepositAddressesAndReceiversAreCreatedOnceEach) {
  // These 0x5e bytes become each binding's Sui deposit address unchanged.
  std::array<std::uint8_t, 32> sweep{};
  sweep.fill(0x5e);
  const auto blockhash = ledger_.latest_blockhash().first;
  // Each binding is signed by the keeper alone and uses the same blockhash.
  auto bind = [&](const Pubkey& user) {
    return build({*p_deposit_addresses::instructions::builder::initialize_deposit_addresses(
                     p_deposit_addresses::ID, kKeeper.pubkey(), user, sweep)},
                 blockhash, {&kKeeper});
  };
  ASSERT_TRUE(ledger_.submit(bind(kUser.pubkey()).wire, true));
  ASSERT_TRUE(ledger_.submit(bind(key_of(3)).wire, true));
  // Indexes follow the order of binding: kUser, bound first, gets 0 and key_of(3) gets 1.
  for (std::uint64_t index = 0; index < 2; ++index) {
    const Pubkey user = index == 0 ? kUser.pubkey() : key_of(3);
    SCOPED_TRACE(user.to_string());
    const auto address = *p_deposit_addresses::pda::deposit_addresses_address(p_deposit_addresses::ID, user);
    const auto account = ledger_.account(address);
    ASSERT_TRUE(account);
    auto parsed = p_deposit_addresses::state::DepositAddressesAccount::from_account_data(account->data);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->user, user);
    EXPECT_EQ(parsed->index, index);
    EXPECT_EQ(parsed->sui_deposit_address, sweep);
    // The EVM and Tarvo deposit addresses are generated by the ledger and must be non-zero.
    EXPECT_NE(parsed->evm_deposit_address, (std::array<std::uint8_t, 20>{}));
    EXPECT_NE(parsed->solana_deposit_address, Pubkey());
  }
  // A second binding for a user who is already bound is refused.
  EXPECT_FALSE(ledger_.submit(bind(kUser.pubkey()).wire, true));  // already bound

  // A receiver on chain 8453; its account is the program address of the receiver and the chain id.
  const auto receiver = p_multichain_deposit_forwarder::instructions::MultichainReceiver::from_text(
      "0x1b5e2a1c0f6d9f3f1d6f3a5e7c9b2a4d6e8f0a1c", 8453);
  const auto init = build({*p_multichain_deposit_forwarder::instructions::builder::initialize_multichain_receiver(
                              p_multichain_deposit_forwarder::ID, kKeeper.pubkey(), receiver)},
                          blockhash, {&kKeeper});
  ASSERT_TRUE(ledger_.submit(init.wire, true));
  EXPECT_TRUE(ledger_.account(*p_multichain_deposit_forwarder::pda::receiver_address(
      p_multichain_deposit_forwarder::ID, receiver.receiver, receiver.chain_id)));
  // Reads the blockhash again to build a second initialization of the same receiver, which must be
  // refused.
  auto again = ledger_.latest_blockhash().first;
  EXPECT_FALSE(ledger_.submit(build({*p_multichain_deposit_forwarder::instructions::builder::initialize_multichain_receiver(
                                        p_multichain_deposit_forwarder::ID, kKeeper.pubkey(), receiver)},
                                    again, {&kKeeper})
                                  .wire,
                              true));
}

}  // namespace
