/*
 * Checks RequestAccount::from_account_data, which tells a swap request from a withdrawal request
 * by the first byte and the exact data length together. It then reads the status, the external
 * chain id and the validity window from fixed offsets. The request_account helper builds
 * zero-filled data with only the kind and status bytes set, so each table case changes one thing.
 * Every rejected case must report InvalidAccountData.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "p_bridge/state/pda/request_account.hpp"

namespace {

using p_bridge::state::pda::RequestAccount;
using p_bridge::state::pda::RequestAccountKind;
using p_bridge::state::pda::RequestStatus;
using Bytes = std::vector<std::uint8_t>;

// The length checks let the table build empty and one-byte buffers without writing out of range.
Bytes request_account(std::size_t len, std::uint8_t kind, std::uint8_t status) {
  Bytes d(len, 0);
  if (len > 0) d[0] = kind;
  if (len > 8) d[8] = status;
  return d;
}

// Only kind 1 with exactly 592 bytes and kind 2 with exactly 672 bytes are read, and only with a
// status from 0 to 3; lengths one byte off and kinds 0 or 3 must fail.
TEST(RequestAccount, KindIsToldByFirstByteAndExactLength) {
  struct Case {
    const char* name;
    std::size_t len;
    std::uint8_t kind;
    std::uint8_t status;
    bool reads;
  } cases[] = {
      {"swap", 592, 1, 0, true},
      {"withdrawal", 672, 2, 3, true},
      {"swap kind with withdrawal length", 672, 1, 0, false},
      {"withdrawal kind with swap length", 592, 2, 0, false},
      {"swap one byte short", 591, 1, 0, false},
      {"withdrawal one byte long", 673, 2, 0, false},
      {"deposit request kind", 592, 0, 0, false},
      {"unknown kind", 672, 3, 0, false},
      {"status past Failed", 592, 1, 4, false},
      {"status 255", 672, 2, 255, false},
      {"empty", 0, 0, 0, false},
      {"kind byte alone", 1, 1, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = RequestAccount::from_account_data(request_account(c.len, c.kind, c.status));
    EXPECT_EQ(bool(read), c.reads);
    if (!read) {
      EXPECT_EQ(read.error(), tarvo_program_pack::ProgramError::InvalidAccountData);
    }
  }
}

TEST(RequestAccount, ReadsStatusChainAndValidityWindowLittleEndian) {
  // Kind 2 at 672 bytes is a withdrawal, and status 2 must read as Claimed.
  auto data = request_account(672, 2, 2);
  // External chain id 42161 = 0x0000A4B1 at 44..47.
  data[44] = 0xB1;
  data[45] = 0xA4;
  // valid_till -2 (all bytes 0xFF but the lowest, 0xFE) at 176..183: the sign must survive.
  for (std::size_t i = 176; i < 184; ++i) data[i] = 0xFF;
  data[176] = 0xFE;
  auto read = RequestAccount::from_account_data(data);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->kind, RequestAccountKind::Withdrawal);
  EXPECT_EQ(read->status, RequestStatus::Claimed);
  EXPECT_EQ(read->external_chain_id, 42161u);
  EXPECT_EQ(read->valid_till, -2);

  // Status 1 must read as Completed. The four low bytes of valid_till are set and the four high
  // bytes stay zero, so the value stays positive.
  auto swap = request_account(592, 1, 1);
  // 1,700,000,000 = 0x6553F100.
  swap[176] = 0x00;
  swap[177] = 0xF1;
  swap[178] = 0x53;
  swap[179] = 0x65;
  // 101 fits in the lowest byte of the chain id, so byte 44 alone carries it.
  swap[44] = 101;
  auto swap_read = RequestAccount::from_account_data(swap);
  ASSERT_TRUE(swap_read);
  EXPECT_EQ(swap_read->kind, RequestAccountKind::Swap);
  EXPECT_EQ(swap_read->status, RequestStatus::Completed);
  EXPECT_EQ(swap_read->external_chain_id, 101u);
  EXPECT_EQ(swap_read->valid_till, 1700000000);
}

}  // namespace
