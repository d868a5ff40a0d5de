/*
 * Tests the Solana side of chain_rpc: the getTransaction request that SolanaClient sends, how it
 * treats found, missing and malformed replies, and read_confirmed_transaction, which turns a reply
 * into a ConfirmedTransaction. deposit_fixture builds the JSON a node would return, and
 * expected_deposit builds the record that JSON should read to, so the two must change together.
 * Reader tests edit one part of the fixture per case. They then either apply the matching edit to
 * the expected record or compare an exact error text naming the field's path.
 */
#include "chain_rpc/solana.hpp"

#include <functional>
#include <string>
#include <vector>

#include <boost/json/serialize.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support/chain_fixtures.hpp"
#include "test_support/fake_rpc_node.hpp"
#include "test_support/run.hpp"

namespace {

namespace json = boost::json;
using chain_rpc::json_rpc::ErrorKind;
using chain_rpc::solana::ConfirmedTransaction;
using chain_rpc::solana::SolanaClient;
using chain_rpc::solana::TokenBalance;
using test_support::SolanaTokenBalanceFixture;
using test_support::SolanaTransactionFixture;
using ::testing::HasSubstr;
using ::testing::Not;

// Texts used as the signature, account keys and mint, identical in the fixture and the expected
// record.
constexpr const char* kSignature =
    "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW";
constexpr const char* kPayer = "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM";
constexpr const char* kSolanaDeposit = "7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU";
constexpr const char* kTokenAccount = "HN7cABqLq46Es1jh92dQQisAq662SmxELLLsHHe4YWrH";
constexpr const char* kUsdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";

// Created once and shared by every test in this file.
std::shared_ptr<http_client::Client> solana_http() {
  static auto client = *http_client::Client::create();
  return client;
}

// A deposit of 5000000 lamports and of 2500 token units to kSolanaDeposit.
SolanaTransactionFixture deposit_fixture() {
  // Token balance account index 2 is kTokenAccount in account_keys; its owner is kSolanaDeposit,
  // and its amount goes from 100 to 2600, a rise of 2500. kPayer's balance drops by 5,005,000,
  // while kSolanaDeposit's rises from 0 to 5,000,000.
  SolanaTransactionFixture tx;
  tx.signatures = {kSignature};
  tx.account_keys = {kPayer, kSolanaDeposit, kTokenAccount, "11111111111111111111111111111111"};
  tx.pre_balances = {1'000'000'000, 0, 2'039'280, 1};
  tx.post_balances = {994'995'000, 5'000'000, 2'039'280, 1};
  tx.pre_token_balances = std::vector<SolanaTokenBalanceFixture>{{2, kUsdc, std::string(kSolanaDeposit), "100"}};
  tx.post_token_balances = std::vector<SolanaTokenBalanceFixture>{{2, kUsdc, std::string(kSolanaDeposit), "2600"}};
  return tx;
}

ConfirmedTransaction expected_deposit() {
  // json_encoded is true because the fixture sends the transaction as an object. The
  // binary-encoding case shows an encoded [data, encoding] pair reads as false.
  ConfirmedTransaction tx;
  tx.json_encoded = true;
  tx.signatures = {kSignature};
  tx.account_keys = {kPayer, kSolanaDeposit, kTokenAccount, "11111111111111111111111111111111"};
  tx.meta.emplace();
  tx.meta->pre_balances = {1'000'000'000, 0, 2'039'280, 1};
  tx.meta->post_balances = {994'995'000, 5'000'000, 2'039'280, 1};
  tx.meta->pre_token_balances = {TokenBalance{2, kUsdc, std::string(kSolanaDeposit), "100"}};
  tx.meta->post_token_balances = {TokenBalance{2, kUsdc, std::string(kSolanaDeposit), "2600"}};
  return tx;
}

json_record::Value solana_record_value(const json::value& value) { return *json_record::parse(json::serialize(value)); }

// Returns the reply's meta object for editing. at throws if meta is absent, and as_object throws
// if it is not an object.
json::object& meta_of(json::value& result) { return result.at("meta").as_object(); }

TEST(SolanaGetTransaction, SendsTheSignatureWithJsonParsedConfirmedAndVersionZero) {
  test_support::FakeRpcNode node;
  node.set_result("getTransaction", nullptr);
  const auto client = *SolanaClient::create(solana_http(), node.url());
  const auto signature = *tarvo_signature::Signature::from_str(kSignature);
  ASSERT_TRUE(test_support::run(client.get_transaction(signature)));
  const auto calls = node.calls("getTransaction");
  ASSERT_EQ(calls.size(), 1u);
  // The signature travels as text, followed by a config asking for jsonParsed encoding, confirmed
  // commitment and a maximum transaction version of 0.
  EXPECT_EQ(calls[0].body, std::string(R"({"jsonrpc":"2.0","id":1,"method":"getTransaction","params":[")") + kSignature +
                               R"(",{"encoding":"jsonParsed","commitment":"confirmed","maxSupportedTransactionVersion":0}]})");
}

TEST(SolanaGetTransaction, ReadsTheNodeReplyAndANullResultAsNotFound) {
  test_support::FakeRpcNode node;
  test_support::serve_solana_transactions(node, {deposit_fixture()});
  const auto client = *SolanaClient::create(solana_http(), node.url());

  auto found = test_support::run(client.get_transaction(*tarvo_signature::Signature::from_str(kSignature)));
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ(**found, expected_deposit());

  // A signature other than kSignature, the only one served, gets a null reply. That reply reads as
  // a success with no transaction.
  const auto other = tarvo_signature::Signature(std::array<std::uint8_t, 64>{7});
  auto missing = test_support::run(client.get_transaction(other));
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_FALSE(missing->has_value());
}

TEST(SolanaGetTransaction, AMalformedReplyIsADecodeErrorNamingTheFieldAndTheOriginOnly) {
  test_support::FakeRpcNode node("/rpc/SECRETKEY");
  auto reply = deposit_fixture().to_json();
  // Without postBalances the reply cannot be read. The error gives the dotted field path after the
  // redacted origin.
  meta_of(reply).erase("postBalances");
  node.set_result("getTransaction", reply);
  const auto client = *SolanaClient::create(solana_http(), node.url());
  auto result = test_support::run(client.get_transaction(*tarvo_signature::Signature::from_str(kSignature)));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::decode);
  EXPECT_EQ(result.error().message, "invalid transaction from " + http_client::redacted_origin(node.url()) +
                                        ": missing field `meta.postBalances`");
  EXPECT_THAT(result.error().message, Not(HasSubstr("SECRETKEY")));
}

// Good replies in the forms nodes write them, and what the record holds.
TEST(SolanaTransactionReader, ReadsTheFormsNodesWrite) {
  struct Case {
    std::string name;
    std::function<void(json::value&)> change;
    std::function<void(ConfirmedTransaction&)> expect;
  };
  // An err of any non-null shape marks the transaction failed, while an absent err leaves it not
  // failed. Absent or null token lists read as empty, and an absent owner as none. When
  // accountKeys are plain texts rather than objects, the record keeps no account keys. An encoded
  // transaction pair gives json_encoded false with no signatures or keys. Token amounts keep their
  // exact text.
  const std::vector<Case> cases = {
      {"as written", [](json::value&) {}, [](ConfirmedTransaction&) {}},
      {"err as an instruction error",
       [](json::value& r) {
         meta_of(r)["err"] = json::object{{"InstructionError", json::array{0, json::object{{"Custom", 1}}}}};
       },
       [](ConfirmedTransaction& t) { t.meta->failed = true; }},
      {"err as a bare kind", [](json::value& r) { meta_of(r)["err"] = "AccountInUse"; },
       [](ConfirmedTransaction& t) { t.meta->failed = true; }},
      {"err left out", [](json::value& r) { meta_of(r).erase("err"); }, [](ConfirmedTransaction&) {}},
      {"token lists left out",
       [](json::value& r) {
         meta_of(r).erase("preTokenBalances");
         meta_of(r).erase("postTokenBalances");
       },
       [](ConfirmedTransaction& t) {
         t.meta->pre_token_balances.clear();
         t.meta->post_token_balances.clear();
       }},
      {"token list null", [](json::value& r) { meta_of(r)["preTokenBalances"] = nullptr; },
       [](ConfirmedTransaction& t) { t.meta->pre_token_balances.clear(); }},
      {"owner left out",
       [](json::value& r) { meta_of(r)["postTokenBalances"].as_array()[0].as_object().erase("owner"); },
       [](ConfirmedTransaction& t) { t.meta->post_token_balances[0].owner.reset(); }},
      {"meta null", [](json::value& r) { r.as_object()["meta"] = nullptr; },
       [](ConfirmedTransaction& t) { t.meta.reset(); }},
      {"raw message keys",
       [](json::value& r) {
         r.at("transaction").at("message").as_object()["accountKeys"] = json::array{kPayer, kSolanaDeposit};
       },
       [](ConfirmedTransaction& t) { t.account_keys.clear(); }},
      {"binary encoding", [](json::value& r) { r.as_object()["transaction"] = json::array{"AQID", "base64"}; },
       [](ConfirmedTransaction& t) {
         t.json_encoded = false;
         t.signatures.clear();
         t.account_keys.clear();
       }},
      {"amount kept as written", [](json::value& r) {
         meta_of(r)["postTokenBalances"].as_array()[0].at("uiTokenAmount").as_object()["amount"] = "+00012";
       },
       [](ConfirmedTransaction& t) { t.meta->post_token_balances[0].amount = "+00012"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::value reply = deposit_fixture().to_json();
    c.change(reply);
    // Each case edits both the reply and the expected record, so the whole record is compared, not
    // only the changed field.
    ConfirmedTransaction expected = expected_deposit();
    c.expect(expected);
    auto read = chain_rpc::solana::read_confirmed_transaction(solana_record_value(reply));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, expected);
  }
}

TEST(SolanaTransactionReader, RefusesMalformedReplies) {
  struct Case {
    std::string name;
    std::function<void(json::value&)> change;
    std::string reason;
  };
  // Returns the first post token balance for editing; the fixture has exactly one.
  auto post_token = [](json::value& r) -> json::object& {
    return meta_of(r)["postTokenBalances"].as_array()[0].as_object();
  };
  // Balances must be JSON numbers from 0 to 2^64 - 1, so a negative number, a text, or 2 * (2^64 -
  // 1) as a double is refused. accountIndex must lie in 0..255, accountKeys may not mix texts with
  // objects, and owner and amount must be texts.
  const std::vector<Case> cases = {
      {"not an object", [](json::value& r) { r = json::array{}; }, "expected a transaction object"},
      {"no transaction", [](json::value& r) { r.as_object().erase("transaction"); }, "missing field `transaction`"},
      {"transaction a number", [](json::value& r) { r.as_object()["transaction"] = 5; },
       "field `transaction`: expected an object or an encoded [data, encoding] pair"},
      {"no signatures", [](json::value& r) { r.at("transaction").as_object().erase("signatures"); },
       "missing field `transaction.signatures`"},
      {"signature a number", [](json::value& r) { r.at("transaction").as_object()["signatures"] = json::array{1}; },
       "field `transaction.signatures`: expected texts"},
      {"no message", [](json::value& r) { r.at("transaction").as_object().erase("message"); },
       "missing field `transaction.message`"},
      {"key without pubkey",
       [](json::value& r) {
         r.at("transaction").at("message").at("accountKeys").as_array()[1].as_object().erase("pubkey");
       },
       "missing field `transaction.message.accountKeys[1].pubkey`"},
      {"keys mixed",
       [](json::value& r) {
         r.at("transaction").at("message").as_object()["accountKeys"] = json::array{kPayer, json::object{}};
       },
       "field `transaction.message.accountKeys`: expected texts only or objects only"},
      {"meta a list", [](json::value& r) { r.as_object()["meta"] = json::array{}; }, "field `meta`: expected an object"},
      {"no preBalances", [](json::value& r) { meta_of(r).erase("preBalances"); }, "missing field `meta.preBalances`"},
      {"negative balance", [](json::value& r) { meta_of(r)["preBalances"] = json::array{-1}; },
       "field `meta.preBalances`: expected unsigned 64-bit numbers"},
      {"balance past 64 bits",
       [](json::value& r) { meta_of(r)["postBalances"] = json::array{json::value(18446744073709551615.0 * 2)}; },
       "field `meta.postBalances`: expected unsigned 64-bit numbers"},
      {"balance as text", [](json::value& r) { meta_of(r)["postBalances"] = json::array{"5"}; },
       "field `meta.postBalances`: expected unsigned 64-bit numbers"},
      {"token list an object", [](json::value& r) { meta_of(r)["postTokenBalances"] = json::object{}; },
       "field `meta.postTokenBalances`: expected a list"},
      {"account index 256", [&](json::value& r) { post_token(r)["accountIndex"] = 256; },
       "field `meta.postTokenBalances[0].accountIndex`: expected a number from 0 to 255"},
      {"no account index", [&](json::value& r) { post_token(r).erase("accountIndex"); },
       "missing field `meta.postTokenBalances[0].accountIndex`"},
      {"no mint", [&](json::value& r) { post_token(r).erase("mint"); },
       "missing field `meta.postTokenBalances[0].mint`"},
      {"owner a number", [&](json::value& r) { post_token(r)["owner"] = 3; },
       "field `meta.postTokenBalances[0].owner`: expected a text"},
      {"no ui amount", [&](json::value& r) { post_token(r).erase("uiTokenAmount"); },
       "missing field `meta.postTokenBalances[0].uiTokenAmount`"},
      {"amount a number", [&](json::value& r) { post_token(r)["uiTokenAmount"].as_object()["amount"] = 2600; },
       "field `meta.postTokenBalances[0].uiTokenAmount.amount`: expected a text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::value reply = deposit_fixture().to_json();
    c.change(reply);
    auto read = chain_rpc::solana::read_confirmed_transaction(solana_record_value(reply));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.reason);
  }
}

}  // namespace
