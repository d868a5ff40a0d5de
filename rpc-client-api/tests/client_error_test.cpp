/*
 * Checks the client error types: the user-facing text of each error kind, the debug form that
 * names the request and the kind, how a request tag and a wrapped error are attached, and which
 * kinds report a cause. Rows are built by converting RpcError, HttpTransportError, ErrorKind and
 * json_record::Error values into Error or ErrorKind. Each row runs under SCOPED_TRACE, so a
 * failure names its row.
 */
#include "tarvo_rpc_client_api/client_error.hpp"

#include <gtest/gtest.h>

namespace {

using tarvo_rpc_client_api::client_error::Error;
using tarvo_rpc_client_api::client_error::ErrorKind;
using tarvo_rpc_client_api::client_error::HttpTransportError;
using tarvo_rpc_client_api::client_error::Version;
using tarvo_rpc_client_api::request::RpcError;
using tarvo_rpc_client_api::request::RpcRequestKind;
using tarvo_rpc_client_api::request::RpcResponseErrorData;
using Data = RpcResponseErrorData;

// Builds preflight-failure data with a null error, the given logs and a fixed debug text of the
// simulation result; the rows vary only the logs.
Data preflight(std::optional<std::vector<std::string>> logs) {
  return Data::preflight_failure(nullptr, std::move(logs), "RpcSimulateTransactionResult { .. }");
}

// A request kind attached to an error does not show in text(): the json-decode row yields only the
// field message. Parse errors are written as "parse error: expected" followed by the type name.
TEST(ClientError, TextsOfEveryKindAndRpcError) {
  struct Row {
    const char* name;
    Error error;
    std::string text;
  };
  // In every row here, response-error text ends with "; " followed by whatever the data adds.
  // Node-unhealthy data adds nothing, and so does preflight data with absent or empty logs. Two
  // log lines add a count line and then each line indented by two spaces.
  const std::vector<Row> rows = {
      {"request error", RpcError::request_error("boom"), "RPC request error: boom"},
      {"response error, empty data", RpcError::response_error(-32600, "Invalid request"),
       "RPC response error -32600: Invalid request; "},
      {"node unhealthy adds nothing", RpcError::response_error(-32005, "Node is behind", Data(Data::NodeUnhealthy{12})),
       "RPC response error -32005: Node is behind; "},
      {"preflight failure with two log lines",
       RpcError::response_error(-32002, "Transaction simulation failed", preflight(std::vector<std::string>{"a", "b"})),
       "RPC response error -32002: Transaction simulation failed; 2 log messages:\n  a\n  b\n"},
      {"preflight failure without logs", RpcError::response_error(-32002, "m", preflight(std::nullopt)),
       "RPC response error -32002: m; "},
      {"preflight failure with empty logs", RpcError::response_error(-32002, "m", preflight(std::vector<std::string>{})),
       "RPC response error -32002: m; "},
      {"parse error", RpcError::parse_error("Pubkey"), "parse error: expected Pubkey"},
      {"for user", RpcError::for_user("AccountNotFound: pubkey=abc"), "AccountNotFound: pubkey=abc"},
      {"json decode with a request kind",
       Error(RpcRequestKind::GetTransaction, json_record::Error::missing_field("slot")), "missing field `slot`"},
      {"http transport", HttpTransportError{"request to http://h:80 timed out", std::nullopt, true},
       "request to http://h:80 timed out"},
      {"middleware", ErrorKind(ErrorKind::Middleware{"layer"}), "Middleware: layer"},
      {"custom", ErrorKind::custom("unsupported encoding: binary"), "Custom: unsupported encoding: binary"},
      {"io", ErrorKind(ErrorKind::Io{std::make_error_code(std::errc::connection_refused)}),
       std::make_error_code(std::errc::connection_refused).message()},
      {"signing", ErrorKind(ErrorKind::SigningError{"keypair-pubkey mismatch", "KeypairPubkeyMismatch", std::nullopt}),
       "keypair-pubkey mismatch"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.error.text(), row.text);
  }
}

TEST(ClientError, DebugFormsNameTheRequestAndTheKind) {
  // The debug form prints the request as Some(...) or None and the kind as nested records, and an
  // absent num_slots_behind shows as None.
  const Error with_request(RpcRequestKind::GetAccountInfo, RpcError::parse_error("Hash"));
  EXPECT_EQ(with_request.debug(), R"(Error { request: Some(GetAccountInfo), kind: RpcError(ParseError("Hash")) })");
  const Error without(RpcError::response_error(-32005, "behind", Data(Data::NodeUnhealthy{std::nullopt})));
  EXPECT_EQ(without.debug(),
            R"(Error { request: None, kind: RpcError(RpcResponseError { code: -32005, message: "behind", data: NodeUnhealthy { num_slots_behind: None } }) })");
  EXPECT_EQ(Error(ErrorKind::custom("x")).debug(), R"(Error { request: None, kind: Custom("x") })");
}

TEST(ClientError, RequestKindIsReplacedAndWrappedErrorsAreKept) {
  Error inner(HttpTransportError{"failed to connect to http://h:80: refused", std::nullopt, false});
  // with_wrapped keeps the inner error reachable through wrapped(), while the outer error keeps
  // its own text and has no request kind.
  Error outer = Error(RpcError::for_user("AccountNotFound: pubkey=k: " + inner.text())).with_wrapped(inner);
  ASSERT_NE(outer.wrapped(), nullptr);
  EXPECT_EQ(outer.wrapped()->text(), inner.text());
  EXPECT_EQ(outer.request(), std::nullopt);
  // with_request consumes the error and returns it tagged; method() gives the RPC method name in
  // lower camel case.
  Error tagged = std::move(inner).with_request(RpcRequestKind::GetLatestBlockhash);
  ASSERT_TRUE(tagged.request().has_value());
  EXPECT_EQ(tagged.request()->method(), "getLatestBlockhash");
  EXPECT_EQ(Data(Data::NodeUnhealthy{12}).num_slots_behind(), 12u);
  EXPECT_EQ(Version{}.text(), "2.1.6");
}

}  // namespace

namespace {

// cause() gives only what a kind carries beneath its own message: the optional fourth field of
// HttpTransportError and the third field of SigningError. The io, json decode, rpc and custom
// kinds give none, even when their message names a reason.
TEST(ClientError, TheCauseIsWhatTheCarriedErrorCarriesBeneathIt) {
  using tarvo_rpc_client_api::client_error::ErrorKind;
  using tarvo_rpc_client_api::client_error::HttpTransportError;
  using tarvo_rpc_client_api::request::RpcError;
  struct Row {
    const char* name;
    ErrorKind kind;
    std::optional<std::string> cause;
  };
  const std::vector<Row> rows = {
      {"http transport with a cause",
       HttpTransportError{"failed to connect to http://h:80: Connection refused", std::nullopt, false,
                          "Connection refused"},
       "Connection refused"},
      {"http status failure", HttpTransportError{"HTTP status server error (500 Internal Server Error) for http://h:80",
                                                 500u, false, std::nullopt},
       std::nullopt},
      {"io", ErrorKind(ErrorKind::Io{std::make_error_code(std::errc::connection_refused)}), std::nullopt},
      {"json decode", json_record::Error::missing_field("slot"), std::nullopt},
      {"signing with a wrapped error",
       ErrorKind(ErrorKind::SigningError{"transaction error", "TransactionError(AccountInUse)", "Account in use"}),
       "Account in use"},
      {"rpc error", RpcError::parse_error("Hash"), std::nullopt},
      {"custom", ErrorKind::custom("x"), std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.kind.cause(), row.cause);
  }
}

}  // namespace
