/*
 * Sends JSON-RPC calls through one shared Endpoint and turns each failure into an Error whose kind
 * tells where the call stopped. Caller::create works out the node's origin once and stores it with
 * the endpoint in a State that copies share, so error texts and ids come from that one State. call
 * checks a reply in a fixed order: transport, HTTP status, parse, id, error member, result.
 */
#include "chain_rpc/json_rpc.hpp"

#include <utility>

#include "http_client/json_rpc.hpp"

namespace chain_rpc::json_rpc {

// Held through a shared_ptr, so copies of a Caller use one endpoint and one origin, and the origin
// is fixed at creation.
struct Caller::State {
  State(std::shared_ptr<http_client::Client> http, std::string url, std::string origin, std::chrono::milliseconds timeout)
      : endpoint(std::move(http), std::move(url), http_client::json_rpc::Endpoint::Options{.timeout = timeout}),
        origin(std::move(origin)) {}

  http_client::json_rpc::Endpoint endpoint;
  std::string origin;
};

namespace {

std::string quoted_message(std::string_view message) {
  // Messages of up to 256 bytes pass whole; longer ones are cut and end in "...".
  if (message.size() <= kMaxQuotedMessage) return std::string(message);
  // Cut on a character boundary, so that the text stays UTF-8.
  std::size_t end = kMaxQuotedMessage;
  while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) --end;
  // The loop leaves end on a byte that is not of the form 10xxxxxx. If a two-byte character spans
  // bytes 255 and 256, byte 256 is a continuation byte, so end steps back to 255 and the whole
  // character is dropped, leaving 255 bytes and "...".
  return std::string(message.substr(0, end)) + "...";
}

Error reply_error(const std::string& origin, std::string_view reason) {
  return Error{ErrorKind::decode, "invalid JSON-RPC reply from " + origin + ": " + std::string(reason), std::nullopt};
}

// The reply's error member as an error: {"code": integer, "message": text}.
Error rpc_error(const std::string& origin, const json_record::Value& error) {
  const auto object = http_client::json_rpc::read_error_object(error);
  // A code that is not an integer, or a missing message, makes the reply a decode error rather
  // than an rpc error.
  if (!object.code || !object.message) {
    return reply_error(origin, "error member without an integer code and a message");
  }
  return Error{ErrorKind::rpc,
               "JSON-RPC error " + std::to_string(*object.code) + " from " + origin + ": " + quoted_message(*object.message),
               object.code};
}

}  // namespace

Error decode_error(std::string_view what, const std::string& origin, std::string_view reason) {
  return Error{ErrorKind::decode, "invalid " + std::string(what) + " from " + origin + ": " + std::string(reason),
               std::nullopt};
}

boost::system::result<Caller, std::string> Caller::create(std::shared_ptr<http_client::Client> http, std::string url,
                                                          std::chrono::milliseconds timeout) {
  // The origin is worked out before anything is stored, so a URL the client cannot use fails here
  // and the error names no part of it.
  auto origin = http_client::usable_origin(url);
  if (!origin) return origin.error();
  auto state = std::make_shared<State>(std::move(http), std::move(url), std::move(*origin), timeout);
  return Caller(std::move(state));
}

const std::string& Caller::origin() const noexcept { return state_->origin; }
std::chrono::milliseconds Caller::timeout() const noexcept { return state_->endpoint.timeout(); }

boost::asio::awaitable<Result<json_record::Value>> Caller::call(std::string_view method, json_record::Value params) const {
  auto& endpoint = state_->endpoint;
  // The id is taken before posting so that the reply can be matched against it below.
  const std::uint64_t id = endpoint.take_id();
  auto reply = co_await endpoint.post(http_client::json_rpc::request_text(id, method, params));
  if (!reply) {
    // Only the HTTP client's timeout code becomes ErrorKind::timeout; every other send or read
    // failure is a transport error.
    const ErrorKind kind = reply.error().code == http_client::ErrorCode::timeout ? ErrorKind::timeout : ErrorKind::transport;
    co_return Error{kind, std::move(reply.error().message), std::nullopt};
  }
  if (!reply->success()) co_return Error{ErrorKind::status, http_client::status_error(*reply).message, std::nullopt};

  auto parsed = endpoint.read(*reply);
  if (!parsed) {
    // A reply that is not a JSON object gets a fixed reason; other reply faults keep the reason
    // the endpoint gave.
    const bool json = parsed.error().kind == http_client::json_rpc::ReplyFault::Kind::not_object;
    co_return reply_error(state_->origin, json ? std::string_view("not a JSON object") : parsed.error().reason);
  }
  if (!parsed->answers(id)) co_return reply_error(state_->origin, "the id does not match the request's");
  // The error member is checked before the result, so a reply that carries both gives the rpc
  // error.
  if (const json_record::Value* error = parsed->error()) co_return rpc_error(state_->origin, *error);
  // A null result still counts as present and is returned. Only a reply with neither member
  // reaches the error below.
  if (auto result = parsed->take_result()) co_return std::move(*result);
  co_return reply_error(state_->origin, "neither a result nor an error");
}

}  // namespace chain_rpc::json_rpc
