// The unsigned swap request transaction that the user signs after POST "/quote".
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "common/helpers/tarvo_helper.hpp"
#include "helpers/program_address_cache.hpp"
#include "helpers/tarvo_helper.hpp"
#include "omnichain_ledger_common/mint.hpp"
#include "p_bridge/instructions/request_swap.hpp"
#include "p_shared_lib/account.hpp"
#include "p_tarvo/build_error.hpp"
#include "pellar_runtime/elapsed.hpp"
#include "services/tarvo_service.hpp"
#include "tarvo_cross_chain_primitives/types/u256.hpp"
#include "tarvo_program_ids/program_ids.hpp"
#include "tarvo_sdk/compute_budget.hpp"
#include "tarvo_sha256_hasher/sha256_hasher.hpp"
#include "vimkel_associated_token_account_client/address.hpp"

namespace services::tarvo_service {

namespace {

using models::swap::SwapSideDirection;
using p_bridge::instructions::request_swap::SwapDirection;
using tarvo_pubkey::Pubkey;
namespace program_address_cache = helpers::program_address_cache;
using program_address_cache::ProgramAddressCache;

/// Added to the estimated compute units of the two request instructions.
constexpr std::uint32_t kSwapComputeUnitMargin = 150000;
/// The compute-unit price of every swap request transaction, in micro-lamports.
constexpr std::uint64_t kSwapComputeUnitPrice = 350000;

// Derives a program address from the seeds under the program. On failure the text names the
// account, e.g. "Failed to derive the operator account: " followed by the deriver's message.
Result<Pubkey> program_address(std::initializer_list<tarvo_pubkey::Seed> seeds, const Pubkey& program,
                               std::string_view what) {
  auto derived = p_tarvo::derive(seeds, program);
  if (!derived) return "Failed to derive the " + std::string(what) + " account: " + derived.error().message;
  return *derived;
}

// The three program addresses of a swap request (kept out of the coroutine, whose frame
// cannot hold the seeds' brace lists). The operator and unified-mint accounts follow from
// the chain and the token alone and are kept once derived; the request account is new each time.
Result<Pubkey> operator_account_of(ProgramAddressCache& cache, std::uint32_t chain_id) {
  // Keyed on "operator" and the chain id alone. The seeds are "operator" and the chain id in
  // little-endian form, under the bridge program.
  return cache.get_or_derive(program_address_cache::key_of("operator", chain_id, std::string_view()), [&] {
    const auto chain_le = p_tarvo::u32_le(chain_id);
    return program_address({tarvo_pubkey::seed_of("operator"), chain_le}, tarvo_program_ids::BRIDGE_PROGRAM_ID,
                           "operator");
  });
}

Result<Pubkey> unified_mint_account_of(ProgramAddressCache& cache, std::uint32_t chain_id,
                                       const std::array<std::uint8_t, 32>& hashed_input) {
  // Keyed on the chain id and the input token's hash, which is also the third seed, under the
  // minter program. Each input token on a chain therefore gets its own unified-mint account.
  return cache.get_or_derive(program_address_cache::key_of("unified", chain_id, hashed_input), [&] {
    const auto chain_le = p_tarvo::u32_le(chain_id);
    return program_address({tarvo_pubkey::seed_of("unified"), chain_le, hashed_input},
                           tarvo_program_ids::MINTER_PROGRAM_ID, "unified-mint");
  });
}

// The Tarvo mint of a token on a chain, kept once derived.
omnichain_ledger_common::Result<Pubkey> tarvo_mint_of(ProgramAddressCache& cache, const std::string& token,
                                                      std::uint32_t chain_id) {
  // Keyed on the token text and the chain id. Failures come back in the mint library's own error
  // type, whose message the callers unwrap.
  return cache.get_or_derive(program_address_cache::key_of("mint", chain_id, token),
                             [&] { return omnichain_ledger_common::mint::get_tarvo_mint(token, chain_id); });
}

// Seeded with the user's 32 key bytes and the request id, so a fresh id gives a new account for
// every request from the same user.
Result<Pubkey> swap_request_account_of(const Pubkey& user, std::string_view request_id) {
  return program_address({tarvo_pubkey::seed_of("swap_request"), user.to_bytes(), tarvo_pubkey::seed_of(request_id)},
                         tarvo_program_ids::BRIDGE_PROGRAM_ID, "swap request");
}

// Hashes the raw bytes of the text with no change of case or prefix, so the same address written
// in another case gives a different hash.
std::array<std::uint8_t, 32> sha256_of(std::string_view text) {
  return tarvo_sha256_hasher::hash(tarvo_sha256_hasher::ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                                 text.size()))
      .to_bytes();
}

}  // namespace

// Resolves the input and output tokens from the side, then finds the input's Tarvo mint. When
// paying USDC it makes sure the output mint exists. It then builds the withholding and
// request-swap instructions, simulates them for compute units, and wraps them with the compute
// budget into one unsigned transaction.
boost::asio::awaitable<Result<RequestTransaction>> TarvoService::create_swap_request_transaction(
    SwapRequestInputs inputs) const {
  const std::uint32_t chain_id = inputs.chain_id;
  auto usdc = common::helpers::tarvo_helper::get_chain_usdc_mint(chain_id);
  if (!usdc) co_return usdc.error().message;
  // A buy spends the chain's USDC for the target token; a sell spends the target token for USDC.
  const bool buy = inputs.side == SwapSideDirection::Buy;
  const std::string input_token = buy ? *usdc : inputs.target_token_address;
  const std::string output_token = buy ? inputs.target_token_address : *usdc;

  auto operator_account = operator_account_of(*program_addresses, chain_id);
  if (!operator_account) co_return operator_account.error();
  const auto hashed_input_address = sha256_of(input_token);
  auto unified_mint_account = unified_mint_account_of(*program_addresses, chain_id, hashed_input_address);
  if (!unified_mint_account) co_return unified_mint_account.error();

  Pubkey input_mint;
  // The unified-mint map, looked up by the account's base58 text, takes precedence. Only an
  // unmapped token falls back to deriving its mint.
  if (auto mapped = tarvo_repository.unified_mints.get(unified_mint_account->to_string())) {
    input_mint = mapped->tarvo_mint();
  } else {
    auto derived = tarvo_mint_of(*program_addresses, input_token, chain_id);
    if (!derived) co_return derived.error().message;
    input_mint = *derived;
  }

  // This comparison, not inputs.side, decides both the output mint check below and the direction
  // written into the request.
  const bool pays_usdc = input_mint == tarvo_program_ids::TARVO_USDC_MINT;
  if (pays_usdc) {
    auto output_mint = tarvo_mint_of(*program_addresses, output_token, chain_id);
    if (!output_mint) co_return output_mint.error().message;
    auto account = co_await tarvo_repository.get_account_data(*output_mint);
    // Only an account the node reports absent is created; a failed read fails the quote, so
    // that a flaky node never has the keeper land a second init_mint.
    if (!account && account.error() != "Account: " + output_mint->to_string() + " not found") {
      co_return account.error();
    }
    // The metadata supplies the decimals, name and symbol of the new mint; a missing icon becomes
    // an empty string.
    if (!account) {
      auto metadata = co_await token_cache.get_token_meta(output_token, chain_id);
      if (!metadata) {
        std::string text = "Failed to retrieve token: " + output_token + " metadata due to: " + metadata.error();
        spdlog::error("{}", text);
        co_return text;
      }
      p_minter::InitMint record;
      record.chain_id = chain_id;
      // The token address goes in as raw text bytes. Its SHA-256 is hashed the same way as the
      // input token's unified-mint seed.
      record.token_address.assign(output_token.begin(), output_token.end());
      record.hashed_token_address = sha256_of(output_token);
      record.decimals = metadata->decimals;
      record.name = metadata->name;
      record.symbol = metadata->symbol;
      record.icon = metadata->icon.value_or("");
      auto init_mint = tarvo_repository.craft_initialise_mint_instruction(*output_mint, record);
      if (!init_mint) co_return init_mint.error();
      std::vector<tarvo_instruction::Instruction> init_instructions;
      init_instructions.push_back(std::move(*init_mint));
      // The init_mint goes out alone in its own transaction, signed and sent before the swap
      // request is built.
      auto init_transaction = co_await tarvo_repository.craft_unsigned_tarvo_transaction(std::move(init_instructions));
      if (!init_transaction) co_return init_transaction.error();
      auto landed = co_await tarvo_repository.sign_and_send_tarvo_transaction(std::move(*init_transaction));
      // A failed landing is the repository's to log; the swap request goes on either way.
      if (landed) spdlog::info("Successfully initialised output mint in this tarvo transaction: {}", *landed);
    }
  }

  // A fresh id per call, so two quotes from one user never share a request account.
  const std::string request_id = helpers::tarvo_helper::generate_request_uuid();
  auto user = Pubkey::from_str(inputs.tarvo_account_address);
  if (!user) co_return "Invalid tarvo account address: " + inputs.tarvo_account_address;
  auto swap_request_account = swap_request_account_of(*user, request_id);
  if (!swap_request_account) co_return swap_request_account.error();
  // The user's associated account of the input mint under the token program, which is passed to
  // the request-swap instruction.
  auto user_token_account = vimkel_associated_token_account_client::address::get_associated_token_address_with_program_id(
      *user, input_mint, tarvo_program_ids::TOKEN_PROGRAM_ID);
  if (!user_token_account) {
    co_return "Failed to derive the user token account: " + std::string(tarvo_pubkey::to_string(user_token_account.error()));
  }
  // Fee payer and payer of the withholding account: the keeper (checked inside the builder).
  auto withholding = tarvo_repository.craft_withholding_ata_instruction(*swap_request_account, input_mint);
  if (!withholding) co_return withholding.error();

  // The amount is parsed as decimal text into 256 bits; a failed parse returns the parser's own
  // message.
  auto amount_in = tarvo_cross_chain_primitives::types::u256::parse_decimal(inputs.amount_in);
  if (!amount_in) co_return std::string(tarvo_cross_chain_primitives::types::u256::message(amount_in.error()));

  p_bridge::instructions::RequestSwap record;
  record.request_id.assign(request_id.begin(), request_id.end());
  record.swap_direction = pays_usdc ? SwapDirection::Buy : SwapDirection::Sell;
  record.chain_id = chain_id;
  record.hashed_input_address = hashed_input_address;
  record.target_token_address = inputs.target_token_address;
  record.input_amount = p_shared_lib::account::AlignedU256::from_u256(*amount_in);
  // E.g. a slippage of -1 is written as 65535, and 50 stays 50.
  record.slippage_bps = static_cast<std::uint16_t>(inputs.slippage_bps);  // two's complement kept
  record.minimum_output_amount = p_shared_lib::account::AlignedU256::from_u256(inputs.min_output_amount);
  auto request_swap = tarvo_repository.craft_swap_request_instruction(
      *user, *swap_request_account, *unified_mint_account, input_mint, *user_token_account, *operator_account, record);
  if (!request_swap) co_return request_swap.error();

  // Only the withholding and request-swap instructions are simulated, as copies so that the
  // originals can go into the final transaction. The compute-budget instructions are left out of
  // the estimate.
  const auto simulate_started = clock->steady_now();
  std::vector<tarvo_instruction::Instruction> estimated;
  estimated.push_back(*withholding);
  estimated.push_back(*request_swap);
  auto units = co_await tarvo_repository.simulate_transaction_for_compute_units_required(std::move(estimated));
  if (!units) co_return units.error();
  spdlog::info("[Timer] Simulating tarvo transaction for compute units took: {}",
               pellar_runtime::format_elapsed(clock->steady_now() - simulate_started));

  const auto craft_started = clock->steady_now();
  std::vector<tarvo_instruction::Instruction> instructions;
  instructions.reserve(4);
  // The limit is the simulated units plus the margin, e.g. 42000 simulated units give a limit of
  // 192000. The two budget instructions go first, then the two request instructions in the
  // simulated order.
  instructions.push_back(tarvo_sdk::compute_budget::ComputeBudgetInstruction::set_compute_unit_limit(*units + kSwapComputeUnitMargin));
  instructions.push_back(tarvo_sdk::compute_budget::ComputeBudgetInstruction::set_compute_unit_price(kSwapComputeUnitPrice));
  instructions.push_back(std::move(*withholding));
  instructions.push_back(std::move(*request_swap));
  auto transaction = co_await tarvo_repository.craft_unsigned_tarvo_transaction(std::move(instructions));
  if (!transaction) co_return transaction.error();
  spdlog::info("[Timer] Crafting unsigned tarvo transaction took: {}",
               pellar_runtime::format_elapsed(clock->steady_now() - craft_started));
  // Returns the transaction together with the account derived above from the fresh request id,
  // which the transaction creates.
  co_return RequestTransaction{std::move(*transaction), *swap_request_account};
}

}  // namespace services::tarvo_service
