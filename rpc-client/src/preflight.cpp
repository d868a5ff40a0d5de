/*
 * Turns the "data" of a -32002 error into a preflight-failure payload. Missing data is read as
 * JSON null. A read failure logs one debug line and yields the default (empty) payload. A
 * successful read carries the simulation result behind a shared pointer, together with its log
 * lines and debug text.
 */
#include "preflight.hpp"

#include <memory>

#include <spdlog/spdlog.h>
#include <tarvo_rpc_client_api/simulation.hpp>

namespace tarvo_rpc_client::detail {

tarvo_rpc_client_api::request::RpcResponseErrorData read_preflight_failure(const json_record::Value* data) {
  const json_record::Value null_value;
  auto result = tarvo_rpc_client_api::read_simulate_transaction_result_json(data != nullptr ? *data : null_value);
  if (!result) {
    spdlog::debug("Failed to deserialize RpcSimulateTransactionResult: Error({}, line: 0, column: 0)",
                  json_record::debug_quote(result.error().message()));
    return {};
  }
  // The logs and the debug text are taken before the result is moved into the shared pointer.
  auto logs = result->logs;
  auto debug = tarvo_rpc_client_api::debug_string(*result);
  return tarvo_rpc_client_api::request::RpcResponseErrorData::preflight_failure(
      std::make_shared<const tarvo_rpc_client_api::RpcSimulateTransactionResult>(std::move(*result)), std::move(logs),
      std::move(debug));
}

}  // namespace tarvo_rpc_client::detail
