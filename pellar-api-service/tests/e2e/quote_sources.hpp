#pragma once
// What the quote sources answer in the quote suites (the route's and the service's): the
// tokens quoted, a reply of each source around the one amount the service reads from it, and
// a reader of what the sources were asked.
#include <string>

#include "models/token_addresses.hpp"

namespace e2e::quote_sources {

using models_test::kSolanaUsdc;
using models_test::kSuiUsdc;
using models_test::kWrappedSol;
inline constexpr const char* kSui = models_test::kSuiFull;
inline constexpr const char* kWeth = "0x4200000000000000000000000000000000000006";

/// A mirel quote of Solana USDC into wrapped SOL with `out_amount` as its output.
inline std::string mirel_reply(const std::string& out_amount) {
  return std::string(R"({"inputMint":")") + kSolanaUsdc + R"(","inAmount":"4985000","outputMint":")" + kWrappedSol +
         R"(","outAmount":")" + out_amount +
         R"(","otherAmountThreshold":"990000","swapMode":"ExactIn","slippageBps":50,"priceImpactPct":"0","routePlan":[]})";
}

/// An EVM swap aggregator reply of one route whose average output is `average`.
inline std::string aggregator_reply(const std::string& average) {
  const std::string token = R"({"address":"0xA","name":"T","symbol":"T","decimals":18,"price":1,"chainId":"8453"})";
  return R"({"data":{"sellToken":)" + token + R"(,"buyToken":)" + token +
         R"(,"sellTokenAmount":"1","buyTokenAmount":"1","avgBuyTokenAmount":")" + average +
         R"(","worstBuyTokenAmount":"1","slippage":1,"maxSlippage":5,"totalAggregators":1},"aggregators":[{"name":"a",)"
         R"("displayName":"A","data":{"sellToken":)" + token + R"(,"buyToken":)" + token +
         R"(,"sellTokenAmount":"1","buyTokenAmount":"1","unitAmt":"1","slippage":"1","priceImpact":"0",)"
         R"("calldata":"0x","to":"0x","allowanceSpender":"0x","value":"0"}}]})";
}

/// A Sui quote server reply whose minimum output is `min_output`.
inline std::string sui_reply(const std::string& min_output) {
  return R"({"inputToken":"a","outputToken":"b","inputAmount":"1","outputAmount":"2","minOutputAmount":")" + min_output +
         R"(","slippageBps":50})";
}

/// The value of `name` in a recorded query target, or "<absent>".
inline std::string query_value(const std::string& target, const std::string& name) {
  for (char lead : {'?', '&'}) {
    const std::string needle = std::string(1, lead) + name + "=";
    if (const auto at = target.find(needle); at != std::string::npos) {
      const auto start = at + needle.size();
      return target.substr(start, target.find('&', start) - start);
    }
  }
  return "<absent>";
}

}  // namespace e2e::quote_sources
