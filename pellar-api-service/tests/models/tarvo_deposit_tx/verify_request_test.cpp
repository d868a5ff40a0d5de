#include "models/tarvo_deposit_tx/verify_request.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/extract_support.hpp"

namespace {

using models::tarvo_deposit_tx::VerifyTarvoDepositTxRequest;
using models_test::json_refusal;

// The Keccak-256 digest of the empty input, as an EVM-style hash.
const std::string kHash = "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470";
// 32 bytes of 0xff and 64 bytes of 0xff in base58.
const std::string kSuiDigest = "JEKNVnkbo3jma5nREBBJCDoXFVeKkD56V3xKrvRmWxFG";
const std::string kSignature =
    "5hAykmD4YGcQ7Am3N7nC9kyELq6CThAkU82nhNKDJiCy6ZfK1zYp5ZRqsF6ArWPyNRGwMuGvUHhPDqb6AnMhLyR";

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(VerifyTarvoDepositTxRequestReader, ObjectOrTwoElementArray) {
  auto object = http_server::extract_json<VerifyTarvoDepositTxRequest>(
      models_test::json_request(R"({"chainId":900,"transactionId":"s","x":{}})"));
  ASSERT_TRUE(object);
  EXPECT_EQ(object->chain_id, 900u);
  auto array = http_server::extract_json<VerifyTarvoDepositTxRequest>(models_test::json_request(R"(["s",900])"));
  ASSERT_TRUE(array);
  EXPECT_EQ(array->transaction_id, "s");

  struct Case {
    const char* what;
    std::string body;
    const char* contains;
  };
  const std::vector<Case> cases = {
      {"neither key", "{}", "missing field `transactionId`"},
      {"no chain", R"({"transactionId":"s"})", "missing field `chainId`"},
      {"repeated id", R"({"transactionId":"s","transactionId":"t","chainId":1})", "duplicate field `transactionId`"},
      {"chain as text", R"({"transactionId":"s","chainId":"900"})", "chainId: invalid type: string"},
      {"negative chain", R"({"transactionId":"s","chainId":-1})", "chainId: invalid value: integer `-1`"},
      {"id as number", R"({"transactionId":5,"chainId":1})", "transactionId: invalid type: integer `5`"},
      {"one element", R"(["s"])", "invalid length 1, expected struct VerifyTarvoDepositTxRequest with 2 elements"},
      {"three elements", R"(["s",900,1])", "invalid length 3"},
      {"empty body", "", "Json deserialize error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned status = 0;
    const std::string refusal = json_refusal<VerifyTarvoDepositTxRequest>(c.body, &status);
    EXPECT_EQ(status, 400u);
    EXPECT_NE(refusal.find(c.contains), std::string::npos) << refusal;
  }
}

TEST(VerifyTarvoDepositTxRequestValidate, EachChainChecksItsOwnForm) {
  const std::string ok;
  struct Case {
    const char* what;
    std::string id;
    std::uint32_t chain;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"base hash with prefix", "0x" + kHash, 8453, ok},
      {"base hash without prefix", kHash, 8453, ok},
      {"two prefixes", "0x0x" + kHash, 8453, ok},
      {"upper case", "0x" + upper(kHash), 42161, ok},
      {"upper-case prefix", "0X" + kHash, 8453, ok},
      {"63 digits", "0x" + kHash.substr(1), 8453, "Invalid base transaction signature: Invalid input length"},
      {"65 digits on arbitrum", kHash + "a", 42161, "Invalid arbitrum transaction signature: Invalid input length"},
      {"bad digit on arbitrum", "0x" + kHash.substr(0, 63) + "g", 42161,
       "Invalid arbitrum transaction signature: Invalid character 'g' at position 63"},
      {"empty on base", "", 8453, "Invalid base transaction signature: Invalid input length"},
      {"sui digest", kSuiDigest, 101, ok},
      {"sui digest of 31 bytes", std::string(31, '1'), 101,
       "Invalid sui transaction digest: Invalid digest length. Expected 32 bytes"},
      {"sui digest of other characters", "0" + kSuiDigest.substr(1), 101,
       "Invalid sui transaction digest: provided string contained invalid character '0' at byte 0"},
      {"sui digest far too long", std::string(5000, '2'), 101,
       "Invalid sui transaction digest: Invalid digest length. Expected 32 bytes"},
      {"solana signature", kSignature, 900, ok},
      {"solana signature of 89 characters", std::string(89, '2'), 900,
       "Invalid transaction signature: InvalidSignatureLength"},
      {"solana signature of 32 bytes", kSuiDigest, 900, "Invalid transaction signature: InvalidSignatureLength"},
      {"solana signature not base58", "0" + kSignature.substr(1), 900,
       "Invalid transaction signature: Base58DecodeError("},
      {"avalanche", kHash, 43114, "Unsupported chain id: 43114"},
      {"ethereum", kHash, 1, "Unsupported chain id: 1"},
      {"bsc", kHash, 56, "Unsupported chain id: 56"},
      {"chain 0", kHash, 0, "Unsupported chain id: 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto outcome = VerifyTarvoDepositTxRequest{c.id, c.chain}.validate();
    if (c.failure.empty()) {
      EXPECT_TRUE(outcome) << outcome.error();
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_TRUE(outcome.error().starts_with(c.failure)) << outcome.error();
    }
  }
}

}  // namespace
