/*
 * HttpSender is tested against a FakeRpcNode served over loopback HTTP, with a ManualClock that
 * records each pause instead of waiting. The fixture builds a node, clock, client and sender for
 * each test, and its `send` helper runs one call to completion with default getLatestBlockhash
 * params. Tests queue raw HTTP replies or scripted method answers, then check the bodies the node
 * received, the result or error kind and text, the recorded sleeps and the transport statistics.
 * Further cases cover Retry-After parsing, reply classification, -32005 and -32002 error data,
 * timeouts, concurrent ids and reply size bounds.
 */
#include "tarvo_rpc_client/http_sender.hpp"

#include <set>
#include <sstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json_record/value.hpp>
#include <json_record/write.hpp>
#include <spdlog/spdlog.h>

#include "test_support/log_capture.hpp"
#include "test_support/fake_rpc_node.hpp"
#include "test_support/loopback_port.hpp"
#include "test_support/manual_clock.hpp"
#include "test_support/run.hpp"

namespace {

using namespace std::chrono_literals;
using tarvo_rpc_client::http_sender::HttpSender;
using tarvo_rpc_client_api::client_error::ErrorKind;
using tarvo_rpc_client_api::request::RpcError;
using tarvo_rpc_client_api::request::RpcRequest;
using tarvo_rpc_client_api::request::RpcRequestKind;
using tarvo_rpc_client_api::request::RpcResponseErrorData;
using test_support::FakeReply;
using test_support::FakeRpcNode;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// Captures the log lines of one test as "level text".
class DebugLogCapture : public test_support::LogCapture {
 public:
  // Debug level is used so that the throttle and preflight debug lines are captured. The " "
  // separator makes each line "debug text".
  DebugLogCapture() : test_support::LogCapture(" ", spdlog::level::debug) {}
};

// Dereferences the parse result, so the text in every test must be valid JSON.
json_record::Value params(std::string_view text) { return *json_record::parse(text); }

std::string compact(const json_record::Value& value) {
  json_record::Writer writer;
  writer.value(value);
  return std::move(writer).take();
}

// A 429 with a text body. A Retry-After header is added only when one is given.
FakeReply throttled(std::optional<std::string> retry_after = std::nullopt) {
  FakeReply reply = FakeReply::text("Too many requests", 429);
  if (retry_after) reply.headers.emplace_back("Retry-After", *retry_after);
  return reply;
}

class HttpSenderTest : public testing::Test {
 protected:
  // Members are built in declaration order (node_, clock_, client_, sender_), so the sender is
  // built after the node, clock and client it is given, whatever the initializer list says.
  HttpSenderTest()
      : node_("/v2/secret-key-123"),
        client_(*http_client::Client::create()),
        sender_(node_.url(), 30s, client_, clock_) {}

  // Runs one `send` on its own to completion. The default params are a one-element array with a
  // commitment object.
  tarvo_rpc_client_api::client_error::Result<json_record::Value> send(
      RpcRequest request = RpcRequestKind::GetLatestBlockhash, std::string_view p = R"([{"commitment":"finalized"}])") {
    return test_support::run(sender_.send(std::move(request), params(p)));
  }

  FakeRpcNode node_;
  test_support::ManualClock clock_;
  std::shared_ptr<http_client::Client> client_;
  HttpSender sender_;
};

// Queues a JSON-RPC error, then an HTTP 500, then a standing result. The ids 0, 1 and 2 checked
// below show that failed calls still use up their ids.
TEST_F(HttpSenderTest, WritesTheRequestAndNumbersRequestsFromZeroWhateverTheirOutcome) {
  node_.push_error("getLatestBlockhash", -32600, "Invalid request");
  node_.push_http(FakeReply::text("oops", 500));
  node_.set_result("getLatestBlockhash", "ok");

  EXPECT_FALSE(send().has_value());
  EXPECT_FALSE(send().has_value());
  auto third = send();
  ASSERT_TRUE(third.has_value()) << third.error().text();
  EXPECT_EQ(compact(*third), R"("ok")");

  const auto requests = node_.http().requests();
  ASSERT_EQ(requests.size(), 3u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].body, R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
                                    R"(,"method":"getLatestBlockhash","params":[{"commitment":"finalized"}]})");
    EXPECT_EQ(requests[i].method, "POST");
    EXPECT_EQ(requests[i].target, "/v2/secret-key-123");
    EXPECT_EQ(requests[i].header("content-type"), "application/json");
    EXPECT_EQ(requests[i].header("solana-client"), "cpp/2.1.6");
  }
  // All three calls count as sent, including the two that failed.
  EXPECT_EQ(sender_.get_transport_stats().sent_requests, 3u);
  EXPECT_EQ(sender_.url(), node_.url());
}

// Custom kinds and kinds with irregular capitalization must reach the node under exactly these
// names. Null params pass through this layer unchanged.
TEST_F(HttpSenderTest, CustomKindsAndIrregularNamesAreSentAsTheirMethodNames) {
  node_.set_result("myMethod", nullptr);
  node_.set_result("SignCrossChainSwap", nullptr);
  node_.set_result("signCrossChainInvalidation", nullptr);
  ASSERT_TRUE(send(RpcRequest::custom("myMethod"), "null").has_value());
  ASSERT_TRUE(send(RpcRequestKind::SignCrossChainSwap, "[]").has_value());
  ASSERT_TRUE(send(RpcRequestKind::SignCrossChainInvalidation, "[]").has_value());
  const auto calls = node_.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].method, "myMethod");
  EXPECT_TRUE(calls[0].params.is_null());
  EXPECT_EQ(calls[1].method, "SignCrossChainSwap");
  EXPECT_EQ(calls[2].method, "signCrossChainInvalidation");
}

// Three 429 replies without Retry-After, then a result: four posts of one body, all with id 0, and
// three 500 ms pauses.
TEST_F(HttpSenderTest, RetriesThrottledCallsWithTheSameBodyAndCountsThePauses) {
  DebugLogCapture log;
  for (int i = 0; i < 3; ++i) node_.push_http(throttled());
  node_.set_result("getLatestBlockhash", 7u);

  auto result = send();
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(compact(*result), "7");

  const auto requests = node_.http().requests();
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& request : requests) EXPECT_EQ(request.body, requests[0].body);
  EXPECT_THAT(requests[0].body, HasSubstr(R"("id":0)"));

  EXPECT_EQ(clock_.sleeps(), (std::vector<std::chrono::milliseconds>{500ms, 500ms, 500ms}));
  const auto stats = sender_.get_transport_stats();
  EXPECT_EQ(stats.sent_requests, 1u);
  EXPECT_EQ(stats.rate_limited_total, 1500ms);
  // Only the pauses advance the manual clock, so elapsed equals the 1500 ms of pauses.
  EXPECT_EQ(stats.elapsed_total, 1500ms);  // the manual clock moves only while pausing

  std::vector<std::string> throttle_lines;
  for (const auto& line : log.lines()) {
    if (line.find("Too many requests") != std::string::npos) throttle_lines.push_back(line);
  }
  ASSERT_EQ(throttle_lines.size(), 3u);
  const std::string origin = "http://127.0.0.1:" + std::to_string(node_.http().port());
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_THAT(throttle_lines[i], StartsWith("debug Too many requests: server responded with Response { url: " + origin));
    EXPECT_THAT(throttle_lines[i], HasSubstr("status: 429"));
    // Retries left are logged after the decrement: the first throttle logs 4, the third logs 2.
    EXPECT_THAT(throttle_lines[i], HasSubstr(", " + std::to_string(4 - i) + " retries left, pausing for 500ms"));
    // The log names the origin but not the endpoint's path.
    EXPECT_THAT(throttle_lines[i], Not(HasSubstr("secret-key")));
  }
}

// Six queued 429 replies use five retries: five 500 ms pauses (2500 ms) and six posts. The sixth
// 429 is returned as a status error, and the scripted result is never reached.
TEST_F(HttpSenderTest, GivesUpAfterFiveThrottledRetries) {
  for (int i = 0; i < 6; ++i) node_.push_http(throttled());
  node_.set_result("getLatestBlockhash", 1u);
  auto result = send();
  ASSERT_FALSE(result.has_value());
  const auto error = result.error();
  const auto* transport = error.kind().get<ErrorKind::HttpTransport>();
  ASSERT_NE(transport, nullptr) << error.debug();
  EXPECT_EQ(transport->error.status, 429u);
  EXPECT_EQ(result.error().text(), "HTTP status client error (429 Too Many Requests) for http://127.0.0.1:" +
                                       std::to_string(node_.http().port()));
  // The sender does not attach a request. RpcClient::send does that.
  EXPECT_EQ(result.error().request(), std::nullopt);
  EXPECT_EQ(clock_.sleeps().size(), 5u);
  EXPECT_EQ(node_.http().requests().size(), 6u);
  EXPECT_EQ(sender_.get_transport_stats().rate_limited_total, 2500ms);
}

TEST_F(HttpSenderTest, RetryAfterIsHonouredOnlyForWholeSecondsBelowTwoMinutes) {
  struct Row {
    std::string header;
    std::chrono::milliseconds pause;
  };
  // Worked rows: "0007" gives 7 s, "+" becomes empty and falls back, "99999…" exceeds 119 at its
  // third digit, and the date fails at its first letter. " 5" and "5 " fail on the space.
  const std::vector<Row> rows = {
      {"0", 0ms},        {"119", 119s},      {"120", 500ms},     {"+7", 7s},
      {"-1", 500ms},     {" 5", 500ms},      {"5 ", 500ms},      {"5.0", 500ms},
      {"", 500ms},       {"+", 500ms},       {"++7", 500ms},     {"0007", 7s},
      {"Wed, 21 Oct 2015 07:28:00 GMT", 500ms},
      {"99999999999999999999999", 500ms},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("Retry-After: '" + row.header + "'");
    http_client::Response reply;
    reply.status = 429;
    reply.headers = {{"Retry-After", row.header}};
    EXPECT_EQ(tarvo_rpc_client::http_sender::throttle_pause(reply), row.pause);
  }
  // A 429 without any Retry-After header takes the 500 ms default.
  http_client::Response without;
  without.status = 429;
  EXPECT_EQ(tarvo_rpc_client::http_sender::throttle_pause(without), 500ms);

  // And through a real exchange: the pause taken is the header's.
  node_.push_http(throttled("+7"));
  node_.push_http(throttled("0"));
  node_.push_http(throttled("120"));
  node_.set_result("getLatestBlockhash", 1u);
  ASSERT_TRUE(send().has_value());
  EXPECT_EQ(clock_.sleeps(), (std::vector<std::chrono::milliseconds>{7s, 0ms, 500ms}));
}

TEST_F(HttpSenderTest, PauseTextsUseTheirUnit) {
  using tarvo_rpc_client::http_sender::format_pause;
  // Non-whole seconds are written in ms, whole seconds in s, and zero as "0ns".
  EXPECT_EQ(format_pause(500ms), "500ms");
  EXPECT_EQ(format_pause(7s), "7s");
  EXPECT_EQ(format_pause(0ms), "0ns");
}

// A case expects success when `result` is set, compared as compact JSON. Otherwise its error text
// must contain `error_prefix`, and `transport` says whether the kind is HttpTransport.
struct ReplyCase {
  const char* name;
  std::string body;
  unsigned status = 200;
  // Expected: a result's compact JSON, or an error text (prefix) and kind.
  std::optional<std::string> result;
  std::string error_prefix;
  bool transport = false;
};

TEST_F(HttpSenderTest, ClassifiesReplies) {
  // Notable rows: a duplicate "result" keeps the last value, and a null or non-object "error" is
  // ignored. A 500 is a status error even with an RPC error body, because the status is checked
  // before the body is read.
  const std::vector<ReplyCase> cases = {
      {"result beside an error text", R"({"jsonrpc":"2.0","error":"bad","result":5,"id":0})", 200, "5"},
      {"neither member", R"({"jsonrpc":"2.0","id":0})", 200, "null"},
      {"JSON null", "null", 200, "null"},
      {"an array is no object", "[1,2]", 200, "null"},
      {"error member null", R"({"error":null,"result":[1]})", 200, "[1]"},
      {"last result wins", R"({"result":1,"result":2})", 200, "2"},
      {"text body", "Service Unavailable", 200, std::nullopt, "error decoding response body from http://127.0.0.1:",
       true},
      {"trailing garbage", R"({"result":1} x)", 200, std::nullopt, "error decoding response body", true},
      {"500 with an RPC error body", R"({"jsonrpc":"2.0","error":{"code":-32000,"message":"boom"},"id":0})", 500,
       std::nullopt, "HTTP status server error (500 Internal Server Error) for http://127.0.0.1:", true},
      {"503", "", 503, std::nullopt, "HTTP status server error (503 Service Unavailable)", true},
      {"plain error object", R"({"error":{"code":-32601,"message":"Method not found"}})", 200, std::nullopt,
       "RPC response error -32601: Method not found; "},
      {"error object with a text code", R"({"error":{"code":"x","message":"m"}})", 200, std::nullopt,
       R"(Failed to deserialize RPC error response: {"code":"x","message":"m"} [)"},
      {"error object without a message", R"({"error":{"code":1}})", 200, std::nullopt,
       R"(RPC request error: Failed to deserialize RPC error response: {"code":1} [missing field `message`])"},
      {"an error member that is no object is ignored", R"({"error":[-32004,"Block not available"]})", 200, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeReply reply = FakeReply::json(c.body, c.status);
    node_.push_http(reply);
    auto result = send();
    if (c.result) {
      ASSERT_TRUE(result.has_value()) << result.error().text();
      EXPECT_EQ(compact(*result), *c.result);
      continue;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error().text(), HasSubstr(c.error_prefix));
    // No error text may contain the endpoint's path.
    EXPECT_THAT(result.error().text(), Not(HasSubstr("secret-key")));
    EXPECT_EQ(result.error().kind().get<ErrorKind::HttpTransport>() != nullptr, c.transport) << result.error().debug();
    EXPECT_EQ(result.error().request(), std::nullopt);
    // A body that is not JSON has the JSON reason as its cause; a status failure has none.
    const bool undecodable = c.error_prefix.starts_with("error decoding");
    EXPECT_EQ(result.error().kind().cause().has_value(), undecodable);
    if (undecodable) {
      EXPECT_THAT(result.error().text(), testing::EndsWith(": " + *result.error().kind().cause()));
    }
  }
}

// A text "code" makes the error object unreadable. The message holds the object written compactly
// (its spaces removed) and then the reader's reason in brackets.
TEST_F(HttpSenderTest, AnUnreadableErrorObjectIsARequestErrorWithTheObjectAndTheReason) {
  node_.push_http(FakeReply::json(R"({"error":{"code":"x", "message":"m","data":[1, 2]}})"));
  auto result = send();
  ASSERT_FALSE(result.has_value());
  const auto error = result.error();
  const RpcError* rpc = error.kind().rpc_error();
  ASSERT_NE(rpc, nullptr);
  const auto* request_error = rpc->get<RpcError::RpcRequestError>();
  ASSERT_NE(request_error, nullptr) << result.error().debug();
  EXPECT_THAT(request_error->message,
              StartsWith(R"(Failed to deserialize RPC error response: {"code":"x","message":"m","data":[1,2]} [)"));
  EXPECT_THAT(request_error->message, HasSubstr("expected i64"));
  EXPECT_EQ(request_error->message.back(), ']');
}

// An object "data" without a count still reads as NodeUnhealthy, with no slot count. Text data, a
// negative count or no "data" leave the data empty. The error text is the same in every row.
TEST_F(HttpSenderTest, NodeUnhealthyDataIsReadWhenPresent) {
  struct Row {
    const char* data;  // nullptr: no "data" member
    bool unhealthy;
    std::optional<std::uint64_t> slots;
  };
  const Row rows[] = {
      {R"({"numSlotsBehind":12})", true, 12},
      {"{}", true, std::nullopt},
      {R"({"numSlotsBehind":null,"other":1})", true, std::nullopt},
      {nullptr, false, std::nullopt},
      {R"("text")", false, std::nullopt},
      {R"({"numSlotsBehind":-1})", false, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.data ? row.data : "(no data)");
    std::string body = R"({"jsonrpc":"2.0","error":{"code":-32005,"message":"Node is unhealthy")";
    if (row.data) body += std::string(R"(,"data":)") + row.data;
    body += R"(},"id":0})";
    node_.push_http(FakeReply::json(body));
    auto result = send();
    ASSERT_FALSE(result.has_value());
    const auto error = result.error();
    const RpcError* rpc = error.kind().rpc_error();
    ASSERT_NE(rpc, nullptr);
    const auto* response = rpc->get<RpcError::RpcResponseError>();
    ASSERT_NE(response, nullptr) << result.error().debug();
    EXPECT_EQ(response->code, -32005);
    EXPECT_EQ(result.error().text(), "RPC response error -32005: Node is unhealthy; ");
    const bool is_unhealthy = std::holds_alternative<RpcResponseErrorData::NodeUnhealthy>(response->data.value());
    EXPECT_EQ(is_unhealthy, row.unhealthy);
    EXPECT_EQ(response->data.is_empty(), !row.unhealthy);
    EXPECT_EQ(response->data.num_slots_behind(), row.slots);
  }
}

// A port with no listener makes the connection fail. It is not retried, takes no pause and still
// counts as one sent request. Its text names only the origin.
TEST_F(HttpSenderTest, TransportFailuresAreNotRetriedAndNameOnlyTheOrigin) {
  const std::uint16_t port = test_support::unused_loopback_port();
  HttpSender sender("http://127.0.0.1:" + std::to_string(port) + "/secret-key?api-key=secret", 30s, client_, clock_);
  auto result = test_support::run(sender.send(RpcRequestKind::GetHealth, params("[]")));
  ASSERT_FALSE(result.has_value());
  ASSERT_NE(result.error().kind().get<ErrorKind::HttpTransport>(), nullptr);
  EXPECT_THAT(result.error().text(), HasSubstr("http://127.0.0.1:" + std::to_string(port)));
  EXPECT_THAT(result.error().text(), Not(HasSubstr("secret")));
  // The system's reason is the cause, and the text ends with it.
  const auto cause = result.error().kind().cause();
  ASSERT_TRUE(cause.has_value());
  EXPECT_FALSE(cause->empty());
  EXPECT_THAT(result.error().text(), testing::EndsWith(": " + *cause));
  EXPECT_TRUE(clock_.sleeps().empty());
  EXPECT_EQ(sender.get_transport_stats().sent_requests, 1u);
}

// The fake node never answers, so the 100 ms attempt timeout ends the call and sets `timed_out`.
TEST_F(HttpSenderTest, AnAttemptThatOutlivesTheTimeoutIsATransportError) {
  FakeReply hang;
  hang.hang = true;
  node_.push_http(hang);
  HttpSender sender(node_.url(), 100ms, client_, clock_);
  auto result = test_support::run(sender.send(RpcRequestKind::GetHealth, params("[]")));
  ASSERT_FALSE(result.has_value());
  const auto error = result.error();
  const auto* transport = error.kind().get<ErrorKind::HttpTransport>();
  ASSERT_NE(transport, nullptr);
  EXPECT_TRUE(transport->error.timed_out) << result.error().text();
}

// Forty coroutines on one io_context share the sender. Forty distinct ids with a maximum of 39
// means the ids are exactly 0 to 39.
TEST_F(HttpSenderTest, ConcurrentSendsGetDistinctIds) {
  node_.set_result("getHealth", "ok");
  boost::asio::io_context io;
  constexpr int kCalls = 40;
  int succeeded = 0;
  for (int i = 0; i < kCalls; ++i) {
    boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> {
      auto result = co_await sender_.send(RpcRequestKind::GetHealth, params("[]"));
      if (result) ++succeeded;
    }, boost::asio::detached);
  }
  io.run();
  EXPECT_EQ(succeeded, kCalls);
  std::set<std::uint64_t> ids;
  for (const auto& call : node_.calls()) ids.insert(call.id.as_int64());
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kCalls));
  EXPECT_EQ(*ids.rbegin(), static_cast<std::uint64_t>(kCalls - 1));
  EXPECT_EQ(sender_.get_transport_stats().sent_requests, static_cast<std::size_t>(kCalls));
}

}  // namespace

namespace {

// The log capture spans all rows, so the expected debug count grows by one for each row whose data
// does not read. That is two rows in all: the non-list logs and the missing data.
TEST_F(HttpSenderTest, PreflightFailuresCarryTheSimulationResultWhenItReads) {
  DebugLogCapture log;
  struct Row {
    const char* name;
    const char* data;  // nullptr: no "data" member
    bool carries_result;
    std::string text;
  };
  const Row rows[] = {
      {"two log lines", R"({"err":"AccountInUse","logs":["Program x invoke [1]","Program x failed"],"unitsConsumed":5})",
       true, "RPC response error -32002: Transaction simulation failed; 2 log messages:\n  Program x invoke [1]\n  Program x failed\n"},
      {"no logs", "{}", true, "RPC response error -32002: Transaction simulation failed; "},
      {"empty logs", R"({"logs":[]})", true, "RPC response error -32002: Transaction simulation failed; "},
      {"not a simulation result", R"({"logs":"not a list"})", false,
       "RPC response error -32002: Transaction simulation failed; "},
      {"no data", nullptr, false, "RPC response error -32002: Transaction simulation failed; "},
  };
  std::size_t expected_debug_lines = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string body = R"({"jsonrpc":"2.0","error":{"code":-32002,"message":"Transaction simulation failed")";
    if (row.data) body += std::string(R"(,"data":)") + row.data;
    body += R"(},"id":0})";
    node_.push_http(FakeReply::json(body));
    auto result = send(RpcRequestKind::SendTransaction, R"(["AAAA",{}])");
    ASSERT_FALSE(result.has_value());
    const auto error = result.error();
    EXPECT_EQ(error.text(), row.text);
    const RpcError* rpc = error.kind().rpc_error();
    ASSERT_NE(rpc, nullptr);
    const auto* response = rpc->get<RpcError::RpcResponseError>();
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->data.preflight_result() != nullptr, row.carries_result);
    EXPECT_EQ(response->data.is_empty(), !row.carries_result);
    if (!row.carries_result) ++expected_debug_lines;
    std::size_t debug_lines = 0;
    for (const auto& line : log.lines()) {
      if (line.rfind("debug Failed to deserialize RpcSimulateTransactionResult: Error(\"", 0) == 0) ++debug_lines;
    }
    EXPECT_EQ(debug_lines, expected_debug_lines);
  }
}

}  // namespace

namespace {

// An unscripted method gets -32601. A one-time `push_result` answer is used before the standing
// `set_result` one. The refused first call also counts, so there are four calls and the last has
// id 3.
TEST_F(HttpSenderTest, TheFakeNodeRefusesUnscriptedMethodsAndUsesOnceAnswersBeforeStandingOnes) {
  auto unscripted = send(RpcRequestKind::GetSlot, "[]");
  ASSERT_FALSE(unscripted.has_value());
  EXPECT_EQ(unscripted.error().text(), "RPC response error -32601: Method not found; ");

  node_.set_result("getSlot", 2u);
  node_.push_result("getSlot", 1u);
  auto first = send(RpcRequestKind::GetSlot, "[]");
  auto second = send(RpcRequestKind::GetSlot, "[]");
  auto third = send(RpcRequestKind::GetSlot, "[]");
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(compact(*first), "1");
  EXPECT_EQ(compact(*second), "2");
  EXPECT_EQ(compact(*third), "2");
  const auto calls = node_.calls("getSlot");
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[3].id.as_int64(), 3);
  EXPECT_TRUE(calls[3].params.is_array());
}

}  // namespace

namespace {

// A sender's reply bound: the HTTP client's body bound is checked first, then the parse
// bound of the sender itself.
TEST(HttpSenderReplyCap, RepliesAreReadUpToTheSendersBounds) {
  // `client_bound` is the HTTP client's body cap, and `parse_bound` is the sender's own reply
  // bound. `error_start` is expected only when `read` is false.
  struct Case {
    const char* name;
    std::size_t client_bound;
    std::size_t parse_bound;
    std::size_t reply_bytes;
    bool read;
    std::string error_start;
  };
  const Case cases[] = {
      {"within both bounds", 4096, 4096, 3000, true, ""},
      {"beyond the HTTP client's bound", 4096, 1 << 20, 5000, false, "exceeds 4096 bytes"},
      {"beyond the parse bound", 1 << 20, 2048, 3000, false, "error decoding response body from http://127.0.0.1:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRpcNode node;
    // The JSON around the padding takes 36 bytes, so each body is `reply_bytes` minus 24. For
    // example, 3000 gives a 2976-byte body, within 4096 but over 2048, and 5000 gives 4976, over
    // 4096.
    const std::string padding(c.reply_bytes - 60, 'x');
    node.push_raw_body("getLatestBlockhash", R"({"jsonrpc":"2.0","id":0,"result":")" + padding + R"("})");
    http_client::ClientOptions options;
    options.max_body_bytes = c.client_bound;
    test_support::ManualClock clock;
    // The HTTP client is built with `client_bound`, and the sender is given `parse_bound` as its
    // reply bound.
    HttpSender sender(node.url(), 30s, *http_client::Client::create(options), clock, c.parse_bound);
    auto reply = test_support::run(sender.send(RpcRequestKind::GetLatestBlockhash, json_record::Value()));
    EXPECT_EQ(reply.has_value(), c.read);
    if (c.read) {
      ASSERT_TRUE(reply.has_value());
      EXPECT_EQ(reply->as_string(), padding);
    } else if (!reply) {
      EXPECT_THAT(reply.error().text(), HasSubstr(c.error_start));
    }
  }
}

TEST(HttpSenderReplyCap, TheSharedBoundIs64MiB) {
  EXPECT_EQ(HttpSender::kDefaultMaxReplyBytes, std::size_t{64} * 1024 * 1024);
  // The sender's default reply bound equals the JSON reader's default size limit of 64 MiB.
  EXPECT_EQ(json_record::ParseLimits{}.max_bytes, HttpSender::kDefaultMaxReplyBytes);
}

}  // namespace
