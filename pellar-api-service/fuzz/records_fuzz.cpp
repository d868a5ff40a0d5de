// Feeds arbitrary bytes to every body and query reader of the API, then runs the validator
// of whatever reads and writes the reply records: no input may crash, hang or abort.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/extract.hpp"
#include "json_record/json_record.hpp"
#include "models/deposit_addresses/request.hpp"
#include "models/deposit_addresses/response.hpp"
#include "models/deposit_addresses/status_info.hpp"
#include "models/error.hpp"
#include "models/intent_execution/request.hpp"
#include "models/swap/model.hpp"
#include "models/swap/request.hpp"
#include "models/sweep_deposit/request.hpp"
#include "models/tarvo_deposit_tx/verify_request.hpp"
#include "models/withdrawal/request.hpp"

namespace {

http_server::Request json_request(std::string_view body) {
  http_server::Request request;
  request.method = "POST";
  request.headers.add("Content-Type", "application/json");
  request.body = std::string(body);
  return request;
}

template <class T>
void read_body(const http_server::Request& request) {
  auto record = http_server::extract_json<T>(request);
  if (!record) return;
  if constexpr (requires(T& t) { t.validate(); }) (void)record->validate();
}

template <class T>
void read_query(const http_server::Request& request) {
  auto record = http_server::extract_query<T>(request);
  if (!record) return;
  if constexpr (requires(T& t) { t.validate(); }) (void)record->validate();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto body = json_request(text);
  read_body<models::swap::RequestSwapBody>(body);
  read_body<models::withdrawal::RequestWithdrawalBody>(body);
  read_body<models::intent_execution::SwapIntentExecutionRequest>(body);
  read_body<models::intent_execution::WithdrawalIntentExecutionRequest>(body);
  read_body<models::intent_execution::ClaimIntentExecutionRequest>(body);
  read_body<models::sweep_deposit::SweepDepositRequest>(body);
  read_body<models::tarvo_deposit_tx::VerifyTarvoDepositTxRequest>(body);

  http_server::Request query;
  query.method = "GET";
  query.query = std::string(text);
  read_query<models::deposit_addresses::GetUserDepositAddressesRequest>(query);
  read_query<models::deposit_addresses::GetMultichainDepositAddressesRequest>(query);

  // Replies of the outside services read through the same layer.
  (void)models::deposit_addresses::read_status_info(text);
  (void)models::swap::model::read_sui_quote_response(text);
  json_record::ParseLimits limits;
  limits.max_bytes = 1 << 20;
  if (auto value = json_record::parse(text, limits)) {
    if (auto reply = models::swap::model::read_evm_swap_aggregator_response(*value)) {
      (void)json_record::write_json(*reply);
    }
    if (auto statuses = json_record::read<models::deposit_addresses::DepositAddressWithStatus>(*value)) {
      (void)json_record::write_json(*statuses);
    }
  }

  // Any text as the message of an error reply, and as a failure text searched for a code.
  (void)models::service_failure(std::string(text));
  return 0;
}
