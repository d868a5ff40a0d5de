// Sweeps: a deposit made to a user's deposit address is handed to the executor of its
// external chain, with the deposit-addresses index and the mint's token metadata.
#include <optional>
#include <utility>

#include <p_bridge/state/pda/deposit_request.hpp>
#include <p_deposit_addresses/state/deposit_addresses_account.hpp>
#include <spdlog/spdlog.h>
#include <tarvo_program_ids/program_ids.hpp>

#include "common/helpers/tarvo_helper.hpp"
#include "common/shared_structs/bridge_program_pda.hpp"
#include "common/transaction_execution_struct.hpp"
#include "helpers/diagnostic_event_helper.hpp"
#include "services/intent_execution_service.hpp"

namespace services::intent_execution_service {

namespace events = common::shared_structs::checkpoint_event_struct;
namespace execution = common::transaction_execution_struct;
namespace pda_views = common::shared_structs::bridge_program_pda;
namespace diagnostics = helpers::diagnostic_event_helper;
namespace tarvo_helper = common::helpers::tarvo_helper;
using helpers::text_result::failure;
using repositories::tarvo_repository::OwnedAccountData;

namespace {

// The deposit request account's fields that the sweep reads before building its view.
constexpr std::size_t kDepositRequestLen = pda_views::BridgeDepositRequestPda::LEN;
// Byte offsets into the deposit request account data. The mint is 32 bytes from kTarvoMintOffset,
// the external address is kDepositAddressWidth bytes from kDepositAddressOffset, the chain id is 4
// bytes and the sweep status is one byte.
constexpr std::size_t kTarvoMintOffset = 40;
constexpr std::size_t kDepositAddressOffset = 104;
constexpr std::size_t kDepositAddressWidth = 128;
constexpr std::size_t kTxChainIdOffset = 232;
constexpr std::size_t kSweepStatusOffset = 236;

// Reads little-endian: the bytes 01 02 00 00 at the offset give 0x0201, which is 513. It does no
// bounds check, so callers must have checked the data length first.
std::uint32_t read_u32(std::span<const std::uint8_t> data, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(data[offset + i]) << (8 * i);
  return value;
}

// Like the claim event, but with the Sweep intent and a chain id of 0 for every sweep step.
events::GenericOtelEventPayload sweep_event(const IntentExecutionService& service, const std::string& parent_span_id,
                                            std::int64_t started_at_ms, events::EventName name,
                                            const std::optional<std::string>& error, const std::string& address) {
  auto event = diagnostics::get_micro_step_otel_event_payload(parent_span_id, started_at_ms, events::to_string(name),
                                                              error, *service.clock);
  event.attributes =
      diagnostics::get_minimal_intent_engine_event_attributes(address, events::EventIntent::Sweep, std::nullopt, 0)
          .serialize();
  return event;
}

// Sends one step event. The label logged by send_checkpoint_events depends only on whether error
// is set, and the mint step uses the same label.
void send_step_event(const IntentExecutionService& service, const std::string& parent_span_id,
                     std::int64_t started_at_ms, events::EventName name, const std::optional<std::string>& error,
                     const std::string& address) {
  service.send_checkpoint_events({sweep_event(service, parent_span_id, started_at_ms, name, error, address)},
                                 error ? "failed get tarvo pda account data" : "successful get tarvo pda account data");
}

}  // namespace

boost::asio::awaitable<Result<std::uint32_t>> IntentExecutionService::send_sweep_deposit(
    std::string request_account_address, std::string parent_span_id, std::int64_t absolute_start_time_ms) const {
  using events::EventName;
  const std::string& address = request_account_address;
  const auto key = tarvo_pubkey::Pubkey::from_str(address);
  // Reset before each of the three reads, so each event times only its own read.
  std::int64_t step_started_ms = diagnostics::now_ms(*clock);

  // The deposit request account.
  Result<OwnedAccountData> deposit(boost::system::in_place_error, std::string("the address is no base58 public key"));
  // The result is seeded with an error and overwritten only when the address parses, so an
  // unparsable address fails through the same text as a failed read.
  if (key) deposit = co_await tarvo_repository.get_owned_account_data(*key);
  if (!deposit) {
    std::string text = "Failed to get deposit request account data for PDA: " + address + " due to: " + deposit.error();
    spdlog::error("{}", text);
    send_step_event(*this, parent_span_id, step_started_ms, EventName::GetTarvoPdaAccountData, text, address);
    co_return failure(std::move(text));
  }
  send_step_event(*this, parent_span_id, step_started_ms, EventName::GetTarvoPdaAccountData, std::nullopt, address);

  // A reference into deposit->data. It stays usable only until that buffer is moved into the
  // request near the end.
  const std::vector<std::uint8_t>& data = deposit->data;
  // Only Pending and Completed are sweep states here; anything else is no deposit request.
  if (data.size() != kDepositRequestLen || data[0] != 0 || data[kSweepStatusOffset] > 1) {
    // This layout failure and the owner failure below send no checkpoint event. The length test
    // must come before every fixed-offset read that follows.
    std::string text = "Failed to deserialize deposit request account data due to: " +
                       std::string(tarvo_program_pack::name(tarvo_program_pack::ProgramError::InvalidAccountData));
    spdlog::error("{}", text);
    co_return failure(std::move(text));
  }
  // Anyone can write an account of this layout; only the bridge program's are deposits.
  if (deposit->owner != tarvo_program_ids::BRIDGE_PROGRAM_ID) {
    // Checked after the layout, so an account that fails both checks reports InvalidAccountData.
    std::string text = "Failed to deserialize deposit request account data due to: InvalidAccountOwner";
    spdlog::error("{}", text);
    co_return failure(std::move(text));
  }
  // The deposit's external chain id. It locates the deposit-addresses account, and it is what a
  // successful sweep returns.
  const std::uint32_t tx_chain_id = read_u32(data, kTxChainIdOffset);
  const auto sweep_status = p_bridge::state::pda::deposit_request::sweep_status_from_u8(data[kSweepStatusOffset]);
  // A deposit already swept returns its chain id as success, with no further reads, no events and
  // no queued request.
  if (sweep_status == p_bridge::state::pda::deposit_request::SweepStatus::Completed) {
    spdlog::warn("Deposit request has already been completed");
    co_return tx_chain_id;
  }

  // The deposit-addresses account that holds the external address the deposit went to.
  step_started_ms = diagnostics::now_ms(*clock);
  // The external address the deposit went to, cut from its fixed-width field with the padding
  // removed. Together with tx_chain_id it locates the deposit-addresses account.
  auto external_address = tarvo_helper::bytes_to_string_without_padding(
      std::span(data).subspan(kDepositAddressOffset, kDepositAddressWidth));
  if (!external_address) co_return failure(external_address.error().message);
  auto addresses = co_await tarvo_repository.get_tarvo_deposit_addresses_pda_account_data(tx_chain_id, *external_address);
  if (!addresses) {
    std::string text = "Failed to get deposit addresses PDA account data due to: " + addresses.error();
    spdlog::error("{}", text);
    send_step_event(*this, parent_span_id, step_started_ms, EventName::GetTarvoPdaAccountData, text, address);
    co_return failure(std::move(text));
  }
  send_step_event(*this, parent_span_id, step_started_ms, EventName::GetTarvoPdaAccountData, std::nullopt, address);
  // The index of this account goes into the deposit view built below.
  auto addresses_account = p_deposit_addresses::state::DepositAddressesAccount::from_account_data(*addresses);
  if (!addresses_account) {
    std::string text = "Failed to deserialize deposit addresses PDA account data due to: " +
                       std::string(tarvo_program_pack::name(addresses_account.error()));
    spdlog::error("{}", text);
    co_return failure(std::move(text));
  }

  // The mint of the deposit with its token metadata.
  step_started_ms = diagnostics::now_ms(*clock);
  // The 32 mint bytes run from kTarvoMintOffset to byte 72, ahead of the address field at
  // kDepositAddressOffset.
  std::array<std::uint8_t, 32> mint_bytes{};
  std::copy_n(data.begin() + kTarvoMintOffset, mint_bytes.size(), mint_bytes.begin());
  const tarvo_pubkey::Pubkey mint(mint_bytes);
  const std::string mint_text = mint.to_string();
  auto mint_account = co_await tarvo_repository.get_owned_account_data(mint);
  std::optional<std::string> mint_error;
  // A failed read and a mint not owned by the token program take one path: one error text and one
  // failure event under GetTarvoMintAccountData.
  if (!mint_account) {
    mint_error = mint_account.error();
  } else if (mint_account->owner != tarvo_program_ids::TOKEN_PROGRAM_ID) {
    mint_error = "Mint account " + mint_text + " is not owned by the token program";
  }
  if (mint_error) {
    std::string text = "Failed to get tarvo mint token metadata due to: " + *mint_error;
    spdlog::error("{}", text);
    send_step_event(*this, parent_span_id, step_started_ms, EventName::GetTarvoMintAccountData, text, address);
    co_return failure(std::move(text));
  }
  send_step_event(*this, parent_span_id, step_started_ms, EventName::GetTarvoMintAccountData, std::nullopt, address);
  // A metadata parse failure is logged and returned without a checkpoint event, as are the decode
  // failures above.
  auto metadata = tarvo_helper::deserialize_token_metadata(mint_account->data, mint_text);
  if (!metadata) {
    spdlog::error("Failed to deserialize tarvo mint token metadata due to: {}", metadata.error().message);
    co_return failure(metadata.error().message);
  }

  // Built from the intact data, before the buffer is moved into the request at the next step.
  auto view = pda_views::BridgeDepositRequestPda::from_program_account(data, addresses_account->index, *metadata);
  if (!view) co_return failure(view.error().message);

  execution::TransactionExecutionRequest request;
  request.type = execution::TransactionExecutionRequestType::Sweep;
  request.request_account_data = std::move(deposit->data);
  request.request_account_address = address;
  request.absolute_start_time_ms = absolute_start_time_ms;
  request.deserialized_execution_data = view->to_json();
  // The deposit's chain id travels with the queued request, as in claims.
  if (auto sent = intent_sender.send({tx_chain_id, std::move(request)}); !sent) {
    spdlog::error("Failed to broadcast sweep request to unbounded channel due to: {}", sent.error().message);
  }
  co_return tx_chain_id;
}

}  // namespace services::intent_execution_service
