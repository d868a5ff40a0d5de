/*
 * Runs `SuiClient` against a local fake JSON-RPC node that queues scripted replies per method and
 * records each request. The tests check that replies decode into typed results and that requests
 * carry JSON-RPC 2.0 bodies with distinct ids. They also check that each failure gets its own
 * `Error::Kind`, and that error texts name only the node's scheme, host and port, never its path.
 * Further tests cover URL refusal, a closed port and the parsing of the reference gas price from
 * text.
 */
#include "sui_sdk/sui_client.hpp"

#include <memory>
#include <string>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include "test_support/fake_rpc_node.hpp"
#include "test_support/run.hpp"

namespace {

using sui_sdk::Error;
using sui_sdk::SuiClient;
using test_support::FakeReply;
using test_support::FakeRpcNode;
using test_support::run;

// Each test gets a fresh fake node whose URL path contains "secret-key". The failure test checks
// that this text never reaches an error message.
class SuiClientTest : public ::testing::Test {
 protected:
  SuiClientTest() : node_("/v1/secret-key") {
    auto created = SuiClient::create(node_.url());
    EXPECT_TRUE(created);
    client_ = std::move(*created);
  }
  FakeRpcNode node_;
  std::shared_ptr<SuiClient> client_;
};

TEST_F(SuiClientTest, CoinMetadataIsReadFromTheResult) {
  // `push_result` queues a single reply for the method. The unknown `extra` field must be ignored,
  // and the null `iconUrl` must read as absent.
  node_.push_result("suix_getCoinMetadata", boost::json::parse(R"({
      "decimals": 9, "name": "Sui", "symbol": "SUI", "description": "", "iconUrl": null,
      "id": "0x9258181f5ceac8dbffb7030890243caed69a9599d2886d957a9cb7656af3bdb3", "extra": [1]})"));
  auto metadata = run(client_->get_coin_metadata("0x2::sui::SUI"));
  ASSERT_TRUE(metadata) << metadata.error().text();
  ASSERT_TRUE(*metadata);
  EXPECT_EQ((*metadata)->decimals, 9);
  EXPECT_EQ((*metadata)->symbol, "SUI");
  EXPECT_FALSE((*metadata)->icon_url);
  EXPECT_EQ((*metadata)->id->to_string(), "0x9258181f5ceac8dbffb7030890243caed69a9599d2886d957a9cb7656af3bdb3");

  // The node records every request, so the test can check the exact params array and the raw JSON
  // body.
  const auto calls = node_.calls("suix_getCoinMetadata");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].params, boost::json::parse(R"(["0x2::sui::SUI"])"));
  const auto body = boost::json::parse(calls[0].body);
  EXPECT_EQ(body.at("jsonrpc"), "2.0");
  EXPECT_TRUE(body.at("id").is_number());
}

// A null result counts as success, with an empty optional rather than an error.
TEST_F(SuiClientTest, NullCoinMetadataIsNone) {
  node_.push_result("suix_getCoinMetadata", nullptr);
  auto metadata = run(client_->get_coin_metadata("0x3::x::Y"));
  ASSERT_TRUE(metadata) << metadata.error().text();
  EXPECT_FALSE(*metadata);
}

// `set_result` serves a reply that answers both calls below, whereas `push_result` answers one.
TEST_F(SuiClientTest, EachCallHasItsOwnRequestId) {
  node_.set_result("suix_getReferenceGasPrice", "1000");
  ASSERT_TRUE(run(client_->call("suix_getReferenceGasPrice", json_record::Value::array())));
  // A default-constructed `Value` as params still goes out as an empty JSON array, as the check on
  // the second call shows.
  ASSERT_TRUE(run(client_->call("suix_getReferenceGasPrice", json_record::Value())));
  const auto calls = node_.calls("suix_getReferenceGasPrice");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(calls[0].id, calls[1].id);
  EXPECT_EQ(calls[1].params, boost::json::array());
}

// Each case scripts the next reply and then expects a specific error kind plus a text prefix. No
// case's text may contain the URL path.
TEST_F(SuiClientTest, FailuresAreTypedAndNameOnlyTheOrigin) {
  struct Case {
    const char* name;
    std::function<void(FakeRpcNode&)> script;
    Error::Kind kind;
    std::string starts_with;
  };
  // The expected origin is scheme, host and port only. It is used as a prefix inside the expected
  // error texts.
  const std::string origin = "http://127.0.0.1:" + std::to_string(node_.http().port());
  const Case cases[] = {
      {"rpc error", [](FakeRpcNode& n) { n.push_error("suix_getCoinMetadata", -32602, "Invalid params"); },
       Error::Kind::rpc, "Sui RPC error -32602 from " + origin + ": Invalid params"},
      {"http status", [](FakeRpcNode& n) { n.push_http(FakeReply::text("busy", 503)); }, Error::Kind::http_status,
       "HTTP status server error (503"},
      {"not json", [](FakeRpcNode& n) { n.push_raw_body("suix_getCoinMetadata", "<html>"); }, Error::Kind::decode,
       "Failed to read the reply of suix_getCoinMetadata from " + origin},
      {"not an object", [](FakeRpcNode& n) { n.push_raw_body("suix_getCoinMetadata", "[1]"); }, Error::Kind::decode,
       "Failed to read the reply of suix_getCoinMetadata"},
      {"wrong shape",
       [](FakeRpcNode& n) { n.push_result("suix_getCoinMetadata", boost::json::parse(R"({"decimals": "9"})")); },
       Error::Kind::decode, "Failed to decode the reply of suix_getCoinMetadata: "},
      {"decimals out of range",
       [](FakeRpcNode& n) {
         // `decimals` of 256 has the right JSON type but is refused as a value, so this is a
         // decode error, not a shape error.
         n.push_result("suix_getCoinMetadata", boost::json::parse(R"({"decimals": 256, "name": "", "symbol": "",
             "description": ""})"));
       },
       Error::Kind::decode, "Failed to decode the reply of suix_getCoinMetadata: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.script(node_);
    auto metadata = run(client_->get_coin_metadata("0x2::sui::SUI"));
    ASSERT_FALSE(metadata);
    EXPECT_EQ(metadata.error().kind, c.kind);
    // `rfind(prefix, 0) == 0` is a starts-with test: it looks for the prefix only at position 0.
    EXPECT_EQ(metadata.error().text().rfind(c.starts_with, 0), 0u) << metadata.error().text();
    EXPECT_EQ(metadata.error().text().find("secret-key"), std::string::npos);
  }
}

// The three URLs are an empty one, a non-HTTP scheme and one with no scheme. Each one fails at
// creation, and the error text must not echo the URL's "key".
TEST(SuiClientCreate, RefusesAUrlThatIsNotHttp) {
  for (const std::string url : {"", "ftp://node:1/key", "node.example:443"}) {
    SCOPED_TRACE(url);
    auto client = SuiClient::create(url);
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().kind, Error::Kind::invalid_url);
    EXPECT_EQ(client.error().text().find("key"), std::string::npos);
  }
}

// The inner scope destroys the fake node, so its port is no longer listening. Creation still
// succeeds, which shows it opens no connection, but the first call fails with `transport`.
TEST(SuiClientCreate, AClosedPortIsATransportError) {
  std::uint16_t port = 0;
  {
    FakeRpcNode gone;
    port = gone.http().port();
  }
  auto client = SuiClient::create("http://127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(client);
  auto reply = run((*client)->call("suix_getReferenceGasPrice", json_record::Value::array()));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, Error::Kind::transport);
}

}  // namespace

namespace {

// The price must be a JSON string holding a decimal u64. A leading "+" and leading zeros are
// accepted, but 2^64, a JSON number, a sign of minus, a fraction, an empty string and null are all
// decode errors.
TEST(SuiClientGasPrice, IsADecimalTextOfAU64) {
  struct Case {
    boost::json::value result;
    std::optional<std::uint64_t> price;
  };
  const Case cases[] = {
      {"750", 750},
      {"18446744073709551615", 18446744073709551615ull},
      {"+7", 7},
      {"0750", 750},
      {"18446744073709551616", std::nullopt},
      {750, std::nullopt},
      {"-1", std::nullopt},
      {"7.5", std::nullopt},
      {"", std::nullopt},
      {nullptr, std::nullopt},
  };
  test_support::FakeRpcNode node;
  // Builds the client directly from a URL and an HTTP client, skipping `create`.
  sui_sdk::SuiClient client(node.url(), *http_client::Client::create());
  for (const auto& c : cases) {
    SCOPED_TRACE(boost::json::serialize(c.result));
    // Queues exactly one reply per case, which the call below consumes.
    node.push_result("suix_getReferenceGasPrice", c.result);
    auto price = test_support::run(client.get_reference_gas_price());
    if (c.price) {
      ASSERT_TRUE(price) << price.error().text();
      EXPECT_EQ(*price, *c.price);
    } else {
      ASSERT_FALSE(price);
      EXPECT_EQ(price.error().kind, sui_sdk::Error::Kind::decode);
    }
  }
}

}  // namespace
