/*
 * Turns parsed JSON replies of the RPC service into typed response records and renders response
 * contexts as debug text. Each read_*_json function passes its value to json_record::read with
 * kParsedValue as the read context, so the per-type codecs do the work. The debug helpers share
 * one nested style: debug_response places the context's debug text beside a value text that the
 * caller has already rendered.
 */
#include "tarvo_rpc_client_api/response.hpp"

#include <fmt/format.h>
#include <tarvo_transaction_status_client_types/debug_text.hpp>

namespace trca = tarvo_rpc_client_api;
using json_record::Error;
using json_record::ReadContext;
using json_record::Result;
using json_record::Value;

Result<trca::RpcApiVersion> json_record::Codec<trca::RpcApiVersion>::read(const Value& value, ReadContext) {
  // Only a JSON string can hold a version; any other kind is refused with a type error that names
  // what was found.
  if (!value.is_string()) return Error::invalid_type(json_record::describe(value), "a semantic version text");
  auto version = trca::RpcApiVersion::parse(value.as_string());
  // A parse failure keeps the parser's own message, such as the exact ones the version tests
  // expect.
  if (!version) return Error::custom(version.error());
  return std::move(*version);
}

namespace tarvo_rpc_client_api {

std::string_view to_string(CrossChainResponse response) noexcept {
  switch (response) {
    case CrossChainResponse::Submitted: return "Submitted";
    case CrossChainResponse::ValidationFailed: return "ValidationFailed";
    case CrossChainResponse::Duplicate: return "Duplicate";
    case CrossChainResponse::InvalidFormat: return "InvalidFormat";
    case CrossChainResponse::InternalError: return "InternalError";
    case CrossChainResponse::CantProcess: return "CantProcess";
  }
  // Reached only for a value outside the six named cases, which then reads as Submitted.
  return "Submitted";
}

Result<AccountResponse> read_account_response_json(const Value& result) {
  return json_record::read<AccountResponse>(result, kParsedValue);
}

Result<Response<RpcBlockhash>> read_blockhash_response_json(const Value& result) {
  return json_record::read<Response<RpcBlockhash>>(result, kParsedValue);
}

Result<Response<CrossChainResponse>> read_cross_chain_response_json(const Value& result) {
  return json_record::read<Response<CrossChainResponse>>(result, kParsedValue);
}

Result<OptionalContext<std::vector<RpcKeyedAccount>>> read_program_accounts_json(const Value& result) {
  return json_record::read<OptionalContext<std::vector<RpcKeyedAccount>>>(result, kParsedValue);
}

std::string debug_string(const RpcResponseContext& context) {
  // The doubled braces are fmt escapes for literal braces; the optional api version is quoted from
  // its to_string text when it is set.
  return fmt::format("RpcResponseContext {{ slot: {}, api_version: {} }}", context.slot,
                     tarvo_transaction_status_client_types::debug_text::option(
                         context.api_version, [](const RpcApiVersion& v) {
                           return json_record::debug_quote(v.to_string());
                         }));
}

std::string debug_response(const RpcResponseContext& context, std::string_view value_debug) {
  return fmt::format("Response {{ context: {}, value: {} }}", debug_string(context), value_debug);
}

}  // namespace tarvo_rpc_client_api
