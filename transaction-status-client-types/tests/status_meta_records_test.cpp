/*
 * Checks reading of UiTransactionStatusMeta and the records found inside it. Most rows start from
 * kFullMeta and use with_member or without_member to replace or drop one key, so each row changes
 * a single thing; a per-row callback checks the values read. Optional fields are three-way:
 * is_some, is_none, or is_skip. returnData and token balance owner and programId read as skip when
 * absent and none when null, while logMessages reads as none either way. Token balances, rewards
 * and batch step references share the run_table helper, and the last test pins the twelve meta
 * keys to their positions.
 */
#include <gtest/gtest.h>

#include <functional>

#include "record_reading.hpp"
#include "tarvo_transaction_status_client_types/status_meta.hpp"
#include "tarvo_transaction_status_client_types/transaction.hpp"

namespace tsct = tarvo_transaction_status_client_types;
using test_records::read_as;
using test_records::with_member;
using test_records::without_member;

namespace {

// A meta with every key filled; cases below take keys out or replace them.
constexpr std::string_view kFullMeta = R"({
  "err": null,
  "status": {"Ok": null},
  "fee": 5000,
  "preBalances": [10, 20],
  "postBalances": [5, 20],
  "innerInstructions": [{"index": 0, "instructions": [
      {"programIdIndex": 1, "accounts": [0], "data": "3Bxs4"}]}],
  "logMessages": ["Program 11111111111111111111111111111111 invoke [1]"],
  "preTokenBalances": [],
  "postTokenBalances": [{"accountIndex": 1, "mint": "m",
      "uiTokenAmount": {"uiAmount": 1.5, "decimals": 6, "amount": "1500000", "uiAmountString": "1.5"},
      "owner": "o", "programId": "t"}],
  "rewards": [{"pubkey": "k", "lamports": -5, "postBalance": 7, "rewardType": "Fee", "commission": null}],
  "returnData": {"programId": "p", "data": ["AQID", "base64"]},
  "computeUnitsConsumed": 150
})";

// Holds status, fee, both balance lists and computeUnitsConsumed and no other key; it still reads,
// so every other key may be left out.
constexpr std::string_view kMinimalMeta =
    R"({"status": {"Ok": null}, "fee": 0, "preBalances": [], "postBalances": [], "computeUnitsConsumed": 0})";

using MetaCheck = std::function<void(const tsct::UiTransactionStatusMeta&)>;

// One meta row; check runs only when the row reads.
struct MetaCase {
  std::string name;
  std::string json;
  std::string error;  // empty: reads
  // May be empty, in which case a successful read is all that is checked.
  MetaCheck check = {};
};

// missing_status_and_fee drops two keys but expects only status in the error, so the first missing
// field in order is named. status must be a map with exactly one key, Ok or Err. A bare "Ok"
// string is refused as a unit variant. The returnData pair must name base64 and have two elements.
// An unknown key such as loadedAddresses is skipped.
std::vector<MetaCase> meta_cases() {
  const std::string full(kFullMeta);
  return {
      {"full", full, "",
       [](const auto& m) {
         EXPECT_FALSE(m.err.has_value());
         EXPECT_TRUE(m.status.has_value());
         EXPECT_EQ(m.fee, 5000u);
         EXPECT_EQ(m.pre_balances, (std::vector<std::uint64_t>{10, 20}));
         ASSERT_TRUE(m.log_messages.is_some());
         EXPECT_EQ(m.log_messages.value().size(), 1u);
         ASSERT_TRUE(m.post_token_balances.is_some());
         // The nested uiTokenAmount keeps amount as the sent text.
         EXPECT_EQ(m.post_token_balances.value()[0].ui_token_amount.amount, "1500000");
         ASSERT_TRUE(m.rewards.is_some());
         // Reward lamports is signed, so -5 reads.
         EXPECT_EQ(m.rewards.value()[0].lamports, -5);
         EXPECT_EQ(m.rewards.value()[0].reward_type, tarvo_sdk::reward_type::RewardType::Fee);
         ASSERT_TRUE(m.return_data.is_some());
         EXPECT_EQ(m.return_data.value().data.first, "AQID");
         EXPECT_EQ(m.compute_units_consumed, 150u);
       }},
      {"minimal", std::string(kMinimalMeta), "",
       [](const auto& m) {
         EXPECT_FALSE(m.err.has_value());
         EXPECT_TRUE(m.inner_instructions.is_none());
         EXPECT_TRUE(m.log_messages.is_none());
         EXPECT_TRUE(m.pre_token_balances.is_none());
         EXPECT_TRUE(m.post_token_balances.is_none());
         EXPECT_TRUE(m.rewards.is_none());
         // Absent returnData reads as skip, unlike the other optional fields here, which read as
         // none.
         EXPECT_TRUE(m.return_data.is_skip());
       }},
      {"err_absent", without_member(full, "err"), "",
       [](const auto& m) { EXPECT_FALSE(m.err.has_value()); }},
      {"err_instruction_error",
       with_member(full, "err", R"({"InstructionError": [0, {"Custom": 6}]})"), "",
       [](const auto& m) {
         ASSERT_TRUE(m.err.has_value());
         // debug prints the error variant with its fields, nesting the instruction error inside.
         EXPECT_EQ(test_records::debug(*m.err), "InstructionError(0, Custom(6))");
       }},
      {"status_err", with_member(full, "status", R"({"Err": "AccountInUse"})"), "",
       [](const auto& m) {
         ASSERT_TRUE(m.status.has_error());
         // status holds the Err value, read through error().
         EXPECT_EQ(test_records::debug(m.status.error()), "AccountInUse");
       }},
      {"log_messages_null", with_member(full, "logMessages", "null"), "",
       [](const auto& m) { EXPECT_TRUE(m.log_messages.is_none()); }},
      {"log_messages_absent", without_member(full, "logMessages"), "",
       [](const auto& m) { EXPECT_TRUE(m.log_messages.is_none()); }},
      {"return_data_null", with_member(full, "returnData", "null"), "",
       [](const auto& m) { EXPECT_TRUE(m.return_data.is_none()); }},
      {"return_data_absent", without_member(full, "returnData"), "",
       [](const auto& m) { EXPECT_TRUE(m.return_data.is_skip()); }},
      {"loaded_addresses_ignored",
       with_member(full, "loadedAddresses", R"({"writable": [], "readonly": [1]})"), ""},
      {"missing_compute_units", without_member(full, "computeUnitsConsumed"),
       "missing field `computeUnitsConsumed`"},
      {"missing_status_and_fee", without_member(without_member(full, "status"), "fee"),
       "missing field `status`"},
      {"status_two_keys", with_member(full, "status", R"({"Ok": null, "Err": "AccountInUse"})"),
       "invalid value: map, expected map with a single key"},
      {"status_empty", with_member(full, "status", "{}"),
       "invalid value: map, expected map with a single key"},
      {"status_unknown", with_member(full, "status", R"({"Maybe": null})"),
       "unknown variant `Maybe`, expected `Ok` or `Err`"},
      {"status_bare_ok", with_member(full, "status", R"("Ok")"),
       "invalid type: unit variant, expected newtype variant"},
      {"status_number", with_member(full, "status", "5"),
       "invalid type: integer `5`, expected string or map"},
      {"fee_text", with_member(full, "fee", R"("5000")"),
       "invalid type: string \"5000\", expected u64"},
      {"fee_negative", with_member(full, "fee", "-1"), "invalid value: integer `-1`, expected u64"},
      {"balance_fraction", with_member(full, "preBalances", "[1.5]"),
       "invalid type: floating point `1.5`, expected u64"},
      {"err_bad_form", with_member(full, "err", "5"),
       "invalid type: integer `5`, expected string or map"},
      {"bad_inner_instruction",
       with_member(full, "innerInstructions", R"([{"index": 0, "instructions": [7]}])"),
       "data did not match any variant of untagged enum UiInstruction"},
      {"log_line_number", with_member(full, "logMessages", "[1]"),
       "invalid type: integer `1`, expected a string"},
      {"return_data_encoding", with_member(full, "returnData", R"({"programId": "p", "data": ["AQID", "base58"]})"),
       "unknown variant `base58`, expected `base64`"},
      {"return_data_pair_short", with_member(full, "returnData", R"({"programId": "p", "data": ["AQID"]})"),
       "invalid length 1, expected a tuple of size 2"},
      {"return_data_missing_program", with_member(full, "returnData", R"({"data": ["AQID", "base64"]})"),
       "missing field `programId`"},
      {"null", "null", "invalid type: null, expected struct UiTransactionStatusMeta"},
      {"text", R"("meta")", "invalid type: string \"meta\", expected struct UiTransactionStatusMeta"},
      // Array form: the values in key order.
      {"array_12",
       R"([null, {"Ok": null}, 1, [], [], null, null, null, null, null, null, 9])", "",
       [](const auto& m) {
         EXPECT_EQ(m.fee, 1u);
         // Position 11 of the array holds null, and an array cannot leave a value out, so
         // return_data is none rather than skip.
         EXPECT_TRUE(m.return_data.is_none());
         EXPECT_EQ(m.compute_units_consumed, 9u);
       }},
      {"array_11", R"([null, {"Ok": null}, 1, [], [], null, null, null, null, null, null])",
       "invalid length 11, expected struct UiTransactionStatusMeta with 12 elements"},
      {"array_7", R"([null, {"Ok": null}, 1, [], [], null, null])",
       "invalid length 11, expected struct UiTransactionStatusMeta with 12 elements"},
      {"array_3", R"([null, {"Ok": null}, 1])",
       "invalid length 3, expected struct UiTransactionStatusMeta with 12 elements"},
      {"array_13", R"([null, {"Ok": null}, 1, [], [], null, null, null, null, null, null, 9, 0])",
       "invalid length 13, expected 12 elements in sequence"},
  };
}

// Runs meta_cases; rows with an expected error stop at the exact text comparison.
TEST(UiTransactionStatusMetaReading, Table) {
  for (const auto& c : meta_cases()) {
    SCOPED_TRACE(c.name);
    auto read = read_as<tsct::UiTransactionStatusMeta>(c.json);
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error();
      if (c.check) c.check(*read);
    } else {
      ASSERT_TRUE(read.has_error());
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

// A row for run_table; views suffice because every table is a constant.
struct SimpleCase {
  std::string_view name;
  std::string_view json;
  std::string_view error;  // empty: reads
};

// N is deduced from the array reference, so a table of any size can be passed. check receives the
// row name so it can pick which rows to inspect.
template <class T, std::size_t N, class Check>
void run_table(const SimpleCase (&cases)[N], Check check) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    auto read = read_as<T>(c.json);
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error();
      // Called only for rows that read; check may ignore names it does not know.
      check(c.name, *read);
    } else {
      ASSERT_TRUE(read.has_error());
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

// owner and programId may be left out, which lets the array form take 3 to 5 elements; 2 is too
// short and 6 too long. In the array form uiTokenAmount is itself a four-element array.
// accountIndex is u8 and owner must be a string.
const SimpleCase kTokenBalanceCases[] = {
    {"no_owner_no_program",
     R"({"accountIndex": 1, "mint": "m", "uiTokenAmount": {"decimals": 0, "amount": "1", "uiAmountString": "1"}})",
     ""},
    {"owner_null",
     R"({"accountIndex": 1, "mint": "m", "owner": null, "uiTokenAmount": {"decimals": 0, "amount": "1", "uiAmountString": "1"}})",
     ""},
    {"array_3", R"([1, "m", [null, 0, "1", "1"]])", ""},
    {"array_5", R"([1, "m", [null, 0, "1", "1"], "o", null])", ""},
    {"array_2", R"([1, "m"])", "invalid length 2, expected struct UiTransactionTokenBalance with 5 elements"},
    {"array_6", R"([1, "m", [null, 0, "1", "1"], "o", null, 1])",
     "invalid length 6, expected 5 elements in sequence"},
    {"missing_amount", R"({"accountIndex": 1, "mint": "m"})", "missing field `uiTokenAmount`"},
    {"account_index_256",
     R"({"accountIndex": 256, "mint": "m", "uiTokenAmount": {"decimals": 0, "amount": "1", "uiAmountString": "1"}})",
     "invalid value: integer `256`, expected u8"},
    {"owner_number",
     R"({"accountIndex": 1, "mint": "m", "owner": 3, "uiTokenAmount": {"decimals": 0, "amount": "1", "uiAmountString": "1"}})",
     "invalid type: integer `3`, expected a string"},
};

// Absent owner or programId, in the object or the three-element array, reads as skip, while an
// explicit null reads as none.
TEST(UiTransactionTokenBalanceReading, Table) {
  run_table<tsct::UiTransactionTokenBalance>(kTokenBalanceCases, [](std::string_view name, const auto& b) {
    if (name == "no_owner_no_program" || name == "array_3") {
      EXPECT_TRUE(b.owner.is_skip());
      EXPECT_TRUE(b.program_id.is_skip());
    } else if (name == "owner_null") {
      EXPECT_TRUE(b.owner.is_none());
      EXPECT_TRUE(b.program_id.is_skip());
    } else if (name == "array_5") {
      ASSERT_TRUE(b.owner.is_some());
      EXPECT_EQ(b.owner.value(), "o");
      EXPECT_TRUE(b.program_id.is_none());
    }
  });
}

// lamports is a signed i64, so -5 reads and 9223372036854775808 (one past the i64 maximum) fails.
// postBalance is u64 and commission u8. rewardType matches names exactly and may be a string, a
// single-key map, null or absent. The array form needs all five values.
const SimpleCase kRewardCases[] = {
    {"negative_lamports", R"({"pubkey": "k", "lamports": -5, "postBalance": 1})", ""},
    {"staking", R"({"pubkey": "k", "lamports": 1, "postBalance": 1, "rewardType": "Staking", "commission": 10})", ""},
    {"type_object", R"({"pubkey": "k", "lamports": 1, "postBalance": 1, "rewardType": {"Voting": null}})", ""},
    {"type_null", R"({"pubkey": "k", "lamports": 1, "postBalance": 1, "rewardType": null})", ""},
    {"array_5", R"(["k", 1, 2, "Rent", null])", ""},
    {"array_4", R"(["k", 1, 2, "Rent"])", "invalid length 4, expected struct Reward with 5 elements"},
    {"post_balance_negative", R"({"pubkey": "k", "lamports": 1, "postBalance": -5})",
     "invalid value: integer `-5`, expected u64"},
    {"lamports_too_large", R"({"pubkey": "k", "lamports": 9223372036854775808, "postBalance": 1})",
     "invalid value: integer `9223372036854775808`, expected i64"},
    {"type_lower_case", R"({"pubkey": "k", "lamports": 1, "postBalance": 1, "rewardType": "staking"})",
     "unknown variant `staking`, expected one of `Fee`, `Rent`, `Staking`, `Voting`"},
    {"type_two_keys", R"({"pubkey": "k", "lamports": 1, "postBalance": 1, "rewardType": {"Fee": null, "Rent": null}})",
     "invalid value: map, expected map with a single key"},
    {"type_number", R"({"pubkey": "k", "lamports": 1, "postBalance": 1, "rewardType": 1})",
     "invalid type: integer `1`, expected string or map"},
    {"commission_300", R"({"pubkey": "k", "lamports": 1, "postBalance": 1, "commission": 300})",
     "invalid value: integer `300`, expected u8"},
    {"missing_post_balance", R"({"pubkey": "k", "lamports": 1})", "missing field `postBalance`"},
};

TEST(RewardReading, Table) {
  using tarvo_sdk::reward_type::RewardType;
  run_table<tsct::Reward>(kRewardCases, [](std::string_view name, const tsct::Reward& r) {
    if (name == "negative_lamports") {
      EXPECT_EQ(r.lamports, -5);
      // Absent rewardType reads as an empty optional.
      EXPECT_FALSE(r.reward_type.has_value());
    } else if (name == "staking") {
      EXPECT_EQ(r.reward_type, RewardType::Staking);
      EXPECT_EQ(r.commission, std::optional<std::uint8_t>(10));
    } else if (name == "type_object") {
      // The single-key map {"Voting": null} reads the same as the string "Voting".
      EXPECT_EQ(r.reward_type, RewardType::Voting);
    } else if (name == "array_5") {
      EXPECT_EQ(r.reward_type, RewardType::Rent);
      EXPECT_EQ(r.post_balance, 2u);
    }
  });
}

// batchStepIndex is u32: 4294967295 (2^32 - 1) reads, and 4294967296 fails.
const SimpleCase kBatchStepReferenceCases[] = {
    {"object", R"({"batchTransactionSignature": "s", "batchStepIndex": 4294967295})", ""},
    {"array", R"(["s", 0])", ""},
    {"index_too_large", R"({"batchTransactionSignature": "s", "batchStepIndex": 4294967296})",
     "invalid value: integer `4294967296`, expected u32"},
    {"missing_signature", R"({"batchStepIndex": 1})", "missing field `batchTransactionSignature`"},
    {"array_short", R"(["s"])", "invalid length 1, expected struct EncodedBatchStepReference with 2 elements"},
};

TEST(EncodedBatchStepReferenceReading, Table) {
  run_table<tsct::EncodedBatchStepReference>(kBatchStepReferenceCases, [](std::string_view name, const auto& r) {
    if (name == "object") {
      EXPECT_EQ(r.batch_step_index, 4294967295u);
    }
  });
}

}  // namespace

namespace {

// Each of the twelve keys must map to its index in field order, err at 0 through
// computeUnitsConsumed at 11, the same order the array form uses. Matching is exact. Case
// variants, a trailing space and the empty text all give kIgnoredStatusMetaKey, as does
// loadedAddresses, matching the loaded_addresses_ignored row.
TEST(UiTransactionStatusMetaKeys, MatchExactly) {
  const std::string_view keys[] = {"err", "status", "fee", "preBalances", "postBalances", "innerInstructions",
                                   "logMessages", "preTokenBalances", "postTokenBalances", "rewards",
                                   "returnData", "computeUnitsConsumed"};
  for (std::size_t i = 0; i < std::size(keys); ++i) EXPECT_EQ(tsct::status_meta_key_position(keys[i]), i);
  for (std::string_view other : {"Err", "loadedAddresses", "", "computeunitsconsumed", "fee "}) {
    EXPECT_EQ(tsct::status_meta_key_position(other), tsct::kIgnoredStatusMetaKey) << other;
  }
}

}  // namespace
