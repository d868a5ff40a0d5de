/*
 * Tests signing and the binary wire form of a Transaction. A fixture builds one two-signer message
 * from fixed seeds and a fixed blockhash, so the message bytes can be compared with a golden hex
 * string and each signature checked with verify_signature. The signing tests show that
 * try_partial_sign fills only the slots of the given signers, replaces the blockhash and clears
 * the other slots when the hash changes, and leaves the transaction unchanged whenever it refuses
 * or a signer fails. The wire tests round-trip unusual transactions through
 * write_tarvo_transaction_bytes and read_tarvo_transaction_bytes and check the text of each reader
 * and writer fault.
 */
#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "tarvo_sdk/keypair.hpp"
#include "tarvo_sdk/transaction.hpp"
#include "tarvo_sha256_hasher/sha256_hasher.hpp"
#include "tarvo_transaction_error/transaction_error.hpp"
#include "test_hex.hpp"

namespace {

using tarvo_hash::Hash;
using tarvo_instruction::AccountMeta;
using tarvo_instruction::Instruction;
using tarvo_program::message::Message;
using tarvo_pubkey::Pubkey;
using tarvo_sdk::Keypair;
using tarvo_sdk::SignerErrorKind;
using tarvo_sdk::Transaction;
using tarvo_signature::TypedSignature;
using tarvo_test::from_hex;
using tarvo_test::to_hex;

// The seed must be 64 hex characters: the span takes 32 bytes from the decoded vector without
// checking its size.
Keypair keypair_of(std::string_view seed_hex) {
  const auto seed = from_hex(seed_hex);
  return Keypair::from_seed(std::span<const std::uint8_t, 32>(seed.data(), 32));
}

// The keeper and the user are the keys of RFC 8032 tests 1 and 2.
struct TwoSigners : testing::Test {
  // The fee payer passed to Message::new_, so its key comes first and its signature fills slot 0.
  Keypair keeper = keypair_of("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  Keypair user = keypair_of("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
  // A valid key that is never a required signer of the message, used to provoke mismatches.
  Keypair stranger = keypair_of("c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7");
  // A fixed hash of a fixed text, so the message bytes and the golden string stay stable.
  Hash blockhash = tarvo_sha256_hasher::hash(tarvo_sha256_hasher::bytes_of("blockhash"));

  // The token instruction marks keeper and user as signers, so the message needs two signatures;
  // the compute-budget instruction takes no accounts.
  Message message() const {
    const Pubkey compute_budget = Pubkey::from_str_const("ComputeBudget111111111111111111111111111111");
    const Pubkey token = Pubkey::from_str_const("TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA");
    const Pubkey a = Pubkey::from_str_const("So11111111111111111111111111111111111111112");
    const Pubkey b = Pubkey::from_str_const("SysvarRent111111111111111111111111111111111");
    const std::vector<Instruction> instructions = {
        Instruction::new_with_bytes(compute_budget, {2, 0xe0, 0x93, 0x04, 0x00}, {}),
        Instruction::new_with_bytes(token, {0, 1, 2},
                                    {AccountMeta::writable(keeper.pubkey(), true),
                                     AccountMeta::writable(user.pubkey(), true), AccountMeta::writable(a, false),
                                     AccountMeta::readonly(b, false)}),
    };
    auto m = Message::new_(instructions, keeper.pubkey()).value();
    // Set after building the message, so the message carries this hash rather than whatever
    // Message::new_ placed there.
    m.recentBlockhash = blockhash;
    return m;
  }
};

// The message bytes laid out independently, field by field.
constexpr std::string_view kGoldenMessage =
    "02000306d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a3d4017c3e843895a92b70aa74d1b7ebc9c982c"
    "cf2ec4968cc0cd55f12af4660c069b8857feab8184fb687f634618c035dac439dc1aeb3b5598a0f000000000010306466fe5211732ffe"
    "cadba72c39be7bc8ce5bbc5f7126b2c439b3a4000000006a7d517192c5c51218cc94c3d4af17f58daee089ba1fd44e3dbd98a00000000"
    "06ddf6e1d765a193d9cbe146ceeb79ac1cb485ed5f5b37913a8cf5857eff00a9395bf727f9aac5e80911591073fcf9c826f428804131"
    "ca089beba3869421749a0203000502e093040005040001020403000102";

TEST_F(TwoSigners, GoldenWireForm) {
  Transaction tx = Transaction::new_unsigned(message());
  // One slot per required signer, keeper then user.
  ASSERT_EQ(tx.signatures.size(), 2u);
  EXPECT_TRUE(tx.signatures[0].is_default());
  EXPECT_EQ(to_hex(tx.message_data()), kGoldenMessage);

  auto unsigned_bytes = tarvo_sdk::write_tarvo_transaction_bytes(tx).value();
  // 133 is 1 count byte plus two slots of 66 bytes each: a length byte of 65, then a type byte and
  // 64 signature bytes.
  ASSERT_EQ(unsigned_bytes.size(), 133 + kGoldenMessage.size() / 2);
  EXPECT_EQ(unsigned_bytes[0], 2);
  // The first slot's length byte sits right after the count, at offset 1.
  EXPECT_EQ(unsigned_bytes[1], 65);
  // The second slot starts at 1 + 66 = 67.
  EXPECT_EQ(unsigned_bytes[67], 65);
  EXPECT_EQ(to_hex(std::span(unsigned_bytes).subspan(133)), kGoldenMessage);

  // Signing the user first shows that the order of calls does not matter.
  ASSERT_TRUE(tx.try_partial_sign({user}, tx.message.recentBlockhash));
  ASSERT_TRUE(tx.try_partial_sign({keeper}, tx.message.recentBlockhash));
  const auto bytes = tarvo_sdk::write_tarvo_transaction_bytes(tx).value();
  // Signatures replace default slots of the same size, so the length stays the same.
  ASSERT_EQ(bytes.size(), unsigned_bytes.size());
  EXPECT_EQ(to_hex(std::span(bytes).subspan(133)), kGoldenMessage);
  const auto message_bytes = from_hex(kGoldenMessage);
  for (std::size_t slot = 0; slot < 2; ++slot) {
    // Slot n starts at 1 + 66 * n; the signature bytes start two bytes in, after the length and
    // type bytes.
    const auto typed = std::span(bytes).subspan(1 + 66 * slot, 66);
    EXPECT_EQ(typed[0], 65);
    EXPECT_EQ(typed[1], 0);  // Ed25519
    std::array<std::uint8_t, 64> raw{};
    std::copy(typed.begin() + 2, typed.end(), raw.begin());
    // The key for slot n is accountKeys[n], so slot order follows the key order of the message.
    EXPECT_TRUE(tarvo_sdk::verify_signature(tx.message.accountKeys[slot], message_bytes,
                                            tarvo_signature::Signature(raw)))
        << slot;
  }
  // The transaction's own signature is the one in slot 0, the fee payer's.
  EXPECT_EQ(tx.signature(), tx.signatures[0].get_signature());

  auto back = tarvo_sdk::read_tarvo_transaction_bytes(bytes);
  ASSERT_TRUE(back);
  // Reading the bytes back gives a transaction equal in every field, signatures included.
  EXPECT_EQ(*back, tx);
}

TEST_F(TwoSigners, KeeperSignatureKeepsTheUsersSignature) {
  Transaction tx = Transaction::new_unsigned(message());
  // Signing with the same blockhash the message already holds must not disturb other slots.
  ASSERT_TRUE(tx.try_partial_sign({user}, blockhash));
  const TypedSignature user_signature = tx.signatures[1];
  EXPECT_TRUE(tx.signatures[0].is_default());
  ASSERT_TRUE(tx.try_partial_sign({keeper}, blockhash));
  EXPECT_EQ(tx.signatures[1], user_signature);
  EXPECT_FALSE(tx.signatures[0].is_default());
}

TEST_F(TwoSigners, NewBlockhashClearsEarlierSignatures) {
  Transaction tx = Transaction::new_unsigned(message());
  ASSERT_TRUE(tx.try_partial_sign({user}, blockhash));
  const Hash fresh = tarvo_sha256_hasher::hash(tarvo_sha256_hasher::bytes_of("fresh"));
  // A different hash replaces recentBlockhash, so the user's signature no longer covers the
  // message and its slot is reset to default.
  ASSERT_TRUE(tx.try_partial_sign({keeper}, fresh));
  EXPECT_EQ(tx.message.recentBlockhash, fresh);
  EXPECT_TRUE(tx.signatures[1].is_default());
  EXPECT_TRUE(tarvo_sdk::verify_signature(keeper.pubkey(), tx.message_data(), tx.signatures[0].get_signature()));
}

TEST_F(TwoSigners, RefusedSigningChangesNothing) {
  Transaction tx = Transaction::new_unsigned(message());
  ASSERT_TRUE(tx.try_partial_sign({user}, blockhash));

  struct Case {
    const char* name;
    Transaction tx;
    std::vector<tarvo_sdk::SignerRef> signers;
    Hash blockhash;
    SignerErrorKind kind;
  };
  // A key present in the key list but not among the signers.
  Transaction with_stranger = tx;
  // Index 2 is past the two signer slots, so holding the stranger's key there still does not make
  // the stranger a signer.
  with_stranger.message.accountKeys[2] = stranger.pubkey();
  // Header asks for three signatures, the message holds two keys.
  Transaction short_keys = tx;
  short_keys.message.header.numRequiredSignatures = 3;
  // Three required signatures but only two keys, which the signer check reports as a transaction
  // error.
  short_keys.message.accountKeys.resize(2);
  // Read from the wire with one signature slot for two signers.
  Transaction short_slots = tx;
  // The user's key is at index 1 while only slot 0 exists.
  short_slots.signatures.resize(1);

  // Each case uses a new blockhash, so any change made before the refusal would show up in the
  // comparison with before.
  const Hash other = tarvo_sha256_hasher::hash(tarvo_sha256_hasher::bytes_of("other"));
  std::vector<Case> cases;
  cases.push_back({"stranger", tx, {stranger}, other, SignerErrorKind::KeypairPubkeyMismatch});
  // The keeper would sign, but the refusal of the stranger means no signature is kept, so signing
  // is all or nothing.
  cases.push_back({"stranger after a good signer", tx, {keeper, stranger}, other, SignerErrorKind::KeypairPubkeyMismatch});
  cases.push_back({"key later in the key list", with_stranger, {stranger}, other, SignerErrorKind::KeypairPubkeyMismatch});
  cases.push_back({"fewer keys than signers", short_keys, {keeper}, other, SignerErrorKind::TransactionError});
  cases.push_back({"fewer slots than signers", short_slots, {user}, other, SignerErrorKind::InvalidInput});
  for (auto& c : cases) {
    // Taken before the call so each refused case can be compared field by field.
    const Transaction before = c.tx;
    auto r = c.tx.try_partial_sign(c.signers, c.blockhash);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind(), c.kind) << c.name;
    EXPECT_EQ(c.tx, before) << c.name;
  }
  // After the refusal cases[0].tx still equals tx, so this checks only the refusal text.
  EXPECT_EQ(cases[0].tx.try_partial_sign({stranger}, blockhash).error().message(), "keypair-pubkey mismatch");

  // The refusal of a header that asks for more signers than keys carries the chain's error.
  auto invalid = short_keys.try_partial_sign({keeper}, other);
  ASSERT_FALSE(invalid);
  // The refusal carries the TransactionError that caused it, here InvalidAccountIndex.
  ASSERT_NE(invalid.error().transaction_error(), nullptr);
  EXPECT_EQ(invalid.error().transaction_error()->kind(),
            tarvo_transaction_error::TransactionErrorKind::InvalidAccountIndex);
  // The top-level message is generic; the nested error's own text comes from source_message.
  EXPECT_EQ(invalid.error().message(), "transaction error");
  EXPECT_EQ(invalid.error().source_message(), invalid.error().transaction_error()->message());
}

// A signer that fails after the blockhash would have been replaced.
struct FailingSigner {
  // The key it reports; set to the keeper's so it passes the key match for slot 0.
  Pubkey key;
  Pubkey pubkey() const { return key; }
  // Ignores the message and always fails with a Connection error carrying its text.
  boost::system::result<TypedSignature, tarvo_sdk::SignerError> try_sign_message(std::span<const std::uint8_t>) const {
    return tarvo_sdk::SignerError::with_text(SignerErrorKind::Connection, "device unplugged");
  }
};

TEST_F(TwoSigners, SignerFailureLeavesTheTransactionUnchanged) {
  Transaction tx = Transaction::new_unsigned(message());
  ASSERT_TRUE(tx.try_partial_sign({user}, blockhash));
  const Transaction before = tx;
  const FailingSigner failing{keeper.pubkey()};
  // The user signs before the failing signer and the hash changes, yet neither the blockhash nor
  // the user's new signature is kept.
  auto r = tx.try_partial_sign({user, failing}, tarvo_sha256_hasher::hash(tarvo_sha256_hasher::bytes_of("new")));
  ASSERT_FALSE(r);
  // The text is the kind's prefix, a colon and the signer's own text.
  EXPECT_EQ(r.error().message(), "connection error: device unplugged");
  EXPECT_EQ(tx, before);
}

TEST_F(TwoSigners, OverlongMessageIsNotSigned) {
  Transaction tx = Transaction::new_unsigned(message());
  // 65536 is one more than the largest length a compact-u16 prefix can carry, so building the
  // message bytes fails.
  tx.message.instructions[1].data.resize(65536);
  const Transaction before = tx;
  auto r = tx.try_partial_sign({keeper}, blockhash);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "invalid input: length larger than u16");
  EXPECT_EQ(tx, before);
}

TEST_F(TwoSigners, SameSignerTwiceFillsOneSlot) {
  Transaction tx = Transaction::new_unsigned(message());
  ASSERT_TRUE(tx.try_partial_sign({keeper, keeper}, blockhash));
  // The repeated signer fills its slot once; the user's slot stays default and the call still
  // succeeds, since partial signing does not require every signer.
  EXPECT_FALSE(tx.signatures[0].is_default());
  EXPECT_TRUE(tx.signatures[1].is_default());
}

TEST(TransactionWire, ReaderFaultsAndTolerances) {
  Transaction empty;
  const auto empty_bytes = tarvo_sdk::write_tarvo_transaction_bytes(empty).value();
  // A transaction with no signatures starts with a count byte of 0 and reads back equal.
  EXPECT_EQ(empty_bytes[0], 0);
  EXPECT_EQ(tarvo_sdk::read_tarvo_transaction_bytes(empty_bytes).value(), empty);

  // One odd signature (70 bytes, type 7), a header asking for two, one key.
  Transaction odd;
  std::vector<std::uint8_t> seventy(70, 0x33);
  seventy[0] = 7;
  odd.signatures.push_back(TypedSignature::from_bytes(seventy));
  // The header asks for two signatures with one slot and one key; neither the writer nor the
  // reader compares them.
  odd.message.header = {2, 0, 0};
  odd.message.accountKeys.push_back(Pubkey::from_str_const("So11111111111111111111111111111111111111112"));
  odd.message.instructions.push_back({9, {4, 5}, {1}});  // indexes out of range are the caller's concern
  const auto bytes = tarvo_sdk::write_tarvo_transaction_bytes(odd).value();
  auto back = tarvo_sdk::read_tarvo_transaction_bytes(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, odd);
  // For this 70-byte, type-7 signature, get_signature gives the SHA-512 of all its bytes.
  EXPECT_EQ(back->signatures[0].get_signature().to_bytes(), tarvo_sha256_hasher::sha512(seventy));
  // Writing again reproduces the bytes exactly, so all 70 signature bytes are kept after reading.
  EXPECT_EQ(tarvo_sdk::write_tarvo_transaction_bytes(*back).value(), bytes);

  auto with_tail = bytes;
  with_tail.insert(with_tail.end(), {0xde, 0xad});
  // Bytes after the transaction are ignored, not refused.
  EXPECT_EQ(tarvo_sdk::read_tarvo_transaction_bytes(with_tail).value(), odd);

  // Offsets: 1 (count) + 1 + 70 (signature) + 3 (header) + 1 + 32 (key) = 108; blockhash
  // at 108..139.
  const std::string eof = "io error: unexpected end of file";
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string message;
  };
  // 120 falls inside the blockhash at 108..139 and 30 inside the 70-byte signature. 0x80 0x00
  // spells zero with a needless continuation byte, which the strict reader refuses. 0x80 0x80 0x04
  // decodes to 4 << 14 = 65536, one over the limit, while 0xff 0xff 0x03 decodes to 127 + 127 *
  // 128 + 3 * 16384 = 65535, a legal count that then runs out of input.
  const Case cases[] = {
      {"empty input", {}, eof},
      {"inside the blockhash", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 120), eof},
      {"inside the signature", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 30), eof},
      {"before the last data byte", std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1), eof},
      {"alias signature count", {0x80, 0x00}, "invalid value: alias encoding, expected strict form encoding"},
      {"overflowing signature count", {0x80, 0x80, 0x04},
       "invalid value: integer `65536`, expected a value in the range [0, 65535]"},
      {"a huge count with nothing after it", {0xff, 0xff, 0x03}, eof},
  };
  for (const auto& c : cases) {
    auto r = tarvo_sdk::read_tarvo_transaction_bytes(c.bytes);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.message) << c.name;
  }
}

TEST(TransactionWire, WriterRefusesOverlongSignatures) {
  Transaction tx;
  // A typed signature of 65536 bytes needs a length prefix above 65535, so the writer refuses it.
  tx.signatures.push_back(TypedSignature::from_bytes(std::vector<std::uint8_t>(65536, 1)));
  auto r = tarvo_sdk::write_tarvo_transaction_bytes(tx);
  ASSERT_FALSE(r);
  // The writer fault is an EncodeError, so its text comes from tarvo_short_vec::message.
  EXPECT_EQ(tarvo_short_vec::message(r.error()), "length larger than u16");
}

}  // namespace
