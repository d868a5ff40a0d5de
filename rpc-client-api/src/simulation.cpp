/*
 * Reads simulation results from parsed JSON and renders them, and the blockhash record, as debug
 * text. The codec defers to read_record_by_mode with the caller's context, while the two
 * read_*_json entry points start from kParsedValue. The debug text of a whole result writes each
 * optional field through debug_text::option and each list through debug_text::list with a per-item
 * formatter, so every nested record uses its own debug_string. The response form wraps that text
 * together with the context through debug_response.
 */
#include "tarvo_rpc_client_api/simulation.hpp"

#include <fmt/format.h>
#include <tarvo_transaction_status_client_types/debug_text.hpp>
#include <tarvo_transaction_status_client_types/record_mode.hpp>

namespace trca = tarvo_rpc_client_api;
namespace debug_text = tarvo_transaction_status_client_types::debug_text;
using json_record::Error;
using json_record::ReadContext;
using json_record::Result;
using json_record::Value;

Result<trca::RpcSimulateTransactionResult> json_record::Codec<trca::RpcSimulateTransactionResult>::read(
    const Value& value, ReadContext ctx) {
  // The read context is passed through unchanged, so the record is read under whichever mode the
  // caller chose.
  return tarvo_transaction_status_client_types::read_record_by_mode<trca::RpcSimulateTransactionResult>(value, ctx);
}

namespace tarvo_rpc_client_api {

Result<RpcSimulateTransactionResult> read_simulate_transaction_result_json(const Value& value) {
  return json_record::read<RpcSimulateTransactionResult>(value, kParsedValue);
}

Result<Response<RpcSimulateTransactionResult>> read_simulate_transaction_response_json(const Value& result) {
  return json_record::read<Response<RpcSimulateTransactionResult>>(result, kParsedValue);
}

std::string debug_string(const RpcBlockhash& blockhash) {
  return fmt::format("RpcBlockhash {{ blockhash: {}, last_valid_block_height: {} }}",
                     json_record::debug_quote(blockhash.blockhash), blockhash.last_valid_block_height);
}

std::string debug_string(const RpcSimulateTransactionResult& r) {
  using tarvo_account_decoder_client_types::UiAccount;
  namespace tsct = tarvo_transaction_status_client_types;
  // Each log line goes through debug_quote on its own, so the list shows one quoted item per line.
  const auto quoted = [](const std::string& s) { return json_record::debug_quote(s); };
  return fmt::format(
      "RpcSimulateTransactionResult {{ err: {}, logs: {}, accounts: {}, units_consumed: {}, "
      "return_data: {}, inner_instructions: {}, replacement_blockhash: {} }}",
      debug_text::option(r.err, [](const auto& e) { return e.debug(); }),
      debug_text::option(r.logs, [&](const auto& logs) { return debug_text::list(logs, quoted); }),
      debug_text::option(r.accounts,
                         [](const auto& accounts) {
                           // Accounts use two levels of optional: the outer one says whether the
                           // list is present at all, and the inner one says whether each slot
                           // holds an account.
                           return debug_text::list(accounts, [](const std::optional<UiAccount>& a) {
                             return debug_text::option(a, [](const UiAccount& account) {
                               return tarvo_account_decoder_client_types::debug_string(account);
                             });
                           });
                         }),
      debug_text::option(r.units_consumed),
      debug_text::option(r.return_data, [](const auto& d) { return tsct::debug_string(d); }),
      debug_text::option(r.inner_instructions,
                         [](const auto& list) {
                           return debug_text::list(list, [](const tsct::UiInnerInstructions& i) {
                             return tsct::debug_string(i);
                           });
                         }),
      debug_text::option(r.replacement_blockhash, [](const RpcBlockhash& b) { return debug_string(b); }));
}

std::string debug_string(const Response<RpcSimulateTransactionResult>& response) {
  return debug_response(response.context, debug_string(response.value));
}

}  // namespace tarvo_rpc_client_api
