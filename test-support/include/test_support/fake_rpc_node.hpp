#pragma once
// A fake Tarvo JSON-RPC node on the loopback fake HTTP server.
//
// Answers are scripted per method: `push_*` answers are used once each, in order, before
// the standing answer of `set_*`; a method without any answer gets the JSON-RPC error
// -32601 "Method not found". HTTP-level replies pushed with `push_http` (a 429, a 500, a
// body that is not JSON) are handed out first, whatever the method, and are recorded only
// in `http().requests()`. Faults set with `http().set_fault` are keyed by the JSON-RPC
// method ("getAccountInfo"), or "*" for every call. Every call that the node answers is recorded
// with its id, method and parsed params.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "test_support/fake_http_server.hpp"

namespace test_support {

struct RpcCall {
  boost::json::value id;  // null when the request carried none
  std::string method;
  boost::json::value params;
  std::string body;  // the POST body exactly as received
  HeaderList headers;
  std::optional<std::string> header(std::string_view name) const;
};

/// What a call handler answers: a result, or a JSON-RPC error object.
struct RpcAnswer {
  RpcAnswer(boost::json::value result = nullptr) : result(std::move(result)) {}  // NOLINT: implicit
  static RpcAnswer rpc_error(std::int64_t code, std::string message);

  boost::json::value result;
  std::optional<boost::json::value> error;
};

class FakeRpcNode {
 public:
  /// `path` is the URL path that the node answers on (every path is accepted).
  explicit FakeRpcNode(std::string path = "/");
  ~FakeRpcNode();
  FakeRpcNode(const FakeRpcNode&) = delete;
  FakeRpcNode& operator=(const FakeRpcNode&) = delete;

  /// The node URL: "http://127.0.0.1:PORT" followed by the path.
  std::string url() const;
  FakeHttpServer& http();

  void set_result(const std::string& method, boost::json::value result);
  void push_result(const std::string& method, boost::json::value result);
  void set_error(const std::string& method, std::int64_t code, std::string message,
                 std::optional<boost::json::value> data = std::nullopt);
  void push_error(const std::string& method, std::int64_t code, std::string message,
                  std::optional<boost::json::value> data = std::nullopt);
  /// Answers the method with what `handler` makes of each call (for answers that depend on
  /// the params); pushed answers still come first.
  using CallHandler = std::function<RpcAnswer(const RpcCall&)>;
  void set_handler(const std::string& method, CallHandler handler);
  /// A whole reply body of the method's answer, sent as it is with status 200.
  void push_raw_body(const std::string& method, std::string body);
  /// An HTTP reply handed out before any method's answer.
  void push_http(FakeReply reply);

  std::vector<RpcCall> calls() const;
  std::vector<RpcCall> calls(const std::string& method) const;
  /// Keeps only the newest `limit` calls (and HTTP requests) recorded; see FakeHttpServer.
  void set_record_limit(std::size_t limit);

  struct State;  // implementation detail

 private:
  std::shared_ptr<State> state_;
  std::unique_ptr<FakeHttpServer> server_;
  std::string path_;
};

}  // namespace test_support
