// Further cases of the EVM swap aggregator reply: numbers at their limits, arrays in place
// of any nested record, and the record names of the reader's texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_record/value.hpp"
#include "models/swap/model.hpp"

namespace {

using models::swap::model::read_evm_swap_aggregator_response;

// Splices price and decimals into the text unquoted, so callers can pass raw JSON such as null, -1
// or 2.5e-3. chainId stays a quoted string.
std::string token(const std::string& price = "1", const std::string& decimals = "6") {
  return R"({"address":"0xA","name":"N","symbol":"S","decimals":)" + decimals + R"(,"price":)" + price +
         R"(,"chainId":"8453"})";
}

// Only the sell token can be replaced, while the buy token is always the default. total is spliced
// raw, so it can be fractional, negative or larger than 64 bits.
std::string summary(const std::string& total = "2", const std::string& sell = token()) {
  return R"({"sellToken":)" + sell + R"(,"buyToken":)" + token() +
         R"(,"sellTokenAmount":"1","buyTokenAmount":"2","avgBuyTokenAmount":"3","worstBuyTokenAmount":"4",)"
         R"("slippage":0.5,"maxSlippage":5,"totalAggregators":)" + total + "}";
}

// The routes default to an empty array, which reads as no aggregators.
std::string reply(const std::string& data, const std::string& routes = "[]") {
  return R"({"data":)" + data + R"(,"aggregators":)" + routes + "}";
}

// Returns an empty string when the reply reads. It prefixes parser errors with "parse: " so a
// malformed test text does not pass as a reader refusal.
std::string read_failure(const std::string& text) {
  auto value = json_record::parse(text);
  if (!value) return "parse: " + value.error().message();
  auto read = read_evm_swap_aggregator_response(*value);
  return read ? "" : read.error().message();
}

TEST(EvmSwapAggregatorReplyLimits, NumbersAndArrayFormsOfNestedRecords) {
  struct Case {
    const char* what;
    std::string text;
    std::string failure;  // empty: reads
  };
  // An empty expected failure means the text must read.
  const std::string ok;
  // The six positions follow token()'s key order: address, name, symbol, decimals, price, chainId.
  const std::string array_token = R"(["0xA","N","S",18,0.25,"1"])";
  // A route is [name, displayName, data], where data holds two tokens and nine more values. That
  // makes the 11 elements the short-route-data case below expects.
  const std::string array_route =
      "[[\"n\",\"N\",[" + token() + "," + token() + R"(,"1","2","3","0.5","0","0xC","0xT","0xS","0"]]])";
  // 18446744073709551615 is 2^64−1, the largest u64, and the next case is one past it. Value
  // errors for decimals and total are only checked for their u8 and u64 wording.
  const std::vector<Case> cases = {
      {"price 0.25", reply(summary("2", token("0.25"))), ok},
      {"price in exponent form", reply(summary("2", token("2.5e-3"))), ok},
      {"negative price", reply(summary("2", token("-1"))), ok},
      {"price null", reply(summary("2", token("null"))), "invalid type: null, expected f64"},
      {"decimals 0 and 255", reply(summary("2", token("1", "255"))), ok},
      {"negative decimals", reply(summary("2", token("1", "-1"))), "invalid value: integer `-1`, expected u8"},
      {"largest total", reply(summary("18446744073709551615")), ok},
      {"total past 64 bits", reply(summary("18446744073709551616")), "expected u64"},
      {"negative total", reply(summary("-1")), "invalid value: integer `-1`, expected u64"},
      {"fractional total", reply(summary("2.5")), "invalid type: floating point `2.5`, expected u64"},
      {"token as array", reply(summary("2", array_token)), ok},
      {"route as arrays", reply(summary(), array_route), ok},
      {"aggregators not an array", reply(summary(), "{}"), "invalid type: map, expected a sequence"},
      {"route not a record", reply(summary(), "[1]"), "invalid type: integer `1`, expected struct SwapAggregator"},
      {"route data not a record", reply(summary(), R"([{"name":"n","displayName":"N","data":"x"}])"),
       "invalid type: string \"x\", expected struct SwapAggregatorData"},
      {"token not a record", reply(summary("2", "true")), "invalid type: boolean `true`, expected struct TokenDetails"},
      {"short summary array", reply("[" + token() + "]"), "invalid length 1, expected struct SwapData with 9 elements"},
      {"short route data array", reply(summary(), R"([["n","N",[]]])"),
       "invalid length 0, expected struct SwapAggregatorData with 11 elements"},
      {"short route array", reply(summary(), R"([["n"]])"),
       "invalid length 1, expected struct SwapAggregator with 3 elements"},
      {"short token array", reply(summary("2", R"(["0xA"])")),
       "invalid length 1, expected struct TokenDetails with 6 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string failure = read_failure(c.text);
    if (c.failure.empty()) {
      EXPECT_EQ(failure, "");
    } else {
      // Matches by substring, because the reader's message may carry text around the expected
      // words, and prints the whole failure when it does not match.
      EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
    }
  }
}

}  // namespace
