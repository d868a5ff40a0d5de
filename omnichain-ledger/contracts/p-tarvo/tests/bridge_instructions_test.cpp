/*
 * Checks the bridge instruction builders against fixture addresses and golden byte strings, and
 * tests the borsh encoding of swap and withdrawal records. The tests cover exact data bytes,
 * account order and flags, round trips that skip the tag byte, NaN and infinity prices, the byte
 * position of amounts, refusal of malformed input, and tolerance of trailing bytes. The golden hex
 * fixtures depend on every value in the sample records.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "omnichain_ledger_common/mint.hpp"
#include "p_bridge/instructions/builder.hpp"
#include "tarvo_sha256_hasher/sha256_hasher.hpp"

namespace {

using p_bridge::instructions::RequestSwap;
using p_bridge::instructions::RequestWithdrawal;
using p_bridge::instructions::request_swap::SwapDirection;
using p_shared_lib::account::AlignedU256;
using tarvo_instruction::InstructionAccountRef;
using tarvo_pubkey::Pubkey;
namespace builder = p_bridge::instructions::builder;

using fixtures::key;

// Copies the characters as bytes with no terminator.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

std::array<std::uint8_t, 32> sha256(std::string_view s) {
  // SHA-256 of the text's bytes, used as the hashed mint address.
  return tarvo_sha256_hasher::hash(tarvo_sha256_hasher::bytes_of(s)).to_bytes();
}

AlignedU256 amount(std::uint64_t v) { return AlignedU256::from_u256(v); }

RequestSwap sample_swap() {
  // Each field feeds the golden swap bytes, so changing any value here changes kSwapDataHex.
  RequestSwap r;
  r.request_id = bytes_of(fixtures::kRequestId);
  r.swap_direction = SwapDirection::Buy;
  r.chain_id = 8453;
  r.hashed_input_address = sha256(omnichain_ledger_common::mint::SOLANA_USDC);
  // A 44-character target, which the offset test below counts as 4 prefix bytes + 44.
  r.target_token_address = "So11111111111111111111111111111111111111112X";
  r.input_amount = amount(1000000);
  r.slippage_bps = 50;
  r.minimum_output_amount = amount(990000);
  return r;
}

RequestWithdrawal sample_withdrawal() {
  // The price is the last field written, which withdrawal_price relies on when it overwrites the
  // final 8 bytes.
  RequestWithdrawal r;
  r.request_id = bytes_of(fixtures::kRequestId);
  r.chain_id = 8453;
  r.mint_chain_id = 900;
  r.destination_address = std::string(omnichain_ledger_common::mint::BASE_USDC);
  r.mint_external_token_address = std::string(omnichain_ledger_common::mint::SOLANA_USDC);
  r.hashed_mint_address = sha256(omnichain_ledger_common::mint::SOLANA_USDC);
  r.amount = amount(5000000);
  r.price = 0.9998;
  return r;
}

// The accounts a caller derives for a swap of the Tarvo USDC mint on chain 8453.
struct SwapAccounts {
  // Both request addresses come from the same user and request id; value() throws if a derivation
  // fails, so the test fails instead of using a bad key.
  Pubkey swap_request = p_bridge::pda::swap_request_address(p_bridge::ID, fixtures::kUser,
                                                            bytes_of(fixtures::kRequestId)).value();
  Pubkey withdrawal_request = p_bridge::pda::withdrawal_request_address(p_bridge::ID, fixtures::kUser,
                                                                        bytes_of(fixtures::kRequestId)).value();
  Pubkey unified = key(fixtures::kUnifiedUsdc900);
  Pubkey mint = key(fixtures::kTarvoUsdcMint);
  // An arbitrary key made of repeated bytes, not a derived account.
  Pubkey user_token_account = fixtures::filled(0xCC);
  // The operator address depends only on the chain id, here 8453.
  Pubkey operator_account = p_bridge::pda::operator_address(p_bridge::ID, 8453).value();
};

// Compares in-code derivations with address strings held in the fixtures.
TEST(BridgeAddresses, MatchIndependentDerivation) {
  const SwapAccounts a;
  EXPECT_EQ(a.swap_request.to_string(), fixtures::kSwapRequest);
  EXPECT_EQ(a.withdrawal_request.to_string(), fixtures::kWithdrawalRequest);
  EXPECT_EQ(a.operator_account.to_string(), fixtures::kOperator8453);
  EXPECT_EQ(omnichain_ledger_common::mint::get_tarvo_mint(omnichain_ledger_common::mint::SOLANA_USDC, 900)
                .value()
                .to_string(),
            fixtures::kTarvoUsdcMint);
  // A request id over 32 bytes cannot seed an address: an error, not an abort.
  EXPECT_EQ(p_bridge::pda::swap_request_address(p_bridge::ID, fixtures::kUser, std::vector<std::uint8_t>(33, 'a'))
                .error()
                .kind,
            p_tarvo::BuildError::Kind::ProgramAddress);
}

// Pins the program id, the 188-byte length, the exact bytes and the position and flags of all ten
// accounts.
TEST(RequestSwapInstruction, GoldenDataAndAccountOrder) {
  const SwapAccounts a;
  const auto ix = builder::request_swap(p_bridge::ID, fixtures::kAuthority, fixtures::kUser, a.swap_request,
                                        a.unified, a.mint, a.user_token_account, a.operator_account, sample_swap())
                      .value();
  EXPECT_EQ(ix.program_id.to_string(), "dozUvADiviREDizezUvu7VER4iRiv9EVuvURid6o8R1");
  // 1 tag byte + 187 record bytes = 188.
  EXPECT_EQ(ix.data.size(), 188u);
  EXPECT_EQ(ix.data, fixtures::unhex(fixtures::kSwapDataHex));
  const std::vector<InstructionAccountRef> expected = {
      {fixtures::kAuthority, true, true},
      {fixtures::kUser, true, true},
      {a.swap_request, false, true},
      {a.unified, false, false},
      {a.mint, false, true},
      {a.user_token_account, false, true},
      {key(fixtures::kSwapRequestTokenAccount), false, true},
      {a.operator_account, false, false},
      {key("Deviruv9uvEz7iRovURiR6oDo7VAZuziZodezERidav"), false, false},
      {Pubkey(), false, false},
  };
  EXPECT_EQ(ix.accounts, expected);

  // Bytes 1 to 187 read back into the same record.
  const auto back = RequestSwap::deserialize_reader(std::span(ix.data).subspan(1)).value();
  EXPECT_EQ(back, sample_swap());
}

TEST(RequestWithdrawalInstruction, GoldenDataAndAccountOrder) {
  const SwapAccounts a;
  const auto ix = builder::request_withdrawal(p_bridge::ID, fixtures::kAuthority, fixtures::kUser, a.unified,
                                              a.withdrawal_request, a.mint, a.user_token_account, a.operator_account,
                                              sample_withdrawal())
                      .value();
  // 93 + 32 + 42 + 44 = 211 bytes, tag included.
  EXPECT_EQ(ix.data.size(), 93u + 32 + 42 + 44);
  EXPECT_EQ(ix.data, fixtures::unhex(fixtures::kWithdrawalDataHex));
  const std::vector<InstructionAccountRef> expected = {
      {fixtures::kAuthority, true, true},
      {fixtures::kUser, true, true},
      {a.unified, false, false},
      {a.withdrawal_request, false, true},
      {a.mint, false, true},
      {a.user_token_account, false, true},
      {key(fixtures::kWithdrawalRequestTokenAccount), false, true},
      {a.operator_account, false, false},
      {tarvo_program_ids::TOKEN_PROGRAM_ID, false, false},
      {Pubkey(), false, false},
  };
  EXPECT_EQ(ix.accounts, expected);
  EXPECT_EQ(RequestWithdrawal::deserialize_reader(std::span(ix.data).subspan(1)).value(), sample_withdrawal());
}

// A NaN price makes the builder return an Encode error, while infinity encodes normally.
TEST(RequestWithdrawalInstruction, NanPriceBuildsNothingAndInfinityIsWritten) {
  const SwapAccounts a;
  RequestWithdrawal nan = sample_withdrawal();
  nan.price = std::nan("");
  const auto refused = builder::request_withdrawal(p_bridge::ID, fixtures::kAuthority, fixtures::kUser, a.unified,
                                                   a.withdrawal_request, a.mint, a.user_token_account,
                                                   a.operator_account, nan);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, p_tarvo::BuildError::Kind::Encode);
  EXPECT_EQ(refused.error().message, "For portability reasons we do not allow to serialize NaNs.");

  RequestWithdrawal inf = sample_withdrawal();
  inf.price = std::numeric_limits<double>::infinity();
  const auto bytes = inf.try_to_vec().value();
  // IEEE-754 infinity is 0x7ff0000000000000, written low byte first.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 8, bytes.end()),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0xf0, 0x7f}));
  EXPECT_EQ(RequestWithdrawal::deserialize_reader(bytes).value().price, std::numeric_limits<double>::infinity());
}

// The amount is 32 little-endian bytes, so 1 is 0x01 followed by 31 zeros.
TEST(RequestRecords, AmountOfOneIsOneThenZeros) {
  RequestSwap r = sample_swap();
  r.input_amount = amount(1);
  const auto bytes = r.try_to_vec().value();
  // request id (4 + 32), direction, chain id, hash, target (4 + 44): the amount starts at 121.
  std::vector<std::uint8_t> expected(32, 0);
  expected[0] = 1;
  // 36 + 1 + 4 + 32 + 48 = 121, and 121 + 32 = 153.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 121, bytes.begin() + 153), expected);
}

struct ReadFailure {
  const char* name;
  std::vector<std::uint8_t> data;
  const char* message;
};

// Offsets index the record without the tag byte: 36 is the direction and 77 is the first target
// character (73 + 4-byte prefix).
std::vector<std::uint8_t> swap_bytes_with(std::size_t at, std::uint8_t value) {
  auto b = sample_swap().try_to_vec().value();
  b[at] = value;
  return b;
}

std::vector<std::uint8_t> withdrawal_price(double price) {
  auto b = sample_withdrawal().try_to_vec().value();
  const auto bits = std::bit_cast<std::uint64_t>(price);
  // Writes the double's bits low byte first over the last 8 bytes.
  for (int i = 0; i < 8; ++i) b[b.size() - 8 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return b;
}

TEST(RequestRecords, ReadersRefuseBadRecords) {
  const auto swap = sample_swap().try_to_vec().value();
  const auto withdrawal = sample_withdrawal().try_to_vec().value();
  // Each case pairs a corrupted record with the exact reader message it must give.
  const ReadFailure swap_cases[] = {
      {"direction 2", swap_bytes_with(36, 2), "Unexpected variant tag: 2"},
      {"direction 255", swap_bytes_with(36, 255), "Unexpected variant tag: 255"},
      {"one byte short", std::vector<std::uint8_t>(swap.begin(), swap.end() - 1), "Unexpected length of input"},
      {"empty", {}, "Unexpected length of input"},
      {"id length past the end", {0xff, 0xff, 0xff, 0xff, 0}, "Unexpected length of input"},
      {"target not UTF-8", swap_bytes_with(77, 0xc0), "invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const auto& c : swap_cases) {
    const auto r = RequestSwap::deserialize_reader(c.data);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }
  const ReadFailure withdrawal_cases[] = {
      {"NaN price", withdrawal_price(std::nan("")), "For portability reasons we do not allow to deserialize NaNs."},
      {"price cut", std::vector<std::uint8_t>(withdrawal.begin(), withdrawal.end() - 3), "Unexpected length of input"},
  };
  for (const auto& c : withdrawal_cases) {
    const auto r = RequestWithdrawal::deserialize_reader(c.data);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }
}

// The readers stop after the last field and accept extra input without error.
TEST(RequestRecords, BytesAfterTheRecordAreNotExamined) {
  auto swap = sample_swap().try_to_vec().value();
  swap.push_back(0xff);
  EXPECT_EQ(RequestSwap::deserialize_reader(swap).value(), sample_swap());
  auto withdrawal = sample_withdrawal().try_to_vec().value();
  withdrawal.insert(withdrawal.end(), {1, 2, 3});
  EXPECT_EQ(RequestWithdrawal::deserialize_reader(withdrawal).value(), sample_withdrawal());
}

}  // namespace
