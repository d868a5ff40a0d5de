/*
 * Tests the EVM side of chain_rpc: reading and printing 32-byte hashes, the requests EvmClient
 * sends to a fake JSON-RPC node, and the strict readers that turn transaction and receipt replies
 * into records. Client tests script a test_support::FakeRpcNode, build a client on its URL and
 * pass each call through test_support::run before checking the outcome. Reader tests start from
 * one known-good fixture, apply a single change per case, and compare either the read record or
 * the exact error text. Most expectations are tied to kHash, kToken and kEvmDeposit, so changing
 * one constant changes many cases.
 */
#include "chain_rpc/evm.hpp"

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
using chain_rpc::evm::Address;
using chain_rpc::evm::B256;
using chain_rpc::evm::EvmClient;
using chain_rpc::evm::U256;
using chain_rpc::json_rpc::ErrorKind;
using test_support::EvmReceiptFixture;
using test_support::EvmTransactionFixture;
using ::testing::HasSubstr;
using ::testing::Not;

// Fixed inputs shared by fixtures and expectations. kHash is all lower case, which is the form
// to_hex is expected to print back.
constexpr const char* kHash = "0x8f2a55949038a9610f50fb23b5883af3b4ecb3c3bb792cbcefbd1542c692be63";
constexpr const char* kEvmDeposit = "0x52908400098527886E0F7030069857D2E4169EE7";
constexpr const char* kToken = "0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913";

// One HTTP client for the whole file, created on first use and shared by every test. The
// dereference assumes creation succeeds.
std::shared_ptr<http_client::Client> evm_http() {
  static auto client = *http_client::Client::create();
  return client;
}

// The parsed form of kHash, the hash every fixture transaction and receipt carries unless a case
// overrides it.
B256 hash() { return *chain_rpc::evm::parse_b256(kHash); }

// Reads the first N bytes of a hex text, two digits per byte, after dropping a lower-case 0x
// prefix. For example, bytes_of<2>("0x0a10") gives {10, 16}. The text needs at least 2N digits, or
// substr or std::stoi throws; any digits past 2N are ignored.
template <std::size_t N>
std::array<std::uint8_t, N> bytes_of(std::string_view hex) {
  if (hex.substr(0, 2) == "0x") hex.remove_prefix(2);
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
  return out;
}

// A mined token transfer. The transaction goes to kToken with zero native value, and its receipt
// has status 0x1 and one log from erc20_transfer_log to kEvmDeposit, whose data is the single word
// evm_word(2'000'000). Tests copy this and change single fields.
EvmTransactionFixture transfer_fixture() {
  EvmTransactionFixture tx;
  tx.hash = kHash;
  tx.to = kToken;
  tx.value = "0x0";
  tx.receipt = EvmReceiptFixture{"0x1",
                                 {test_support::erc20_transfer_log(kToken, "0x1b5e2a1c0f6d9f3f1d6f3a5e7c9b2a4d6e8f0a1c",
                                                                   kEvmDeposit, test_support::evm_word(2'000'000))}};
  return tx;
}

// Round-trips a boost::json value through text into json_record::Value, the type the readers take.
// The dereference assumes the serialized text parses.
json_record::Value evm_record_value(const json::value& value) { return *json_record::parse(json::serialize(value)); }

TEST(EvmHashText, Reads64HexDigitsWithOrWithoutThePrefix) {
  struct Case {
    std::string text;
    std::string outcome;  // "ok" or the error
  };
  // The 0x prefix is optional, and only lower-case 0x counts as one. So "0X..." is 66 characters
  // with no prefix and fails on length, as do 65 and 67 characters. The error position counts
  // digits after the prefix from zero: the g is character 63 of the full text but is reported at
  // position 61.
  const std::vector<Case> cases = {
      {kHash, "ok"},
      {std::string(kHash).substr(2), "ok"},
      {"0x8F2A55949038A9610F50FB23B5883AF3B4ECB3C3BB792CBCEFBD1542C692BE63", "ok"},
      {std::string(kHash).substr(0, 65), "Invalid string length"},
      {std::string(kHash) + "0", "Invalid string length"},
      {"", "Invalid string length"},
      {"0X8f2a55949038a9610f50fb23b5883af3b4ecb3c3bb792cbcefbd1542c692be63", "Invalid string length"},
      {"0x8f2a55949038a9610f50fb23b5883af3b4ecb3c3bb792cbcefbd1542c692bg63", "Invalid character 'g' at position 61"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = chain_rpc::evm::parse_b256(c.text);
    // Every accepted form, upper case included, prints back as the lower-case, 0x-prefixed kHash.
    if (c.outcome == "ok") {
      ASSERT_TRUE(parsed) << parsed.error();
      EXPECT_EQ(chain_rpc::evm::to_hex(*parsed), kHash);
    } else {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), c.outcome);
    }
  }
}

TEST(EvmClient, SendsTheHashInLowerCaseToBothMethods) {
  test_support::FakeRpcNode node;
  // A null result for both methods is enough here, since only the recorded request bodies are
  // checked.
  node.set_result("eth_getTransactionByHash", nullptr);
  node.set_result("eth_getTransactionReceipt", nullptr);
  const auto client = *EvmClient::create(evm_http(), node.url());
  const auto upper = *chain_rpc::evm::parse_b256("8F2A55949038A9610F50FB23B5883AF3B4ECB3C3BB792CBCEFBD1542C692BE63");
  ASSERT_TRUE(test_support::run(client.get_transaction_by_hash(upper)));
  ASSERT_TRUE(test_support::run(client.get_transaction_receipt(upper)));
  // Both calls go through one client, so the request ids run 1 then 2. The upper-case hash given
  // without a prefix is sent in lower case with 0x.
  const auto calls = node.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].body,
            std::string(R"({"jsonrpc":"2.0","id":1,"method":"eth_getTransactionByHash","params":[")") + kHash + "\"]}");
  EXPECT_EQ(calls[1].body,
            std::string(R"({"jsonrpc":"2.0","id":2,"method":"eth_getTransactionReceipt","params":[")") + kHash + "\"]}");
}

TEST(EvmClient, ReadsTheTransactionAndReceiptOfAHashAndNullAsAbsent) {
  test_support::FakeRpcNode node;
  // A second transaction with no receipt; the test expects its receipt query to succeed with no
  // value, as for a transaction not yet mined.
  auto unmined = transfer_fixture();
  unmined.hash = "0x1111111111111111111111111111111111111111111111111111111111111111";
  unmined.receipt.reset();
  test_support::serve_evm_transactions(node, {transfer_fixture(), unmined});
  const auto client = *EvmClient::create(evm_http(), node.url());

  // Each call yields an outcome holding an optional. A failed call is an error, while a null reply
  // is a success with nothing in it.
  auto tx = test_support::run(client.get_transaction_by_hash(hash()));
  ASSERT_TRUE(tx) << tx.error().message;
  ASSERT_TRUE(tx->has_value());
  // to must be the 20 bytes of kToken, and value the number zero from the "0x0" text.
  EXPECT_EQ((*tx)->hash, hash());
  EXPECT_EQ((*tx)->to, bytes_of<20>(kToken));
  EXPECT_EQ((*tx)->value, 0);

  auto receipt = test_support::run(client.get_transaction_receipt(hash()));
  ASSERT_TRUE(receipt) << receipt.error().message;
  ASSERT_TRUE(receipt->has_value());
  EXPECT_EQ((*receipt)->status, 1);
  ASSERT_EQ((*receipt)->logs.size(), 1u);
  const auto& log = (*receipt)->logs[0];
  EXPECT_EQ(log.address, bytes_of<20>(kToken));
  ASSERT_EQ(log.topics.size(), 3u);
  // Topic 0 is the transfer topic and topic 2 the deposit address in topic form. The log data
  // prints back as the same 32-byte word with a 0x prefix.
  EXPECT_EQ(chain_rpc::evm::to_hex(log.topics[0]), test_support::kErc20TransferTopic);
  EXPECT_EQ(chain_rpc::evm::to_hex(log.topics[2]), test_support::evm_address_topic(kEvmDeposit));
  EXPECT_EQ(chain_rpc::evm::to_hex(log.data), "0x" + test_support::evm_word(2'000'000));

  const auto unmined_hash = *chain_rpc::evm::parse_b256(unmined.hash);
  auto pending = test_support::run(client.get_transaction_receipt(unmined_hash));
  ASSERT_TRUE(pending) << pending.error().message;
  EXPECT_FALSE(pending->has_value());

  // Sixty-four 2 digits with no prefix make a valid hash that neither fixture has, so the lookup
  // succeeds with no transaction.
  const auto unknown = *chain_rpc::evm::parse_b256(std::string(64, '2'));
  auto none = test_support::run(client.get_transaction_by_hash(unknown));
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(none->has_value());
}

TEST(EvmClient, AnswersAboutAnotherTransactionAreRefused) {
  test_support::FakeRpcNode node("/v3/SECRETKEY");
  auto other = transfer_fixture();
  other.hash = "0x1111111111111111111111111111111111111111111111111111111111111111";
  // The node answers every query with the other transaction. The client must therefore compare the
  // returned hash with the one it asked for and fail with a decode error.
  node.set_result("eth_getTransactionByHash", other.transaction_json());
  node.set_result("eth_getTransactionReceipt", other.receipt_json());
  const auto client = *EvmClient::create(evm_http(), node.url());
  // Error texts name only this redacted origin; the key in the URL path must never appear.
  const std::string origin = http_client::redacted_origin(node.url());

  auto tx = test_support::run(client.get_transaction_by_hash(hash()));
  ASSERT_FALSE(tx);
  EXPECT_EQ(tx.error().kind, ErrorKind::decode);
  EXPECT_EQ(tx.error().message, "invalid transaction from " + origin + ": the node answered with another transaction");
  auto receipt = test_support::run(client.get_transaction_receipt(hash()));
  ASSERT_FALSE(receipt);
  EXPECT_EQ(receipt.error().message,
            "invalid receipt from " + origin + ": the node answered with another transaction's receipt");
  EXPECT_THAT(receipt.error().message, Not(HasSubstr("SECRETKEY")));
}

TEST(EvmTransactionReader, ReadsHashRecipientAndValueStrictly) {
  struct Case {
    std::string name;
    std::function<void(json::object&)> change;
    std::string outcome;  // "ok: <value in decimal>", "ok: creation", or the reason
  };
  const std::string max_value = "0x" + std::string(64, 'f');
  // value is read as an unsigned 256-bit number from lower- or mixed-case hex. Sixty-four f digits
  // is the largest value, 2^256 - 1. "0x1" followed by 64 zeros is 2^256, which needs 257 bits and
  // is refused. A null or absent to means contract creation, and its value is then not checked.
  const std::vector<Case> cases = {
      {"as written", [](json::object&) {}, "ok: 0"},
      {"value in mixed case", [](json::object& t) { t["value"] = "0x1BC16d674EC80000"; }, "ok: 2000000000000000000"},
      {"value of 256 bits", [&](json::object& t) { t["value"] = max_value; },
       "ok: 115792089237316195423570985008687907853269984665640564039457584007913129639935"},
      {"value with leading zeros", [](json::object& t) { t["value"] = "0x00ff"; }, "ok: 255"},
      {"contract creation", [](json::object& t) { t["to"] = nullptr; }, "ok: creation"},
      {"to left out", [](json::object& t) { t.erase("to"); }, "ok: creation"},
      {"value of 257 bits", [](json::object& t) { t["value"] = "0x1" + std::string(64, '0'); },
       "field `value`: more than 256 bits"},
      {"value 0x", [](json::object& t) { t["value"] = "0x"; }, "field `value`: expected at least one hex digit"},
      {"value without prefix", [](json::object& t) { t["value"] = "ff"; },
       "field `value`: expected a text beginning with 0x"},
      {"value in decimal", [](json::object& t) { t["value"] = 255; }, "field `value`: expected a hex text"},
      {"value not hex", [](json::object& t) { t["value"] = "0x12g4"; }, "field `value`: expected hexadecimal digits"},
      {"value missing", [](json::object& t) { t.erase("value"); }, "missing field `value`"},
      {"hash missing", [](json::object& t) { t.erase("hash"); }, "missing field `hash`"},
      {"hash of 31 bytes", [](json::object& t) { t["hash"] = std::string(kHash).substr(0, 64); },
       "field `hash`: expected 32 bytes"},
      {"hash of 33 bytes", [](json::object& t) { t["hash"] = std::string(kHash) + "00"; },
       "field `hash`: expected 32 bytes"},
      {"to of 19 bytes", [](json::object& t) { t["to"] = std::string(kEvmDeposit).substr(0, 40); },
       "field `to`: expected 20 bytes"},
      {"to with a space", [](json::object& t) { t["to"] = "0x 2908400098527886E0F7030069857D2E4169EE7"; },
       "field `to`: expected hexadecimal digits"},
      {"to with upper prefix", [](json::object& t) { t["to"] = "0X52908400098527886E0F7030069857D2E4169EE7"; },
       "field `to`: expected a text beginning with 0x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::value reply = transfer_fixture().transaction_json();
    c.change(reply.as_object());
    auto read = chain_rpc::evm::read_transaction(evm_record_value(reply));
    // Accepted outcomes carry the expected decimal value after the four characters "ok: ".
    if (c.outcome.rfind("ok: ", 0) == 0) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(read->hash, hash());
      if (c.outcome == "ok: creation") {
        EXPECT_FALSE(read->to.has_value());
      } else {
        EXPECT_EQ(read->to, bytes_of<20>(kToken));
        EXPECT_EQ(read->value.str(), c.outcome.substr(4));
      }
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), c.outcome);
    }
  }
  // A default-constructed record is refused as not a transaction object before any field is read.
  EXPECT_EQ(chain_rpc::evm::read_transaction(json_record::Value()).error(), "expected a transaction object");
}

TEST(EvmReceiptReader, ReadsStatusAndLogsStrictly) {
  struct Case {
    std::string name;
    std::function<void(json::object&)> change;
    std::string outcome;  // "ok: <status>", "ok: none", or the reason
  };
  // Returns the reply's first log for a case to edit; the fixture receipt has exactly one log.
  auto first_log = [](json::object& r) -> json::object& { return r["logs"].as_array()[0].as_object(); };
  // status may be 0x0, 0x1 or absent, and any other value or a JSON number is refused. Up to four
  // topics are accepted and a fifth is refused. Errors give the path down to the bad element, such
  // as logs[0].topics[1].
  const std::vector<Case> cases = {
      {"status 1", [](json::object&) {}, "ok: 1"},
      {"status 0", [](json::object& r) { r["status"] = "0x0"; }, "ok: 0"},
      {"status left out", [](json::object& r) { r.erase("status"); }, "ok: none"},
      {"four topics",
       [&](json::object& r) { first_log(r)["topics"].as_array().push_back(json::value(std::string(kHash))); }, "ok: 1"},
      {"status 2", [](json::object& r) { r["status"] = "0x2"; }, "field `status`: expected 0x0 or 0x1"},
      {"status as number", [](json::object& r) { r["status"] = 1; }, "field `status`: expected a hex text"},
      {"logs missing", [](json::object& r) { r.erase("logs"); }, "missing field `logs`"},
      {"logs null", [](json::object& r) { r["logs"] = nullptr; }, "field `logs`: expected a list"},
      {"log a text", [](json::object& r) { r["logs"] = json::array{"x"}; }, "field `logs[0]`: expected an object"},
      {"transaction hash missing", [](json::object& r) { r.erase("transactionHash"); },
       "missing field `transactionHash`"},
      {"five topics",
       [&](json::object& r) {
         auto& topics = first_log(r)["topics"].as_array();
         topics.push_back(json::value(std::string(kHash)));
         topics.push_back(json::value(std::string(kHash)));
       },
       "field `logs[0].topics`: more than 4 topics"},
      {"topic of 31 bytes",
       [&](json::object& r) { first_log(r)["topics"].as_array()[1] = std::string(kHash).substr(0, 64); },
       "field `logs[0].topics[1]`: expected 32 bytes"},
      {"topics missing", [&](json::object& r) { first_log(r).erase("topics"); }, "missing field `logs[0].topics`"},
      {"data of odd length", [&](json::object& r) { first_log(r)["data"] = "0x123"; },
       "field `logs[0].data`: expected an even number of hex digits"},
      {"data missing", [&](json::object& r) { first_log(r).erase("data"); }, "missing field `logs[0].data`"},
      {"address of 21 bytes", [&](json::object& r) { first_log(r)["address"] = std::string(kToken) + "00"; },
       "field `logs[0].address`: expected 20 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::value reply = transfer_fixture().receipt_json();
    c.change(reply.as_object());
    auto read = chain_rpc::evm::read_receipt(evm_record_value(reply));
    if (c.outcome.rfind("ok: ", 0) == 0) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(read->transaction_hash, hash());
      if (c.outcome == "ok: none") {
        EXPECT_FALSE(read->status.has_value());
      } else {
        // The expected status is the number parsed from the text after "ok: ".
        EXPECT_EQ(read->status, std::stoi(c.outcome.substr(4)));
      }
      ASSERT_EQ(read->logs.size(), 1u);
      // Every accepted case keeps the fixture's single 32-byte data word.
      EXPECT_EQ(read->logs[0].data.size(), 32u);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), c.outcome);
    }
  }
}

}  // namespace
