#include "helpers/tarvo_helper.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace {

using helpers::tarvo_helper::extract_bridge_instruction_error_from_message;
using helpers::tarvo_helper::generate_request_uuid;

TEST(GenerateRequestUuid, ThirtyTwoLowerHexDigitsOfAVersionFourUuid) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = generate_request_uuid();
    SCOPED_TRACE(id);
    ASSERT_EQ(id.size(), 32u);
    for (char c : id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    EXPECT_EQ(id[12], '4');
    EXPECT_NE(std::string("89ab").find(id[16]), std::string::npos);
    EXPECT_TRUE(seen.insert(id).second) << "ids repeat";
  }
}

TEST(ExtractBridgeInstructionError, FirstBracketPairOnlyAndExactNames) {
  const std::string simulation = "Tarvo transaction simulation resulted in an error in p_bridge program, error: ";
  struct Case {
    std::string text;
    std::optional<std::string> code;
  };
  const Case cases[] = {
      {"[Unauthorized]", "Unauthorized"},
      {"[InvalidAccount]", "InvalidAccount"},
      {simulation + "[MismatchChainId]", "MismatchChainId"},
      {"x [UnsupportedChainId] y", "UnsupportedChainId"},
      {"[InsufficientBalance]", "InsufficientBalance"},
      {"[MismatchHashedAddress]", "MismatchHashedAddress"},
      {"Requested amount is too low to cover the swap fee [RequestedAmountTooLow]", "InsufficientAmountForFees"},
      {"[IncorrectNumberOfAccounts]", "IncorrectNumberOfAccounts"},
      {"[DepositRequestAlreadySwept]", "DepositRequestAlreadySwept"},
      {"[BytesToAddressConversionFailed]", "BytesToAddressConversionFailed"},
      // Bridge errors outside the table, and names that are not exact.
      {simulation + "[RequestNotFound]", std::nullopt},
      {simulation + "[ChainIdSuspended]", std::nullopt},
      {simulation + "[UnsupportedChain]", std::nullopt},
      {"[InsufficientAmountForFees]", std::nullopt},
      {"[mismatchchainid]", std::nullopt},
      {"[ MismatchChainId]", std::nullopt},
      {"[MismatchChainId ]", std::nullopt},
      {"[]", std::nullopt},
      {"[MismatchChainId", std::nullopt},
      {"MismatchChainId]", std::nullopt},
      {"no brackets", std::nullopt},
      {"", std::nullopt},
      // Only the first pair counts; a "]" before the first "[" is passed over.
      {"[Nope] then [Unauthorized]", std::nullopt},
      {"a ] b [Unauthorized]", "Unauthorized"},
      {"[[Unauthorized]]", std::nullopt},
      {"Tarvo transaction simulation resulted in an unknown p_bridge error code: [16]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto code = extract_bridge_instruction_error_from_message(c.text);
    ASSERT_EQ(code.has_value(), c.code.has_value());
    if (code) {
      EXPECT_EQ(code->kind(), models::ErrorCode::Kind::BridgeInstructionError);
      EXPECT_EQ(code->text(), *c.code);
    }
  }
}

}  // namespace
