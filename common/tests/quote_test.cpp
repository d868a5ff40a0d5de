/*
 * Checks the quote types end to end. Requests turn into form-encoded query pairs in a fixed order,
 * with optional fields left out when unset. Reply JSON is read strictly, and every error carries a
 * line position. HTTP failures become readable error texts: status codes are paired with their
 * reason phrases, and bodies are decoded by charset. A 2xx reply is either decoded into a response
 * or reported as a deserialization error.
 */
#include "common/shared_structs/quote.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http_client/client.hpp"

namespace {

using namespace common::shared_structs::quote;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kUsdcMint = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
const std::string kSolMint = "So11111111111111111111111111111111111111112";

// When only the mints and amount are set, the optional parameters are left out, but excludeDexes
// is always sent, even when empty.
TEST(MirelQuoteRequest, QueryPairsInOrderAndFormEncoded) {
  MirelQuoteRequest minimal;
  minimal.input_mint = kUsdcMint;
  minimal.output_mint = kSolMint;
  minimal.amount = 1000;
  EXPECT_EQ(form_urlencode(minimal.query_pairs()),
            "inputMint=" + kUsdcMint + "&outputMint=" + kSolMint + "&amount=1000&excludeDexes=");

  // When every field is set, the order is inputMint, outputMint, amount, dynamicSlippage,
  // slippageBps, maxAccounts, excludeDexes. The amount here is the largest 64-bit value.
  MirelQuoteRequest full = minimal;
  full.amount = 18446744073709551615ull;
  full.dynamic_slippage = false;
  full.slippage_bps = 65535;
  full.max_accounts = 0;
  full.exclude_dexes = {"A B", "C"};
  EXPECT_EQ(form_urlencode(full.query_pairs()), "inputMint=" + kUsdcMint + "&outputMint=" + kSolMint +
                                                    "&amount=18446744073709551615&dynamicSlippage=false"
                                                    "&slippageBps=65535&maxAccounts=0&excludeDexes=A+B%2CC");
  // Keys and values are percent-encoded byte by byte in UTF-8. Only letters, digits and '*', '-',
  // '.', '_' stay as they are, so '~' becomes %7E and '+' becomes %2B.
  EXPECT_EQ(form_urlencode({{"k&=", "v/?#%+\xC3\xA9*-._~"}}), "k%26%3D=v%2F%3F%23%25%2B%C3%A9*-._%7E");
  // Items are joined with commas exactly as given. Commas or spaces inside an item are neither
  // escaped nor trimmed.
  EXPECT_EQ(vec_as_comma_string({"a,b", " c "}), "a,b, c ");
}

// in_amount is spliced in as raw JSON, so a caller can pass either a quoted text or a bare number.
// extra is placed just before the closing brace to add or repeat fields.
std::string reply(const std::string& in_amount = "\"1000\"", const std::string& extra = "") {
  return R"({"inputMint":")" + kUsdcMint + R"(","inAmount":)" + in_amount + R"(,"outputMint":")" + kSolMint +
         R"(","outAmount":"2500","otherAmountThreshold":"2400","swapMode":"ExactIn","slippageBps":50,)"
         R"("priceImpactPct":"0.0012","routePlan":[{"swapInfo":{"ammKey":")" +
         kSolMint + R"(","label":"Orca","inputMint":")" + kUsdcMint + R"(","outputMint":")" + kSolMint +
         R"(","inAmount":"1000","outAmount":"2500","feeAmount":"3","feeMint":")" + kUsdcMint + R"("},"percent":100}])" +
         extra + "}";
}

// Fields missing from the reply take defaults: slot 0, time 0.0, and no platform fee or auto
// slippage. Fee amounts given as text are read as numbers, and the price impact is kept as text.
TEST(MirelQuoteResponse, ReadsAFullReplyWithDefaults) {
  auto r = read_mirel_quote_response(reply());
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->input_mint.to_string(), kUsdcMint);
  EXPECT_EQ(r->in_amount, 1000u);
  EXPECT_EQ(r->out_amount, 2500u);
  EXPECT_EQ(r->other_amount_threshold, 2400u);
  EXPECT_EQ(r->swap_mode, SwapMode::ExactIn);
  EXPECT_EQ(r->slippage_bps, 50);
  EXPECT_EQ(r->price_impact_pct.text, "0.0012");
  ASSERT_EQ(r->route_plan.size(), 1u);
  EXPECT_EQ(r->route_plan[0].swap_info.label, "Orca");
  EXPECT_EQ(r->route_plan[0].swap_info.fee_amount, std::optional<std::uint64_t>(3));
  EXPECT_EQ(r->route_plan[0].percent, 100);
  EXPECT_EQ(r->context_slot, 0u);
  EXPECT_EQ(r->time_taken, 0.0);
  EXPECT_FALSE(r->platform_fee);
  EXPECT_FALSE(r->computed_auto_slippage);

  // "+5" is read as 5. A timeTaken of 3 is read as 3.0. An unknown field such as "unlisted" is
  // ignored rather than refused.
  auto with = read_mirel_quote_response(reply(
      "\"+5\"", R"(,"platformFee":{"amount":"7","feeBps":20},"contextSlot":99,"timeTaken":3,"computedAutoSlippage":null,"unlisted":[1])"));
  ASSERT_TRUE(with) << with.error().message();
  EXPECT_EQ(with->in_amount, 5u);
  EXPECT_EQ(with->platform_fee, (std::optional<PlatformFee>(PlatformFee{7, 20})));
  EXPECT_EQ(with->context_slot, 99u);
  EXPECT_EQ(with->time_taken, 3.0);
}

// replace edits only the first match and fails the test if there is no match, so a typo in a case
// cannot pass silently.
TEST(MirelQuoteResponse, RefusesWhatDoesNotFit) {
  auto replace = [](std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  struct Case {
    const char* label;
    std::string json;
    std::string error_part;  // empty: reads
  } cases[] = {
      {"amount as a JSON number", reply("5"), "invalid type: integer `5`"},
      {"empty amount", reply("\"\""), "Parse error: ParseIntError { kind: Empty }"},
      {"lone sign", reply("\"+\""), "Parse error: ParseIntError { kind: InvalidDigit }"},
      {"minus sign", reply("\"-1\""), "Parse error: ParseIntError { kind: InvalidDigit }"},
      {"above 64 bits", reply("\"18446744073709551616\""), "Parse error: ParseIntError { kind: PosOverflow }"},
      {"largest 64-bit", reply("\"18446744073709551615\""), ""},
      {"missing inAmount and routePlan",
       replace(replace(reply(), R"("inAmount":"1000",)", ""), R"(,"routePlan")", R"(,"otherRoute")"),
       "missing field `inAmount`"},
      {"ExactOut", replace(reply(), "\"ExactIn\"", "\"ExactOut\""), ""},
      {"swap mode in other letter case", replace(reply(), "\"ExactIn\"", "\"exactout\""), "unknown variant `exactout`"},
      {"swap mode not a text", replace(reply(), "\"ExactIn\"", "1"), "variant identifier"},
      {"percent 256", replace(reply(), "\"percent\":100", "\"percent\":256"), "invalid value"},
      {"negative slippage", replace(reply(), "\"slippageBps\":50", "\"slippageBps\":-1"), "invalid value"},
      {"fractional slippage", replace(reply(), "\"slippageBps\":50", "\"slippageBps\":1.5"), "invalid type"},
      {"duplicate key", reply("\"1\"", R"(,"inAmount":"2")"), "duplicate field `inAmount`"},
      {"all-zero key", replace(reply(), "\"ammKey\":\"" + kSolMint + "\"", "\"ammKey\":\"" + std::string(32, '1') + "\""), ""},
      {"key of 31 bytes", replace(reply(), "\"ammKey\":\"" + kSolMint + "\"", "\"ammKey\":\"" + std::string(31, '1') + "\""),
       "Parse error: WrongSize"},
      {"key text over 44 characters", replace(reply(), "\"ammKey\":\"" + kSolMint + "\"", "\"ammKey\":\"" + kSolMint + "11\""),
       "Parse error: WrongSize"},
      {"key not base58", replace(reply(), "\"ammKey\":\"" + kSolMint + "\"", "\"ammKey\":\"0OIl\""), "Parse error: Invalid"},
      {"price impact as a number", replace(reply(), "\"0.0012\"", "-0.25"), ""},
      {"price impact not a number", replace(reply(), "\"0.0012\"", "\"abc\""), "invalid value"},
      {"not an object", "[]", "struct MirelQuoteResponse"},
      {"swap info not an object", replace(reply(), "\"percent\":100", "\"percent\":100,\"swapInfo\":3"), "duplicate field `swapInfo`"},
      {"platform fee of the wrong type", reply("\"1\"", R"(,"platformFee":"x")"), "struct PlatformFee"},
      {"route step of the wrong type", replace(reply(), "\"routePlan\":[", "\"routePlan\":[7,"), "struct RoutePlanStep"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = read_mirel_quote_response(c.json);
    if (c.error_part.empty()) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_THAT(r.error().message(), HasSubstr(c.error_part));
      // Every refusal, whatever its cause, reports a position containing " at line ".
      EXPECT_THAT(r.error().message(), HasSubstr(" at line "));
    }
  }
}

// Known codes get their standard reason phrase. Any other code, including 444, 499, 599 and 799,
// falls back to "<unknown status code>".
TEST(StatusWithReason, StandardPhraseOrUnknown) {
  const std::pair<unsigned, const char*> cases[] = {
      {200, "200 OK"},
      {429, "429 Too Many Requests"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {444, "444 <unknown status code>"},
      {499, "499 <unknown status code>"},
      {599, "599 <unknown status code>"},
      {799, "799 <unknown status code>"},
  };
  for (const auto& [status, text] : cases) {
    SCOPED_TRACE(status);
    EXPECT_EQ(status_with_reason(status), text);
  }
}

// to_string gives the readable text, while debug shows the variant name with the status and the
// quoted body.
TEST(ClientErrorText, StatusCheckAndDecoding) {
  http_client::Response bad;
  bad.status = 400;
  bad.body = "VersionedTransaction too large";
  auto failed = check_status_code_and_deserialize(bad);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "Request failed with status 400 Bad Request: VersionedTransaction too large");
  EXPECT_EQ(failed.error().debug(), "RequestFailed { status: 400, body: \"VersionedTransaction too large\" }");

  // The body is decoded using the charset in the Content-Type header. Under ISO-8859-1, the byte
  // E9 becomes the two-byte UTF-8 character C3 A9.
  http_client::Response odd;
  odd.status = 799;
  odd.headers = {{"Content-Type", "text/plain; charset=ISO-8859-1"}};
  odd.body = "caf\xE9";
  auto odd_failed = check_is_success(odd);
  ASSERT_FALSE(odd_failed);
  EXPECT_EQ(odd_failed.error().to_string(), "Request failed with status 799 <unknown status code>: caf\xC3\xA9");

  // With no charset given, a byte that is invalid in UTF-8 becomes U+FFFD (EF BF BD).
  http_client::Response invalid_utf8;
  invalid_utf8.status = 500;
  invalid_utf8.body = "a\xFF";
  EXPECT_EQ(check_is_success(invalid_utf8).error().to_string(),
            "Request failed with status 500 Internal Server Error: a\xEF\xBF\xBD");

  // A 200 whose body cannot be decoded is a DeserializationError, not a request failure.
  http_client::Response garbage;
  garbage.status = 200;
  garbage.body = "{\"inputMint\":1}";
  auto undecoded = check_status_code_and_deserialize(garbage);
  ASSERT_FALSE(undecoded);
  EXPECT_EQ(undecoded.error().kind, ClientError::Kind::DeserializationError);
  EXPECT_THAT(undecoded.error().to_string(), StartsWith("Failed to deserialize response: invalid type: integer `1`"));

  // 201 counts as success, so any 2xx status goes on to decoding.
  http_client::Response good;
  good.status = 201;
  good.body = reply();
  EXPECT_TRUE(check_status_code_and_deserialize(good));
}

}  // namespace
