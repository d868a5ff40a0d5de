/*
 * Tests the compute-budget instruction builders and read_compute_budget_instruction. Each builder
 * emits a one-byte tag followed by a little-endian payload, with no accounts. The reader takes the
 * tag, reads the payload that tag implies and returns the kind and value, or the decoder's error
 * text. A last test checks that serialize and the reader are inverses.
 */
#include "tarvo_sdk/compute_budget.hpp"

#include <gtest/gtest.h>

namespace {

using tarvo_sdk::compute_budget::ComputeBudgetInstruction;
using tarvo_sdk::compute_budget::read_compute_budget_instruction;
using Kind = ComputeBudgetInstruction::Kind;
using Bytes = std::vector<std::uint8_t>;

TEST(ComputeBudget, BuildersWriteTagAndLittleEndianPayloadWithoutAccounts) {
  const auto limit = ComputeBudgetInstruction::set_compute_unit_limit(200000);
  // Tag 2, then 200000 as a u32: 0x030d40 becomes 40 0d 03 00. The price below uses tag 3 and a
  // u64, so it has eight payload bytes.
  EXPECT_EQ(limit.data, (Bytes{0x02, 0x40, 0x0d, 0x03, 0x00}));
  EXPECT_TRUE(limit.accounts.empty());
  EXPECT_EQ(limit.program_id.to_string(), "ComputeBudget111111111111111111111111111111");

  const auto price = ComputeBudgetInstruction::set_compute_unit_price(350000);
  EXPECT_EQ(price.data, (Bytes{0x03, 0x30, 0x57, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_TRUE(price.accounts.empty());
  EXPECT_EQ(price.program_id, limit.program_id);
}

// When ok is false, kind and value go unchecked; when it is true, error does.
struct ReadCase {
  const char* name;
  Bytes data;
  bool ok;
  Kind kind;
  std::uint64_t value;
  const char* error;
};

class ComputeBudgetRead : public testing::TestWithParam<ReadCase> {};

TEST_P(ComputeBudgetRead, ReadsOneTagAndPayload) {
  const auto& c = GetParam();
  const auto r = read_compute_budget_instruction(c.data);
  if (c.ok) {
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->kind, c.kind);
    EXPECT_EQ(r->value, c.value);
  } else {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
  }
}

// The payload width follows the tag: none for 0, a u32 for 1, 2 and 4, a u64 for 3. Bytes after
// the payload are ignored, tags 5 and above are unknown, and a payload that is short by even one
// byte gives the length error.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComputeBudgetRead,
    testing::Values(
        ReadCase{"UnitLimit", {0x02, 0x40, 0x0d, 0x03, 0x00}, true, Kind::SetComputeUnitLimit, 200000, ""},
        ReadCase{"TrailingByteIgnored", {0x02, 0x40, 0x0d, 0x03, 0x00, 0xff}, true, Kind::SetComputeUnitLimit, 200000,
                 ""},
        ReadCase{"UnitPrice", {0x03, 0x30, 0x57, 0x05, 0, 0, 0, 0, 0}, true, Kind::SetComputeUnitPrice, 350000, ""},
        ReadCase{"TagZeroNoPayload", {0x00}, true, Kind::Unused, 0, ""},
        ReadCase{"TagOneU32", {0x01, 1, 0, 0, 0}, true, Kind::RequestHeapFrame, 1, ""},
        ReadCase{"TagFourU32", {0x04, 0xff, 0xff, 0xff, 0xff}, true, Kind::SetLoadedAccountsDataSizeLimit,
                 0xffffffffu, ""},
        ReadCase{"Empty", {}, false, Kind::Unused, 0, "Unexpected length of input"},
        ReadCase{"TagFive", {0x05}, false, Kind::Unused, 0, "Unexpected variant tag: 5"},
        ReadCase{"TagMax", {0xff, 0, 0, 0, 0}, false, Kind::Unused, 0, "Unexpected variant tag: 255"},
        ReadCase{"ShortPrice", {0x03, 0x01, 0x02}, false, Kind::Unused, 0, "Unexpected length of input"},
        ReadCase{"ShortLimit", {0x02, 0x40, 0x0d, 0x03}, false, Kind::Unused, 0, "Unexpected length of input"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ComputeBudget, SerializeAndReadAgree) {
  for (const ComputeBudgetInstruction& ix :
       {ComputeBudgetInstruction{Kind::Unused, 0}, ComputeBudgetInstruction{Kind::SetComputeUnitLimit, 300000},
        ComputeBudgetInstruction{Kind::SetComputeUnitPrice, 0x0102030405060708ULL}}) {
    EXPECT_EQ(read_compute_budget_instruction(ix.serialize()).value(), ix);
  }
}

}  // namespace
