/*
 * Scripts a JSON-RPC node on top of a FakeHttpServer: tests register answers per method, and each
 * POST is parsed, recorded and answered from that script. The shared State holds, under one mutex,
 * the per-method scripts and a bounded log of calls. The server's handler lambda holds its own
 * shared_ptr to that state. For a method, a queued one-shot answer wins over a handler, which wins
 * over a standing answer; an unscripted method gets a -32601 error. The server's fault key is the
 * request's method name, so faults can also be set per method.
 */
#include "test_support/fake_rpc_node.hpp"

#include <deque>
#include <map>
#include <mutex>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace test_support {
namespace json = boost::json;

namespace {
// One scripted answer: a body template in which the id is filled in, or a raw body.
struct Answer {
  // When raw is set it is sent verbatim and no id is filled in; otherwise error, if set, is used
  // in place of result.
  std::optional<json::value> result;
  std::optional<json::value> error;
  std::optional<std::string> raw;
};
}  // namespace

struct FakeRpcNode::State {
  struct Script {
    // One-shot answers are used in FIFO order, one per call, and removed; the standing answer is
    // copied each time and never used up.
    std::deque<Answer> once;
    std::optional<Answer> standing;
    // Consulted only when the queue is empty, and called after the mutex is released, so a handler
    // can itself script or read the node without deadlocking on the non-recursive mutex.
    CallHandler handler;
  };
  mutable std::mutex mutex;
  std::map<std::string, Script> methods;
  std::deque<RpcCall> calls;
  // The largest size_t, so by default the log is unbounded.
  std::size_t record_limit = static_cast<std::size_t>(-1);

  // With the mutex held.
  void record(const RpcCall& call) {
    // Keeps only the newest record_limit calls, dropping the oldest first; with a limit of 0
    // nothing stays recorded.
    calls.push_back(call);
    while (calls.size() > record_limit) calls.pop_front();
  }

  // Every request is recorded before it is answered, even one whose body does not parse. Example:
  // two push_result calls for a method followed by set_result make its first two calls return the
  // pushed values in order and every later call return the standing value.
  FakeReply answer(const RecordedRequest& request) {
    RpcCall call;
    call.body = request.body;
    call.headers = request.headers;
    boost::system::error_code error;
    json::value parsed = json::parse(request.body, error);
    // Any body that is not a JSON object, including a batch array, is recorded with an empty
    // method and gets a -32700 reply with a null id; no script is consulted.
    if (error || !parsed.is_object()) {
      std::lock_guard lock(mutex);
      record(call);
      return FakeReply::json(R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"},"id":null})");
    }
    const json::object& object = parsed.as_object();
    // A missing id leaves call.id at its default, and that default is what the reply echoes.
    if (auto it = object.find("id"); it != object.end()) call.id = it->value();
    // A missing or non-string method leaves the name empty, which matches only a script registered
    // under the empty name.
    if (auto it = object.find("method"); it != object.end() && it->value().is_string()) {
      call.method = std::string(it->value().as_string());
    }
    if (auto it = object.find("params"); it != object.end()) call.params = it->value();

    std::optional<Answer> chosen;
    CallHandler handler;
    {
      std::lock_guard lock(mutex);
      record(call);
      auto it = methods.find(call.method);
      if (it != methods.end()) {
        if (!it->second.once.empty()) {
          chosen = std::move(it->second.once.front());
          it->second.once.pop_front();
        } else if (it->second.handler) {
          handler = it->second.handler;
        } else if (it->second.standing) {
          chosen = it->second.standing;
        }
      }
    }
    // A handler's RpcAnswer has no raw form, so its reply always gets the JSON-RPC envelope.
    if (handler) {
      RpcAnswer answer = handler(call);
      chosen = Answer{std::move(answer.result), std::move(answer.error), std::nullopt};
    }
    // Reached for an unknown method, or for a method whose entry holds no queued answer, handler
    // or standing answer.
    if (!chosen) {
      chosen = Answer{std::nullopt, json::value(json::object{{"code", -32601}, {"message", "Method not found"}}),
                      std::nullopt};
    }
    // A raw body skips the envelope entirely, so the request's id is not echoed.
    if (chosen->raw) return FakeReply::json(*chosen->raw);
    json::object reply;
    reply["jsonrpc"] = "2.0";
    if (chosen->error) {
      reply["error"] = *chosen->error;
    } else {
      // An answer with neither result nor error still replies with result set to null.
      reply["result"] = chosen->result ? *chosen->result : json::value(nullptr);
    }
    reply["id"] = call.id;
    return FakeReply::json(json::serialize(reply));
  }
};

namespace {
// The data member is added only when given, so callers can produce errors with or without it.
json::value error_object(std::int64_t code, std::string message, std::optional<json::value> data) {
  json::object error{{"code", code}, {"message", std::move(message)}};
  if (data) error["data"] = std::move(*data);
  return error;
}
}  // namespace

// Builds only code and message; no data member is added.
RpcAnswer RpcAnswer::rpc_error(std::int64_t code, std::string message) {
  RpcAnswer answer;
  answer.error = json::object{{"code", code}, {"message", std::move(message)}};
  return answer;
}

// Copies the headers into a RecordedRequest so the lookup follows exactly the server's own header
// matching.
std::optional<std::string> RpcCall::header(std::string_view name) const {
  RecordedRequest request;
  request.headers = headers;
  return request.header(name);
}

FakeRpcNode::FakeRpcNode(std::string path)
    : state_(std::make_shared<State>()), server_(std::make_unique<FakeHttpServer>()), path_(std::move(path)) {
  // The lambda captures this shared_ptr copy rather than this, so the state it uses is kept alive
  // by the lambda itself.
  auto state = state_;
  // Every path is answered, so that tests may give the node URL a path of their own.
  server_->on("POST", path_, [state](const RecordedRequest& request) { return state->answer(request); });
  // Faults are set per JSON-RPC method (the first call's, for a batch).
  server_->set_fault_key([](const RecordedRequest& request) -> std::string {
    boost::system::error_code error;
    json::value parsed = json::parse(request.body, error);
    if (!error && parsed.is_array() && !parsed.as_array().empty()) parsed = parsed.as_array().front();
    if (error || !parsed.is_object()) return "";
    const auto* method = parsed.as_object().if_contains("method");
    return method != nullptr && method->is_string() ? std::string(method->as_string()) : std::string();
  });
}

// Stops the server first, before the remaining members are destroyed, whatever their declaration
// order.
FakeRpcNode::~FakeRpcNode() { server_.reset(); }

// The node's path is appended to the server's base URL.
std::string FakeRpcNode::url() const { return server_->base_url() + path_; }

FakeHttpServer& FakeRpcNode::http() { return *server_; }

// set_result and set_error write the same standing slot, so whichever is called last replaces the
// other.
void FakeRpcNode::set_result(const std::string& method, json::value result) {
  std::lock_guard lock(state_->mutex);
  state_->methods[method].standing = Answer{std::move(result), std::nullopt, std::nullopt};
}

// Queued behind any earlier one-shot answers for the method.
void FakeRpcNode::push_result(const std::string& method, json::value result) {
  std::lock_guard lock(state_->mutex);
  state_->methods[method].once.push_back(Answer{std::move(result), std::nullopt, std::nullopt});
}

void FakeRpcNode::set_error(const std::string& method, std::int64_t code, std::string message,
                            std::optional<json::value> data) {
  std::lock_guard lock(state_->mutex);
  state_->methods[method].standing = Answer{std::nullopt, error_object(code, std::move(message), std::move(data)), std::nullopt};
}

void FakeRpcNode::push_error(const std::string& method, std::int64_t code, std::string message,
                             std::optional<json::value> data) {
  std::lock_guard lock(state_->mutex);
  state_->methods[method].once.push_back(
      Answer{std::nullopt, error_object(code, std::move(message), std::move(data)), std::nullopt});
}

// Once set, the handler answers every call the queue does not, so a standing answer for the same
// method is no longer reached.
void FakeRpcNode::set_handler(const std::string& method, CallHandler handler) {
  std::lock_guard lock(state_->mutex);
  state_->methods[method].handler = std::move(handler);
}

// The body is sent as the whole reply for exactly one call, with no envelope or id.
void FakeRpcNode::push_raw_body(const std::string& method, std::string body) {
  std::lock_guard lock(state_->mutex);
  state_->methods[method].once.push_back(Answer{std::nullopt, std::nullopt, std::move(body)});
}

// Queued at the HTTP level, ahead of the JSON-RPC layer, so the scripted answers for the method
// are not consulted for that request.
void FakeRpcNode::push_http(FakeReply reply) { server_->push_next(std::move(reply)); }

// Returns a snapshot, oldest call first; later calls do not change it.
std::vector<RpcCall> FakeRpcNode::calls() const {
  std::lock_guard lock(state_->mutex);
  return std::vector<RpcCall>(state_->calls.begin(), state_->calls.end());
}

// Applies the limit to both the server's request log and the node's call log, and trims the node's
// log at once.
void FakeRpcNode::set_record_limit(std::size_t limit) {
  server_->set_record_limit(limit);
  std::lock_guard lock(state_->mutex);
  state_->record_limit = limit;
  while (state_->calls.size() > limit) state_->calls.pop_front();
}

// Matches the method name exactly; calls whose body did not parse have an empty name.
std::vector<RpcCall> FakeRpcNode::calls(const std::string& method) const {
  std::lock_guard lock(state_->mutex);
  std::vector<RpcCall> out;
  for (const auto& call : state_->calls) {
    if (call.method == method) out.push_back(call);
  }
  return out;
}

}  // namespace test_support
