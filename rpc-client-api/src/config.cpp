/*
 * Builds the JSON params objects for the RPC config structs. Each writer makes an object and
 * pushes its members in a fixed order. An absent optional field is still written, as a
 * default-constructed Value made by or_null; commitment is the exception and is left out entirely
 * when unset. Smaller writers (commitment, data slice, filter, memcmp) are reused inside larger
 * ones.
 */
#include "tarvo_rpc_client_api/config.hpp"

namespace tarvo_rpc_client_api {

using json_record::Value;

namespace {

// write is called only when the optional holds a value, so the writers never see an empty
// optional.
template <class T, class Write>
Value or_null(const std::optional<T>& value, Write write) {
  return value ? write(*value) : Value{};
}

Value uint_or_null(const std::optional<std::uint64_t>& value) {
  return or_null(value, [](std::uint64_t v) { return Value::from_uint64(v); });
}

Value account_encoding(UiAccountEncoding encoding) {
  return Value(tarvo_account_decoder_client_types::to_string(encoding));
}

Value transaction_encoding(UiTransactionEncoding encoding) {
  return Value(tarvo_transaction_status_client_types::to_string(encoding));
}

// Unlike the other optional fields, an unset commitment adds no key at all.
void push_commitment(Value& object, const std::optional<CommitmentConfig>& commitment) {
  if (commitment) object.push_member("commitment", Value(to_string(commitment->commitment)));
}

// The four account read members, at the level of `object`.
void push_account_read(Value& object, const RpcAccountReadConfig& config) {
  // Shared by the account read and program accounts writers, so both put encoding, dataSlice,
  // commitment and minContextSlot directly on their own object, in that order.
  object.push_member("encoding", or_null(config.encoding, account_encoding));
  object.push_member("dataSlice", or_null(config.data_slice, write_data_slice_config_json));
  push_commitment(object, config.commitment);
  object.push_member("minContextSlot", uint_or_null(config.min_context_slot));
}

Value bool_or_null(const std::optional<bool>& value) {
  return or_null(value, [](bool b) { return Value(b); });
}

}  // namespace

std::string_view to_string(CommitmentLevel level) noexcept {
  switch (level) {
    case CommitmentLevel::Processed: return "processed";
    case CommitmentLevel::Confirmed: return "confirmed";
    case CommitmentLevel::Finalized: return "finalized";
  }
  // Reached only by a value outside the three named levels; such a value is written as
  // "finalized".
  return "finalized";
}

Value write_commitment_config_json(const CommitmentConfig& config) {
  Value object = Value::object();
  object.push_member("commitment", Value(to_string(config.commitment)));
  return object;
}

Value write_data_slice_config_json(const UiDataSliceConfig& config) {
  Value object = Value::object();
  object.push_member("offset", Value::from_uint64(config.offset));
  object.push_member("length", Value::from_uint64(config.length));
  return object;
}

Value write_account_read_config_json(const RpcAccountReadConfig& config) {
  Value object = Value::object();
  push_account_read(object, config);
  return object;
}

Value write_simulate_transaction_config_json(const RpcSimulateTransactionConfig& config) {
  Value object = Value::object();
  // These three flags are plain bools and are always written, unlike the optional members around
  // them.
  object.push_member("sigVerify", Value(config.sig_verify));
  object.push_member("replaceRecentBlockhash", Value(config.replace_recent_blockhash));
  push_commitment(object, config.commitment);
  object.push_member("encoding", or_null(config.encoding, transaction_encoding));
  // The accounts object keeps the addresses in the order given, and an empty list still writes
  // "addresses": [].
  object.push_member("accounts", or_null(config.accounts, [](const RpcSimulateTransactionAccountsConfig& a) {
                       Value accounts = Value::object();
                       accounts.push_member("encoding", or_null(a.encoding, account_encoding));
                       Value addresses = Value::array();
                       for (const auto& address : a.addresses) addresses.push_item(Value(address));
                       accounts.push_member("addresses", std::move(addresses));
                       return accounts;
                     }));
  object.push_member("minContextSlot", uint_or_null(config.min_context_slot));
  object.push_member("innerInstructions", Value(config.inner_instructions));
  return object;
}

Value write_send_transaction_config_json(const RpcSendTransactionConfig& config) {
  Value object = Value::object();
  object.push_member("skipPreflight", Value(config.skip_preflight));
  object.push_member("preflightCommitment",
                     or_null(config.preflight_commitment, [](CommitmentLevel l) { return Value(to_string(l)); }));
  object.push_member("encoding", or_null(config.encoding, transaction_encoding));
  object.push_member("maxRetries",
                     or_null(config.max_retries, [](std::size_t n) { return Value::from_uint64(n); }));
  object.push_member("minContextSlot", uint_or_null(config.min_context_slot));
  return object;
}

Value write_program_accounts_config_json(const RpcProgramAccountsConfig& config) {
  Value object = Value::object();
  // An empty filter vector writes [], while an unset one writes a default Value.
  object.push_member("filters", or_null(config.filters, [](const std::vector<RpcFilterType>& filters) {
                       Value list = Value::array();
                       for (const auto& filter : filters) list.push_item(write_filter_json(filter));
                       return list;
                     }));
  push_account_read(object, config.account_config);
  object.push_member("withContext", bool_or_null(config.with_context));
  object.push_member("sortResults", bool_or_null(config.sort_results));
  return object;
}

Value write_transaction_fetch_config_json(const RpcTransactionFetchConfig& config) {
  Value object = Value::object();
  object.push_member("encoding", or_null(config.encoding, transaction_encoding));
  push_commitment(object, config.commitment);
  object.push_member("maxSupportedTransactionVersion",
                     or_null(config.max_supported_transaction_version,
                             [](std::uint8_t v) { return Value::from_uint64(v); }));
  return object;
}

// Writes offset, then encoding, then bytes. Offset 4 with Base58 text "abc" gives
// {"offset":4,"encoding":"base58","bytes":"abc"}; raw bytes {1,2} give "encoding":"bytes" and
// "bytes":[1,2].
Value write_memcmp_json(const MemcmpFilter& filter) {
  Value object = Value::object();
  object.push_member("offset", Value::from_uint64(filter.offset));
  std::visit(
      [&](const auto& bytes) {
        using B = std::decay_t<decltype(bytes)>;
        if constexpr (std::is_same_v<B, MemcmpEncodedBytes::Base58>) {
          object.push_member("encoding", Value("base58"));
          object.push_member("bytes", Value(bytes.text));
        } else if constexpr (std::is_same_v<B, MemcmpEncodedBytes::Base64>) {
          object.push_member("encoding", Value("base64"));
          object.push_member("bytes", Value(bytes.text));
        } else {
          object.push_member("encoding", Value("bytes"));
          Value list = Value::array();
          for (auto b : bytes.bytes) list.push_item(Value::from_uint64(b));
          object.push_member("bytes", std::move(list));
        }
      },
      filter.bytes.value);
  return object;
}

Value write_filter_json(const RpcFilterType& filter) {
  if (const auto* size = std::get_if<RpcFilterType::DataSize>(&filter.value)) {
    Value object = Value::object();
    object.push_member("dataSize", Value::from_uint64(size->size));
    return object;
  }
  if (const auto* memcmp = std::get_if<MemcmpFilter>(&filter.value)) {
    Value object = Value::object();
    object.push_member("memcmp", write_memcmp_json(*memcmp));
    return object;
  }
  // Any alternative that is neither DataSize nor MemcmpFilter is written as this bare string, not
  // as an object.
  return Value("tokenAccountState");
}

}  // namespace tarvo_rpc_client_api
