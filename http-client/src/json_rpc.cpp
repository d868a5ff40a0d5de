/*
 * Builds JSON-RPC 2.0 request text and interprets the replies. request_text serialises a call,
 * Endpoint::post sends that text through the shared Client with the endpoint's headers and
 * timeout, and Endpoint::read parses the response body into a Reply. A Reply exposes its error
 * member, checks whether its id matches, and can hand over its result value. read_error_object
 * pulls code, message and data out of an error value.
 */
#include "http_client/json_rpc.hpp"

#include <cstdint>
#include <utility>

#include <json_record/write.hpp>

namespace http_client::json_rpc {

std::string request_text(std::uint64_t id, std::string_view method, const json_record::Value& params) {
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
  return std::move(writer).take();
}

const json_record::Value* Reply::error() const noexcept {
  const json_record::Value* error = json_.find("error");
  // An error member that is present but JSON null counts as no error.
  return error != nullptr && !error->is_null() ? error : nullptr;
}

bool Reply::answers(std::uint64_t id) const noexcept {
  const json_record::Value* reply_id = json_.find("id");
  // Only an id of kind uint64 with the same value matches; a signed or string id never answers.
  return reply_id != nullptr && reply_id->kind() == json_record::Kind::uint64 && reply_id->as_uint64() == id;
}

std::optional<json_record::Value> Reply::take_result() {
  // Scanning from the end means that when result appears more than once, the last one is moved out
  // of the stored reply.
  for (auto it = json_.members().rbegin(); it != json_.members().rend(); ++it) {
    if (it->key == "result") return std::move(it->value);
  }
  return std::nullopt;
}

ErrorObject read_error_object(const json_record::Value& error) {
  ErrorObject read;
  if (!error.is_object()) return read;
  if (const json_record::Value* code = error.find("code"); code != nullptr) {
    if (code->kind() == json_record::Kind::int64) {
      read.code = code->as_int64();
    } else if (code->kind() == json_record::Kind::uint64 && code->as_uint64() <= INT64_MAX) {
      read.code = static_cast<std::int64_t>(code->as_uint64());
    }
  }
  if (const json_record::Value* message = error.find("message"); message != nullptr && message->is_string()) {
    read.message = message->as_string();
  }
  // data points into error, so it is only usable while error lives.
  read.data = error.find("data");
  return read;
}

// next_id_ reads the options_ member after it has been moved into, which relies on options_ being
// declared before next_id_.
Endpoint::Endpoint(std::shared_ptr<Client> http, std::string url, Options options)
    : http_(std::move(http)), url_(std::move(url)), options_(std::move(options)), next_id_(options_.first_id) {}

boost::asio::awaitable<boost::system::result<Response, Error>> Endpoint::post(std::string text) const {
  Request request = Request::post_json(url_, std::move(text));
  request.headers = options_.headers;
  request.timeout = options_.timeout;
  co_return co_await http_->send(std::move(request));
}

boost::system::result<Reply, ReplyFault> Endpoint::read(Response& reply) const {
  auto parsed = json_record::parse(reply.body, json_record::ParseLimits{128, options_.max_reply_bytes});
  // Swapping with an empty string frees the body's storage once it has been parsed. On every path
  // after this, the caller's body is left empty.
  std::string().swap(reply.body);
  if (!parsed) return ReplyFault{ReplyFault::Kind::not_json, parsed.error().message(), {}};
  if (!parsed->is_object()) return ReplyFault{ReplyFault::Kind::not_object, {}, std::move(*parsed)};
  return Reply(std::move(*parsed));
}

}  // namespace http_client::json_rpc
