// The deposit-address endpoints' refusals of bad input, which come before any service call.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controllers/deposit_addresses.hpp"
#include "test_support/run.hpp"

namespace {

using models::deposit_addresses::GetMultichainDepositAddressesRequest;
using models::deposit_addresses::GetUserDepositAddressesRequest;

std::string refusal(const std::string& message) {
  return R"({"code":"InvalidInputParams","message":"Failed to validate input params due to: )" + message + R"("})";
}

TEST(DepositAddressEndpoints, RefuseAUserKeyThatDoesNotParse) {
  const std::string prefix = "Invalid pubkey for tarvoAccountAddress field: ";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc", "String is the wrong size"},
      {"0", "Invalid Base58 string"},
      {std::string(45, '1'), "String is the wrong size"},
  };
  for (const auto& [text, cause] : cases) {
    SCOPED_TRACE(text);
    const auto reply =
        test_support::run(controllers::get_or_initialise_user_deposit_addresses(GetUserDepositAddressesRequest{text}, nullptr));
    EXPECT_EQ(reply.status, 400u);
    EXPECT_EQ(reply.body, refusal(prefix + cause));
  }
}

TEST(DepositAddressEndpoints, RefuseAReceiverQueryThatDoesNotValidate) {
  const std::vector<std::pair<GetMultichainDepositAddressesRequest, std::string>> cases = {
      {{43114, "0x52908400098527886E0F7030069857D2E4169EE7"}, "Chain id: 43114 is not yet supported"},
      {{1, "x"}, "Chain id: 1 is not yet supported"},
      {{5, "x"}, "Failed to parse chain id: 5"},
      {{8453, "0x52908400098527886e0f7030069857d2e4169ee7"},
       "Invalid EVM checksummed address for param destination_address: 0x52908400098527886e0f7030069857d2e4169ee7"},
      {{900, std::string(129, '1')},
       "Invalid solana address for param destination_address: " + std::string(129, '1')},
  };
  for (const auto& [query, message] : cases) {
    SCOPED_TRACE(message);
    const auto reply = test_support::run(controllers::get_multichain_receiver_deposit_addresses(query, nullptr));
    EXPECT_EQ(reply.status, 400u);
    EXPECT_EQ(reply.body, refusal(message));
  }
}

}  // namespace
