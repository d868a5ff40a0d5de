/*
 * Pins how the JSON extractor reads the intent-execution and sweep-deposit request bodies. Strings
 * arrive as sent, with escapes decoded but no trimming or content checks. A record may be an
 * object keyed in camelCase, or snake_case for the sweep record, or a positional array, and
 * unknown keys are ignored. Misfits are refused with status 400 and a "Json deserialize error: "
 * message that names the key or length at fault. The last test fixes the compact, key-ordered JSON
 * written for the responses.
 */
#include "models/intent_execution/request.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/extract_support.hpp"
#include "models/intent_execution/response.hpp"
#include "models/sweep_deposit/request.hpp"
#include "models/sweep_deposit/response.hpp"

namespace {

using models::intent_execution::ClaimIntentExecutionRequest;
using models::intent_execution::SwapIntentExecutionRequest;
using models::intent_execution::WithdrawalIntentExecutionRequest;
using models::sweep_deposit::SweepDepositRequest;
using models_test::json_refusal;

TEST(IntentExecutionRequestReader, ValuesArriveExactlyAsSent) {
  auto swap = http_server::extract_json<SwapIntentExecutionRequest>(
      models_test::json_request(R"( {"swapRequestPda":"","transaction":"not base64 \u00e9"} )"));
  ASSERT_TRUE(swap) << swap.error().body;
  EXPECT_EQ(swap->transaction, "not base64 \xC3\xA9");
  // An empty account string passes here, because the extractor checks only the shape of the body.
  EXPECT_EQ(swap->swap_request_pda, "");

  // In the array form the transaction comes first and the account second.
  auto as_array = http_server::extract_json<SwapIntentExecutionRequest>(models_test::json_request(R"(["tx","pda"])"));
  ASSERT_TRUE(as_array);
  EXPECT_EQ(as_array->transaction, "tx");
  EXPECT_EQ(as_array->swap_request_pda, "pda");

  auto withdrawal = http_server::extract_json<WithdrawalIntentExecutionRequest>(
      models_test::json_request(R"({"transaction":"tx","withdrawalRequestPda":"w"})"));
  ASSERT_TRUE(withdrawal);
  EXPECT_EQ(withdrawal->withdrawal_request_pda, "w");

  auto claim = http_server::extract_json<ClaimIntentExecutionRequest>(
      models_test::json_request(R"({"requestAccountAddress":"  A ","note":[{"x":null}]})"));
  ASSERT_TRUE(claim);
  EXPECT_EQ(claim->request_account_address, "  A ");

  auto sweep = http_server::extract_json<SweepDepositRequest>(models_test::json_request(R"({"deposit_request_pda":"D"})"));
  ASSERT_TRUE(sweep);
  EXPECT_EQ(sweep->deposit_request_pda, "D");
}

// One refusal case for record type T: a label, the raw body, and a fragment the refusal text must
// contain.
template <class T>
struct Refusal {
  const char* what;
  std::string body;
  const char* contains;
};

// Every refusal must come with status 400, start with the framework's prefix and contain the
// case's fragment.
template <class T>
void expect_refusals(const std::vector<Refusal<T>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned status = 0;
    const std::string refusal = json_refusal<T>(c.body, &status);
    EXPECT_EQ(status, 400u);
    EXPECT_TRUE(refusal.starts_with("Json deserialize error: ")) << refusal;
    EXPECT_NE(refusal.find(c.contains), std::string::npos) << refusal;
  }
}

TEST(IntentExecutionRequestReader, ShapesThatDoNotFitNameTheirKey) {
  // An empty object names transaction as missing before swapRequestPda. Trailing text, empty or
  // whitespace-only bodies and invalid JSON inside an ignored key are all refused.
  expect_refusals<SwapIntentExecutionRequest>({
      {"only the account", R"({"swapRequestPda":"p"})", "missing field `transaction`"},
      {"only the transaction", R"({"transaction":"t"})", "missing field `swapRequestPda`"},
      {"neither", R"({})", "missing field `transaction`"},
      {"repeated transaction", R"({"transaction":"t","transaction":"t","swapRequestPda":"p"})",
       "duplicate field `transaction`"},
      {"transaction as number", R"({"transaction":1,"swapRequestPda":"p"})", "transaction: invalid type: integer `1`"},
      {"one element", R"(["t"])", "invalid length 1, expected struct SwapIntentExecutionRequest with 2 elements"},
      {"three elements", R"(["t","p","x"])", "invalid length 3"},
      {"a string", R"("t")", "expected struct SwapIntentExecutionRequest"},
      {"null", "null", "expected struct SwapIntentExecutionRequest"},
      {"text after the record", R"({"transaction":"t","swapRequestPda":"p"} x)", "Json deserialize error: "},
      {"empty body", "", "Json deserialize error: "},
      {"only whitespace", " \t\r\n", "Json deserialize error: "},
      {"unknown value not JSON", R"({"transaction":"t","swapRequestPda":"p","x":nul})", "Json deserialize error: "},
  });
  // The swap key is skipped as unknown, so the withdrawal record still reports its own key as
  // missing.
  expect_refusals<WithdrawalIntentExecutionRequest>({
      {"only the transaction", R"({"transaction":"t"})", "missing field `withdrawalRequestPda`"},
      {"swap key instead", R"({"transaction":"t","swapRequestPda":"p"})", "missing field `withdrawalRequestPda`"},
  });
  // Keys match case-sensitively, a repeat is refused even with an equal value, and nesting 300
  // deep inside an ignored key is refused.
  expect_refusals<ClaimIntentExecutionRequest>({
      {"empty object", "{}", "missing field `requestAccountAddress`"},
      {"null address", R"({"requestAccountAddress":null})", "requestAccountAddress: invalid type: null"},
      {"address as array", R"({"requestAccountAddress":["A"]})", "requestAccountAddress: invalid type: sequence"},
      {"repeated with equal values", R"({"requestAccountAddress":"A","requestAccountAddress":"A"})",
       "duplicate field `requestAccountAddress`"},
      {"key in other case", R"({"RequestAccountAddress":"A"})", "missing field `requestAccountAddress`"},
      {"deep nesting", "{\"x\":" + models_test::deeply_nested(300) + "}", "Json deserialize error: "},
  });
  // The sweep record expects a snake_case key, and its array form takes exactly one element, so
  // two elements are refused.
  expect_refusals<SweepDepositRequest>({
      {"camelCase key", R"({"depositRequestPda":"D"})", "missing field `deposit_request_pda`"},
      {"number", R"({"deposit_request_pda":5})", "deposit_request_pda: invalid type: integer `5`"},
      {"two elements", R"(["D","E"])", "invalid length 2"},
  });
}

// Fields are written in declaration order with no spaces. A quote inside a value is escaped, but
// '/' is written as is.
TEST(IntentExecutionResponse, CompactJsonInKeyOrder) {
  using namespace models::intent_execution;
  EXPECT_EQ(json_record::write_json(SwapIntentExecutionResponse{"Sig", "Pda", "https://t/streams/request/Pda"}),
            R"({"tarvoRequestTransactionId":"Sig","swapRequestPda":"Pda","sseTraceUrl":"https://t/streams/request/Pda"})");
  EXPECT_EQ(json_record::write_json(WithdrawalIntentExecutionResponse{"Sig", "W", "u"}),
            R"({"tarvoRequestTransactionId":"Sig","withdrawalRequestPda":"W","sseTraceUrl":"u"})");
  EXPECT_EQ(json_record::write_json(ClaimIntentExecutionResponse{"u/\"x\""}), R"({"sseTraceUrl":"u/\"x\""})");
  EXPECT_EQ(json_record::write_json(models::sweep_deposit::SweepDepositResponse{"u"}), R"({"sseTraceUrl":"u"})");
}

}  // namespace
