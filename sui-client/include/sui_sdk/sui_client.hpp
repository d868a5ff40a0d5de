#pragma once
// JSON-RPC 2.0 client of one Sui full node, on the service's HTTP client.
//
// Every call is one HTTP POST with its own request id; it has the client's time-out
// (60 s unless given) and is never retried. A 2xx reply is read as a JSON-RPC response:
// an "error" object becomes an `Error` of kind `rpc` ("Sui RPC error {code}: {message}"),
// anything else yields "result". Error texts name the node only by scheme, host and port.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <json_record/value.hpp>

#include "http_client/client.hpp"
#include "http_client/json_rpc.hpp"
#include "sui_sdk/error.hpp"
#include "sui_sdk/rpc_types.hpp"
#include "sui_types/base_types.hpp"
#include "sui_types/crypto.hpp"
#include "sui_types/transaction.hpp"

namespace sui_sdk {

inline constexpr std::chrono::milliseconds kDefaultRequestTimeout = std::chrono::seconds(60);

/// The coin type whose coins pay gas.
inline constexpr std::string_view kSuiCoinType = "0x2::coin::Coin<0x2::sui::SUI>";

/// One Move call to build into transaction data.
struct MoveCallRequest {
  sui_types::base_types::SuiAddress sender;
  sui_types::base_types::ObjectID package;
  std::string module;
  std::string function;
  /// Type texts ("0x2::sui::SUI"), parsed by the builder.
  std::vector<std::string> type_arguments;
  /// One JSON value per parameter (TxContext excluded): addresses and object ids as their
  /// text, numbers as JSON numbers or decimal texts, booleans as JSON booleans.
  std::vector<json_record::Value> arguments;
  std::uint64_t gas_budget = 0;
  std::uint64_t gas_price = 0;
};

class SuiClient {
 public:
  /// A client on an HTTP client of its own with the default time-out. Fails when the URL is
  /// not an absolute http or https URL or the HTTP client cannot be built.
  static Result<std::shared_ptr<SuiClient>> create(std::string url, http_client::ClientOptions options = {});

  /// A client on the given HTTP client; every request has `timeout`.
  SuiClient(std::string url, std::shared_ptr<http_client::Client> http,
            std::chrono::milliseconds timeout = kDefaultRequestTimeout);

  SuiClient(const SuiClient&) = delete;
  SuiClient& operator=(const SuiClient&) = delete;

  /// One JSON-RPC call: `params` is the JSON array of the method's parameters. Yields the
  /// reply's "result" (null when absent).
  boost::asio::awaitable<Result<json_record::Value>> call(std::string_view method, json_record::Value params) const;

  /// One call whose result is read as `T` (a record of rpc_types); a result of another
  /// shape is a `decode` error naming the method.
  template <class T>
  boost::asio::awaitable<Result<T>> call_as(std::string_view method, json_record::Value params) const {
    auto result = co_await call(method, std::move(params));
    if (!result) co_return result.error();
    co_return decode_result<T>(method, *result);
  }

  /// "suix_getCoinMetadata": the metadata of a coin type ("0x2::sui::SUI"), or none when
  /// the node knows none (a null result).
  boost::asio::awaitable<Result<std::optional<rpc_types::SuiCoinMetadata>>> get_coin_metadata(
      std::string_view coin_type) const;

  /// "rpc.discover": succeeds when the node answers JSON-RPC (start-up check).
  boost::asio::awaitable<Result<void>> check_connection() const;

  /// "suix_getReferenceGasPrice".
  boost::asio::awaitable<Result<std::uint64_t>> get_reference_gas_price() const;

  /// "sui_getObject" with the given options.
  boost::asio::awaitable<Result<rpc_types::SuiObjectResponse>> get_object(
      const sui_types::base_types::ObjectID& id, rpc_types::SuiObjectDataOptions options) const;

  /// "suix_getOwnedObjects": one page of the owner's objects of one struct type, from a
  /// cursor, with the node's default page size.
  boost::asio::awaitable<Result<rpc_types::Page<rpc_types::SuiObjectResponse>>> get_owned_objects(
      const sui_types::base_types::SuiAddress& owner, std::string_view struct_type,
      rpc_types::SuiObjectDataOptions options, std::optional<std::string> cursor) const;

  /// "suix_getDynamicFields": one page of an object's dynamic fields from a cursor, with the
  /// node's default page size.
  boost::asio::awaitable<Result<rpc_types::Page<rpc_types::DynamicFieldInfo>>> get_dynamic_fields(
      const sui_types::base_types::ObjectID& parent, std::optional<std::string> cursor) const;

  /// "sui_getNormalizedMoveFunction".
  boost::asio::awaitable<Result<rpc_types::SuiMoveNormalizedFunction>> get_normalized_move_function(
      const sui_types::base_types::ObjectID& package, std::string_view module, std::string_view function) const;

  /// "sui_executeTransactionBlock" with base64 transaction bytes and signatures and no
  /// request type (the node answers without waiting for indexing).
  boost::asio::awaitable<Result<rpc_types::SuiTransactionBlockResponse>> execute_transaction_block(
      std::span<const std::uint8_t> transaction_bcs, const std::vector<sui_types::crypto::Signature>& signatures,
      rpc_types::SuiTransactionBlockResponseOptions options) const;

  /// "sui_getTransactionBlock" of one digest. A null result, or a reply about another
  /// transaction, is a decode error.
  boost::asio::awaitable<Result<rpc_types::SuiTransactionBlockResponse>> get_transaction_block(
      const sui_types::digests::TransactionDigest& digest, rpc_types::SuiTransactionBlockResponseOptions options) const;

  /// Builds transaction data of one Move call: resolves the function's signature, turns
  /// each argument into a pure or object input (shared objects mutable when the parameter
  /// is a mutable reference or a value), and picks as gas the first SUI coin of the sender
  /// whose balance covers the budget and which is not an input; the sender owns the gas.
  /// A call that does not fit the function, or no such coin, is an `invalid_input` error.
  boost::asio::awaitable<Result<sui_types::transaction::TransactionData>> move_call(MoveCallRequest request) const;

  /// The node URL as given (may carry a key: never log it).
  const std::string& url() const noexcept { return endpoint_.url(); }

  /// Reads a call's result as `T`.
  template <class T>
  static Result<T> decode_result(std::string_view method, const json_record::Value& result) {
    auto value = json_record::read<T>(result, json_record::ReadContext::buffered());
    if (!value) return decode_error(method, value.error().message());
    return std::move(*value);
  }

  static Error decode_error(std::string_view method, std::string_view cause);

 private:
  http_client::json_rpc::Endpoint endpoint_;
};

}  // namespace sui_sdk
