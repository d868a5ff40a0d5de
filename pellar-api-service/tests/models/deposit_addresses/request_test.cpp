/*
 * Checks the two deposit-address query types in three ways. First, how they are read from a query
 * string, including the exact 400 messages for missing, malformed, oversized or repeated keys.
 * Second, how the multichain query's validate() accepts or refuses a destination for each chain
 * id. Third, the compact JSON the multichain reply is written as. Reading goes through
 * http_server::extract_query and models_test::query_refusal, and validation results are compared
 * with test_support::outcome_is, where the empty string `ok` marks a passing outcome.
 */
#include "models/deposit_addresses/request.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/deposit_addresses/response.hpp"
#include "models/extract_support.hpp"
#include "test_support/outcome.hpp"

namespace {

using models::deposit_addresses::GetMultichainDepositAddressesRequest;
using models::deposit_addresses::GetUserDepositAddressesRequest;
using models_test::query_refusal;

constexpr const char* kChecksummed = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";
constexpr const char* kWrappedSol = "So11111111111111111111111111111111111111112";

// Unknown keys such as x are ignored and percent escapes are decoded. %2B therefore reads as a
// plus inside a string value and in front of a chain id, where "+900" still parses as 900. An
// empty destinationAddress is kept as an empty string.
TEST(DepositAddressQueries, ReadTheirKeysFromTheQueryString) {
  auto user = http_server::extract_query<GetUserDepositAddressesRequest>(
      models_test::query_request("x=1&tarvoAccountAddress=So111%2B1"));
  ASSERT_TRUE(user);
  EXPECT_EQ(user->tarvo_account_address, "So111+1");
  auto multichain = http_server::extract_query<GetMultichainDepositAddressesRequest>(
      models_test::query_request("destinationAddress=0xabc&chainId=8453"));
  ASSERT_TRUE(multichain);
  EXPECT_EQ(multichain->chain_id, 8453u);
  EXPECT_EQ(multichain->destination_address, "0xabc");
  auto plus = http_server::extract_query<GetMultichainDepositAddressesRequest>(
      models_test::query_request("chainId=%2B900&destinationAddress="));
  ASSERT_TRUE(plus);
  EXPECT_EQ(plus->chain_id, 900u);
  EXPECT_EQ(plus->destination_address, "");

  struct Case {
    const char* what;
    std::string query;
    const char* message;
  };
  // Every case must be refused with status 400 and the "Query deserialize error: " prefix. When
  // both keys are missing, chainId is reported. Chain ids must fit an unsigned 32-bit value, so
  // 4294967296 (2^32) already overflows. A repeated key is refused even when both values agree.
  const std::vector<Case> cases = {
      {"nothing", "", "missing field `chainId`"},
      {"no destination", "chainId=1", "missing field `destinationAddress`"},
      {"chain id not a number", "chainId=abc&destinationAddress=d", "chainId: invalid digit found in string"},
      {"negative chain id", "chainId=-1&destinationAddress=d", "chainId: invalid digit found in string"},
      {"empty chain id", "chainId=&destinationAddress=d", "chainId: cannot parse integer from empty string"},
      {"chain id past 32 bits", "chainId=4294967296&destinationAddress=d",
       "chainId: number too large to fit in target type"},
      {"chain id far past 64 bits", "chainId=99999999999999999999999&destinationAddress=d",
       "chainId: number too large to fit in target type"},
      {"repeated chain id", "chainId=1&chainId=1&destinationAddress=d", "duplicate field `chainId`"},
      {"repeated destination", "destinationAddress=a&chainId=1&destinationAddress=b",
       "duplicate field `destinationAddress`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned status = 0;
    EXPECT_EQ(query_refusal<GetMultichainDepositAddressesRequest>(c.query, &status),
              std::string("Query deserialize error: ") + c.message);
    EXPECT_EQ(status, 400u);
  }
  // Key names are case-sensitive, so an all-lower-case spelling counts as missing.
  EXPECT_EQ(query_refusal<GetUserDepositAddressesRequest>("tarvoaccountaddress=x"),
            "Query deserialize error: missing field `tarvoAccountAddress`");
}

// Chain ids fall into three groups. Named but unsupported chains (137, 1, 43114) are refused
// before the destination is looked at, even when it is empty. Unknown ids such as 5 and 0 fail to
// parse. Served chains (sui 101, solana 900, base 8453, arbitrum 42161) check the destination's
// form, and each refusal echoes the destination.
TEST(MultichainDepositAddressesValidate, ServedChainsCheckTheReceiverForm) {
  const std::string ok;
  struct Case {
    const char* what;
    std::uint32_t chain;
    std::string destination;
    std::string failure;
  };
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // For EVM chains the letter case must match exactly. An all-lower-case copy of the valid address
  // is refused, and so are the same address without 0x, short forms, a 65-digit form and a
  // 130-character one. For sui, both a 64-digit and a one-digit 0x form pass.
  const std::vector<Case> cases = {
      {"polygon", 137, kChecksummed, "Chain id: 137 is not yet supported"},
      {"ethereum", 1, "", "Chain id: 1 is not yet supported"},
      {"avalanche", 43114, kChecksummed, "Chain id: 43114 is not yet supported"},
      {"chain 5", 5, kChecksummed, "Failed to parse chain id: 5"},
      {"chain 0", 0, kChecksummed, "Failed to parse chain id: 0"},
      {"sui full", 101, "0x" + std::string(64, 'A'), ok},
      {"sui short", 101, "0x2", ok},
      {"sui empty", 101, "", "Invalid sui address for param destination_address: "},
      {"sui garbage", 101, "sui!", "Invalid sui address for param destination_address: sui!"},
      {"solana", 900, kWrappedSol, ok},
      {"solana empty", 900, "", "Invalid solana address for param destination_address: "},
      {"solana garbage", 900, "0xabc", "Invalid solana address for param destination_address: 0xabc"},
      {"base checksummed", 8453, kChecksummed, ok},
      {"arbitrum checksummed", 42161, kChecksummed, ok},
      {"all lower case", 8453, lower(kChecksummed),
       "Invalid EVM checksummed address for param destination_address: " + lower(kChecksummed)},
      {"without prefix", 8453, std::string(kChecksummed).substr(2),
       "Invalid EVM checksummed address for param destination_address: " + std::string(kChecksummed).substr(2)},
      {"too short", 42161, "0x1234", "Invalid EVM checksummed address for param destination_address: 0x1234"},
      {"digits only, too short", 42161, "0x12", "Invalid EVM checksummed address for param destination_address: 0x12"},
      {"letter past the digest", 8453, "0x" + std::string(64, '0') + "a",
       "Invalid EVM checksummed address for param destination_address: 0x" + std::string(64, '0') + "a"},
      {"130 characters", 8453, "0x" + std::string(128, 'c'),
       "Invalid EVM checksummed address for param destination_address: 0x" + std::string(128, 'c')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Aggregate order: chain id first, then destination.
    const GetMultichainDepositAddressesRequest query{c.chain, c.destination};
    auto outcome = query.validate();
    EXPECT_TRUE(test_support::outcome_is(outcome, c.failure));
  }
}

// The reply is written with no whitespace and its fields in the order evm, svm, sui, using
// camelCase keys and nested status objects. An empty statuses list is written as [], and a quote
// inside an address is escaped as \".
TEST(MultichainDepositAddressesReply, CompactJsonWithNestedStatuses) {
  using namespace models::deposit_addresses;
  MultichainDepositAddressesWithStatusResponse reply{
      {"0xE", {{8453, "base", {0, "healthy"}}, {42161, "arbitrum", {2, "down"}}}},
      {"S\"v", {}},
      {"0xS", {{101, "sui", {3, "unknown"}}}},
  };
  EXPECT_EQ(json_record::write_json(reply),
            R"({"evm":{"address":"0xE","statuses":[{"chainId":8453,"chainName":"base","status":{"code":0,"name":"healthy"}},)"
            R"({"chainId":42161,"chainName":"arbitrum","status":{"code":2,"name":"down"}}]},)"
            R"("svm":{"address":"S\"v","statuses":[]},)"
            R"("sui":{"address":"0xS","statuses":[{"chainId":101,"chainName":"sui","status":{"code":3,"name":"unknown"}}]}})");
}

}  // namespace
