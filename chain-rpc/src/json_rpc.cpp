#include "chain_rpc/json_rpc.hpp"

#include <atomic>
#include <utility>

#include <json_record/write.hpp>

namespace chain_rpc::json_rpc {

struct Caller::State {
  std::shared_ptr<http_client::Client> http;
  std::string url;
  std::string origin;
  std::chrono::milliseconds timeout;
  std::atomic<std::uint64_t> next_id{1};
};

namespace {

std::string quoted_message(std::string_view message) {
  if (message.size() <= kMaxQuotedMessage) return std::string(message);
  // Cut on a character boundary, so that the text stays UTF-8.
  std::size_t end = kMaxQuotedMessage;
  while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) --end;
  return std::string(message.substr(0, end)) + "...";
}

Error reply_error(const std::string& origin, std::string_view reason) {
  return Error{ErrorKind::decode, "invalid JSON-RPC reply from " + origin + ": " + std::string(reason), std::nullopt};
}

// The reply's error member as an error: {"code": integer, "message": text}.
Error rpc_error(const std::string& origin, const json_record::Value& error) {
  const json_record::Value* code = error.find("code");
  const json_record::Value* message = error.find("message");
  const bool integer_code =
      code != nullptr && (code->kind() == json_record::Kind::int64 || code->kind() == json_record::Kind::uint64);
  if (!integer_code || message == nullptr || !message->is_string() ||
      (code->kind() == json_record::Kind::uint64 && code->as_uint64() > INT64_MAX)) {
    return reply_error(origin, "error member without an integer code and a message");
  }
  const std::int64_t number =
      code->kind() == json_record::Kind::int64 ? code->as_int64() : static_cast<std::int64_t>(code->as_uint64());
  return Error{ErrorKind::rpc,
               "JSON-RPC error " + std::to_string(number) + " from " + origin + ": " + quoted_message(message->as_string()),
               number};
}

}  // namespace

Error decode_error(std::string_view what, const std::string& origin, std::string_view reason) {
  return Error{ErrorKind::decode, "invalid " + std::string(what) + " from " + origin + ": " + std::string(reason),
               std::nullopt};
}

boost::system::result<Caller, std::string> Caller::create(std::shared_ptr<http_client::Client> http, std::string url,
                                                          std::chrono::milliseconds timeout) {
  auto origin = http_client::usable_origin(url);
  if (!origin) return origin.error();
  auto state = std::make_shared<State>();
  state->http = std::move(http);
  state->url = std::move(url);
  state->origin = std::move(*origin);
  state->timeout = timeout;
  return Caller(std::move(state));
}

const std::string& Caller::origin() const noexcept { return state_->origin; }
std::chrono::milliseconds Caller::timeout() const noexcept { return state_->timeout; }

boost::asio::awaitable<Result<json_record::Value>> Caller::call(std::string_view method, json_record::Value params) const {
  const std::uint64_t id = state_->next_id.fetch_add(1, std::memory_order_relaxed);
  json_record::Writer writer;
  writer.begin_object();
  writer.key("jsonrpc");
  writer.string("2.0");
  writer.key("id");
  writer.uint64(id);
  writer.key("method");
  writer.string(method);
  writer.key("params");
  writer.value(params);
  writer.end_object();

  http_client::Request request = http_client::Request::post_json(state_->url, std::move(writer).take());
  request.timeout = state_->timeout;
  auto reply = co_await state_->http->send(std::move(request));
  if (!reply) {
    const ErrorKind kind = reply.error().code == http_client::ErrorCode::timeout ? ErrorKind::timeout : ErrorKind::transport;
    co_return Error{kind, std::move(reply.error().message), std::nullopt};
  }
  if (!reply->success()) co_return Error{ErrorKind::status, http_client::status_error(*reply).message, std::nullopt};

  auto parsed = json_record::parse(reply->body);
  if (!parsed) co_return reply_error(state_->origin, parsed.error().message());
  json_record::Value& json = *parsed;
  if (!json.is_object()) co_return reply_error(state_->origin, "not a JSON object");
  const json_record::Value* reply_id = json.find("id");
  if (reply_id == nullptr || reply_id->kind() != json_record::Kind::uint64 || reply_id->as_uint64() != id) {
    co_return reply_error(state_->origin, "the id does not match the request's");
  }
  if (const json_record::Value* error = json.find("error"); error != nullptr && !error->is_null()) {
    co_return rpc_error(state_->origin, *error);
  }
  // Take the result out of the reply (the last one, should the key be repeated).
  for (auto it = json.members().rbegin(); it != json.members().rend(); ++it) {
    if (it->key == "result") co_return std::move(it->value);
  }
  co_return reply_error(state_->origin, "neither a result nor an error");
}

}  // namespace chain_rpc::json_rpc
