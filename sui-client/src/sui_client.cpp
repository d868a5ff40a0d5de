#include "sui_sdk/sui_client.hpp"

#include <stdexcept>
#include <utility>

#include <json_record/write.hpp>

namespace sui_sdk {

void throw_exception_from_error(const Error& e, const boost::source_location&) {
  throw std::runtime_error(e.message);
}

namespace {

Error make_error(Error::Kind kind, std::string message, std::optional<std::int64_t> code = std::nullopt) {
  return Error{kind, std::move(message), code};
}

bool is_http_url(std::string_view url) {
  return url.starts_with("http://") || url.starts_with("https://");
}

// The JSON-RPC error object of a reply: "Sui RPC error {code}: {message}".
Error rpc_error(const json_record::Value& error, std::string_view origin) {
  const json_record::Value* code = error.is_object() ? error.find("code") : nullptr;
  const json_record::Value* message = error.is_object() ? error.find("message") : nullptr;
  std::optional<std::int64_t> code_value;
  if (code != nullptr && code->kind() == json_record::Kind::int64) code_value = code->as_int64();
  if (code != nullptr && code->kind() == json_record::Kind::uint64 && code->as_uint64() <= INT64_MAX) {
    code_value = static_cast<std::int64_t>(code->as_uint64());
  }
  std::string text = "Sui RPC error";
  if (code_value) text += " " + std::to_string(*code_value);
  text += " from " + std::string(origin) + ": ";
  text += message != nullptr && message->is_string() ? message->as_string() : json_record::write_json(error);
  return make_error(Error::Kind::rpc, std::move(text), code_value);
}

}  // namespace

Error SuiClient::decode_error(std::string_view method, std::string_view cause) {
  return make_error(Error::Kind::decode,
                    "Failed to decode the reply of " + std::string(method) + ": " + std::string(cause));
}

Result<std::shared_ptr<SuiClient>> SuiClient::create(std::string url, http_client::ClientOptions options) {
  if (!is_http_url(url)) {
    return make_error(Error::Kind::invalid_url,
                      "Invalid Sui node URL " + http_client::redacted_origin(url) + ": expected an http or https URL");
  }
  options.timeout = kDefaultRequestTimeout;
  auto http = http_client::Client::create(std::move(options));
  if (!http) return make_error(Error::Kind::invalid_url, "Failed to build the Sui client: " + http.error().message);
  return std::make_shared<SuiClient>(std::move(url), std::move(*http));
}

SuiClient::SuiClient(std::string url, std::shared_ptr<http_client::Client> http, std::chrono::milliseconds timeout)
    : url_(std::move(url)), http_(std::move(http)), timeout_(timeout) {}

boost::asio::awaitable<Result<json_record::Value>> SuiClient::call(std::string_view method,
                                                                   json_record::Value params) const {
  json_record::Writer body;
  body.begin_object();
  body.key("jsonrpc");
  body.string("2.0");
  body.key("id");
  body.uint64(next_id_.fetch_add(1, std::memory_order_relaxed));
  body.key("method");
  body.string(method);
  body.key("params");
  body.value(params.is_null() ? json_record::Value::array() : params);
  body.end_object();

  auto request = http_client::Request::post_json(url_, std::move(body).take());
  request.timeout = timeout_;
  auto reply = co_await http_->send(std::move(request));
  if (!reply) {
    co_return make_error(reply.error().code == http_client::ErrorCode::invalid_url ||
                                 reply.error().code == http_client::ErrorCode::unsupported_scheme
                             ? Error::Kind::invalid_url
                             : Error::Kind::transport,
                         reply.error().message);
  }
  if (!reply->success()) co_return make_error(Error::Kind::http_status, http_client::status_error(*reply).message);

  auto parsed = json_record::parse(reply->body);
  if (!parsed) {
    co_return make_error(Error::Kind::decode, "Failed to read the reply of " + std::string(method) + " from " +
                                                  reply->origin + ": " + parsed.error().message());
  }
  if (!parsed->is_object()) {
    co_return make_error(Error::Kind::decode, "Failed to read the reply of " + std::string(method) + " from " +
                                                  reply->origin + ": not a JSON-RPC response object");
  }
  if (const auto* error = parsed->find("error"); error != nullptr && !error->is_null()) {
    co_return rpc_error(*error, reply->origin);
  }
  const auto* result = parsed->find("result");
  co_return result != nullptr ? *result : json_record::Value();
}

boost::asio::awaitable<Result<std::optional<rpc_types::SuiCoinMetadata>>> SuiClient::get_coin_metadata(
    std::string_view coin_type) const {
  auto params = json_record::Value::array();
  params.push_item(json_record::Value(coin_type));
  co_return co_await call_as<std::optional<rpc_types::SuiCoinMetadata>>("suix_getCoinMetadata", std::move(params));
}

}  // namespace sui_sdk
