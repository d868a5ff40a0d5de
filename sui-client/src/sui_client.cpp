/*
 * Wraps a JSON-RPC endpoint with typed calls to a Sui node. call is the single path for every
 * request: it numbers the request, posts it, and maps transport, HTTP status, decoding and
 * JSON-RPC failures onto Error kinds. The typed methods build positional parameter arrays and
 * decode the result. move_call chains several of them: it resolves the target function's
 * signature, turns each JSON argument into a transaction input (fetching objects where needed),
 * and then pages through the sender's SUI coins to pick a gas coin. It returns unsigned
 * TransactionData. execute_transaction_block and get_transaction_block submit and look up
 * transactions by their BCS bytes and digest.
 */
#include "sui_sdk/sui_client.hpp"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <utility>

#include <json_record/write.hpp>

#include "pellar_runtime/base64.hpp"

namespace sui_sdk {

// Boost's hook for throwing a result's error. It discards the source location and throws the
// message as std::runtime_error.
void throw_exception_from_error(const Error& e, const boost::source_location&) { throw std::runtime_error(e.message); }

namespace {

Error make_error(Error::Kind kind, std::string message, std::optional<std::int64_t> code = std::nullopt) {
  return Error{kind, std::move(message), code};
}

bool is_http_url(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

// The JSON-RPC error object of a reply: "Sui RPC error {code}: {message}".
Error rpc_error(const json_record::Value& error, std::string_view origin) {
  // The code, when present, follows "Sui RPC error", and " from {origin}" is always inserted. When
  // the error object carries no message, the whole object is serialized as JSON text instead. The
  // code is also kept on the Error.
  const auto object = http_client::json_rpc::read_error_object(error);
  std::string text = "Sui RPC error";
  if (object.code) text += " " + std::to_string(*object.code);
  text += " from " + std::string(origin) + ": ";
  text += object.message ? std::string(*object.message) : json_record::write_json(error);
  return make_error(Error::Kind::rpc, std::move(text), object.code);
}

}  // namespace

Error SuiClient::decode_error(std::string_view method, std::string_view cause) {
  return make_error(Error::Kind::decode,
                    "Failed to decode the reply of " + std::string(method) + ": " + std::string(cause));
}

// The URL is checked only for its scheme prefix. The error text uses the redacted origin rather
// than the raw URL.
Result<std::shared_ptr<SuiClient>> SuiClient::create(std::string url, http_client::ClientOptions options) {
  if (!is_http_url(url)) {
    return make_error(Error::Kind::invalid_url,
                      "Invalid Sui node URL " + http_client::redacted_origin(url) + ": expected an http or https URL");
  }
  // Whatever timeout the caller put in options is replaced by kDefaultRequestTimeout before the
  // HTTP client is built.
  options.timeout = kDefaultRequestTimeout;
  auto http = http_client::Client::create(std::move(options));
  if (!http) return make_error(Error::Kind::invalid_url, "Failed to build the Sui client: " + http.error().message);
  return std::make_shared<SuiClient>(std::move(url), std::move(*http));
}

// The endpoint owns the HTTP client and the URL, and it applies the given timeout to each post.
SuiClient::SuiClient(std::string url, std::shared_ptr<http_client::Client> http, std::chrono::milliseconds timeout)
    : endpoint_(std::move(http), std::move(url), http_client::json_rpc::Endpoint::Options{.timeout = timeout}) {}

boost::asio::awaitable<Result<json_record::Value>> SuiClient::call(std::string_view method,
                                                                   json_record::Value params) const {
  // Each call takes a fresh id from the shared endpoint. Null params are sent as an empty array,
  // because the node expects positional parameters.
  const std::uint64_t id = endpoint_.take_id();
  if (params.is_null()) params = json_record::Value::array();
  auto reply = co_await endpoint_.post(http_client::json_rpc::request_text(id, method, params));
  // Only invalid_url and unsupported_scheme from the transport become invalid_url. Every other
  // transport failure becomes transport.
  if (!reply) {
    co_return make_error(reply.error().code == http_client::ErrorCode::invalid_url ||
                                 reply.error().code == http_client::ErrorCode::unsupported_scheme
                             ? Error::Kind::invalid_url
                             : Error::Kind::transport,
                         reply.error().message);
  }
  if (!reply->success()) co_return make_error(Error::Kind::http_status, http_client::status_error(*reply).message);

  auto parsed = endpoint_.read(*reply);
  if (!parsed) {
    // The parser's reason is kept only when the body was not JSON. A JSON body that is not a
    // JSON-RPC response gets a fixed reason.
    std::string reason = parsed.error().kind == http_client::json_rpc::ReplyFault::Kind::not_json
                             ? std::move(parsed.error().reason)
                             : std::string("not a JSON-RPC response object");
    co_return make_error(Error::Kind::decode,
                         "Failed to read the reply of " + std::string(method) + " from " + reply->origin + ": " + reason);
  }
  if (const auto* error = parsed->error()) co_return rpc_error(*error, reply->origin);
  // An error member wins over any result. A reply with neither yields a null Value, which typed
  // callers must handle.
  co_return parsed->take_result().value_or(json_record::Value());
}

boost::asio::awaitable<Result<std::optional<rpc_types::SuiCoinMetadata>>> SuiClient::get_coin_metadata(
    std::string_view coin_type) const {
  // The single positional parameter is the coin type text.
  auto params = json_record::Value::array();
  params.push_item(json_record::Value(coin_type));
  co_return co_await call_as<std::optional<rpc_types::SuiCoinMetadata>>("suix_getCoinMetadata", std::move(params));
}

}  // namespace sui_sdk

namespace sui_sdk {

namespace {

using json_record::Value;
namespace rt = rpc_types;
using sui_types::base_types::ObjectID;
using sui_types::base_types::SuiAddress;

Error invalid_input(std::string message) { return Error{Error::Kind::invalid_input, std::move(message), std::nullopt}; }

// An options object of the node: one boolean member per flag, in the given order.
Value show_flags(std::initializer_list<std::pair<std::string_view, bool>> flags) {
  auto v = Value::object();
  for (const auto& [key, on] : flags) v.push_member(std::string(key), Value(on));
  return v;
}

// The seven flags are sent as camelCase booleans in this fixed order.
Value object_options(const rt::SuiObjectDataOptions& o) {
  return show_flags({{"showType", o.show_type},
                     {"showOwner", o.show_owner},
                     {"showPreviousTransaction", o.show_previous_transaction},
                     {"showDisplay", o.show_display},
                     {"showContent", o.show_content},
                     {"showBcs", o.show_bcs},
                     {"showStorageRebate", o.show_storage_rebate}});
}

Value transaction_options(const rt::SuiTransactionBlockResponseOptions& o) {
  return show_flags({{"showInput", o.show_input},
                     {"showRawInput", o.show_raw_input},
                     {"showEffects", o.show_effects},
                     {"showEvents", o.show_events},
                     {"showObjectChanges", o.show_object_changes},
                     {"showBalanceChanges", o.show_balance_changes},
                     {"showRawEffects", o.show_raw_effects}});
}

// No cursor is sent as JSON null.
Value cursor_value(const std::optional<std::string>& cursor) { return cursor ? Value(*cursor) : Value(); }

// A little-endian unsigned value of `width` bytes from a JSON number or decimal text.
Result<sui_types::transaction::Pure> pure_unsigned(const Value& arg, std::size_t width, std::size_t index) {
  std::uint64_t value = 0;
  if (arg.kind() == json_record::Kind::uint64) {
    value = arg.as_uint64();
  } else if (arg.is_string()) {
    auto parsed = json_codecs::U64Text::read(arg, {});
    if (!parsed) return invalid_input("Argument " + std::to_string(index) + " is not an unsigned number");
    value = *parsed;
  } else {
    return invalid_input("Argument " + std::to_string(index) + " is not an unsigned number");
  }
  // Widths under 8 bytes must leave the bits above 8*width clear. For example, width 2 with 70000
  // gives 70000 >> 16 = 1 and is rejected, while 65535 passes. Width 8 skips the check, since any
  // uint64 fits.
  if (width < 8 && value >> (8 * width) != 0) {
    return invalid_input("Argument " + std::to_string(index) + " does not fit in " + std::to_string(8 * width) +
                         " bits");
  }
  sui_types::transaction::Pure pure;
  // The value is emitted least significant byte first. For example, 258 at width 2 becomes bytes
  // 2, 1.
  for (std::size_t i = 0; i < width; ++i) pure.bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return pure;
}

// The balance of a SUI coin from its parsed content.
std::optional<std::uint64_t> coin_balance(const rt::SuiObjectData& coin) {
  // The balance is read from content.fields.balance as a number or decimal text. Any missing level
  // or unparsable value yields nullopt, and move_call then skips that coin.
  if (!coin.content || !coin.content->is_object()) return std::nullopt;
  const Value* fields = coin.content->find("fields");
  const Value* balance = fields != nullptr && fields->is_object() ? fields->find("balance") : nullptr;
  if (balance == nullptr) return std::nullopt;
  auto parsed = json_codecs::U64Text::read(*balance, {});
  if (!parsed) return std::nullopt;
  return *parsed;
}

}  // namespace

boost::asio::awaitable<Result<void>> SuiClient::check_connection() const {
  // rpc.discover serves only as a probe. Its result is dropped and only success or error matters.
  auto reply = co_await call("rpc.discover", Value::array());
  if (!reply) co_return reply.error();
  co_return Result<void>();
}

boost::asio::awaitable<Result<std::uint64_t>> SuiClient::get_reference_gas_price() const {
  auto reply = co_await call("suix_getReferenceGasPrice", Value::array());
  if (!reply) co_return reply.error();
  // The node's result is read by U64Text, so both a JSON number and a decimal text are accepted.
  auto price = json_codecs::U64Text::read(*reply, {});
  if (!price) co_return decode_error("suix_getReferenceGasPrice", price.error().message());
  co_return *price;
}

boost::asio::awaitable<Result<rt::SuiObjectResponse>> SuiClient::get_object(const ObjectID& id,
                                                                            rt::SuiObjectDataOptions options) const {
  auto params = Value::array();
  params.push_item(Value(id.to_string()));
  params.push_item(object_options(options));
  co_return co_await call_as<rt::SuiObjectResponse>("sui_getObject", std::move(params));
}

boost::asio::awaitable<Result<rt::Page<rt::SuiObjectResponse>>> SuiClient::get_owned_objects(
    const SuiAddress& owner, std::string_view struct_type, rt::SuiObjectDataOptions options,
    std::optional<std::string> cursor) const {
  // The query holds a StructType filter and the object options. The cursor and a trailing null
  // follow it as separate positional parameters.
  auto filter = Value::object();
  filter.push_member("StructType", Value(struct_type));
  auto query = Value::object();
  query.push_member("filter", std::move(filter));
  query.push_member("options", object_options(options));
  auto params = Value::array();
  params.push_item(Value(owner.to_string()));
  params.push_item(std::move(query));
  params.push_item(cursor_value(cursor));
  params.push_item(Value());
  co_return co_await call_as<rt::Page<rt::SuiObjectResponse>>("suix_getOwnedObjects", std::move(params));
}

boost::asio::awaitable<Result<rt::Page<rt::DynamicFieldInfo>>> SuiClient::get_dynamic_fields(
    const ObjectID& parent, std::optional<std::string> cursor) const {
  auto params = Value::array();
  params.push_item(Value(parent.to_string()));
  params.push_item(cursor_value(cursor));
  params.push_item(Value());
  co_return co_await call_as<rt::Page<rt::DynamicFieldInfo>>("suix_getDynamicFields", std::move(params));
}

boost::asio::awaitable<Result<rt::SuiMoveNormalizedFunction>> SuiClient::get_normalized_move_function(
    const ObjectID& package, std::string_view module, std::string_view function) const {
  constexpr std::string_view kMethod = "sui_getNormalizedMoveFunction";
  auto params = Value::array();
  params.push_item(Value(package.to_string()));
  params.push_item(Value(module));
  params.push_item(Value(function));
  auto reply = co_await call(kMethod, std::move(params));
  if (!reply) co_return reply.error();
  // Only two members are used: the length of typeParameters, which must be an array, and
  // parameters, decoded as Move types with a buffered read context. Other members of the reply are
  // ignored.
  const Value* type_parameters = reply->is_object() ? reply->find("typeParameters") : nullptr;
  const Value* parameters = reply->is_object() ? reply->find("parameters") : nullptr;
  if (type_parameters == nullptr || !type_parameters->is_array())
    co_return decode_error(kMethod, "missing field `typeParameters`");
  if (parameters == nullptr) co_return decode_error(kMethod, "missing field `parameters`");
  auto read = json_record::read<std::vector<rt::MoveNormalizedType>>(*parameters, json_record::ReadContext::buffered());
  if (!read) co_return decode_error(kMethod, read.error().message());
  co_return rt::SuiMoveNormalizedFunction{type_parameters->items().size(), std::move(*read)};
}

boost::asio::awaitable<Result<rt::SuiTransactionBlockResponse>> SuiClient::execute_transaction_block(
    std::span<const std::uint8_t> transaction_bcs, const std::vector<sui_types::crypto::Signature>& signatures,
    rt::SuiTransactionBlockResponseOptions options) const {
  auto params = Value::array();
  // The transaction's BCS bytes and each signature are sent as base64 text. The signatures keep
  // the caller's order.
  params.push_item(Value(pellar_runtime::base64_encode(transaction_bcs)));
  auto list = Value::array();
  for (const auto& s : signatures) list.push_item(Value(s.to_base64()));
  params.push_item(std::move(list));
  params.push_item(transaction_options(options));
  co_return co_await call_as<rt::SuiTransactionBlockResponse>("sui_executeTransactionBlock", std::move(params));
}

boost::asio::awaitable<Result<rt::SuiTransactionBlockResponse>> SuiClient::get_transaction_block(
    const sui_types::digests::TransactionDigest& digest, rt::SuiTransactionBlockResponseOptions options) const {
  auto params = Value::array();
  params.push_item(Value(digest.to_string()));
  params.push_item(transaction_options(options));
  constexpr std::string_view kMethod = "sui_getTransactionBlock";
  auto result = co_await call(kMethod, std::move(params));
  if (!result) co_return result.error();
  // A null result, for example when the node does not know the digest, is reported as a decode
  // error rather than an empty success.
  if (result->is_null()) co_return decode_error(kMethod, "no transaction block");
  auto response = decode_result<rt::SuiTransactionBlockResponse>(kMethod, *result);
  if (!response) co_return response.error();
  // A reply about another transaction must never be taken for this one.
  if (response->digest != digest) co_return decode_error(kMethod, "the node answered with another digest");
  co_return std::move(*response);
}

boost::asio::awaitable<Result<sui_types::transaction::TransactionData>> SuiClient::move_call(
    MoveCallRequest request) const {
  namespace tx = sui_types::transaction;
  using K = rt::MoveNormalizedType::Kind;

  // Type arguments are parsed before any network call, so malformed type text fails without
  // contacting the node.
  std::vector<sui_types::type_tag::TypeTag> type_arguments;
  for (const auto& text : request.type_arguments) {
    auto tag = sui_types::type_tag::TypeTag::parse(text);
    if (!tag) co_return invalid_input(tag.error());
    type_arguments.push_back(std::move(*tag));
  }

  auto function = co_await get_normalized_move_function(request.package, request.module, request.function);
  if (!function) co_return function.error();
  if (function->type_parameter_count != type_arguments.size()) {
    co_return invalid_input("Expected " + std::to_string(function->type_parameter_count) + " type arguments, got " +
                            std::to_string(type_arguments.size()));
  }
  auto parameters = function->parameters;
  // A trailing TxContext reference takes no caller argument. It is dropped before the counts are
  // compared and never becomes an input.
  if (!parameters.empty() && parameters.back().is_tx_context()) parameters.pop_back();
  if (parameters.size() != request.arguments.size()) {
    co_return invalid_input("Expected " + std::to_string(parameters.size()) + " arguments, got " +
                            std::to_string(request.arguments.size()));
  }

  tx::TransactionData data;
  data.sender = request.sender;
  std::vector<ObjectID> input_objects;
  // The call starts with no arguments. Each parameter then adds one input and one Argument
  // pointing at it, so input i always pairs with parameter i.
  tx::ProgrammableMoveCall call{request.package, request.module, request.function, std::move(type_arguments), {}};
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const auto& parameter = parameters[i];
    const Value& arg = request.arguments[i];
    const auto not_text = "Argument " + std::to_string(i) + " is not a text";
    tx::CallArg input;
    switch (parameter.kind) {
      case K::Address: {
        if (!arg.is_string()) co_return invalid_input(not_text);
        auto address = SuiAddress::parse(arg.as_string());
        if (!address) co_return invalid_input(address.error());
        input = tx::pure_address(*address);
        break;
      }
      case K::Bool:
        if (!arg.is_bool()) co_return invalid_input("Argument " + std::to_string(i) + " is not a boolean");
        // A Move bool is one byte, 1 or 0.
        input = tx::Pure{{static_cast<std::uint8_t>(arg.as_bool() ? 1 : 0)}};
        break;
      case K::U8:
      case K::U16:
      case K::U32:
      case K::U64: {
        // Only U8 through U64 are handled here. U128, U256, Vector, Signer and TypeParameter fall
        // to the default branch and are rejected.
        const std::size_t width = parameter.kind == K::U8    ? 1
                                  : parameter.kind == K::U16 ? 2
                                  : parameter.kind == K::U32 ? 4
                                                             : 8;
        auto pure = pure_unsigned(arg, width, i);
        if (!pure) co_return pure.error();
        input = std::move(*pure);
        break;
      }
      case K::Struct:
      case K::Reference:
      case K::MutableReference: {
        if (!arg.is_string()) co_return invalid_input(not_text);
        auto id = ObjectID::parse(arg.as_string());
        if (!id) co_return invalid_input(id.error());
        auto object = co_await get_object(*id, rt::SuiObjectDataOptions::with_owner());
        if (!object) co_return object.error();
        if (!object->data) co_return invalid_input("Object " + id->to_string() + " does not exist");
        if (!object->data->owner) co_return invalid_input("Object " + id->to_string() + " has no owner in the reply");
        const auto& owner = *object->data->owner;
        // Shared objects are passed by id and initial shared version. They are marked mutable
        // unless the parameter is an immutable Reference, so both by-value Struct and
        // MutableReference request mutable access. Any other owner kind uses the version and
        // digest from this reply.
        if (owner.kind == rt::Owner::Kind::shared) {
          input = tx::ObjectArg(tx::SharedObject{*id, owner.initial_shared_version, parameter.kind != K::Reference});
        } else {
          input = tx::ObjectArg(sui_types::base_types::ObjectRef{*id, object->data->version, object->data->digest});
        }
        // Object inputs are remembered so that none of them is chosen as the gas coin below.
        input_objects.push_back(*id);
        break;
      }
      // The error names the parameter by position and the function as module::function.
      default:
        co_return invalid_input("Parameter " + std::to_string(i) + " of " + request.module + "::" + request.function +
                                " has a type the builder does not support");
    }
    data.kind.inputs.push_back(std::move(input));
    // The cast to 16 bits assumes fewer than 65536 parameters.
    call.arguments.push_back(tx::Argument::input(static_cast<std::uint16_t>(i)));
  }
  data.kind.commands.push_back(std::move(call));

  // Gas: the first coin of the sender that covers the budget and is not an input.
  std::optional<sui_types::base_types::ObjectRef> gas;
  std::optional<std::string> cursor;
  std::vector<std::string> seen_cursors;
  // The sender's SUI coins are scanned page by page. The first one whose balance is at least
  // gas_budget and which is not an input becomes the gas coin. For example, with a budget of
  // 10000000 and coins holding 5000000 and then 20000000, the second coin is taken.
  while (!gas) {
    auto page =
        co_await get_owned_objects(request.sender, kSuiCoinType, rt::SuiObjectDataOptions::with_content(), cursor);
    if (!page) co_return page.error();
    for (const auto& entry : page->data) {
      if (!entry.data) continue;
      const auto balance = coin_balance(*entry.data);
      if (!balance || *balance < request.gas_budget) continue;
      // Coins already used as call inputs are skipped.
      if (std::find(input_objects.begin(), input_objects.end(), entry.data->object_id) != input_objects.end()) continue;
      gas = sui_types::base_types::ObjectRef{entry.data->object_id, entry.data->version, entry.data->digest};
      break;
    }
    // The scan stops on a hit or on a page that announces no next page. In that case gas may still
    // be empty and is reported below.
    if (gas || !page->has_next_page) break;
    if (!page->next_cursor) co_return decode_error("suix_getOwnedObjects", "a next page without a cursor");
    // Every cursor seen is remembered. A cursor the node repeats would otherwise loop forever, so
    // it aborts the scan.
    if (std::find(seen_cursors.begin(), seen_cursors.end(), *page->next_cursor) != seen_cursors.end()) {
      co_return decode_error("suix_getOwnedObjects", "the node repeated the cursor " + *page->next_cursor);
    }
    seen_cursors.push_back(*page->next_cursor);
    cursor = page->next_cursor;
  }
  if (!gas) {
    co_return invalid_input("No SUI coin of " + request.sender.to_string() + " covers the gas budget " +
                            std::to_string(request.gas_budget));
  }
  // The chosen coin is the only payment, and the sender also owns and pays the gas. The expiration
  // is left as TransactionData defaults it.
  data.gas_data = tx::GasData{{*gas}, request.sender, request.gas_price, request.gas_budget};
  co_return data;
}

}  // namespace sui_sdk
