#pragma once
// The outcome of a simulated transaction, `RpcSimulateTransactionResult`: the value of a
// simulateTransaction response and the data of a preflight failure (error -32002).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <json_record/read.hpp>
#include <tarvo_account_decoder_client_types/ui_account.hpp>
#include <tarvo_transaction_error/transaction_error.hpp>
#include <tarvo_transaction_status_client_types/instruction.hpp>
#include <tarvo_transaction_status_client_types/status_meta.hpp>

#include "tarvo_rpc_client_api/response.hpp"

namespace tarvo_rpc_client_api {

/// Every member is optional: a missing key or null is none.
struct RpcSimulateTransactionResult {
  std::optional<tarvo_transaction_error::TransactionError> err;
  std::optional<std::vector<std::string>> logs;
  std::optional<std::vector<std::optional<tarvo_account_decoder_client_types::UiAccount>>> accounts;
  std::optional<std::uint64_t> units_consumed;
  std::optional<tarvo_transaction_status_client_types::UiTransactionReturnData> return_data;
  std::optional<std::vector<tarvo_transaction_status_client_types::UiInnerInstructions>> inner_instructions;
  std::optional<RpcBlockhash> replacement_blockhash;
};

inline auto json_description(json_record::tag_t<RpcSimulateTransactionResult>) {
  using json_record::field;
  using T = RpcSimulateTransactionResult;
  return json_record::record<T>(
      "RpcSimulateTransactionResult", field("err", &T::err), field("logs", &T::logs),
      field("accounts", &T::accounts), field("unitsConsumed", &T::units_consumed),
      field("returnData", &T::return_data), field("innerInstructions", &T::inner_instructions),
      field("replacementBlockhash", &T::replacement_blockhash));
}

/// Reads a simulation result from a parsed value (a response's "value", a preflight
/// failure's "data"). A key given twice is refused; an array form needs seven values.
json_record::Result<RpcSimulateTransactionResult> read_simulate_transaction_result_json(
    const json_record::Value& value);

/// Reads the simulateTransaction result: {"context", "value"}, both required.
json_record::Result<Response<RpcSimulateTransactionResult>> read_simulate_transaction_response_json(
    const json_record::Value& result);

/// `RpcSimulateTransactionResult { err: …, logs: …, accounts: …, units_consumed: …,
/// return_data: …, inner_instructions: …, replacement_blockhash: … }`, every field written.
std::string debug_string(const RpcSimulateTransactionResult& result);
/// `Response { context: …, value: RpcSimulateTransactionResult { … } }`.
std::string debug_string(const Response<RpcSimulateTransactionResult>& response);
std::string debug_string(const RpcBlockhash& blockhash);

}  // namespace tarvo_rpc_client_api

// In a value that was parsed first, an array with values left over is refused with
// "fewer elements in array".
template <>
struct json_record::Codec<tarvo_rpc_client_api::RpcSimulateTransactionResult> {
  static json_record::Result<tarvo_rpc_client_api::RpcSimulateTransactionResult> read(
      const json_record::Value& value, json_record::ReadContext ctx);
};
