/*
 * Tests how Message::new_ orders account keys, fills the three header counts and turns each
 * instruction into key positions. It also checks how CompiledKeys merges the flags of repeated
 * keys and that a serialized message reads back unchanged. The expected order puts the payer, when
 * given, first, then writable signers, read-only signers, writable non-signers and read-only
 * non-signers, with each group otherwise sorted by key bytes. Borsh-built instruction data is
 * checked at the end.
 */
#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "tarvo_program/message.hpp"

namespace {

using tarvo_instruction::AccountMeta;
using tarvo_instruction::Instruction;
using tarvo_program::message::CompiledInstruction;
using tarvo_program::message::CompiledKeys;
using tarvo_program::message::CompileErrorKind;
using tarvo_program::message::Message;
using tarvo_program::message::MessageHeader;
using tarvo_pubkey::Pubkey;

// Builds a key from a first and a last byte with zeros between, so keys compare by their first
// byte whenever those differ.
Pubkey key(std::uint8_t first, std::uint8_t last = 0) {
  std::array<std::uint8_t, 32> bytes{};
  bytes[0] = first;
  bytes[31] = last;
  return Pubkey(bytes);
}

Instruction call(const Pubkey& program, std::vector<AccountMeta> accounts, std::vector<std::uint8_t> data = {}) {
  return Instruction::new_with_bytes(program, std::move(data), std::move(accounts));
}

struct CompileCase {
  const char* name;
  std::vector<Instruction> instructions;
  std::optional<Pubkey> payer;
  MessageHeader header;
  std::vector<Pubkey> keys;
};

// Keys are chosen so that byte order differs from the order of first appearance.
const Pubkey P = key(0x90);
const Pubkey A = key(0x70);
const Pubkey B = key(0x20);
const Pubkey C = key(0x10);
const Pubkey X = key(0x05);
const Pubkey Y = key(0xF0);

// In the first case P is listed as a read-only account, but as payer it becomes a writable signer.
// X (0x05) then sorts before B (0x20) among the read-only non-signers, giving header {2, 0, 2}.
TEST(MessageCompile, KeyOrderAndHeader) {
  const CompileCase cases[] = {
      {"payer first, then groups in byte order",
       {call(X, {AccountMeta::writable(A, true), AccountMeta::readonly(B, false), AccountMeta::readonly(P, false)})},
       P,
       {2, 0, 2},
       {P, A, X, B}},
      {"signer or writable anywhere wins",
       {call(X, {AccountMeta::readonly(A, true), AccountMeta::readonly(B, false)}),
        call(Y, {AccountMeta::readonly(A, false), AccountMeta::writable(B, false)})},
       P,
       {2, 1, 2},
       {P, A, B, X, Y}},
      {"a program passed as a writable account is a writable non-signer",
       {call(X, {}), call(Y, {AccountMeta::writable(X, false)})},
       P,
       {1, 0, 1},
       {P, X, Y}},
      {"no payer: writable signers sorted as a whole",
       {call(X, {AccountMeta::writable(A, true), AccountMeta::writable(C, true), AccountMeta::writable(B, true)})},
       std::nullopt,
       {3, 0, 1},
       {C, B, A, X}},
      {"no instructions", {}, P, {1, 0, 0}, {P}},
      {"read-only signers between writable signers and non-signers",
       {call(X, {AccountMeta::readonly(C, true), AccountMeta::writable(B, false), AccountMeta::readonly(A, true)})},
       P,
       {3, 2, 1},
       {P, C, A, B, X}},
  };
  for (const auto& c : cases) {
    auto message = Message::new_(c.instructions, c.payer);
    ASSERT_TRUE(message) << c.name;
    EXPECT_EQ(message->header, c.header) << c.name;
    EXPECT_EQ(message->accountKeys, c.keys) << c.name;
    // With no blockhash given, the message carries the default hash.
    EXPECT_EQ(message->recentBlockhash, tarvo_hash::Hash()) << c.name;
    ASSERT_EQ(message->instructions.size(), c.instructions.size()) << c.name;
  }
}

TEST(MessageCompile, InstructionsCompileToKeyPositions) {
  const Instruction ix = call(X, {AccountMeta::writable(A, true), AccountMeta::readonly(B, false),
                                  AccountMeta::writable(A, true)},
                              {9, 8, 7});
  auto message = Message::new_({&ix, 1}, P);
  ASSERT_TRUE(message);
  // Keys: P, A, X, B.
  ASSERT_EQ(message->instructions.size(), 1u);
  // With keys P, A, X, B the program X is at position 2. A, listed twice, keeps both of its
  // positions, giving 1, 3, 1, and the data bytes pass through as given.
  EXPECT_EQ(message->instructions[0], (CompiledInstruction{2, {1, 3, 1}, {9, 8, 7}}));
}

TEST(MessageCompile, AccountIndexOverflow) {
  auto many = [](std::size_t n, bool writable) {
    std::vector<AccountMeta> accounts;
    for (std::size_t i = 0; i < n; ++i) {
      // The first byte (i >> 8) + 1 is 1 for every i below 256, so these keys differ only by their
      // last byte i and never equal P, X or the other keys above.
      accounts.push_back({key(static_cast<std::uint8_t>(i >> 8) + 1, static_cast<std::uint8_t>(i)), false, writable});
    }
    return accounts;
  };
  // 256 read-only non-signers (with the program id among them the count is 256 + 1).
  const Instruction readonly = call(X, many(255, false));
  auto ok = Message::new_({&readonly, 1}, P);
  ASSERT_FALSE(ok);  // 255 + program id = 256 read-only non-signers
  EXPECT_EQ(ok.error().kind, CompileErrorKind::AccountIndexOverflow);

  const Instruction fits = call(X, many(254, false));
  EXPECT_TRUE(Message::new_({&fits, 1}, P));  // 255 read-only, 256 keys in all

  // 257 keys with every header count at most 255.
  std::vector<AccountMeta> mixed = many(200, true);
  const auto readonly_tail = many(255, false);
  // Starting the tail at position 200 adds read-only keys 200 to 254 without repeating the
  // writable ones. The keys are then P, 200 writable, 55 read-only and X: 257 in all, with only 56
  // read-only non-signers, so the refusal comes from the key count.
  mixed.insert(mixed.end(), readonly_tail.begin() + 200, readonly_tail.end());
  const Instruction wide = call(X, mixed);
  auto too_many = Message::new_({&wide, 1}, P);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().message(), "AccountIndexOverflow");
}

TEST(MessageCompile, CompiledKeysFlags) {
  const Instruction ix = call(X, {AccountMeta::readonly(P, false), AccountMeta::readonly(A, true)});
  // P appears only as a read-only non-signer, yet being payer makes it a signer and writable.
  auto compiled = CompiledKeys::compile({&ix, 1}, P);
  EXPECT_TRUE(compiled.key_meta_map.at(X).is_invoked);
  EXPECT_FALSE(compiled.key_meta_map.at(X).is_signer);
  EXPECT_TRUE(compiled.key_meta_map.at(P).is_signer);
  EXPECT_TRUE(compiled.key_meta_map.at(P).is_writable);
  EXPECT_FALSE(compiled.key_meta_map.at(A).is_writable);
  auto components = std::move(compiled).try_into_message_components_large();
  ASSERT_TRUE(components);
  // The signed accounts are P and A, the read-only signer is A, and the read-only non-signer is
  // the program X.
  EXPECT_EQ(components->first.numSignedAccounts, 2);
  EXPECT_EQ(components->first.numReadonlySignedAccounts, 1);
  EXPECT_EQ(components->first.numReadonlyUnsignedAccounts, 1);
}

TEST(MessageSerialize, RoundTripsThroughTheReader) {
  const Instruction ix = call(X, {AccountMeta::writable(A, true), AccountMeta::readonly(B, false)},
                              std::vector<std::uint8_t>(200, 0x42));
  // The blockhash has first byte 7 and zeros elsewhere, so the round trip also checks that a
  // non-default hash survives.
  auto message = Message::new_with_blockhash({&ix, 1}, P, tarvo_hash::Hash(std::array<std::uint8_t, 32>{7}));
  ASSERT_TRUE(message);
  auto bytes = message->serialize();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), message->serialized_size().value());
  tarvo_short_vec::Reader reader(*bytes);
  auto back = tarvo_program::message::legacy::read_message(reader);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *message);
  EXPECT_EQ(reader.remaining(), 0u);

  // A hand-built message over the limit fails without output.
  Message huge = *message;
  // 65536 data bytes is one more than a 16-bit length can hold.
  huge.instructions[0].data.resize(65536);
  std::vector<std::uint8_t> out{1, 2};
  auto failed = huge.serialize_into(out);
  ASSERT_FALSE(failed);
  EXPECT_EQ(tarvo_short_vec::message(failed.error()), "length larger than u16");
  // The buffer keeps its prior contents, so a failed write appends nothing to it.
  EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2}));
}

}  // namespace

namespace {

struct TaggedAmount {
  std::uint8_t tag = 3;
  std::uint64_t amount = 0;
  borsh::Result<void> serialize(borsh::Writer& w) const {
    w.write_u8(tag);
    w.write_u64(amount);
    return {};
  }
};

struct Price {
  double value = 0;
  borsh::Result<void> serialize(borsh::Writer& w) const { return w.write_f64(value); }
};

TEST(Instruction, NewWithBorshWritesTheRecord) {
  const Pubkey program = key(0x42);
  auto ix = Instruction::new_with_borsh(program, TaggedAmount{3, 0x0102030405060708}, {AccountMeta::readonly(A, true)});
  ASSERT_TRUE(ix);
  // The 64-bit amount is written least significant byte first, so 0x0102030405060708 follows the
  // tag as the bytes 8 down to 1.
  EXPECT_EQ(ix->data, (std::vector<std::uint8_t>{3, 8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(ix->program_id, program);
  ASSERT_EQ(ix->accounts.size(), 1u);
  EXPECT_TRUE(ix->accounts[0].is_signer);
  EXPECT_FALSE(ix->accounts[0].is_writable);
  // A NaN price makes new_with_borsh fail, so the writer's error reaches the caller.
  EXPECT_FALSE(Instruction::new_with_borsh(program, Price{std::nan("")}, {}));
}

}  // namespace
