#include "models/withdrawal/request.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/extract_support.hpp"
#include "models/token_addresses.hpp"
#include "models/withdrawal/response.hpp"

namespace {

using models::withdrawal::RequestWithdrawalBody;
using models_test::json_refusal;

using namespace models_test;  // the token addresses and `lower`
constexpr const char* kSuiReceiver = "0x00000000000000000000000000000000000000000000000000000000000000a1";

std::string upper_digits(std::string s) {
  for (std::size_t i = 2; i < s.size(); ++i) s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
  return s;
}

std::string receiver_of(std::uint32_t chain) {
  if (chain == 101) return kSuiReceiver;
  if (chain == 900) return kWrappedSol;
  return kChecksummed;
}

RequestWithdrawalBody body(std::uint32_t chain, std::string mint) {
  return {kWrappedSol, receiver_of(chain), std::move(mint), "1000", chain};
}

RequestWithdrawalBody to(RequestWithdrawalBody b, std::string destination) {
  b.destination_address = std::move(destination);
  return b;
}

TEST(RequestWithdrawalBodyReader, ReadsTheObjectAndTheArrayFormAndRefusesTheRest) {
  auto object = http_server::extract_json<RequestWithdrawalBody>(models_test::json_request(
      R"({"chainId":900,"amount":"abc","mintOriginAddress":"m","destinationAddress":"","tarvoAccountAddress":"a",)"
      R"("other":{"x":[1,2]}})"));
  ASSERT_TRUE(object) << object.error().body;
  EXPECT_EQ(object->chain_id, 900u);
  EXPECT_EQ(object->amount, "abc");
  auto array = http_server::extract_json<RequestWithdrawalBody>(
      models_test::json_request(R"(["a","d","m","1",42161])"));
  ASSERT_TRUE(array) << array.error().body;
  EXPECT_EQ(array->destination_address, "d");
  EXPECT_EQ(array->chain_id, 42161u);

  const std::string keys = R"("tarvoAccountAddress":"a","destinationAddress":"d","mintOriginAddress":"m")";
  struct Case {
    const char* what;
    std::string body;
    const char* contains;
  };
  const std::vector<Case> cases = {
      {"empty object", "{}", "missing field `tarvoAccountAddress`"},
      {"missing amount", "{" + keys + R"(,"chainId":1})", "missing field `amount`"},
      {"repeated chain id", "{" + keys + R"(,"amount":"1","chainId":1,"chainId":1})", "duplicate field `chainId`"},
      {"chain id past 32 bits", "{" + keys + R"(,"amount":"1","chainId":4294967296})",
       "chainId: invalid value: integer `4294967296`, expected u32"},
      {"negative chain id", "{" + keys + R"(,"amount":"1","chainId":-1})", "chainId: invalid value: integer `-1`"},
      {"fractional chain id", "{" + keys + R"(,"amount":"1","chainId":1.0})", "chainId: invalid type: floating point"},
      {"null destination", R"({"tarvoAccountAddress":"a","destinationAddress":null})",
       "destinationAddress: invalid type: null, expected a string"},
      {"four values", R"(["a","d","m","1"])", "invalid length 4, expected struct RequestWithdrawalBody with 5 elements"},
      {"six values", R"(["a","d","m","1",1,2])", "invalid length 6"},
      {"a number", "7", "expected struct RequestWithdrawalBody"},
      {"empty body", "", "Json deserialize error: "},
      {"deep nesting", "{\"x\":" + models_test::deeply_nested(500) + "}", "Json deserialize error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned status = 0;
    const std::string refusal = json_refusal<RequestWithdrawalBody>(c.body, &status);
    EXPECT_EQ(status, 400u);
    EXPECT_NE(refusal.find(c.contains), std::string::npos) << refusal;
  }
}

TEST(RequestWithdrawalBodyValidate, ChecksInOrderAndRewritesTheMint) {
  const std::string ok;
  struct Case {
    const char* what;
    RequestWithdrawalBody body;
    std::string failure;  // empty: passes
    std::string mint_after;
  };
  const std::vector<Case> cases = {
      {"sui short form on sui", body(101, "0x2::sui::SUI"), ok, kSuiFull},
      {"sui short form on solana", body(900, "0x2::sui::SUI"), ok, kSuiFull},
      {"sui short form on base", body(8453, "0x2::sui::SUI"),
       std::string("EVM Chain token mint checksum failed for token: ") + kSuiFull, kSuiFull},
      {"usdc to sui", body(101, kSolanaUsdc), ok, kSuiUsdc},
      {"usdc to base", body(8453, kSolanaUsdc), ok, kBaseUsdc},
      {"usdc to arbitrum", body(42161, kSolanaUsdc), ok, kArbitrumUsdc},
      {"usdc to solana", body(900, kSolanaUsdc), ok, kSolanaUsdc},
      {"base usdc as published", body(8453, kBaseUsdc), ok, kBaseUsdc},
      {"base usdc in lower case", body(8453, lower(kBaseUsdc)),
       "EVM Chain token mint checksum failed for token: " + lower(kBaseUsdc), lower(kBaseUsdc)},
      {"too short", body(8453, "0x1234"), "EVM Chain token mint checksum failed for token: 0x1234", "0x1234"},
      {"130 characters", body(42161, "0x" + std::string(128, 'a')),
       "EVM Chain token mint checksum failed for token: 0x" + std::string(128, 'a'), "0x" + std::string(128, 'a')},
      {"without prefix", body(8453, std::string(kChecksummed).substr(2)),
       "EVM Chain token mint checksum failed for token: " + std::string(kChecksummed).substr(2),
       std::string(kChecksummed).substr(2)},
      {"ethereum", body(1, kChecksummed), "Chain: Ethereum is not supported yet", kChecksummed},
      {"optimism", body(10, kChecksummed), "Chain: Optimism is not supported yet", kChecksummed},
      {"bsc", body(56, kChecksummed), "Chain: Bsc is not supported yet", kChecksummed},
      {"polygon", body(137, kChecksummed), "Chain: Polygon is not supported yet", kChecksummed},
      {"avalanche", body(43114, kChecksummed), "Chain: Avalanche is not supported yet", kChecksummed},
      {"chain 0", body(0, kChecksummed), "Invalid chain id provided: 0", kChecksummed},
      {"chain 102", body(102, kChecksummed), "Invalid chain id provided: 102", kChecksummed},
      {"any mint on solana", body(900, "hello"), ok, "hello"},
      {"two-part sui mint", body(101, "0x2::sui"), "Invalid sui token address: 0x2::sui", "0x2::sui"},
      {"sui usdc itself", body(101, kSuiUsdc), ok, kSuiUsdc},
      // The account comes before the chain.
      {"empty account on ethereum",
       [] { auto b = body(1, kChecksummed); b.tarvo_account_address = ""; return b; }(),
       "Failed to parse tarvo account address to pubkey: String is the wrong size", kChecksummed},
      {"account not base58", [] { auto b = body(900, "m"); b.tarvo_account_address = "0OIl"; return b; }(),
       "Failed to parse tarvo account address to pubkey: Invalid Base58 string", "m"},
      {"amount is not looked at", [] { auto b = body(900, "m"); b.amount = "abc"; return b; }(), ok, "m"},
      // Receivers by chain; the mint is checked first, and a refused receiver leaves the
      // mint unrewritten.
      {"sui receiver short form", to(body(101, kSuiUsdc), "0x2"), ok, kSuiUsdc},
      {"sui receiver empty", to(body(101, kSuiUsdc), ""), "Invalid sui address for param destination_address: ",
       kSuiUsdc},
      {"sui receiver garbage", to(body(101, kSolanaUsdc), "0xzz"),
       "Invalid sui address for param destination_address: 0xzz", kSolanaUsdc},
      {"sui receiver of 65 digits", to(body(101, kSuiUsdc), "0x" + std::string(65, '1')),
       "Invalid sui address for param destination_address: 0x" + std::string(65, '1'), kSuiUsdc},
      {"solana receiver empty", to(body(900, "m"), ""), "Invalid solana address for param destination_address: ",
       "m"},
      {"solana receiver garbage", to(body(900, "m"), "0xabc"),
       "Invalid solana address for param destination_address: 0xabc", "m"},
      {"evm receiver lower case", to(body(8453, kBaseUsdc), lower(kChecksummed)), ok, kBaseUsdc},
      {"evm receiver upper case", to(body(8453, kBaseUsdc), upper_digits(kChecksummed)), ok, kBaseUsdc},
      {"evm receiver wrongly mixed", to(body(8453, kBaseUsdc), "0x5AAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"),
       "Invalid EVM address for param destination_address: 0x5AAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", kBaseUsdc},
      {"evm receiver too short", to(body(42161, kSolanaUsdc), "0x1234"),
       "Invalid EVM address for param destination_address: 0x1234", kSolanaUsdc},
      {"evm receiver empty", to(body(42161, kArbitrumUsdc), ""), "Invalid EVM address for param destination_address: ",
       kArbitrumUsdc},
      {"evm receiver of 130 characters", to(body(8453, kBaseUsdc), "0x" + std::string(128, 'b')),
       "Invalid EVM address for param destination_address: 0x" + std::string(128, 'b'), kBaseUsdc},
      {"evm receiver with a blank", to(body(8453, kBaseUsdc), std::string(" ") + kChecksummed),
       std::string("Invalid EVM address for param destination_address:  ") + kChecksummed, kBaseUsdc},
      {"mint before receiver", to(body(8453, "0x1234"), ""), "EVM Chain token mint checksum failed for token: 0x1234",
       "0x1234"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    auto outcome = c.body.validate();
    if (c.failure.empty()) {
      EXPECT_TRUE(outcome) << outcome.error();
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error(), c.failure);
    }
    EXPECT_EQ(c.body.mint_origin_address, c.mint_after);
  }
}

TEST(RequestWithdrawalResponse, WritesTransactionThenAccount) {
  models::withdrawal::RequestWithdrawalResponse reply{"AQ==", "Pda"};
  EXPECT_EQ(json_record::write_json(reply), R"({"transaction":"AQ==","withdrawalRequestPda":"Pda"})");
}

}  // namespace
