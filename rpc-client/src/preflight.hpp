#pragma once
// Reading the "data" of a preflight failure (JSON-RPC error -32002) as the simulation
// result that the node ran before refusing the transaction.
#include <json_record/value.hpp>

#include "tarvo_rpc_client_api/client_error.hpp"

namespace tarvo_rpc_client::detail {

/// The preflight failure carrying the simulation result, or `Empty` (with a debug line)
/// when `data` is missing or is no simulation result.
tarvo_rpc_client_api::request::RpcResponseErrorData read_preflight_failure(const json_record::Value* data);

}  // namespace tarvo_rpc_client::detail
