/*
 * Checks the bridge error table, the status name tables and the fixed-layout readers of four
 * account types. Error codes 0 to 18 must map to names and back, and codes past the table and
 * names in the wrong case must be rejected. Each account reader must accept only its exact length
 * with its own first byte. It must also take its fields from fixed little-endian offsets in
 * zero-filled buffers built by the account helper.
 */
#include <gtest/gtest.h>

#include "p_bridge/errors.hpp"
#include "p_bridge/state/pda.hpp"
#include "p_bridge/state/pda/chain_config.hpp"
#include "p_bridge/state/pda/deposit_request.hpp"
#include "p_deposit_addresses/state/deposit_addresses_account.hpp"
#include "p_minter/state/pda/unified_mint_map.hpp"
#include "p_minter/state/pda/whitelisted_deposit_mint.hpp"

namespace {

using tarvo_program_pack::ProgramError;
using Bytes = std::vector<std::uint8_t>;
namespace errors = p_bridge::errors;
namespace pda = p_bridge::state::pda;
namespace deposit_request = p_bridge::state::pda::deposit_request;

// The array index is the error code, so the order of the names here is the order of the codes.
TEST(BridgeError, CodesAndNames) {
  const char* names[] = {"UnsupportedChain",
                         "InsufficientBalance",
                         "RequestAlreadySucceededOrClaimed",
                         "UnexpectedFeeAmount",
                         "MintFailed",
                         "UnexpectedMint",
                         "InvalidMint",
                         "FeeGreaterThanAmount",
                         "NotEligibleToClaim",
                         "RequestNotFound",
                         "BytesToAddressConversionFailed",
                         "DepositRequestAlreadySwept",
                         "MismatchHashedAddress",
                         "UnsupportedChainId",
                         "MismatchChainId",
                         "InvalidAccount",
                         "ChainIdSuspended",
                         "Unauthorized",
                         "IncorrectNumberOfAccounts"};
  // Each code is checked three ways: code to name, code to enum to name, and name to enum, all of
  // which must agree.
  for (std::uint32_t code = 0; code < 19; ++code) {
    ASSERT_EQ(errors::name_of_code(code), names[code]) << code;
    EXPECT_EQ(errors::name(*errors::from_code(code)), names[code]);
    EXPECT_EQ(errors::from_name(names[code]), errors::from_code(code));
  }
  EXPECT_EQ(errors::name_of_code(16), "ChainIdSuspended");
  EXPECT_EQ(errors::from_code(16), errors::BridgeError::ChainIdSuspended);
  // 19 is the first code past the table; 4096 and the largest u32 check values far beyond it.
  for (std::uint32_t code : {19u, 4096u, 0xffffffffu}) {
    EXPECT_FALSE(errors::name_of_code(code)) << code;
    EXPECT_FALSE(errors::from_code(code)) << code;
  }
  // Name lookup is exact: a lower-case spelling and the empty string both fail.
  EXPECT_FALSE(errors::from_name("chainidsuspended"));
  EXPECT_FALSE(errors::from_name(""));
}

// Request statuses run 0 to 3 without gaps; sweep statuses have names for 0, 1 and 3 only.
TEST(Statuses, NamesAndUnknownValues) {
  const char* request[] = {"Pending", "Completed", "Claimed", "Failed"};
  for (std::uint8_t v = 0; v < 4; ++v) EXPECT_EQ(pda::name(*pda::request_status_from_u8(v)), request[v]);
  EXPECT_EQ(pda::request_status_from_u8(2), pda::RequestStatus::Claimed);
  EXPECT_FALSE(pda::request_status_from_u8(4));

  EXPECT_EQ(deposit_request::name(*deposit_request::sweep_status_from_u8(0)), "Pending");
  EXPECT_EQ(deposit_request::name(*deposit_request::sweep_status_from_u8(1)), "Completed");
  EXPECT_EQ(deposit_request::name(*deposit_request::sweep_status_from_u8(3)), "Fatal");
  EXPECT_FALSE(deposit_request::sweep_status_from_u8(2)) << "2 has no name";
  EXPECT_FALSE(deposit_request::sweep_status_from_u8(4));
}

// Like the request helper, only the kind byte is set and everything else is zero, so each reader
// sees its minimal valid layout.
Bytes account(std::size_t len, std::uint8_t kind) {
  Bytes d(len, 0);
  if (len) d[0] = kind;
  return d;
}

// Each row gives a reader's exact length and kind byte; every other length or kind must be refused
// before any field is read.
TEST(AccountLayouts, LengthAndKindAreCheckedFirst) {
  using p_bridge::state::pda::chain_config::ChainConfig;
  using p_deposit_addresses::state::DepositAddressesAccount;
  using p_minter::state::pda::unified_mint_map::UnifiedMintMap;
  using p_minter::state::pda::whitelisted_deposit_mint::WhitelistedDepositMint;
  struct Reader {
    const char* name;
    std::size_t len;
    std::uint8_t kind;
    bool (*reads)(const Bytes&);
  } readers[] = {
      {"ChainConfig", 112, 3, [](const Bytes& d) { return bool(ChainConfig::from_account_data(d)); }},
      {"UnifiedMintMap", 336, 2, [](const Bytes& d) { return bool(UnifiedMintMap::from_account_data(d)); }},
      {"WhitelistedDepositMint", 232, 1,
       [](const Bytes& d) { return bool(WhitelistedDepositMint::from_account_data(d)); }},
      {"DepositAddressesAccount", 3304, 0,
       [](const Bytes& d) { return bool(DepositAddressesAccount::from_account_data(d)); }},
  };
  for (const auto& r : readers) {
    EXPECT_TRUE(r.reads(account(r.len, r.kind))) << r.name;
    // kind + 1 is always another type's kind or unused, so it must never pass.
    EXPECT_FALSE(r.reads(account(r.len, static_cast<std::uint8_t>(r.kind + 1)))) << r.name << " wrong kind";
    EXPECT_FALSE(r.reads(account(r.len - 1, r.kind))) << r.name << " short";
    EXPECT_FALSE(r.reads(account(r.len + 1, r.kind))) << r.name << " long";
    EXPECT_FALSE(r.reads(Bytes{})) << r.name << " empty";
    // A lone correct kind byte must fail on length even though the kind matches.
    EXPECT_FALSE(r.reads(account(1, r.kind))) << r.name << " kind byte alone";
  }
  // A rejected read reports InvalidAccountData.
  EXPECT_EQ(ChainConfig::from_account_data(Bytes{}).error(), ProgramError::InvalidAccountData);
}

TEST(AccountLayouts, ChainConfigFields) {
  using p_bridge::state::pda::chain_config::ChainConfig;
  // ChainConfig is 112 bytes with kind 3.
  Bytes d = account(112, 3);
  // State byte 4 must read back as kSkippedChainState.
  d[8] = 4;
  // 0x2105 is 8453, stored little-endian from byte 12.
  d[12] = 0x05, d[13] = 0x21;                // 8453
  d[80] = 0x05, d[81] = 0x00;                // minimum fee 5
  d[82] = 0x1e, d[83] = 0x00;                // 30 bps
  // 0x0132 is 306.
  d[84] = 0x32, d[85] = 0x01;                // 306 hundredths
  const auto c = ChainConfig::from_account_data(d).value();
  EXPECT_EQ(c.chain_state(), ChainConfig::kSkippedChainState);
  EXPECT_EQ(c.chain_id(), 8453u);
  EXPECT_EQ(c.minimum_fee(), 5);
  EXPECT_EQ(c.fee_bps(), 30);
  EXPECT_EQ(c.withdrawal_fee(), 306);
  // The reader keeps the whole buffer, not only the fields it decodes.
  EXPECT_EQ(Bytes(c.data.begin(), c.data.end()), d) << "kept whole";
}

TEST(AccountLayouts, UnifiedMintAndWhitelistedMintFields) {
  using p_minter::state::pda::unified_mint_map::UnifiedMintMap;
  using p_minter::state::pda::whitelisted_deposit_mint::WhitelistedDepositMint;
  // 0x0384 is 900. The mint key takes bytes 16 to 47 and the origin token field bytes 48 to 175.
  Bytes u = account(336, 2);
  u[12] = 0x84, u[13] = 0x03;  // 900
  for (int i = 16; i < 48; ++i) u[i] = 0x44;
  const std::string text = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
  std::copy(text.begin(), text.end(), u.begin() + 48);
  u[175] = 0x99;  // last byte of the field
  // Byte 176 is set so a field that reached one byte too far would show; index 127 must be the
  // 0x99 at byte 175.
  u[176] = 0x77;  // first byte past it
  const auto m = UnifiedMintMap::from_account_data(u).value();
  EXPECT_EQ(m.origin_chain_id(), 900u);
  EXPECT_EQ(m.tarvo_mint().to_bytes()[0], 0x44);
  EXPECT_EQ(std::string(m.origin_token_address().begin(), m.origin_token_address().begin() + 44), text);
  EXPECT_EQ(m.origin_token_address()[127], 0x99);

  // The origin token field starts at byte 8 and the minimum deposit at byte 136.
  Bytes w = account(232, 1);
  std::copy_n("0xabc", 5, w.begin() + 8);
  // 0x0F4240 is 1000000, stored little-endian.
  w[136] = 0x40, w[137] = 0x42, w[138] = 0x0f;  // 1000000
  // The amount is read as a u256 over bytes 136 to 167, so a stray 0xff at 168 must not change it.
  w[168] = 0xff;                                 // past the amount
  const auto wl = WhitelistedDepositMint::from_account_data(w).value();
  EXPECT_EQ(std::string(wl.origin_token_address().begin(), wl.origin_token_address().begin() + 5), "0xabc");
  // Bytes after the copied text stay zero; the field is not trimmed or terminated by the reader.
  EXPECT_EQ(wl.origin_token_address()[5], 0);
  EXPECT_EQ(wl.minimum_deposit().to_u256(), 1000000);
}

TEST(AccountLayouts, DepositAddressesFields) {
  using p_deposit_addresses::state::DepositAddressesAccount;
  // The user key takes bytes 8 to 39 and the index byte 40. The EVM address takes bytes 48 to 67,
  // and the Solana address bytes 72 to 103.
  Bytes d = account(3304, 0);
  for (int i = 8; i < 40; ++i) d[i] = 0x01;
  d[40] = 7;
  for (int i = 48; i < 68; ++i) d[i] = static_cast<std::uint8_t>(i);
  for (int i = 68; i < 72; ++i) d[i] = 0xee;  // not read
  for (int i = 72; i < 104; ++i) d[i] = 0x02;
  const auto a = DepositAddressesAccount::from_account_data(d).value();
  EXPECT_EQ(a.user.to_bytes()[31], 0x01);
  EXPECT_EQ(a.index, 7u);
  EXPECT_EQ(a.evm_deposit_address[0], 48);
  // Each EVM byte equals its offset, so indices 0 and 19 must hold 48 and 67.
  EXPECT_EQ(a.evm_deposit_address[19], 67);
  EXPECT_EQ(a.solana_deposit_address.to_bytes()[0], 0x02);
  // With the bytes after the Solana address all zero, no Sui address is reported.
  EXPECT_FALSE(a.has_sui_deposit_address());
  // A single nonzero byte at 135 is enough to report a Sui address.
  d[135] = 1;
  EXPECT_TRUE(DepositAddressesAccount::from_account_data(d).value().has_sui_deposit_address());
}

}  // namespace
