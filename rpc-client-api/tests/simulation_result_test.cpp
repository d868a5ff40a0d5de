/*
 * Tests the reader of simulateTransaction results, the Response envelope around them, and their
 * debug text. Each table case gives an input and either an expected error message or an empty
 * error with an optional check on the read record. The cases show that every field may be absent
 * in the object form, unknown keys are skipped and repeated keys fail. The positional form needs
 * exactly seven elements.
 */
#include <gtest/gtest.h>

#include <functional>

#include <json_record/json_record.hpp>

#include "tarvo_rpc_client_api/simulation.hpp"

namespace trca = tarvo_rpc_client_api;

namespace {

// Flags unparsable test JSON but still returns a default Value, so the reader runs on something
// rather than the test stopping here.
json_record::Value parse_record(std::string_view text) {
  auto value = json_record::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json_record::Value{};
}

using Check = std::function<void(const trca::RpcSimulateTransactionResult&)>;

struct SimulationCase {
  std::string name;
  std::string json;
  std::string error;  // empty: reads
  // Left empty when only the success of the read matters; the Table test calls it only when it is
  // set.
  Check check = {};
};

std::vector<SimulationCase> cases() {
  return {
      {"empty_object", "{}", "",
       [](const auto& r) {
         // An empty object reads with all seven fields unset.
         EXPECT_FALSE(r.err || r.logs || r.accounts || r.units_consumed || r.return_data ||
                      r.inner_instructions || r.replacement_blockhash);
       }},
      {"all_null", R"({"err": null, "logs": [], "accounts": null, "unitsConsumed": 0, "returnData": null,
          "innerInstructions": null, "replacementBlockhash": null})",
       "",
       [](const auto& r) {
         // Null and empty differ: logs [] and unitsConsumed 0 are present values, while the null
         // fields stay unset.
         ASSERT_TRUE(r.logs.has_value());
         EXPECT_TRUE(r.logs->empty());
         EXPECT_EQ(r.units_consumed, std::optional<std::uint64_t>(0));
         EXPECT_FALSE(r.return_data.has_value());
       }},
      {"seven_nulls", "[null, null, null, null, null, null, null]", "",
       [](const auto& r) { EXPECT_FALSE(r.err.has_value()); }},
      {"logs_units_and_unknown_key", R"({"err": null, "logs": ["Program log: hi"], "unitsConsumed": 5, "extra": {"a": 1}})",
       "",
       [](const auto& r) {
         // The unknown "extra" key is skipped without failing the read.
         ASSERT_TRUE(r.logs.has_value());
         EXPECT_EQ(*r.logs, std::vector<std::string>{"Program log: hi"});
         EXPECT_EQ(r.units_consumed, std::optional<std::uint64_t>(5));
       }},
      {"err_kind", R"({"err": "BlockhashNotFound"})", "",
       [](const auto& r) {
         ASSERT_TRUE(r.err.has_value());
         // A bare string err reads as that error kind, and debug gives its name.
         EXPECT_EQ(r.err->debug(), "BlockhashNotFound");
       }},
      {"err_bridge_custom", R"({"err": {"InstructionError": [1, {"Custom": 6}]}})", "",
       [](const auto& r) {
         ASSERT_TRUE(r.err.has_value());
         // In the object form the key names the error, and its array holds the instruction index 1
         // and the nested Custom code 6.
         EXPECT_EQ(r.err->debug(), "InstructionError(1, Custom(6))");
       }},
      {"accounts_nulls", R"({"accounts": [null, null]})", "",
       [](const auto& r) {
         ASSERT_TRUE(r.accounts.has_value());
         ASSERT_EQ(r.accounts->size(), 2u);
         // Each accounts element is optional, so null entries keep their place and the list keeps
         // length 2.
         EXPECT_FALSE((*r.accounts)[0].has_value());
       }},
      {"accounts_one", R"({"accounts": [{"lamports": 1, "data": ["", "base64"], "owner": "o", "executable": false,
          "rentEpoch": 0, "space": 0}, null]})",
       "",
       [](const auto& r) {
         ASSERT_TRUE(r.accounts.has_value());
         ASSERT_TRUE((*r.accounts)[0].has_value());
         EXPECT_EQ((*r.accounts)[0]->lamports, 1u);
       }},
      {"return_data_and_inner", R"({"returnData": {"programId": "p", "data": ["AQID", "base64"]},
          "innerInstructions": [{"index": 0, "instructions": [{"programIdIndex": 2, "accounts": [0, 1], "data": "x"}]}],
          "replacementBlockhash": {"blockhash": "h", "lastValidBlockHeight": 9}})",
       "",
       [](const auto& r) {
         ASSERT_TRUE(r.return_data.has_value());
         EXPECT_EQ(r.return_data->program_id, "p");
         ASSERT_TRUE(r.inner_instructions.has_value());
         // Inner instructions keep their nested instruction list, and a replacement blockhash
         // needs its height like any RpcBlockhash.
         EXPECT_EQ(r.inner_instructions->at(0).instructions.size(), 1u);
         ASSERT_TRUE(r.replacement_blockhash.has_value());
         EXPECT_EQ(r.replacement_blockhash->last_valid_block_height, 9u);
       }},
      {"accounts_text_element", R"({"accounts": ["x"]})", "invalid type: string \"x\", expected struct UiAccount"},
      {"units_text", R"({"unitsConsumed": "5"})", "invalid type: string \"5\", expected u64"},
      {"units_negative", R"({"unitsConsumed": -1})", "invalid value: integer `-1`, expected u64"},
      {"replacement_without_height", R"({"replacementBlockhash": {"blockhash": "h"}})",
       "missing field `lastValidBlockHeight`"},
      {"err_not_a_form", R"({"err": 5})", "invalid type: integer `5`, expected string or map"},
      {"inner_bad_instruction", R"({"innerInstructions": [{"index": 0, "instructions": [{"programIdIndex": 300,
          "accounts": [0], "data": "x"}]}]})",
       "data did not match any variant of untagged enum UiInstruction"},
      {"inner_array_long", R"({"innerInstructions": [[0, [], 1]]})", "invalid length 3, expected fewer elements in array"},
      {"inner_array_short", R"({"innerInstructions": [[0]]})",
       "invalid length 1, expected struct UiInnerInstructions with 2 elements"},
      {"duplicate_key", R"({"logs": [], "logs": []})", "duplicate field `logs`"},
      {"six_values", "[null, null, null, null, null, null]",
       "invalid length 6, expected struct RpcSimulateTransactionResult with 7 elements"},
      {"eight_values", "[null, null, null, null, null, null, null, null]",
       "invalid length 8, expected fewer elements in array"},
      {"text", R"("ok")", "invalid type: string \"ok\", expected struct RpcSimulateTransactionResult"},
      {"null", "null", "invalid type: null, expected struct RpcSimulateTransactionResult"},
  };
}

TEST(SimulationResultReading, Table) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    // The failing cases include programIdIndex 300, which matches neither UiInstruction form.
    // Array lengths fail both below seven and above it, each with its own message.
    auto read = trca::read_simulate_transaction_result_json(parse_record(c.json));
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error().message();
      // Only successful reads run a check, and only when the case sets one.
      if (c.check) c.check(*read);
    } else {
      ASSERT_TRUE(read.has_error());
      EXPECT_EQ(read.error().message(), c.error);
    }
  }
}

// The envelope needs a value even though every field inside may be absent: an empty object value
// reads, a missing one fails.
TEST(SimulationResultReading, ResponseEnvelopeNeedsContextAndValue) {
  auto ok = trca::read_simulate_transaction_response_json(parse_record(R"({"context": {"slot": 4}, "value": {}})"));
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  EXPECT_EQ(ok->context.slot, 4u);
  auto no_value = trca::read_simulate_transaction_response_json(parse_record(R"({"context": {"slot": 4}})"));
  ASSERT_TRUE(no_value.has_error());
  EXPECT_EQ(no_value.error().message(), "missing field `value`");
}

TEST(SimulationResultDebug, WritesEveryFieldInOrder) {
  auto read = trca::read_simulate_transaction_response_json(parse_record(
      R"({"context": {"slot": 4}, "value": {"err": {"InstructionError": [0, {"Custom": 6}]}, "logs": ["a \"b\""],
          "unitsConsumed": 12, "innerInstructions": [{"index": 0, "instructions": [{"programIdIndex": 2, "accounts": [0], "data": "x"}]}]}})"));
  ASSERT_TRUE(read.has_value()) << read.error().message();
  // The debug text writes all seven fields in order, unset ones as None. It quotes log strings
  // with their inner quotes escaped and shows the inner instruction as Compiled with its unset
  // stack_height.
  EXPECT_EQ(trca::debug_string(*read),
            "Response { context: RpcResponseContext { slot: 4, api_version: None }, value: "
            "RpcSimulateTransactionResult { err: Some(InstructionError(0, Custom(6))), logs: Some([\"a \\\"b\\\"\"]), "
            "accounts: None, units_consumed: Some(12), return_data: None, inner_instructions: "
            "Some([UiInnerInstructions { index: 0, instructions: [Compiled(UiCompiledInstruction { program_id_index: 2, "
            "accounts: [0], data: \"x\", stack_height: None })] }]), replacement_blockhash: None } }");
}

}  // namespace
