/*
 * Builds the unsigned transaction for a withdrawal request. `plan_withdrawal` resolves the chain
 * config, user, accounts and mint data, using the repository's cached unified-mint record when one
 * exists. The coroutine then fetches the token's price and decimals, and `request_instructions`
 * turns them into a fee check and two instructions. Those instructions are simulated for compute
 * units and wrapped with two compute-budget instructions. Any failed step returns its text at
 * once, so later steps never run on partial data.
 */
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <omnichain_ledger_common/mint.hpp>
#include <p_bridge/instructions/builder.hpp>
#include <p_minter/instructions/builder.hpp>
#include <tarvo_cross_chain_primitives/types/u256.hpp>
#include <tarvo_program_ids/program_ids.hpp>
#include <tarvo_sdk/compute_budget.hpp>
#include <tarvo_sha256_hasher/sha256_hasher.hpp>
#include <vimkel_associated_token_account_client/address.hpp>

#include "common/helpers/tarvo_helper.hpp"
#include "helpers/tarvo_helper.hpp"
#include "services/tarvo_service.hpp"

namespace services::tarvo_service {

using helpers::text_result::failure;

namespace {

// The compute-unit margin over the estimate, and the unit price of withdrawal requests.
constexpr std::uint32_t kWithdrawalComputeUnitMargin = 150'000;
constexpr std::uint64_t kWithdrawalComputeUnitPrice = 350'000;

// 10^exponent by repeated squaring.
double power_of_ten(std::uint8_t exponent) {
  double result = 1.0;
  double base = 10.0;
  // Walks the exponent's bits from lowest to highest. For exponent 6 (binary 110): bit 0 is clear
  // and base becomes 100; bit 1 gives result 100 and base 10^4; bit 2 gives result 10^6.
  for (unsigned e = exponent; e != 0; e >>= 1) {
    if (e & 1U) result *= base;
    base *= base;
  }
  return result;
}

}  // namespace

std::uint64_t withdrawal_fee_base_units(std::uint16_t fee_setting, double price, std::uint8_t decimals) {
  // The setting divided by 100, then by the price, gives a token quantity; scaling by 10^decimals
  // converts it to base units. Example: setting 250, price 2.0, decimals 6 gives 2.5 / 2.0 = 1.25,
  // times 10^6, which is 1,250,000.
  const double fee = static_cast<double>(fee_setting) / 100.0 / price * power_of_ten(decimals);
  // A NaN or non-positive result means no fee is charged.
  if (std::isnan(fee) || fee <= 0.0) return 0;
  // The literal is 2^64, so any value the cast cannot represent saturates to the largest u64
  // instead of being converted.
  if (fee >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  // The cast truncates toward zero, so a fee of 1,250,000.9 becomes 1,250,000.
  return static_cast<std::uint64_t>(fee);
}

namespace {

// What steps 1 to 8 give: everything the price lookup and the instructions need.
struct WithdrawalPlan {
  std::uint16_t fee_setting = 0;
  std::string request_id;
  tarvo_pubkey::Pubkey user;
  tarvo_pubkey::Pubkey operator_account;
  tarvo_hash::Hash hashed_mint;
  tarvo_pubkey::Pubkey unified_mint;
  tarvo_pubkey::Pubkey tarvo_mint;
  std::string mint_external_token_address;
  // Starts as the request's chain and is replaced by the record's origin chain when a unified-mint
  // record exists.
  std::uint32_t mint_chain_id = 0;
  tarvo_pubkey::Pubkey user_token_account;
  tarvo_pubkey::Pubkey withdrawal_request;
};

// Derives every address and mint value without network calls, reading only the repository's
// in-memory maps. A fresh request id is generated on every call.
Result<WithdrawalPlan> plan_withdrawal(const repositories::tarvo_repository::TarvoRepository& tarvo,
                                       const models::withdrawal::RequestWithdrawalBody& body) {
  WithdrawalPlan plan;
  // 1. The chain's configuration, copied out of the map.
  const auto chain_config = tarvo.chain_configs.get(body.chain_id);
  if (!chain_config) return failure("Chain config not found for chain id: " + std::to_string(body.chain_id));
  plan.fee_setting = chain_config->withdrawal_fee();
  // 2.-5. Request id, user, operator account, hashed mint address.
  plan.request_id = helpers::tarvo_helper::generate_request_uuid();
  const auto user = tarvo_pubkey::Pubkey::from_str(body.tarvo_account_address);
  if (!user) return failure(std::string(tarvo_pubkey::message(user.error())));
  plan.user = *user;
  const auto operator_account = p_bridge::pda::operator_address(p_bridge::ID, body.chain_id);
  if (!operator_account) return failure(operator_account.error().message);
  plan.operator_account = *operator_account;
  plan.hashed_mint = tarvo_sha256_hasher::hash(tarvo_sha256_hasher::bytes_of(body.mint_origin_address));

  // 6. The unified-mint record of the token, when the sync jobs have one.
  const auto unified_mint = p_minter::pda::unified_mint_address(tarvo_program_ids::MINTER_PROGRAM_ID, body.chain_id,
                                                                plan.hashed_mint.as_bytes());
  if (!unified_mint) return failure(unified_mint.error().message);
  plan.unified_mint = *unified_mint;
  plan.mint_chain_id = body.chain_id;
  // With a record, the external address comes from its stored bytes with padding stripped, and the
  // mint and chain come from the record. Without one, the mint is derived from the body's address
  // and chain, and that address is used as given.
  if (const auto record = tarvo.unified_mints.get(unified_mint->to_string())) {
    auto canonical = common::helpers::tarvo_helper::bytes_to_string_without_padding(record->origin_token_address());
    if (!canonical) return failure(canonical.error().message);
    plan.mint_external_token_address = std::move(*canonical);
    plan.tarvo_mint = record->tarvo_mint();
    plan.mint_chain_id = record->origin_chain_id();
  } else {
    auto derived = omnichain_ledger_common::mint::get_tarvo_mint(body.mint_origin_address, body.chain_id);
    if (!derived) return failure(derived.error().message);
    plan.tarvo_mint = *derived;
    plan.mint_external_token_address = body.mint_origin_address;
  }

  // 7.-8. The user's token account and the withdrawal request account.
  const auto user_token_account = vimkel_associated_token_account_client::address::get_associated_token_address_with_program_id(
      plan.user, plan.tarvo_mint, tarvo_program_ids::TOKEN_PROGRAM_ID);
  if (!user_token_account) return failure(std::string(tarvo_pubkey::to_string(user_token_account.error())));
  plan.user_token_account = *user_token_account;
  const auto withdrawal_request = p_bridge::pda::withdrawal_request_address(
      p_bridge::ID, plan.user,
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(plan.request_id.data()), plan.request_id.size()));
  if (!withdrawal_request) return failure(withdrawal_request.error().message);
  plan.withdrawal_request = *withdrawal_request;
  return plan;
}

// Steps 10 to 14: the fee, the amount against it, and the two instructions of the request.
Result<std::vector<tarvo_instruction::Instruction>> request_instructions(
    const repositories::tarvo_repository::TarvoRepository& tarvo, const models::withdrawal::RequestWithdrawalBody& body,
    const WithdrawalPlan& plan, double price, std::uint8_t decimals) {
  using Out = std::vector<tarvo_instruction::Instruction>;
  // Computed before the amount is parsed, so a malformed amount still fails only after this step.
  const std::uint64_t fee = withdrawal_fee_base_units(plan.fee_setting, price, decimals);
  const auto amount = tarvo_cross_chain_primitives::types::u256::parse_decimal(body.amount);
  if (!amount) return failure(std::string(tarvo_cross_chain_primitives::types::u256::message(amount.error())));
  // The comparison is done in 256 bits, and an amount equal to the fee passes.
  if (*amount < tarvo_cross_chain_primitives::U256(fee)) {
    return failure("Requested withdrawal amount is less than fee charges [RequestedAmountTooLow]");
  }
  // The withholding instruction is placed first in the returned pair, ahead of the request
  // instruction.
  auto withholding = tarvo.craft_withholding_ata_instruction(plan.withdrawal_request, plan.tarvo_mint);
  if (!withholding) return failure(withholding.error());
  p_bridge::instructions::RequestWithdrawal record;
  record.request_id.assign(plan.request_id.begin(), plan.request_id.end());
  record.chain_id = body.chain_id;
  record.mint_chain_id = plan.mint_chain_id;
  record.destination_address = body.destination_address;
  record.mint_external_token_address = plan.mint_external_token_address;
  record.hashed_mint_address = plan.hashed_mint.to_bytes();
  record.amount = p_shared_lib::account::AlignedU256::from_u256(*amount);
  record.price = price;
  auto request = tarvo.craft_withdrawal_request_instruction(plan.user, plan.withdrawal_request, plan.unified_mint,
                                                            plan.tarvo_mint, plan.user_token_account,
                                                            plan.operator_account, record);
  if (!request) return failure(request.error());
  // Order matters to the caller, which appends these two after the compute-budget instructions.
  return Out{std::move(*withholding), std::move(*request)};
}

}  // namespace

boost::asio::awaitable<Result<RequestTransaction>> TarvoService::create_request_withdrawal_transaction(
    models::withdrawal::RequestWithdrawalBody body) const {
  // Planning runs first, so a bad address or missing chain config fails before any price lookup.
  auto plan = plan_withdrawal(tarvo_repository, body);
  if (!plan) co_return failure(std::move(plan).error());

  // 9. The token's price and decimals.
  const std::string mint_text = plan->tarvo_mint.to_string();
  auto price = co_await quillan_client.get_token_price(mint_text);
  if (!price) {
    co_return failure("Failed to get token price for tarvo mint: " + mint_text +
                                          " due to: " + price.error());
  }
  const double value = price->price.value;
  // The negated form also rejects NaN and infinities, which a plain `value <= 0.0` test would let
  // through.
  if (!(std::isfinite(value) && value > 0.0)) {
    // A price of 0 would make the fee 2^64 - 1, a negative one a fee of 0.
    co_return failure("Failed to get token price for tarvo mint: " + mint_text +
                                          " due to: Invalid price for token " + mint_text + ": " +
                                          std::to_string(value));
  }

  // The validated price is also written into the request record, alongside the fee derived from
  // it.
  auto instructions = request_instructions(tarvo_repository, body, *plan, value, price->decimals);
  if (!instructions) co_return failure(std::move(instructions).error());

  // 15.-17. The compute budget, then the unsigned transaction of the four instructions.
  auto estimate = co_await tarvo_repository.simulate_transaction_for_compute_units_required(*instructions);
  if (!estimate) co_return failure(std::move(estimate).error());
  std::vector<tarvo_instruction::Instruction> all;
  // The limit is the simulated estimate plus a 150,000 margin; an estimate of 200,000 gives a
  // limit of 350,000.
  all.push_back(tarvo_sdk::compute_budget::ComputeBudgetInstruction::set_compute_unit_limit(*estimate + kWithdrawalComputeUnitMargin));
  all.push_back(tarvo_sdk::compute_budget::ComputeBudgetInstruction::set_compute_unit_price(kWithdrawalComputeUnitPrice));
  // The transaction ends up with four instructions: unit limit, unit price, withholding, request.
  for (auto& instruction : *instructions) all.push_back(std::move(instruction));
  auto transaction = co_await tarvo_repository.craft_unsigned_tarvo_transaction(std::move(all));
  if (!transaction) co_return failure(std::move(transaction).error());
  // The planned withdrawal request address is returned with the transaction, because the fresh
  // request id behind it is not otherwise exposed.
  co_return Result<RequestTransaction>(boost::system::in_place_value,
                                       RequestTransaction{std::move(*transaction), plan->withdrawal_request});
}

}  // namespace services::tarvo_service
