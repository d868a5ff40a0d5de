// Decoding the second calls' bodies and checking the user-signed transaction against the
// server-built one it must equal but for the user's signature.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "models/intent_execution/request.hpp"
#include "models/intent_execution/request_transactions.hpp"
#include "test_support/outcome.hpp"

namespace {

namespace rt = request_transactions;
using models::intent_execution::request::kSwapRequestKind;
using models::intent_execution::request::kWithdrawalRequestKind;
using models::intent_execution::request::validate_intent_execution_request;
using models::intent_execution::request::validate_signed_request_transaction;
using request_transactions::exchange_keys;
using request_transactions::rewrite_bridge;
using tarvo_sdk::Transaction;

// The swap request account as text, used as the well-formed address in the cases that expect
// decoding to get past the address.
const std::string kPda = rt::swap_request_account().to_string();

TEST(IntentExecutionRequestDecoding, RefusesEachTextWithItsOwnMessage) {
  // The base64 wire form of the user-signed cached swap, used wherever the transaction is meant to
  // decode.
  const std::string good = rt::wire_base64(rt::signed_by(rt::cached_swap()));
  // Stripping the trailing '=' signs makes otherwise valid base64 unpadded, and the decoder
  // refuses it.
  std::string unpadded = good;
  while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
  // A program index past the keys, and one account index past them.
  Transaction bad_program = rt::cached_swap();
  // With N account keys, valid indices run from 0 to N-1, so N is the first index past the end.
  bad_program.message.instructions[0].programIdIndex = static_cast<std::uint8_t>(bad_program.message.accountKeys.size());
  Transaction bad_account = rt::cached_swap();
  // 0xFF is the largest value a one-byte account index can hold.
  bad_account.message.instructions[3].accounts[4] = 0xFF;
  std::vector<std::uint8_t> truncated = *tarvo_sdk::write_tarvo_transaction_bytes(rt::cached_swap());
  // Dropping the last wire byte leaves the transaction one byte short, so deserialization fails
  // after base64 decoding succeeds.
  truncated.resize(truncated.size() - 1);

  struct Case {
    const char* what;
    std::string address, transaction;
    std::string_view kind;
    std::string error;
  };
  // The kind argument only picks the wording ("swap" or "withdrawal") of the message. Address
  // faults are reported as pda parse errors, bad base64 as decode errors, and well-encoded but
  // malformed bytes as deserialize errors.
  const std::vector<Case> cases = {
      {"short address", "abc", good, kSwapRequestKind,
       "Failed to parse swap intent execution request request pda: String is the wrong size"},
      {"address outside base58", "0" + kPda.substr(1), good, kWithdrawalRequestKind,
       "Failed to parse withdrawal intent execution request request pda: Invalid Base58 string"},
      {"missing padding", kPda, unpadded, kSwapRequestKind,
       "Failed to decode base64 transaction for swap intent execution request"},
      {"url-safe alphabet", kPda, "-_-_", kSwapRequestKind,
       "Failed to decode base64 transaction for swap intent execution request"},
      {"spare bits under the padding", kPda, "AB==", kSwapRequestKind,
       "Failed to decode base64 transaction for swap intent execution request"},
      {"junk bytes", kPda, pellar_runtime::base64_encode(std::string_view("\x05junk")), kSwapRequestKind,
       "Failed to deserialize transaction for swap intent execution request"},
      {"cut short", kPda, pellar_runtime::base64_encode(truncated), kSwapRequestKind,
       "Failed to deserialize transaction for swap intent execution request"},
      {"program index past the keys", kPda, rt::wire_base64(bad_program), kWithdrawalRequestKind,
       "Failed to deserialize transaction for withdrawal intent execution request"},
      {"account index past the keys", kPda, rt::wire_base64(bad_account), kSwapRequestKind,
       "Failed to deserialize transaction for swap intent execution request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto decoded = validate_intent_execution_request(c.address, c.transaction, c.kind);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), c.error);
  }

  // Decoding the good inputs yields the same transaction that signed_by built, so the wire round
  // trip loses nothing.
  auto decoded = validate_intent_execution_request(kPda, good, kSwapRequestKind);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(*decoded, rt::signed_by(rt::cached_swap()));
  // Bytes after the transaction are left unread.
  auto longer = *tarvo_sdk::write_tarvo_transaction_bytes(rt::cached_swap());
  longer.push_back(9);
  // A byte appended after the transaction is ignored, not refused.
  EXPECT_TRUE(validate_intent_execution_request(kPda, pellar_runtime::base64_encode(longer), kSwapRequestKind));
}

// One tampering case. The change is applied to a copy of the cached transaction, resign says
// whether the user then signs the changed copy, and error holds the expected refusal.
struct Tamper {
  const char* what;
  std::function<void(Transaction&)> change;
  // When false, the signatures are left exactly as the change makes them, which is how the
  // signature-count and user-slot cases are built.
  bool resign;
  std::string error;  // empty: passes
};

// Each row works on its own copy of the cached transaction, so changes never carry from one row to
// the next. Re-signing after the change keeps the user signature valid for the changed message, so
// only the content comparison can refuse it.
void check_table(const Transaction& cached, const std::vector<Tamper>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Transaction submitted = cached;
    c.change(submitted);
    // The one-argument signed_by signs with the key the check expects, as the case signed with
    // user_with_seed(6) is refused.
    if (c.resign) submitted = rt::signed_by(std::move(submitted));
    auto checked = validate_signed_request_transaction(cached, submitted);
    EXPECT_TRUE(test_support::outcome_is(checked, c.error));
  }
}

// With resign true this is the passing baseline. With resign false the user slot stays as cached,
// which the check refuses.
const auto kNothing = [](Transaction&) {};

// Only the slippage, bytes after the bridge record and the order of the two compute budget
// instructions may differ. Every other change gets its own message.
TEST(SignedRequestTransactionCheck, RefusesEveryChangeToASwapButTheSlippage) {
  using p_bridge::instructions::RequestSwap;
  using p_shared_lib::account::AlignedU256;
  // The cached swap has exactly two signature slots, since one fewer or one more are both refused,
  // with the user's at index 1. It has four instructions: unit limit, unit price, associated token
  // account, then the bridge request.
  check_table(rt::cached_swap(), {
      {"signed by the user", kNothing, true, ""},
      {"slippage changed", [](Transaction& t) { rewrite_bridge<RequestSwap>(t, [](RequestSwap& r) { r.slippage_bps = 300; }); },
       true, ""},
      {"bytes after the bridge record", [](Transaction& t) { t.message.instructions[3].data.push_back(1); }, true, ""},
      {"limit and price in the other order",
       [](Transaction& t) { std::swap(t.message.instructions[0], t.message.instructions[1]); }, true, ""},
      {"one signature", [](Transaction& t) { t.signatures.pop_back(); }, false, "Additional signers detected in tx"},
      {"three signatures", [](Transaction& t) { t.signatures.push_back({}); }, false,
       "Additional signers detected in tx"},
      {"extra instruction", [](Transaction& t) { t.message.instructions.push_back(t.message.instructions[0]); }, true,
       "Additional instructions found in transaction"},
      {"instruction of another program",
       [](Transaction& t) { t.message.instructions[2].programIdIndex = 0; }, true,
       "Additional instructions found in transaction"},
      {"unit limit raised by one",
       [](Transaction& t) { t.message.instructions[0].data = {2, 0x11, 0xEB, 0x09, 0x00}; }, true,
       "Compute Unit Limits had been modified"},
      {"unit price changed", [](Transaction& t) { t.message.instructions[1].data[1] = 0x31; }, true,
       "Compute Unit Price had been modified"},
      {"compute budget tag 9", [](Transaction& t) { t.message.instructions[0].data = {9}; }, true,
       "Unexpected variant tag: 9"},
      {"unit limit cut short", [](Transaction& t) { t.message.instructions[0].data = {2, 1, 2, 3}; }, true,
       "Unexpected length of input"},
      {"heap frame request", [](Transaction& t) { t.message.instructions[0].data = {1, 0, 0, 1, 0}; }, true,
       "Unexpected compute budget instruction"},
      {"token account data 0", [](Transaction& t) { t.message.instructions[2].data = {0}; }, true,
       "Incorrect vimkel_associated_token_account program instruction"},
      {"token account of another wallet",
       [](Transaction& t) { std::swap(t.message.instructions[2].accounts[1], t.message.instructions[2].accounts[2]); },
       true, "Incorrect vimkel_associated_token_account program instruction"},
      {"two bridge keys swapped",
       [](Transaction& t) { std::swap(t.message.instructions[3].accounts[3], t.message.instructions[3].accounts[4]); },
       true, "Bridge instruction accounts ordering had been modified"},
      {"one bridge key less", [](Transaction& t) { t.message.instructions[3].accounts.pop_back(); }, true,
       "Bridge instruction accounts ordering had been modified"},
      {"bridge data empty", [](Transaction& t) { t.message.instructions[3].data.clear(); }, true,
       "Unexpected p_bridge program instruction"},
      {"bridge tag 7", [](Transaction& t) { t.message.instructions[3].data[0] = 7; }, true,
       "Unexpected p_bridge program instruction"},
      {"withdrawal record against a cached swap",
       [](Transaction& t) {
         // The bridge data becomes the byte 5 followed by a serialized withdrawal record. Against
         // a cached swap this is refused as an unexpected instruction rather than read as a swap.
         auto bytes = *rt::withdrawal_record().try_to_vec();
         t.message.instructions[3].data = {5};
         t.message.instructions[3].data.insert(t.message.instructions[3].data.end(), bytes.begin(), bytes.end());
       },
       true, "Unexpected p_bridge program instruction"},
      {"swap record unreadable", [](Transaction& t) { t.message.instructions[3].data.resize(10); }, true,
       "Failed to deserialize p_bridge request swap instruction data"},
      {"input amount changed",
       [](Transaction& t) {
         // Any amount that differs from the cached one is refused. The swap record is rewritten
         // through rewrite_bridge, so the rest of its data is unchanged.
         rewrite_bridge<RequestSwap>(t, [](RequestSwap& r) { r.input_amount = AlignedU256::from_u256(5'000'001); });
       },
       true, "Request swap instruction data's input amount had been modified"},
      {"minimum output lowered",
       [](Transaction& t) {
         rewrite_bridge<RequestSwap>(t, [](RequestSwap& r) { r.minimum_output_amount = AlignedU256::from_u256(1); });
       },
       true, "Request swap instruction data's minimum output amount had been modified"},
      {"request id and chain id changed: the request id is reported",
       [](Transaction& t) {
         // Two fields differ, but only the request id is reported, because the comparison stops at
         // the first field that differs.
         rewrite_bridge<RequestSwap>(t, [](RequestSwap& r) {
           r.request_id.back() = 'x';
           r.chain_id = 8453;
         });
       },
       true, "Request swap instruction data's request id had been modified"},
      {"direction changed",
       [](Transaction& t) {
         // Changing only the swap direction to Sell is enough to be refused.
         rewrite_bridge<RequestSwap>(
             t, [](RequestSwap& r) { r.swap_direction = p_bridge::instructions::request_swap::SwapDirection::Sell; });
       },
       true, "Request swap instruction data's swap direction had been modified"},
      {"target changed",
       [](Transaction& t) { rewrite_bridge<RequestSwap>(t, [](RequestSwap& r) { r.target_token_address += "x"; }); },
       true, "Request swap instruction data's target token address had been modified"},
      {"hashed input changed",
       [](Transaction& t) { rewrite_bridge<RequestSwap>(t, [](RequestSwap& r) { r.hashed_input_address[0] ^= 1; }); },
       true, "Request swap instruction data's hashed input address had been modified"},
      // What the instruction checks leave open.
      {"other blockhash", [](Transaction& t) { t.message.recentBlockhash = rt::blockhash(8); }, true,
       "Transaction recent blockhash had been modified"},
      {"header changed", [](Transaction& t) { t.message.header.numReadonlyUnsignedAccounts -= 1; }, true,
       "Transaction message header had been modified"},
      {"keys reordered with every index following", [](Transaction& t) { exchange_keys(t, 2, 3); }, true,
       "Transaction account keys had been modified"},
      {"user slot empty", kNothing, false, "User signature verification failed"},
      {"user slot signed by another key", [](Transaction& t) { t = rt::signed_by(std::move(t), rt::user_with_seed(6)); },
       false, "User signature verification failed"},
      {"user slot of another type",
       [](Transaction& t) {
         // The transaction is properly signed, then the first byte of the user slot is set to 1
         // and rebuilt through from_bytes. This gives the slot another type while the rest of its
         // bytes stay.
         t = rt::signed_by(std::move(t));
         auto bytes = std::vector<std::uint8_t>(t.signatures[1].bytes().begin(), t.signatures[1].bytes().end());
         bytes[0] = 1;
         t.signatures[1] = tarvo_signature::TypedSignature::from_bytes(bytes);
       },
       false, "User signature verification failed"},
      {"user signature over a changed message",
       [](Transaction& t) {
         // Here the data changes after signing. Unlike the re-signed case that appends to the
         // bridge data, the signature no longer covers the message, so the check refuses it.
         t = rt::signed_by(std::move(t));
         t.message.instructions[3].data.push_back(0);
       },
       false, "User signature verification failed"},
  });
}

// The withdrawal rows change one field each, in the order the check compares them, and each
// expects that field's own message.
TEST(SignedRequestTransactionCheck, ComparesEveryWithdrawalFieldInOrder) {
  using p_bridge::instructions::RequestWithdrawal;
  using p_shared_lib::account::AlignedU256;
  // Wraps an edit of the decoded withdrawal record into a transaction change, so each row names
  // only the field it touches.
  auto field = [](std::function<void(RequestWithdrawal&)> change) {
    return [change](Transaction& t) { rewrite_bridge<RequestWithdrawal>(t, change); };
  };
  // Every withdrawal field message shares this prefix.
  const std::string prefix = "Request withdrawal instruction data's ";
  // Rewriting price as 1.0 passes while 1.5 is refused, so re-encoding an equal record changes
  // nothing the check looks at.
  check_table(rt::cached_withdrawal(), {
      {"signed by the user", kNothing, true, ""},
      {"price unchanged", field([](RequestWithdrawal& r) { r.price = 1.0; }), true, ""},
      {"request id", field([](RequestWithdrawal& r) { r.request_id.pop_back(); }), true, prefix + "request id had been modified"},
      {"chain id", field([](RequestWithdrawal& r) { r.chain_id = 42161; }), true, prefix + "chain id had been modified"},
      {"mint chain id", field([](RequestWithdrawal& r) { r.mint_chain_id = 8453; }), true,
       prefix + "mint chain id had been modified"},
      {"destination", field([](RequestWithdrawal& r) { r.destination_address[2] = 'f'; }), true,
       prefix + "destination address had been modified"},
      {"mint external address", field([](RequestWithdrawal& r) { r.mint_external_token_address.pop_back(); }), true,
       prefix + "mint external token address had been modified"},
      {"hashed mint", field([](RequestWithdrawal& r) { r.hashed_mint_address[31] = 0; }), true,
       prefix + "hashed mint address had been modified"},
      {"amount", field([](RequestWithdrawal& r) { r.amount = AlignedU256::from_u256(1); }), true,
       prefix + "amount had been modified"},
      {"price", field([](RequestWithdrawal& r) { r.price = 1.5; }), true, prefix + "price had been modified"},
      {"swap record against a cached withdrawal",
       [](Transaction& t) {
         // This is the converse of the swap case: the byte 0 followed by a swap record, against a
         // cached withdrawal.
         auto bytes = *rt::swap_record().try_to_vec();
         t.message.instructions[3].data = {0};
         t.message.instructions[3].data.insert(t.message.instructions[3].data.end(), bytes.begin(), bytes.end());
       },
       true, "Unexpected p_bridge program instruction"},
      {"withdrawal record unreadable", [](Transaction& t) { t.message.instructions[3].data.resize(12); }, true,
       "Failed to deserialize p_bridge request swap instruction data"},
  });
}

// Zero and negative zero encode to different bytes but compare equal as doubles, and the check
// follows the numeric comparison.
TEST(SignedRequestTransactionCheck, AZeroPriceMatchesANegativeZero) {
  auto record = rt::withdrawal_record();
  record.price = 0.0;
  const Transaction cached = rt::unsigned_of(rt::withdrawal_instructions(record));
  record.price = -0.0;
  const Transaction submitted = rt::signed_by(rt::unsigned_of(rt::withdrawal_instructions(record)));
  // Establishes that the two messages really differ as data, so the pass below is not trivial.
  ASSERT_NE(submitted.message, cached.message);
  EXPECT_TRUE(validate_signed_request_transaction(cached, submitted));
}

}  // namespace
