#include "preflight.hpp"

#include <spdlog/spdlog.h>

namespace tarvo_rpc_client::detail {

tarvo_rpc_client_api::request::RpcResponseErrorData read_preflight_failure(const json_record::Value* data) {
  const auto error = data == nullptr ? json_record::Error::missing_field("data")
                                     : json_record::Error::custom("simulation result reader not available");
  spdlog::debug("Failed to deserialize RpcSimulateTransactionResult: Error({}, line: 0, column: 0)",
                json_record::debug_quote(error.message()));
  return {};
}

}  // namespace tarvo_rpc_client::detail
