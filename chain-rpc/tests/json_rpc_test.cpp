/*
 * Tests chain_rpc::json_rpc::Caller, which posts one JSON-RPC 2.0 request to a node URL and turns
 * the reply into a result or a typed error. A fixture builds a FakeRpcNode whose URL carries a key
 * in its path and a Caller on it with a 2000 ms timeout. Tests script replies, make a call, then
 * inspect the recorded requests. In every failure case the message must name the node's redacted
 * origin and never the key.
 */
#include "chain_rpc/json_rpc.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support/fake_rpc_node.hpp"
#include "test_support/run.hpp"

namespace {

using chain_rpc::json_rpc::Caller;
using chain_rpc::json_rpc::ErrorKind;
using json_record::Value;
using test_support::FakeReply;
using test_support::FakeRpcNode;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Created once and shared by every test in this file.
std::shared_ptr<http_client::Client> caller_http() {
  static auto client = *http_client::Client::create();
  return client;
}

// The node's URL carries a key in its path, as hosted node URLs do.
class JsonRpcCallerTest : public ::testing::Test {
 protected:
  FakeRpcNode node_{"/v2/SECRETKEY"};
  // Members initialise in declaration order, so node_ exists before its URL is read here. As the
  // first caller on this node, it sends id 1 first.
  Caller caller_ = *Caller::create(caller_http(), node_.url(), std::chrono::milliseconds(2000));
};

TEST_F(JsonRpcCallerTest, PostsOneJsonRpcRequestAndReturnsTheResult) {
  node_.push_result("getThing", boost::json::value{{"answer", 42}});
  auto result = test_support::run(caller_.call("getThing", Value::array({Value("a"), Value::from_uint64(7)})));
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_TRUE(result->is_object());
  EXPECT_EQ(result->find("answer")->as_uint64(), 42u);

  const auto calls = node_.calls();
  ASSERT_EQ(calls.size(), 1u);
  // Request bodies are compact JSON with members in the order jsonrpc, id, method, params, and
  // params keep their order.
  EXPECT_EQ(calls[0].body, R"({"jsonrpc":"2.0","id":1,"method":"getThing","params":["a",7]})");
  EXPECT_EQ(calls[0].header("content-type"), "application/json");
  const auto requests = node_.http().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  // The key stays in the path actually requested; only error texts leave it out.
  EXPECT_EQ(requests[0].target, "/v2/SECRETKEY");
}

TEST_F(JsonRpcCallerTest, CopiesShareOneIdSequence) {
  node_.set_result("m", nullptr);
  // The copy shares the original's id counter, so its call gets id 2 rather than starting again at
  // 1.
  const Caller copy = caller_;
  ASSERT_TRUE(test_support::run(caller_.call("m", Value::array())));
  ASSERT_TRUE(test_support::run(copy.call("m", Value::array())));
  const auto calls = node_.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].id, 1);
  EXPECT_EQ(calls[1].id, 2);
}

TEST_F(JsonRpcCallerTest, ANullResultIsAResult) {
  // A null result is a successful answer, not an error.
  node_.push_result("m", nullptr);
  auto result = test_support::run(caller_.call("m", Value::array()));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(result->is_null());
}

TEST_F(JsonRpcCallerTest, RepliesThatAreNotAnswersAreTypedErrorsNamingOnlyTheOrigin) {
  const std::string origin = http_client::redacted_origin(node_.url());
  struct Case {
    std::string name;
    FakeReply reply;
    ErrorKind kind;
    std::string message;
  };
  // Only the start of each message is fixed. In the not-JSON case the fixed part ends at ": " and
  // the parser's own detail follows. An id sent as the text "1" does not match the numeric id 1,
  // and an error member counts only with an integer code and a message.
  const std::vector<Case> cases = {
      {"status 500", FakeReply::text("upstream down", 500), ErrorKind::status,
       "HTTP status server error (500 Internal Server Error) for " + origin},
      {"status 429", FakeReply::text("slow down", 429), ErrorKind::status,
       "HTTP status client error (429 Too Many Requests) for " + origin},
      {"not JSON", FakeReply::json("<html>"), ErrorKind::decode, "invalid JSON-RPC reply from " + origin + ": "},
      {"not an object", FakeReply::json("[1]"), ErrorKind::decode,
       "invalid JSON-RPC reply from " + origin + ": not a JSON object"},
      {"another id", FakeReply::json(R"({"jsonrpc":"2.0","id":99,"result":1})"), ErrorKind::decode,
       "invalid JSON-RPC reply from " + origin + ": the id does not match the request's"},
      {"id as text", FakeReply::json(R"({"jsonrpc":"2.0","id":"1","result":1})"), ErrorKind::decode,
       "invalid JSON-RPC reply from " + origin + ": the id does not match the request's"},
      {"neither", FakeReply::json(R"({"jsonrpc":"2.0","id":1})"), ErrorKind::decode,
       "invalid JSON-RPC reply from " + origin + ": neither a result nor an error"},
      {"error object", FakeReply::json(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"invalid params"}})"),
       ErrorKind::rpc, "JSON-RPC error -32602 from " + origin + ": invalid params"},
      {"error without code", FakeReply::json(R"({"jsonrpc":"2.0","id":1,"error":{"message":"x"}})"), ErrorKind::decode,
       "invalid JSON-RPC reply from " + origin + ": error member without an integer code and a message"},
      {"error as text", FakeReply::json(R"({"jsonrpc":"2.0","id":1,"error":"boom"})"), ErrorKind::decode,
       "invalid JSON-RPC reply from " + origin + ": error member without an integer code and a message"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    node_.push_http(c.reply);
    // A caller of its own, so that the request's id is 1, as the scripted replies have it.
    const Caller caller = *Caller::create(caller_http(), node_.url(), std::chrono::milliseconds(2000));
    auto result = test_support::run(caller.call("m", Value::array()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, c.kind);
    EXPECT_THAT(result.error().message, StartsWith(c.message));
    EXPECT_THAT(result.error().message, HasSubstr(origin));
    EXPECT_THAT(result.error().message, Not(HasSubstr("SECRETKEY")));
  }
}

TEST_F(JsonRpcCallerTest, AnRpcErrorKeepsItsCodeAndCutsALongMessage) {
  // A 1000-character message is cut to kMaxQuotedMessage characters plus "...", while kind and
  // code stay as the node sent them.
  node_.push_error("m", -32005, std::string(1000, 'x'));
  auto result = test_support::run(caller_.call("m", Value::array()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::rpc);
  EXPECT_EQ(result.error().code, -32005);
  EXPECT_THAT(result.error().message, ::testing::EndsWith(std::string(chain_rpc::json_rpc::kMaxQuotedMessage, 'x') + "..."));
}

TEST_F(JsonRpcCallerTest, ANodeThatNeverAnswersTimesOut) {
  // A shorter timeout than the fixture's, so the reply that never comes ends in a timeout error
  // quickly.
  const Caller quick = *Caller::create(caller_http(), node_.url(), std::chrono::milliseconds(150));
  node_.push_http(FakeReply{.hang = true});
  auto result = test_support::run(quick.call("m", Value::array()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::timeout);
  EXPECT_THAT(result.error().message, HasSubstr(http_client::redacted_origin(node_.url())));
  EXPECT_THAT(result.error().message, Not(HasSubstr("SECRETKEY")));
}

TEST(JsonRpcCaller, ANodeThatCannotBeReachedIsATransportError) {
  // Port 1 on the loopback: nothing listens there.
  const Caller caller = *Caller::create(caller_http(), "http://127.0.0.1:1/v2/SECRETKEY", std::chrono::milliseconds(2000));
  auto result = test_support::run(caller.call("m", Value::array()));
  ASSERT_FALSE(result);
  // Failing to connect is reported as transport, distinct from timeout and status. The message
  // keeps scheme, host and port but drops the path.
  EXPECT_EQ(result.error().kind, ErrorKind::transport);
  EXPECT_THAT(result.error().message, HasSubstr("http://127.0.0.1:1"));
  EXPECT_THAT(result.error().message, Not(HasSubstr("SECRETKEY")));
}

TEST(JsonRpcCaller, RefusesUnusableUrlsWithoutEchoingThem) {
  // Empty, scheme-less, ftp and host-less URLs are each refused by create. The error repeats no
  // part of the URL.
  for (const std::string url : {"", "node.example/SECRETKEY", "ftp://node.example/SECRETKEY", "https:///SECRETKEY"}) {
    SCOPED_TRACE(url);
    auto caller = Caller::create(caller_http(), url, std::chrono::milliseconds(100));
    ASSERT_FALSE(caller);
    EXPECT_THAT(caller.error(), StartsWith("invalid URL: "));
    EXPECT_THAT(caller.error(), Not(HasSubstr("SECRETKEY")));
  }
}

}  // namespace
