#include "common/shared_structs/bridge_program_pda.hpp"

#include <gtest/gtest.h>

#include "json_record/write.hpp"
#include "test_support/request_accounts.hpp"
#include "tarvo_pubkey/pubkey.hpp"

namespace {

using namespace common::shared_structs::bridge_program_pda;
using test_support::request_accounts::Account;
using U256 = tarvo_cross_chain_primitives::U256;

std::string json_text(const json_record::Value& v) {
  json_record::Writer w;
  w.value(v);
  return std::move(w).take();
}

std::string key_text(std::uint8_t fill) {
  std::array<std::uint8_t, 32> b{};
  b.fill(fill);
  return tarvo_pubkey::Pubkey(b).to_string();
}

const U256 kTwoTo200 = U256(1) << 200;
const char* kTwoTo200Text = "1606938044258990275541962092341162602522202993782792835301376";

Account swap_account() {
  Account a(592, 1);
  a.byte(8, 1)
      .key(12, 0x11)
      .le<std::uint32_t>(44, 900)
      .text(48, "5xTxHash")
      .le<std::int64_t>(176, 1700000030)
      .le<std::int64_t>(184, -2)
      .text(192, "0123456789abcdef0123456789ABCDEF")
      .key(224, 0x22)
      .amount(256, kTwoTo200)
      .amount(288, 0)
      .amount(320, 999)
      .amount(352, U256(1) << 64)
      .amount(384, 7)
      .text(416, "So11111111111111111111111111111111111111112")
      .byte(544, 2)
      .amount(552, 123456789)
      .le<std::uint16_t>(584, 65535);
  return a;
}

TEST(BridgeSwapRequestPda, ViewOfAFullAccount) {
  auto view = BridgeSwapRequestPda::from_program_account(swap_account().data());
  ASSERT_TRUE(view) << view.error().message;
  const std::string expected =
      std::string(R"({"status":"Completed","user":")") + key_text(0x11) +
      R"(","external_chain_id":900,"ext_chain_swap_or_claim_tx_hash":"5xTxHash","valid_till":1700000030,)"
      R"("created_at":-2,"request_id":"0123456789abcdef0123456789ABCDEF","payer":")" +
      key_text(0x22) + R"(","input_amount":")" + kTwoTo200Text +
      R"(","input_fee_amount":"0","nett_input_amount":"999","output_fee_amount":"18446744073709551616",)"
      R"("nett_output_amount":"7","target_token_address":"So11111111111111111111111111111111111111112",)"
      R"("is_buy":true,"minimum_output_amount":"123456789","slippage_bps":65535})";
  EXPECT_EQ(json_text(view->to_json()), expected);
}

TEST(BridgeSwapRequestPda, PaddingStatusAndTextFailures) {
  auto padded = swap_account();
  padded.text(192, std::string(32, '\0')).text(192, "abcdefghij0123456789");
  auto view = BridgeSwapRequestPda::from_program_account(padded.data());
  ASSERT_TRUE(view);
  EXPECT_EQ(view->request_id, "abcdefghij0123456789");

  struct Case {
    const char* label;
    Account account;
    std::optional<std::string> status;  // nothing: the construction fails with `error`
    std::string error;
  } cases[] = {
      {"Pending", swap_account().byte(8, 0), "Pending", ""},
      {"Claimed", swap_account().byte(8, 2), "Claimed", ""},
      {"Failed", swap_account().byte(8, 3), "Failed", ""},
      {"status without a name", swap_account().byte(8, 4), std::nullopt, "Invalid request status: 4"},
      {"0xFF in the tx hash", swap_account().byte(60, 0xFF), std::nullopt, "Invalid String"},
      {"0xFF in the request id", swap_account().byte(223, 0xFF), std::nullopt, "Invalid String"},
      {"0xFF in the target token", swap_account().byte(543, 0xFF), std::nullopt, "Invalid String"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto got = BridgeSwapRequestPda::from_program_account(c.account.data());
    if (c.status) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(got->status, *c.status);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, c.error);
    }
  }
}

Account withdrawal_account() {
  Account a(672, 2);
  a.byte(8, 0)
      .key(12, 0x33)
      .le<std::uint32_t>(44, 8453)
      .le<std::int64_t>(176, 5)
      .le<std::int64_t>(184, 6)
      .text(192, "req-7")
      .key(224, 0x44)
      .key(256, 0x55)
      .key(288, 0x66)
      .text(320, "0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913")
      .text(448, "0x000000000000000000000000000000000000dEaD")
      .amount(576, kTwoTo200)
      .amount(608, 10)
      .amount(640, kTwoTo200 - 10);
  return a;
}

TEST(BridgeWithdrawalRequestPda, ViewAndInvalidText) {
  auto view = BridgeWithdrawalRequestPda::from_program_account(withdrawal_account().data());
  ASSERT_TRUE(view) << view.error().message;
  const std::string expected =
      std::string(R"({"status":"Pending","user":")") + key_text(0x33) +
      R"(","external_chain_id":8453,"ext_chain_withdraw_or_claim_tx_hash":"","valid_till":5,"created_at":6,)"
      R"("request_id":"req-7","payer":")" +
      key_text(0x44) + R"(","unified_mint_map":")" + key_text(0x55) + R"(","mint":")" + key_text(0x66) +
      R"(","external_token_address":"0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913",)"
      R"("destination_address":"0x000000000000000000000000000000000000dEaD","amount":")" +
      kTwoTo200Text + R"(","fee":"10","nett_amount":"1606938044258990275541962092341162602522202993782792835301366"})";
  EXPECT_EQ(json_text(view->to_json()), expected);

  auto bad = withdrawal_account().byte(500, 0xFF);
  auto got = BridgeWithdrawalRequestPda::from_program_account(bad.data());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "Invalid String");
}

common::shared_structs::token::TokenMetadata base_metadata() {
  common::shared_structs::token::TokenMetadata m;
  m.name = "Base USDC";
  m.symbol = "USDC";
  m.decimals = 6;
  m.mint = "ignored";
  m.uri = "ignored";
  m.supply = "1";
  m.additional_metadata = {{"derived_from", "8453"}, {"8453", "0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913"}};
  m.origin_chain_id = 8453;
  m.origin_chain_mint = "0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913";
  return m;
}

Account deposit_account() {
  Account a(504, 0);
  a.key(8, 0x77)
      .key(40, 0x88)
      .amount(72, 0)
      .text(104, "0xUserDeposit")
      .le<std::uint32_t>(232, 8453)
      .byte(236, 3)
      .text(240, "0xdeposit")
      .text(368, "")
      .le<std::int64_t>(496, 1700000000);
  return a;
}

TEST(BridgeDepositRequestPda, ViewJoinsTheMintMetadata) {
  auto view = BridgeDepositRequestPda::from_program_account(deposit_account().data(), 18446744073709551615ull,
                                                            base_metadata());
  ASSERT_TRUE(view) << view.error().message;
  const std::string expected = std::string(R"({"tarvo_user":")") + key_text(0x77) + R"(","tarvo_mint":")" +
                               key_text(0x88) +
                               R"(","amount":"0","user_deposit_address":"0xUserDeposit",)"
                               R"("user_deposit_addresses_idx":18446744073709551615,"tx_chain_id":8453,)"
                               R"("sweep_status":"Fatal","ext_chain_deposit_tx_id":"0xdeposit","ext_chain_sweep_tx_id":"",)"
                               R"("created_at":1700000000,"name":"Base USDC","symbol":"USDC","decimals":6,)"
                               R"("additional_metadata":[["derived_from","8453"],)"
                               R"(["8453","0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913"]],"origin_chain_id":"8453",)"
                               R"("origin_chain_mint":"0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913"})";
  EXPECT_EQ(json_text(view->to_json()), expected);

  struct Case {
    std::uint8_t sweep_status;
    std::optional<std::string> name;
  } cases[] = {{0, "Pending"}, {1, "Completed"}, {2, std::nullopt}, {3, "Fatal"}, {4, std::nullopt}};
  for (auto& c : cases) {
    auto got = BridgeDepositRequestPda::from_program_account(deposit_account().byte(236, c.sweep_status).data(), 0,
                                                             base_metadata());
    if (c.name) {
      ASSERT_TRUE(got);
      EXPECT_EQ(got->sweep_status, *c.name);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, "Invalid sweep status: " + std::to_string(c.sweep_status));
    }
  }
  auto bad = BridgeDepositRequestPda::from_program_account(deposit_account().byte(400, 0xFE).data(), 0, base_metadata());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Invalid String");
}

TEST(BridgeRequestViews, ShortDataIsRefusedBeforeAnyRead) {
  for (std::size_t len : {0ul, 1ul, 255ul, 503ul}) {
    std::vector<std::uint8_t> data(len, 0);
    auto deposit = BridgeDepositRequestPda::from_program_account(data, 0, base_metadata());
    ASSERT_FALSE(deposit);
    EXPECT_EQ(deposit.error().message,
              "Invalid deposit request account data length: expected 504 bytes, got " + std::to_string(len));
  }
  for (std::size_t len : {0ul, 504ul, 591ul}) {
    std::vector<std::uint8_t> data(len, 0);
    auto swap = BridgeSwapRequestPda::from_program_account(data);
    ASSERT_FALSE(swap);
    EXPECT_EQ(swap.error().message,
              "Invalid swap request account data length: expected 592 bytes, got " + std::to_string(len));
  }
  for (std::size_t len : {0ul, 592ul, 671ul}) {
    std::vector<std::uint8_t> data(len, 0);
    auto withdrawal = BridgeWithdrawalRequestPda::from_program_account(data);
    ASSERT_FALSE(withdrawal);
    EXPECT_EQ(withdrawal.error().message,
              "Invalid withdrawal request account data length: expected 672 bytes, got " + std::to_string(len));
  }
}

}  // namespace
