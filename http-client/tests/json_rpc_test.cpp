/*
 * Tests the JSON-RPC helpers of http_client. request_text writes the request envelope. Endpoint
 * posts bodies to a FakeHttpServer with its configured headers and hands out ids in turn.
 * Endpoint::read turns a Response body into a reply or a ReplyFault. read_error_object takes the
 * code, message and data out of an error value. The read cases build the Response by hand with a
 * fixed URL, so read only inspects the given response and nothing is posted.
 */
#include "http_client/json_rpc.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <json_record/write.hpp>
#include <gtest/gtest.h>

#include "test_support/fake_http_server.hpp"
#include "test_support/run.hpp"

namespace {

using namespace std::chrono_literals;
using http_client::json_rpc::Endpoint;
using http_client::json_rpc::ReplyFault;
using json_record::Value;
using test_support::FakeHttpServer;
using test_support::FakeReply;

TEST(JsonRpcRequest, WritesTheEnvelopeCompactly) {
  EXPECT_EQ(http_client::json_rpc::request_text(7, "getThing", Value::array({Value("a"), Value::from_uint64(1)})),
            R"({"jsonrpc":"2.0","id":7,"method":"getThing","params":["a",1]})");
  // Id 0 is written like any other id, the quote in the method name is escaped, and a
  // default-constructed Value is written as null params.
  EXPECT_EQ(http_client::json_rpc::request_text(0, "m\"", Value()), R"({"jsonrpc":"2.0","id":0,"method":"m\"","params":null})");
}

TEST(JsonRpcEndpoint, PostsWithItsHeadersAndTakesIdsInTurn) {
  FakeHttpServer server;
  server.on("POST", "/rpc", {FakeReply::json(R"({"id":5,"result":1})")});
  const Endpoint endpoint(*http_client::Client::create(), server.base_url() + "/rpc",
                          Endpoint::Options{.timeout = 2s, .headers = {{"x-client", "one"}}, .first_id = 5});
  // take_id starts at Options::first_id and goes up by one on each call, so the two calls give 5
  // then 6.
  EXPECT_EQ(endpoint.take_id(), 5u);
  EXPECT_EQ(endpoint.take_id(), 6u);
  // The body text "{}" is sent unchanged, and the request checks below show a content-type of
  // application/json added next to the custom header.
  auto reply = test_support::run(endpoint.post("{}"));
  ASSERT_TRUE(reply) << reply.error().message;
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "{}");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].header("x-client"), "one");
}

TEST(JsonRpcEndpoint, ANodeThatNeverAnswersTimesOut) {
  FakeHttpServer server;
  // A hang reply never answers, so post must fail with ErrorCode::timeout; the short 150ms timeout
  // keeps the test fast.
  server.on("POST", "/", {FakeReply{.hang = true}});
  const Endpoint endpoint(*http_client::Client::create(), server.base_url() + "/", Endpoint::Options{.timeout = 150ms});
  auto reply = test_support::run(endpoint.post("{}"));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code, http_client::ErrorCode::timeout);
}

TEST(JsonRpcReply, ReadsTheMembersOrNamesTheFault) {
  struct Case {
    std::string name;
    std::string body;
    std::size_t max_reply_bytes;
    std::optional<ReplyFault::Kind> fault;
    bool answers_id_3;
    std::optional<std::string> error;   // the error member, written
    std::optional<std::string> result;  // the result member, written
  };
  // A repeated result key keeps the later value, and a null error next to a result counts as no
  // error. An id given as text "3" does not answer the numeric id 3. A body longer than
  // max_reply_bytes (24 bytes against 10) is reported as not_json, not as a separate fault.
  const std::vector<Case> cases = {
      {"result", R"({"jsonrpc":"2.0","id":3,"result":{"a":1}})", 1024, std::nullopt, true, std::nullopt, R"({"a":1})"},
      {"null result", R"({"id":3,"result":null})", 1024, std::nullopt, true, std::nullopt, "null"},
      {"last result wins", R"({"id":3,"result":1,"result":2})", 1024, std::nullopt, true, std::nullopt, "2"},
      {"error", R"({"id":3,"error":{"code":-1}})", 1024, std::nullopt, true, R"({"code":-1})", std::nullopt},
      {"null error", R"({"id":3,"error":null,"result":4})", 1024, std::nullopt, true, std::nullopt, "4"},
      {"another id", R"({"id":4,"result":1})", 1024, std::nullopt, false, std::nullopt, "1"},
      {"id as text", R"({"id":"3","result":1})", 1024, std::nullopt, false, std::nullopt, "1"},
      {"neither", R"({"id":3})", 1024, std::nullopt, true, std::nullopt, std::nullopt},
      {"not JSON", "<html>", 1024, ReplyFault::Kind::not_json, false, std::nullopt, std::nullopt},
      {"not an object", "[1]", 1024, ReplyFault::Kind::not_object, false, std::nullopt, std::nullopt},
      {"over the bound", R"({"id":3,"result":"long"})", 10, ReplyFault::Kind::not_json, false, std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Endpoint endpoint(*http_client::Client::create(), "http://127.0.0.1:1/",
                            Endpoint::Options{.max_reply_bytes = c.max_reply_bytes});
    http_client::Response response{200, {}, c.body, "http://127.0.0.1:1"};
    auto reply = endpoint.read(response);
    // read takes the body out of the response, so it is empty afterwards in every case, whether
    // the read succeeds or faults.
    EXPECT_TRUE(response.body.empty());
    if (c.fault) {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error().kind, *c.fault);
      // Only a not_object fault has an empty reason; not_json carries a reason text, including the
      // over-the-bound case.
      EXPECT_EQ(reply.error().reason.empty(), *c.fault == ReplyFault::Kind::not_object);
      continue;
    }
    ASSERT_TRUE(reply) << reply.error().reason;
    EXPECT_EQ(reply->answers(3), c.answers_id_3);
    // error() gives a pointer that is null when the member is absent or null, as the null error
    // case shows.
    const Value* error = reply->error();
    EXPECT_EQ(error ? std::optional(json_record::write_json(*error)) : std::nullopt, c.error);
    // take_result hands the result member out as an optional; in the neither case it is empty.
    auto result = reply->take_result();
    EXPECT_EQ(result ? std::optional(json_record::write_json(*result)) : std::nullopt, c.result);
  }
}

TEST(JsonRpcErrorObject, ReadsAnIntegerCodeATextMessageAndTheData) {
  struct Case {
    std::string name;
    std::string error;
    std::optional<std::int64_t> code;
    std::optional<std::string> message;
    bool data;
  };
  // The code must be a JSON integer that fits in int64. 9223372036854775808 is 2^63, one past the
  // int64 maximum, so the code is empty while the message is still read. A fractional code or a
  // text code gives no code. A numeric message gives no message. A non-object gives nothing at
  // all.
  const std::vector<Case> cases = {
      {"whole", R"({"code":-32602,"message":"invalid params","data":{"x":1}})", -32602, "invalid params", true},
      {"positive code", R"({"code":7,"message":"m"})", 7, "m", false},
      {"code beyond int64", R"({"code":9223372036854775808,"message":"m"})", std::nullopt, "m", false},
      {"fractional code", R"({"code":1.5})", std::nullopt, std::nullopt, false},
      {"code as text", R"({"code":"1","message":2})", std::nullopt, std::nullopt, false},
      {"not an object", R"("boom")", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Value error = *json_record::parse(c.error);
    const auto read = http_client::json_rpc::read_error_object(error);
    EXPECT_EQ(read.code, c.code);
    EXPECT_EQ(read.message ? std::optional(std::string(*read.message)) : std::nullopt, c.message);
    // data is a pointer into the error value, and it is non-null only when a data member is
    // present.
    EXPECT_EQ(read.data != nullptr, c.data);
  }
}

}  // namespace
