/*
 * Implements the text, debug and accessor methods of the request error types and the client error
 * kinds, each by visiting its variant with one lambda per alternative. text gives a readable
 * message. debug gives a structural form with strings quoted by debug_quote, and nested errors
 * render through their own debug. The file also describes the JSON records of the RPC error object
 * and the node-unhealthy data, so json_record can read them. An Error is turned into a
 * std::runtime_error for boost's throw hook.
 */
#include "tarvo_rpc_client_api/client_error.hpp"

#include <stdexcept>

#include <json_record/read.hpp>

namespace tarvo_rpc_client_api {

// One visitor from a set of lambdas, for the variants of both namespaces below.
namespace {
// Overloaded inherits the call operator of each lambda it is given. The deduction guide below lets
// Overloaded{...} deduce the lambda types without naming them.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
}  // namespace

namespace request {

// Null for any alternative other than a preflight failure; otherwise it returns whatever the
// failure's result yields through get(). The pointer refers into this object, so it lasts only as
// long as this object and its variant stay unchanged.
const RpcSimulateTransactionResult* RpcResponseErrorData::preflight_result() const noexcept {
  const auto* failure = std::get_if<SendTransactionPreflightFailure>(&value_);
  return failure != nullptr ? failure->result.get() : nullptr;
}

// Gives nullopt both when the data is not NodeUnhealthy and when the node reported no count.
std::optional<std::uint64_t> RpcResponseErrorData::num_slots_behind() const noexcept {
  const auto* unhealthy = std::get_if<NodeUnhealthy>(&value_);
  return unhealthy != nullptr ? unhealthy->num_slots_behind : std::nullopt;
}

// Empty unless the data is a preflight failure with at least one log line. Logs "a" and "b" give
// "2 log messages:\n  a\n  b\n". RpcError::text appends this result after "; ", so an error
// without logs ends in "; ".
std::string RpcResponseErrorData::text() const {
  const auto* failure = std::get_if<SendTransactionPreflightFailure>(&value_);
  if (failure == nullptr || !failure->logs || failure->logs->empty()) return {};
  std::string out = std::to_string(failure->logs->size()) + " log messages:\n";
  for (const auto& line : *failure->logs) out += "  " + line + "\n";
  return out;
}

std::string RpcResponseErrorData::debug() const {
  return std::visit(Overloaded{
                        [](const Empty&) { return std::string("Empty"); },
                        [](const SendTransactionPreflightFailure& f) {
                          return "SendTransactionPreflightFailure(" + f.result_debug + ")";
                        },
                        [](const NodeUnhealthy& n) {
                          // The optional count is written as Some(n) or None, matching the other
                          // debug forms.
                          return std::string("NodeUnhealthy { num_slots_behind: ") +
                                 (n.num_slots_behind ? "Some(" + std::to_string(*n.num_slots_behind) + ")" : "None") +
                                 " }";
                        },
                    },
                    value_);
}

std::string RpcError::text() const {
  return std::visit(Overloaded{
                        [](const RpcRequestError& e) { return "RPC request error: " + e.message; },
                        [](const RpcResponseError& e) {
                          // The code is written in decimal, followed by the message and the data's
                          // text; the data's text may be empty.
                          return "RPC response error " + std::to_string(e.code) + ": " + e.message + "; " + e.data.text();
                        },
                        [](const ParseError& e) { return "parse error: expected " + e.expected; },
                        [](const ForUser& e) { return e.message; },
                    },
                    value_);
}

std::string RpcError::debug() const {
  using json_record::debug_quote;
  return std::visit(Overloaded{
                        [](const RpcRequestError& e) { return "RpcRequestError(" + debug_quote(e.message) + ")"; },
                        [](const RpcResponseError& e) {
                          return "RpcResponseError { code: " + std::to_string(e.code) +
                                 ", message: " + debug_quote(e.message) + ", data: " + e.data.debug() + " }";
                        },
                        [](const ParseError& e) { return "ParseError(" + debug_quote(e.expected) + ")"; },
                        [](const ForUser& e) { return "ForUser(" + debug_quote(e.message) + ")"; },
                    },
                    value_);
}

// json_record::read<RpcErrorObject> and read<NodeUnhealthyErrorData> below use these descriptions
// to map the JSON keys code, message and numSlotsBehind onto the members.
inline auto json_description(json_record::tag_t<RpcErrorObject>) {
  using json_record::field;
  return json_record::record<RpcErrorObject>("RpcErrorObject", field("code", &RpcErrorObject::code),
                                             field("message", &RpcErrorObject::message));
}

inline auto json_description(json_record::tag_t<NodeUnhealthyErrorData>) {
  using json_record::field;
  return json_record::record<NodeUnhealthyErrorData>("NodeUnhealthyErrorData",
                                                     field("numSlotsBehind", &NodeUnhealthyErrorData::num_slots_behind));
}

json_record::Result<RpcErrorObject> RpcErrorObject::read(const json_record::Value& value) {
  return json_record::read<RpcErrorObject>(value);
}

json_record::Result<NodeUnhealthyErrorData> NodeUnhealthyErrorData::read(const json_record::Value& value) {
  return json_record::read<NodeUnhealthyErrorData>(value);
}

}  // namespace request

namespace client_error {

// Points into the Rpc alternative and is null for every other kind; it is valid only while this
// ErrorKind is alive and unchanged.
const RpcError* ErrorKind::rpc_error() const noexcept {
  const auto* rpc = std::get_if<Rpc>(&value_);
  return rpc != nullptr ? &rpc->error : nullptr;
}

std::string ErrorKind::text() const {
  return std::visit(Overloaded{
                        [](const Io& k) { return k.error.message(); },
                        [](const HttpTransport& k) { return k.error.message; },
                        [](const Middleware& k) { return "Middleware: " + k.message; },
                        [](const Rpc& k) { return k.error.text(); },
                        [](const JsonDecode& k) { return k.error.message(); },
                        [](const SigningError& k) { return k.text; },
                        [](const TransactionError& k) { return k.text; },
                        [](const Custom& k) { return "Custom: " + k.message; },
                    },
                    value_);
}

std::string ErrorKind::debug() const {
  using json_record::debug_quote;
  return std::visit(
      Overloaded{
          [](const Io& k) { return "Io(" + debug_quote(k.error.message()) + ")"; },
          [](const HttpTransport& k) { return "HttpTransport(" + debug_quote(k.error.message) + ")"; },
          [](const Middleware& k) { return "Middleware(" + debug_quote(k.message) + ")"; },
          [](const Rpc& k) { return "RpcError(" + k.error.debug() + ")"; },
          [](const JsonDecode& k) {
            // The line and column are always written as 0, whatever the error.
            return "JsonDecode(Error(" + debug_quote(k.error.message()) + ", line: 0, column: 0))";
          },
          [](const SigningError& k) { return "SigningError(" + k.debug + ")"; },
          [](const TransactionError& k) { return "TransactionError(" + k.debug + ")"; },
          [](const Custom& k) { return "Custom(" + debug_quote(k.message) + ")"; },
      },
      value_);
}

// Only HttpTransport and SigningError can carry a cause. The generic lambda at the end catches
// every alternative without its own lambda, such as Rpc, Middleware and Custom, and gives nullopt.
std::optional<std::string> ErrorKind::cause() const {
  return std::visit(
      Overloaded{
          // An error code is the system's own reason: nothing lies beneath it.
          [](const Io&) -> std::optional<std::string> { return std::nullopt; },
          [](const HttpTransport& k) { return k.error.cause; },
          // The JSON layer's errors are complete in their text and wrap nothing.
          [](const JsonDecode&) -> std::optional<std::string> { return std::nullopt; },
          [](const SigningError& k) { return k.cause; },
          [](const auto&) -> std::optional<std::string> { return std::nullopt; },
      },
      value_);
}

std::string Error::debug() const {
  // The request is optional; without one, the text reads "request: None".
  return "Error { request: " + (request_ ? "Some(" + request_->debug() + ")" : std::string("None")) +
         ", kind: " + kind_.debug() + " }";
}

std::string Version::text() const {
  // Only the three numbers are joined; 1, 18 and 0 give "1.18.0".
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// boost::system::result finds this hook by argument-dependent lookup when value() is called on a
// result holding an Error. It throws with the error's text, and the source location is ignored.
void throw_exception_from_error(const Error& e, const boost::source_location&) { throw std::runtime_error(e.text()); }

}  // namespace client_error
}  // namespace tarvo_rpc_client_api
