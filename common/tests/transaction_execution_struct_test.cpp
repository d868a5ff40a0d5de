/*
 * Tests the transaction execution request that carries a request account onward. It covers type
 * names: Name gives the capitalised variant and to_string the lower-case form. serialize writes
 * fixed-order JSON, with null for each unset optional. deduplication_header is the account
 * address, a colon and the lower-case type. The last test sends a whole swap account together with
 * its decoded view.
 */
#include "common/transaction_execution_struct.hpp"

#include <gtest/gtest.h>

#include "common/shared_structs/bridge_program_pda.hpp"
#include "json_record/value.hpp"
#include "test_support/request_accounts.hpp"

namespace {

using namespace common::transaction_execution_struct;

// Name gives the capitalised variant, while to_string gives the lower-case text used in the
// deduplication header.
TEST(TransactionExecutionRequestType, NamesAndLowerCaseTexts) {
  const struct {
    TransactionExecutionRequestType type;
    std::string_view name;
    std::string text;
  } cases[] = {
      {TransactionExecutionRequestType::Swap, "Swap", "swap"},
      {TransactionExecutionRequestType::Withdrawal, "Withdrawal", "withdrawal"},
      {TransactionExecutionRequestType::Claim, "Claim", "claim"},
      {TransactionExecutionRequestType::Sweep, "Sweep", "sweep"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(name(c.type), c.name);
    EXPECT_EQ(to_string(c.type), c.text);
  }
}

// All seven members are always written in a fixed order. Unset optionals are written as null
// rather than left out, and a negative start time is written as it is.
TEST(TransactionExecutionRequest, GoldenJsonAndDeduplicationHeader) {
  TransactionExecutionRequest sweep;
  sweep.type = TransactionExecutionRequestType::Sweep;
  sweep.request_account_data = {1, 0, 255};
  sweep.request_account_address = "Dep1";
  sweep.absolute_start_time_ms = -5;

  TransactionExecutionRequest swap = sweep;
  swap.type = TransactionExecutionRequestType::Swap;
  swap.request_account_data = {};
  // A slippage of -50 is written unchanged. The quote inside the hash is escaped in the output.
  swap.user_slippage_settings = -50;
  swap.tarvo_tx_hash = "4sig\"q";
  swap.absolute_start_time_ms = 1700000000123;
  auto view = json_record::Value::object();
  view.push_member("status", json_record::Value("Pending"));
  // A value too large for any integer type is kept as a JSON string, so it survives without loss.
  view.push_member("input_amount", json_record::Value("115792089237316195423570985008687907853269984665640564039457584007913129639935"));
  swap.deserialized_execution_data = view;

  // A slippage of 0 is written as 0, not as null.
  TransactionExecutionRequest zero = sweep;
  zero.type = TransactionExecutionRequestType::Withdrawal;
  zero.user_slippage_settings = 0;

  struct Case {
    const TransactionExecutionRequest* request;
    const char* json;
    const char* header;
  } cases[] = {
      {&sweep,
       R"({"type":"Sweep","request_account_data":[1,0,255],"request_account_address":"Dep1",)"
       R"("user_slippage_settings":null,"tarvo_tx_hash":null,"absolute_start_time_ms":-5,)"
       R"("deserialized_execution_data":null})",
       "Dep1:sweep"},
      {&swap,
       R"({"type":"Swap","request_account_data":[],"request_account_address":"Dep1","user_slippage_settings":-50,)"
       R"("tarvo_tx_hash":"4sig\"q","absolute_start_time_ms":1700000000123,"deserialized_execution_data":)"
       R"({"status":"Pending","input_amount":"115792089237316195423570985008687907853269984665640564039457584007913129639935"}})",
       "Dep1:swap"},
      {&zero,
       R"({"type":"Withdrawal","request_account_data":[1,0,255],"request_account_address":"Dep1",)"
       R"("user_slippage_settings":0,"tarvo_tx_hash":null,"absolute_start_time_ms":-5,)"
       R"("deserialized_execution_data":null})",
       "Dep1:withdrawal"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.request->serialize(), c.json);
    EXPECT_EQ(c.request->deduplication_header(), c.header);
  }
  // Claim is covered here only for its header, "Dep1:claim".
  TransactionExecutionRequest claim = sweep;
  claim.type = TransactionExecutionRequestType::Claim;
  EXPECT_EQ(claim.deduplication_header(), "Dep1:claim");
}

// Every byte of the 592-byte account is written as a JSON number, including the last one, set to
// 200.
TEST(TransactionExecutionRequest, WholeSwapAccountTravelsAsByteNumbersWithItsView) {
  test_support::request_accounts::Account account(592, 1);
  account.byte(8, 0).byte(591, 200).text(192, "rid");
  TransactionExecutionRequest r;
  r.request_account_data = account.data();
  r.request_account_address = "Swap1";
  auto view = common::shared_structs::bridge_program_pda::BridgeSwapRequestPda::from_program_account(account.data());
  ASSERT_TRUE(view);
  r.deserialized_execution_data = view->to_json();

  // The output is parsed back to check its shape. The view is the last of seven members, is an
  // object with 17 fields, and returns the written text as request_id.
  auto parsed = json_record::parse(r.serialize());
  ASSERT_TRUE(parsed);
  const auto* data = parsed->find("request_account_data");
  ASSERT_TRUE(data && data->is_array());
  ASSERT_EQ(data->items().size(), 592u);
  EXPECT_EQ(data->items()[0].as_uint64(), 1u);
  EXPECT_EQ(data->items()[591].as_uint64(), 200u);
  const auto& members = parsed->members();
  ASSERT_EQ(members.size(), 7u);
  EXPECT_EQ(members.back().key, "deserialized_execution_data");
  ASSERT_TRUE(members.back().value.is_object());
  EXPECT_EQ(members.back().value.members().size(), 17u);
  EXPECT_EQ(members.back().value.find("request_id")->as_string(), "rid");
}

}  // namespace
