/*
 * Tests the swap request body end to end, starting with reading its object and positional array
 * forms through http_server::extract_json. json_refusal captures the status and text of refused
 * bodies, and validate's ordered checks and its rewrite of the Sui short form are checked by exact
 * message. The Sui coin-type and identifier checks are tested directly. The response body's JSON
 * output is compared byte for byte.
 */
#include "models/swap/request.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "models/extract_support.hpp"
#include "models/swap/response.hpp"
#include "models/token_addresses.hpp"

namespace {

using models::swap::RequestSwapBody;
using models::swap::SwapSideDirection;
using models::swap::request::is_valid_identifier;
using models::swap::request::is_valid_sui_coin_type;
using models_test::json_refusal;

using namespace models_test;  // the token addresses and `lower`

TEST(RequestSwapBodyReader, ReadsTheObjectAndTheArrayForm) {
  // side is read here from its single-key map form; other bodies use the plain string. amountIn is
  // kept as text, so "+1" reads, and the number itself is only checked by validate. The deeply
  // nested unknown key is ignored.
  auto object = http_server::extract_json<RequestSwapBody>(models_test::json_request(
      R"({"side":{"sell":null},"chainId":8453,"targetTokenAddress":"0xT","amountIn":"+1","slippageBps":-50,)"
      R"("tarvoAccountAddress":null,"extra":[{"deep":[1,{"x":null}]}]})"));
  ASSERT_TRUE(object) << object.error().body;
  EXPECT_EQ(object->side, SwapSideDirection::Sell);
  EXPECT_FALSE(object->tarvo_account_address);
  EXPECT_EQ(object->chain_id, 8453u);
  EXPECT_EQ(object->slippage_bps, -50);

  // Positional order is account, side, target, chain id, amount, slippage.
  auto array = http_server::extract_json<RequestSwapBody>(
      models_test::json_request(R"(["Acc","buy","0xT",42161,"7",10000])"));
  ASSERT_TRUE(array) << array.error().body;
  EXPECT_EQ(array->tarvo_account_address, "Acc");
  EXPECT_EQ(array->side, SwapSideDirection::Buy);
  EXPECT_EQ(array->target_token_address, "0xT");
  EXPECT_EQ(array->amount_in, "7");
  EXPECT_EQ(array->slippage_bps, 10000);

  // An absent account key reads as none, just like null. Empty strings read fine because content
  // checks belong to validate.
  auto absent = http_server::extract_json<RequestSwapBody>(models_test::json_request(
      R"({"side":"buy","chainId":1,"targetTokenAddress":"","amountIn":"","slippageBps":0})"));
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->tarvo_account_address);
}

TEST(RequestSwapBodyReader, BodiesThatDoNotFitGetTheFrameworksRefusal) {
  // The two string keys that every object case shares.
  const std::string rest = R"("targetTokenAddress":"t","amountIn":"1")";
  struct Case {
    const char* what;
    std::string body;
    const char* contains;
  };
  // Value errors are prefixed with the field name, such as "chainId: ", while missing and
  // duplicate fields are not. The optional account is skipped when an empty object reports the
  // first required key. 40000 exceeds the i16 maximum of 32767. In the array case the wrong value
  // at position four is reported by its field name.
  const std::vector<Case> cases = {
      {"empty object names the first required key", "{}", "missing field `side`"},
      {"missing slippage", R"({"side":"buy","chainId":1,)" + rest + "}", "missing field `slippageBps`"},
      {"repeated side", R"({"side":"buy","side":"buy","chainId":1,"slippageBps":0,)" + rest + "}",
       "duplicate field `side`"},
      {"slippage out of the 16-bit range", R"({"side":"buy","chainId":1,"slippageBps":40000,)" + rest + "}",
       "slippageBps: invalid value: integer `40000`, expected i16"},
      {"negative chain id", R"({"side":"buy","chainId":-1,"slippageBps":0,)" + rest + "}",
       "chainId: invalid value: integer `-1`, expected u32"},
      {"chain id as text", R"({"side":"buy","chainId":"8453","slippageBps":0,)" + rest + "}",
       "chainId: invalid type: string \"8453\", expected u32"},
      {"amount as number", R"({"side":"buy","chainId":1,"slippageBps":0,"targetTokenAddress":"t","amountIn":1})",
       "amountIn: invalid type: integer `1`, expected a string"},
      {"side in capitals", R"({"side":"BUY","chainId":1,"slippageBps":0,)" + rest + "}",
       "side: unknown variant `BUY`, expected `buy` or `sell`"},
      {"five values", R"([null,"buy","t",1,"1"])", "invalid length 5, expected struct RequestSwapBody with 6 elements"},
      {"seven values", R"([null,"buy","t",1,"1",0,0])", "invalid length 7"},
      {"not a record", R"("buy")", "expected struct RequestSwapBody"},
      {"null account address is none, a number is not",
       R"({"tarvoAccountAddress":5,"side":"buy","chainId":1,"slippageBps":0,)" + rest + "}",
       "tarvoAccountAddress: invalid type: integer `5`, expected a string"},
      {"array value of the wrong type", R"([null,"buy","t","1","1",0])", "chainId: invalid type: string \"1\""},
      {"empty body", "", "Json deserialize error: "},
      {"deep nesting", R"({"x":)" + models_test::deeply_nested(1000) + "}", "Json deserialize error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting at 0 means a call that never sets the status fails the 400 check.
    unsigned status = 0;
    const std::string refusal = json_refusal<RequestSwapBody>(c.body, &status);
    EXPECT_EQ(status, 400u);
    EXPECT_TRUE(refusal.starts_with("Json deserialize error: ")) << refusal;
    // The contained text is matched by substring, after the shared prefix has already been
    // checked.
    EXPECT_NE(refusal.find(c.contains), std::string::npos) << refusal;
  }
}

// Its defaults pass every check. The account kWrappedSol parses as a key, the amount is a plain
// decimal and slippage is within range.
RequestSwapBody body(SwapSideDirection side, std::uint32_t chain, std::string target) {
  RequestSwapBody b;
  b.side = side;
  b.chain_id = chain;
  b.target_token_address = std::move(target);
  b.amount_in = "1000000";
  b.slippage_bps = 50;
  b.tarvo_account_address = kWrappedSol;
  return b;
}

// The combined cases fix the order of checks. Slippage is checked before the account, the account
// before the amount, and the amount before the chain id. A failing later field is therefore never
// reported while an earlier one fails.
TEST(RequestSwapBodyValidate, ChecksInOrderAndReportsTheFirstFailure) {
  constexpr auto Buy = SwapSideDirection::Buy;
  constexpr auto Sell = SwapSideDirection::Sell;
  const std::string ok;
  struct Case {
    const char* what;
    RequestSwapBody body;
    std::string failure;  // empty: passes
  };
  auto with = [](RequestSwapBody b, auto change) {
    change(b);
    return b;
  };
  // Slippage is checked against the range −10000 to 10000 before negatives are refused. So −10001
  // gets the range message, and −1 or −10000 get the negative message. 78 nines is about 10^78,
  // more than 2^256 (about 1.16·10^77). Buy and sell use different wording for an unknown chain
  // id. A lower-cased USDC address fails as a bad checksum, not as USDC.
  const std::vector<Case> cases = {
      {"sui coin type", body(Buy, 101, kSuiFull), ok},
      {"sui short form", body(Sell, 101, "0x2::sui::SUI"), ok},
      {"sui short form in other case", body(Sell, 101, "0x2::SUI::SUI"), "Invalid sui token address"},
      {"sui short form with a blank", body(Sell, 101, " 0x2::sui::SUI"), "Invalid sui token address"},
      {"sui short form on solana", body(Sell, 900, "0x2::sui::SUI"), "Invalid solana token address"},
      {"solana mint", body(Buy, 900, kWrappedSol), ok},
      {"solana garbage", body(Sell, 900, "not-a-key"), "Invalid solana token address"},
      {"slippage upper bound", with(body(Sell, 900, kWrappedSol), [](auto& b) { b.slippage_bps = 10000; }), ok},
      {"slippage zero", with(body(Sell, 900, kWrappedSol), [](auto& b) { b.slippage_bps = 0; }), ok},
      {"slippage past the upper bound",
       with(body(Sell, 900, kWrappedSol), [](auto& b) { b.slippage_bps = 10001; }),
       "Slippage bps must be between -10000 and 10000"},
      {"slippage past the lower bound",
       with(body(Sell, 900, kWrappedSol), [](auto& b) { b.slippage_bps = -10001; }),
       "Slippage bps must be between -10000 and 10000"},
      {"negative slippage", with(body(Sell, 900, kWrappedSol), [](auto& b) { b.slippage_bps = -1; }),
       "Slippage bps must not be negative"},
      {"lower bound is negative too",
       with(body(Sell, 900, kWrappedSol), [](auto& b) { b.slippage_bps = -10000; }),
       "Slippage bps must not be negative"},
      {"slippage before account",
       with(body(Sell, 900, kWrappedSol), [](auto& b) { b.slippage_bps = 20000; b.tarvo_account_address = ""; }),
       "Slippage bps must be between -10000 and 10000"},
      {"no account", with(body(Sell, 900, kWrappedSol), [](auto& b) { b.tarvo_account_address.reset(); }), ok},
      {"empty account", with(body(Sell, 900, kWrappedSol), [](auto& b) { b.tarvo_account_address = ""; }),
       "Failed to parse tarvo account address to pubkey: String is the wrong size"},
      {"account not base58", with(body(Sell, 900, kWrappedSol), [](auto& b) { b.tarvo_account_address = "0OIl"; }),
       "Failed to parse tarvo account address to pubkey: Invalid Base58 string"},
      {"account before amount",
       with(body(Sell, 1, kWrappedSol), [](auto& b) { b.tarvo_account_address = ""; b.amount_in = ""; }),
       "Failed to parse tarvo account address to pubkey: String is the wrong size"},
      {"empty amount", with(body(Sell, 900, kWrappedSol), [](auto& b) { b.amount_in = ""; }),
       "Failed to parse amount in to U256 integer: cannot parse integer from empty string"},
      {"plus sign", with(body(Sell, 900, kWrappedSol), [](auto& b) { b.amount_in = "+12"; }), ok},
      {"zero", with(body(Sell, 900, kWrappedSol), [](auto& b) { b.amount_in = "0"; }), ok},
      {"minus sign", with(body(Sell, 900, kWrappedSol), [](auto& b) { b.amount_in = "-1"; }),
       "Failed to parse amount in to U256 integer: invalid digit found in string"},
      {"decimal point", with(body(Sell, 900, kWrappedSol), [](auto& b) { b.amount_in = "1.5"; }),
       "Failed to parse amount in to U256 integer: invalid digit found in string"},
      {"lone plus", with(body(Sell, 900, kWrappedSol), [](auto& b) { b.amount_in = "+"; }),
       "Failed to parse amount in to U256 integer: invalid digit found in string"},
      {"hex amount", with(body(Sell, 900, kWrappedSol), [](auto& b) { b.amount_in = "0x10"; }),
       "Failed to parse amount in to U256 integer: invalid digit found in string"},
      {"78 nines", with(body(Sell, 900, kWrappedSol), [](auto& b) { b.amount_in = std::string(78, '9'); }),
       "Failed to parse amount in to U256 integer: number too large to fit in target type"},
      {"amount before chain", with(body(Sell, 1, kWrappedSol), [](auto& b) { b.amount_in = "x"; }),
       "Failed to parse amount in to U256 integer: invalid digit found in string"},
      {"buy usdc on base", body(Buy, 8453, kBaseUsdc), "Target token address for BUY side cannot be usdc mint"},
      {"buy usdc on arbitrum", body(Buy, 42161, kArbitrumUsdc), "Target token address for BUY side cannot be usdc mint"},
      {"buy usdc on solana", body(Buy, 900, kSolanaUsdc), "Target token address for BUY side cannot be usdc mint"},
      {"buy usdc on sui", body(Buy, 101, kSuiUsdc), "Target token address for BUY side cannot be usdc mint"},
      {"buy lower-case usdc", body(Buy, 8453, lower(kBaseUsdc)),
       "Invalid EVM checksummed address for param target_token_address"},
      {"sell usdc", body(Sell, 8453, kBaseUsdc), ok},
      {"buy on ethereum", body(Buy, 1, kChecksummed), "Invalid chain id supplied: 1"},
      {"sell on ethereum", body(Sell, 1, kChecksummed), "Invalid chain id: 1"},
      {"buy on chain 0", body(Buy, 0, kChecksummed), "Invalid chain id supplied: 0"},
      {"sell on chain 0", body(Sell, 0, kChecksummed), "Invalid chain id: 0"},
      {"sell on avalanche", body(Sell, 43114, kChecksummed), "Invalid chain id: 43114"},
      {"checksummed on base", body(Buy, 8453, kChecksummed), ok},
      {"checksummed on arbitrum", body(Buy, 42161, kChecksummed), ok},
      {"wrong case", body(Buy, 8453, lower(kChecksummed)),
       "Invalid EVM checksummed address for param target_token_address"},
      {"too short", body(Buy, 8453, "0x1234"), "Invalid EVM checksummed address for param target_token_address"},
      {"130 characters", body(Buy, 8453, "0x" + std::string(128, 'a')),
       "Invalid EVM checksummed address for param target_token_address"},
      {"letter past the digest", body(Buy, 8453, std::string(kChecksummed) + std::string(24, '0') + "abcd"),
       "Invalid EVM checksummed address for param target_token_address"},
      {"leading blank", body(Buy, 8453, std::string(" ") + kChecksummed),
       "Invalid EVM checksummed address for param target_token_address"},
      {"blank inside", body(Buy, 8453, std::string(kChecksummed).insert(10, " ")),
       "Invalid EVM checksummed address for param target_token_address"},
      {"without prefix", body(Buy, 8453, std::string(kChecksummed).substr(2)),
       "Invalid EVM checksummed address for param target_token_address"},
      {"two prefixes", body(Buy, 8453, std::string("0x") + kChecksummed),
       "Invalid EVM checksummed address for param target_token_address"},
      {"empty target", body(Sell, 8453, ""), "Invalid EVM checksummed address for param target_token_address"},
  };
  // Each case is copied because validate can rewrite target_token_address, which the cases vector
  // is const and does not allow.
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    auto outcome = c.body.validate();
    if (c.failure.empty()) {
      EXPECT_TRUE(outcome) << outcome.error();
    } else {
      ASSERT_FALSE(outcome);
      // Messages are compared whole here, unlike the prefix matches used for reading.
      EXPECT_EQ(outcome.error(), c.failure);
    }
  }
}

// The rewrite happens before the chain check. The 76 characters are "0x", 64 digits and
// "::sui::SUI". A mixed-case short form is not recognized and is left as given.
TEST(RequestSwapBodyValidate, TheSuiShortFormIsSpelledOutWhateverFollows) {
  auto passing = body(SwapSideDirection::Sell, 101, "0x2::sui::SUI");
  ASSERT_TRUE(passing.validate());
  EXPECT_EQ(passing.target_token_address, kSuiFull);
  EXPECT_EQ(passing.target_token_address.size(), 76u);

  auto failing = body(SwapSideDirection::Sell, 900, "0x2::sui::SUI");
  EXPECT_FALSE(failing.validate());
  EXPECT_EQ(failing.target_token_address, kSuiFull);

  auto other_case = body(SwapSideDirection::Sell, 101, "0x2::Sui::SUI");
  EXPECT_FALSE(other_case.validate());
  EXPECT_EQ(other_case.target_token_address, "0x2::Sui::SUI");
}

// address is the first 66 characters of kSuiUsdc, that is "0x" plus 64 digits. address.substr(3)
// drops the prefix and one digit, leaving 63. Upper-case hex digits are accepted, but an
// upper-case "0X" prefix is not.
TEST(SuiCoinType, ThreePartsAnAddressOfSixtyFourDigitsAndTwoIdentifiers) {
  const std::string usdc = kSuiUsdc;
  const std::string address = usdc.substr(0, 66);
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {usdc, true},
      {kSuiFull, true},
      {"0x" + std::string(64, 'A') + "::_m9::T_1", true},
      {address + "::USDC", false},                      // two parts
      {usdc + "::extra", false},                        // four parts
      {usdc + "::", false},                             // an empty fourth part
      {"0x" + address.substr(3) + "::usdc::USDC", false},  // 63 digits
      {address + "0::usdc::USDC", false},               // 65 digits
      {address.substr(2) + "::usdc::USDC", false},      // no prefix
      {"0X" + address.substr(2) + "::usdc::USDC", false},
      {usdc + "<u8>", false},                           // type argument
      {address + "::usdc::1USDC", false},               // identifier with a leading digit
      {address + "::usdc::", false},
      {address + ":::usdc::USDC", false},
      {"0x2::sui::SUI", false},
      {"", false},
      {"0x" + std::string(63, 'a') + "g::usdc::USDC", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_valid_sui_coin_type(c.text), c.valid);
  }
}

// Only ASCII letters, digits and underscores are allowed, with no leading digit. Multi-byte UTF-8
// letters such as the escaped é are refused.
TEST(SuiCoinType, IdentifiersAreAsciiLettersDigitsAndUnderscores) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"a", true},   {"_", true},     {"Z9_", true},  {"", false},          {"9a", false},
      {"a-b", false}, {"a b", false}, {"a.b", false}, {"\xC3\xA9t\xC3\xA9", false}, {"a\xC3\xA9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_valid_identifier(c.text), c.valid);
  }
}

TEST(RequestSwapResponseBody, WritesAllFiveKeysInOrderWithNullForAbsentTexts) {
  // The five values are, in order: transaction, amountOut, amountOutAfterFees, swapRequestPda and
  // inputFeeAmount.
  models::swap::RequestSwapResponseBody priced{std::nullopt, "995000", "995000", std::nullopt, "15000"};
  // Absent texts are written as null rather than left out, and the keys keep this order whether or
  // not a transaction was built.
  EXPECT_EQ(json_record::write_json(priced),
            R"({"transaction":null,"amountOut":"995000","amountOutAfterFees":"995000","swapRequestPda":null,)"
            R"("inputFeeAmount":"15000"})");
  models::swap::RequestSwapResponseBody built{"AQID", "1", "2", "Pda", "3"};
  EXPECT_EQ(json_record::write_json(built),
            R"({"transaction":"AQID","amountOut":"1","amountOutAfterFees":"2","swapRequestPda":"Pda","inputFeeAmount":"3"})");
}

}  // namespace
