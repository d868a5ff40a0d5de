/*
 * Tests how the EVM aggregator response and the Sui quote response are read from JSON. Each is
 * read from its object form and from its positional array form, and the two results are compared
 * for equality. Values of the wrong JSON kind, wrong array lengths and missing keys must be
 * refused with the expected message prefix. Repeated keys differ between the two: in the EVM
 * response the later value wins, while the Sui quote refuses the duplicate.
 */
#include "models/swap/model.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json_record/value.hpp"

namespace {

using models::swap::model::EvmSwapAggregatorResponse;
using models::swap::model::read_evm_swap_aggregator_response;
using models::swap::model::read_sui_quote_response;
using models::swap::model::U128;

// with_token searches for this exact text, so changing it changes which substring the replacement
// cases find.
constexpr const char* kToken =
    R"({"address":"0xA","name":"Token","symbol":"TK","decimals":6,"price":1,"chainId":"8453"})";

// Route slippage and priceImpact are strings, unlike the summary's numeric slippage, and the
// refusal cases check each of the two kinds. extra is inserted inside the data object just before
// its closing brace.
std::string route(const std::string& calldata, const std::string& extra = "") {
  return std::string(R"({"name":"n","displayName":"N","data":{"sellToken":)") + kToken + R"(,"buyToken":)" + kToken +
         R"(,"sellTokenAmount":"1","buyTokenAmount":"2","unitAmt":"3","slippage":"0.5","priceImpact":"0",)" +
         R"("calldata":")" + calldata + R"(","to":"0xT","allowanceSpender":"0xS","value":"0")" + extra + "}}";
}

std::string summary_object(const std::string& extra = "") {
  return std::string(R"({"sellToken":)") + kToken + R"(,"buyToken":)" + kToken +
         R"(,"sellTokenAmount":"1","buyTokenAmount":"2","avgBuyTokenAmount":"3","worstBuyTokenAmount":"4",)" +
         R"("slippage":0.5,"maxSlippage":5,"totalAggregators":2)" + extra + "}";
}

// Parse errors and reader errors come back through the same Result, so a failure here does not
// tell which stage refused.
json_record::Result<EvmSwapAggregatorResponse> read_body(const std::string& text) {
  auto value = json_record::parse(text);
  if (!value) return value.error();
  return read_evm_swap_aggregator_response(*value);
}

TEST(EvmSwapAggregatorResponseTest, ReadsObjectAndArrayFormsAlike) {
  // The unknown keys at both levels must be ignored for the object form to equal the array form.
  const std::string object = R"({"data":)" + summary_object(R"(,"unknown":[1,{"x":null}])") + R"(,"aggregators":[)" +
                             route("0x01") + "," + route("0x02") + R"(],"extra":true})";
  // The array form is [summary, aggregators], with no keys at either level.
  const std::string array = "[" + summary_object() + ",[" + route("0x01") + "," + route("0x02") + "]]";
  auto a = read_body(object);
  auto b = read_body(array);
  ASSERT_TRUE(a) << a.error().message();
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(*a, *b);
  ASSERT_EQ(a->aggregators.size(), 2u);
  EXPECT_EQ(a->aggregators[1].data.calldata, "0x02");
  EXPECT_EQ(a->data.avg_buy_token_amount, "3");
  // The JSON integer 5 reads as the double 5.0.
  EXPECT_EQ(a->data.max_slippage, 5.0);
  EXPECT_EQ(a->data.sell_token.chain_id, "8453");
}

TEST(EvmSwapAggregatorResponseTest, RefusesValuesOfTheWrongKind) {
  struct Case {
    const char* name;
    std::string body;
    std::string error;
  };
  const auto with_token = [](const std::string& token) {
    std::string s = summary_object();
    // Replaces the first occurrence of kToken, which is the sell token because sellToken comes
    // first in summary_object.
    s.replace(s.find(kToken), std::string(kToken).size(), token);
    return R"({"data":)" + s + R"(,"aggregators":[]})";
  };
  // The lambdas cut exact spans: 14 characters for "slippage":0.5 with its quotes, 16 for the
  // quoted-value form, 24 for "avgBuyTokenAmount":"3" plus its comma, and 14 for "unitAmt":"3"
  // plus its comma.
  const std::vector<Case> cases = {
      {"chain id as number", with_token(R"({"address":"a","name":"n","symbol":"s","decimals":6,"price":1,"chainId":8453})"),
       "invalid type: integer `8453`, expected a string"},
      {"fractional decimals", with_token(R"({"address":"a","name":"n","symbol":"s","decimals":18.0,"price":1,"chainId":"1"})"),
       "invalid type: floating point `18.0`, expected u8"},
      {"decimals 256", with_token(R"({"address":"a","name":"n","symbol":"s","decimals":256,"price":1,"chainId":"1"})"),
       "invalid value: integer `256`, expected u8"},
      {"price as text", with_token(R"({"address":"a","name":"n","symbol":"s","decimals":6,"price":"1","chainId":"1"})"),
       "invalid type: string \"1\", expected f64"},
      {"summary slippage as text",
       R"({"data":)" + [] { std::string s = summary_object(); s.replace(s.find("\"slippage\":0.5"), 14, "\"slippage\":\"0.5\""); return s; }() +
           R"(,"aggregators":[]})",
       "invalid type: string \"0.5\", expected f64"},
      {"route slippage as number",
       R"({"data":)" + summary_object() + R"(,"aggregators":[)" +
           [] { std::string r = route("0x"); r.replace(r.find("\"slippage\":\"0.5\""), 16, "\"slippage\":0.5"); return r; }() + "]}",
       "invalid type: floating point `0.5`, expected a string"},
      {"missing avgBuyTokenAmount",
       R"({"data":)" + [] { std::string s = summary_object(); s.replace(s.find("\"avgBuyTokenAmount\":\"3\","), 24, ""); return s; }() +
           R"(,"aggregators":[]})",
       "missing field `avgBuyTokenAmount`"},
      {"missing unitAmt",
       R"({"data":)" + summary_object() + R"(,"aggregators":[)" +
           [] { std::string r = route("0x"); r.replace(r.find("\"unitAmt\":\"3\","), 14, ""); return r; }() + "]}",
       "missing field `unitAmt`"},
      {"short array", "[" + summary_object() + "]", "invalid length 1, expected struct EvmSwapAggregatorResponse with 2 elements"},
      {"long array", "[" + summary_object() + ",[],1]", "invalid length 3"},
      {"not a record", "\"x\"", "invalid type: string \"x\", expected struct EvmSwapAggregatorResponse"},
      {"summary not a record", R"({"data":1,"aggregators":[]})", "invalid type: integer `1`, expected struct SwapData"},
      {"short token array", with_token(R"(["a","n","s",6,1])"),
       "invalid length 5, expected struct TokenDetails with 6 elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_body(c.body);
    ASSERT_FALSE(r);
    // A prefix match, so the reader may append location text after the expected message.
    EXPECT_THAT(r.error().message(), ::testing::StartsWith(c.error));
  }
}

TEST(EvmSwapAggregatorResponseTest, RepeatedKeyCountsWithItsLaterValue) {
  // A lone [1] is refused as a route elsewhere, so this reading succeeds only because the first
  // value of the repeated key is dropped.
  auto r = read_body(R"({"data":)" + summary_object() + R"(,"aggregators":[1],"aggregators":[]})");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->aggregators.empty());
}

TEST(SuiQuoteResponseTest, ReadsAmountsAsTextAndRefusesOtherForms) {
  // Amounts are decimal text: a leading plus is accepted, the 39-digit value is 2^128−1, and
  // negative slippage is accepted at reading.
  auto good = read_sui_quote_response(
      R"({"inputToken":"a","outputToken":"b","inputAmount":"+1","outputAmount":"2","minOutputAmount":"340282366920938463463374607431768211455","slippageBps":-50,"extra":true})");
  ASSERT_TRUE(good) << good.error().message();
  EXPECT_EQ(good->input_amount, U128(1));
  // ~U128(0) sets all 128 bits, which is 340282366920938463463374607431768211455.
  EXPECT_EQ(good->min_output_amount, ~U128(0));
  EXPECT_EQ(good->slippage_bps, -50);
  // Positional order is inputToken, outputToken, inputAmount, outputAmount, minOutputAmount,
  // slippageBps.
  auto array = read_sui_quote_response(R"(["a","b","+1","2","340282366920938463463374607431768211455",-50])");
  ASSERT_TRUE(array) << array.error().message();
  EXPECT_EQ(*array, *good);

  struct Case {
    const char* name;
    std::string amount;  // the JSON text of "minOutputAmount"
    std::string slippage;
    std::string error;
  };
  // The fifth case is 2^128, one past the largest U128, and 32768 is one past the largest i16.
  const std::vector<Case> cases = {
      {"number amount", "3", "50", "invalid type: integer `3`, expected a string"},
      {"empty amount", R"("")", "50", "cannot parse integer from empty string"},
      {"sign only", R"("+")", "50", "invalid digit found in string"},
      {"negative", R"("-1")", "50", "invalid digit found in string"},
      {"2^128", R"("340282366920938463463374607431768211456")", "50", "number too large to fit in target type"},
      {"slippage too large", R"("3")", "32768", "invalid value: integer `32768`, expected i16"},
      {"slippage as text", R"("3")", R"("5")", "invalid type: string \"5\", expected i16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Amount and slippage are spliced raw, so each case chooses whether they are quoted.
    auto r = read_sui_quote_response(R"({"inputToken":"a","outputToken":"b","inputAmount":"1","outputAmount":"2","minOutputAmount":)" +
                                     c.amount + R"(,"slippageBps":)" + c.slippage + "}");
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().message(), ::testing::StartsWith(c.error));
  }
  auto shorter = read_sui_quote_response(R"(["a","b","1","2","3"])");
  ASSERT_FALSE(shorter);
  EXPECT_THAT(shorter.error().message(), ::testing::StartsWith("invalid length 5, expected struct SuiQuoteResponse with 6 elements"));
  // Unlike the EVM response, a repeated key in the Sui quote is refused rather than resolved to
  // its later value.
  auto twice = read_sui_quote_response(
      R"({"inputToken":"a","inputToken":"a","outputToken":"b","inputAmount":"1","outputAmount":"2","minOutputAmount":"3","slippageBps":1})");
  ASSERT_FALSE(twice);
  EXPECT_THAT(twice.error().message(), ::testing::StartsWith("duplicate field `inputToken`"));
  // The first absent field in declaration order is the one reported.
  auto missing = read_sui_quote_response(R"({"slippageBps":1})");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message(), ::testing::StartsWith("missing field `inputToken`"));
}

}  // namespace
