// Claims: an expired, unexecuted swap or withdrawal request is handed back to the executors
// of its external chain. One read of the request account, no transaction.
#include <optional>
#include <utility>

#include <spdlog/spdlog.h>
#include <tarvo_program_ids/program_ids.hpp>

#include "common/shared_structs/bridge_program_pda.hpp"
#include "common/transaction_execution_struct.hpp"
#include "helpers/diagnostic_event_helper.hpp"
#include "services/intent_execution_service.hpp"

namespace services::intent_execution_service {

namespace events = common::shared_structs::checkpoint_event_struct;
namespace execution = common::transaction_execution_struct;
namespace pda_views = common::shared_structs::bridge_program_pda;
namespace diagnostics = helpers::diagnostic_event_helper;
using helpers::text_result::failure;
using p_bridge::state::pda::RequestAccount;
using p_bridge::state::pda::RequestAccountKind;
using p_bridge::state::pda::RequestStatus;

namespace {

// Both decode failures end with this one text: bytes that do not decode as a request account, and
// an account not owned by the bridge program. The caller cannot tell the two cases apart.
constexpr std::string_view kUndecodable =
    "Failed to deserialize request account data into either a withdrawal/swap pda account";

// Builds one checkpoint event for a claim step, timed from started_at_ms against the service
// clock. Its attributes carry the address, the Claim intent and external_chain_id; callers pass 0
// for the chain id until the request account has been decoded.
events::GenericOtelEventPayload claim_event(const IntentExecutionService& service, const std::string& parent_span_id,
                                            std::int64_t started_at_ms, events::EventName name,
                                            const std::optional<std::string>& error, const std::string& address,
                                            std::uint32_t external_chain_id) {
  auto event = diagnostics::get_micro_step_otel_event_payload(parent_span_id, started_at_ms, events::to_string(name),
                                                              error, *service.clock);
  event.attributes = diagnostics::get_minimal_intent_engine_event_attributes(address, events::EventIntent::Claim,
                                                                             std::nullopt, external_chain_id)
                         .serialize();
  return event;
}

// The account's text view by its kind, as a JSON object value.
Result<json_record::Value> claim_view(RequestAccountKind kind, std::span<const std::uint8_t> data) {
  // Only Swap selects the swap view; every other kind is parsed as a withdrawal view. A parse
  // error of either view becomes the failure text.
  if (kind == RequestAccountKind::Swap) {
    auto view = pda_views::BridgeSwapRequestPda::from_program_account(data);
    if (!view) return Result<json_record::Value>(boost::system::in_place_error, view.error().message);
    return view->to_json();
  }
  auto view = pda_views::BridgeWithdrawalRequestPda::from_program_account(data);
  if (!view) return Result<json_record::Value>(boost::system::in_place_error, view.error().message);
  return view->to_json();
}

}  // namespace

// The checks run in order, so an executed account that has also expired is reported as executed.
// Statuses other than Completed and Claimed pass to the window test. The window is open through
// valid_till itself: with valid_till 1000, now 1000 is refused and now 1001 passes.
std::optional<std::string> claim_refusal(const RequestAccount& account, std::int64_t now_seconds) {
  if (account.status == RequestStatus::Completed) {
    return "Failed to instantiate claim request because request is already executed";
  }
  if (account.status == RequestStatus::Claimed) {
    return "Failed to instantiate claim request because request is already claimed";
  }
  if (account.valid_till >= now_seconds) {
    return "Failed to instantiate claim request because request is still valid for execution";
  }
  return std::nullopt;
}

boost::asio::awaitable<Result<std::uint32_t>> IntentExecutionService::send_claim(
    std::string request_account_address, std::string parent_span_id, std::int64_t absolute_start_time_ms) const {
  const std::string& address = request_account_address;
  // Reset before each later step, so every event reports only the duration of its own step.
  std::int64_t step_started_ms = diagnostics::now_ms(*clock);

  // The read result starts as an error and is replaced only when the address parses. An unparsable
  // address therefore fails as "Failed to get claim request account data for PDA: {address} due
  // to: the address is no base58 public key".
  const auto key = tarvo_pubkey::Pubkey::from_str(address);
  // The endpoint has checked the address; a text that does not parse fails like a read.
  Result<repositories::tarvo_repository::OwnedAccountData> read(boost::system::in_place_error,
                                                                 std::string("the address is no base58 public key"));
  if (key) read = co_await tarvo_repository.get_owned_account_data(*key);
  if (!read) {
    std::string text = "Failed to get claim request account data for PDA: " + address + " due to: " + read.error();
    spdlog::error("{}", text);
    send_checkpoint_events(
        {claim_event(*this, parent_span_id, step_started_ms, events::EventName::GetTarvoPdaAccountData, text, address, 0)},
        "failed get tarvo pda account data");
    co_return failure(std::move(text));
  }
  send_checkpoint_events({claim_event(*this, parent_span_id, step_started_ms, events::EventName::GetTarvoPdaAccountData,
                                      std::nullopt, address, 0)},
                         "successful get tarvo pda account data");

  step_started_ms = diagnostics::now_ms(*clock);
  auto account = RequestAccount::from_account_data(read->data);
  // Anyone can write an account of this layout; only the bridge program's are requests.
  if (!account || read->owner != tarvo_program_ids::BRIDGE_PROGRAM_ID) {
    spdlog::error("{}", kUndecodable);
    send_checkpoint_events({claim_event(*this, parent_span_id, step_started_ms, events::EventName::ClaimValidation,
                                        std::string(kUndecodable), address, 0)},
                           "failed request account deserialisation");
    co_return failure(std::string(kUndecodable));
  }

  // Taken before validation, so the refusal event below carries the account's chain id instead of
  // 0.
  const std::uint32_t chain_id = account->external_chain_id;
  // Whole Unix seconds from the service clock, the unit that claim_refusal compares with
  // valid_till.
  const auto now_seconds =
      std::chrono::duration_cast<std::chrono::seconds>(clock->now().time_since_epoch()).count();
  if (auto refusal = claim_refusal(*account, now_seconds)) {
    send_checkpoint_events({claim_event(*this, parent_span_id, step_started_ms, events::EventName::ClaimValidation,
                                        *refusal, address, chain_id)},
                           "claim validation event");
    co_return failure(std::move(*refusal));
  }

  // The view is parsed from read->data before that buffer is moved into the request below.
  // Swapping the two steps would parse a moved-from buffer. A failure here sends no checkpoint
  // event.
  auto view = claim_view(account->kind, read->data);
  if (!view) co_return failure(std::move(view).error());

  execution::TransactionExecutionRequest request;
  request.type = execution::TransactionExecutionRequestType::Claim;
  request.request_account_data = std::move(read->data);
  request.request_account_address = address;
  request.absolute_start_time_ms = absolute_start_time_ms;
  request.deserialized_execution_data = std::move(*view);
  // The chain id travels with the request in the queued pair, beside the request it belongs to.
  if (auto sent = intent_sender.send({chain_id, std::move(request)}); !sent) {
    spdlog::error("Failed to broadcast claim request to unbounded channel due to: {}", sent.error().message);
  }
  co_return chain_id;
}

}  // namespace services::intent_execution_service
