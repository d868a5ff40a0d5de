// Reads arbitrary bytes as a Tarvo node's reply, parsed with the sender's limits, with every
// result reader of the client and the readers of a JSON-RPC error object: no reply may
// crash, hang or read out of bounds, and whatever reads has a debug text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json_record/value.hpp"
#include "tarvo_rpc_client_api/client_error.hpp"
#include "tarvo_rpc_client_api/response.hpp"
#include "tarvo_rpc_client_api/simulation.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace api = tarvo_rpc_client_api;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = json_record::parse(text, json_record::ParseLimits{128, 1u << 20});
  if (!parsed) return 0;
  // The whole reply, and its "result" and "error" members as the sender hands them on.
  const json_record::Value* parts[] = {&*parsed, nullptr, nullptr};
  if (parsed->is_object()) {
    parts[1] = parsed->find("result");
    parts[2] = parsed->find("error");
  }
  for (const json_record::Value* value : parts) {
    if (value == nullptr) continue;
    if (auto account = api::read_account_response_json(*value)) (void)api::debug_string(account->context);
    if (auto blockhash = api::read_blockhash_response_json(*value)) (void)api::debug_string(blockhash->value);
    (void)api::read_cross_chain_response_json(*value);
    (void)api::read_program_accounts_json(*value);
    if (auto simulation = api::read_simulate_transaction_response_json(*value)) (void)api::debug_string(*simulation);
    if (auto result = api::read_simulate_transaction_result_json(*value)) (void)api::debug_string(*result);
    (void)api::request::RpcErrorObject::read(*value);
    if (value->is_object()) {
      if (const json_record::Value* error_data = value->find("data")) {
        (void)api::request::NodeUnhealthyErrorData::read(*error_data);
        (void)api::read_simulate_transaction_result_json(*error_data);
      }
    }
  }
  return 0;
}
