/*
 * Implements the Tarvo gateway: the factories check the keeper text before any repository exists,
 * reads go through the reading client, and transactions and deposits go through the sending
 * client. The instruction builders wrap library builders and always pass the keeper's address.
 * Each signing operation decodes the keeper text afresh, and no failure text ever quotes that
 * text. The usual order is: craft instructions, turn them into an unsigned transaction paid by the
 * keeper, then pass it to sign_and_send_tarvo_transaction. That method signs, simulates, sends and
 * polls for confirmation under a fixed budget of retries, with every pause taken on the injected
 * clock.
 */
#include "repositories/tarvo_repository.hpp"

#include <sodium.h>

#include <utility>

#include <bs58/bs58.hpp>
#include <omnichain_ledger_common/address.hpp>
#include <omnichain_ledger_common/chain_id.hpp>
#include <p_deposit_addresses/instructions/builder.hpp>
#include <spdlog/spdlog.h>
#include <sui_types/base_types.hpp>
#include <tarvo_program_ids/program_ids.hpp>
#include <tarvo_rpc_client_api/config.hpp>
#include <tarvo_rpc_client_api/filter.hpp>
#include <tarvo_transaction_error/transaction_error.hpp>
#include <vimkel_associated_token_account_client/instruction.hpp>

#include "helpers/tarvo_helper.hpp"

namespace repositories::tarvo_repository {
namespace {

using helpers::text_result::failure;
using tarvo_rpc_client::RpcClient;
using tarvo_rpc_client_api::CommitmentConfig;
using tarvo_rpc_client_api::CommitmentLevel;

// Offsets of the external addresses in a deposit-addresses account.
constexpr std::uint64_t kEvmAddressOffset = 48;
constexpr std::uint64_t kSolanaAddressOffset = 72;
constexpr std::uint64_t kSuiAddressOffset = 104;

// Appears only inside failure texts, so the texts name the variable without quoting its value.
constexpr std::string_view kKeeperVariable = "TARVO_KEEPER_KEYPAIR";

// Decoded key bytes wiped when they go out of scope, whatever the path.
struct WipedBytes {
  std::vector<std::uint8_t> bytes;
  // The decoded vector is moved in here before any check, so the wipe also runs on the early
  // return for a wrong length.
  ~WipedBytes() { sodium_memzero(bytes.data(), bytes.size()); }
};

// keeper_failure("the text is not base58") gives "Invalid TARVO_KEEPER_KEYPAIR: the text is not
// base58".
std::string keeper_failure(std::string_view reason) {
  return "Invalid " + std::string(kKeeperVariable) + ": " + std::string(reason);
}

// The bytes to match in a deposit-addresses account and where they stand, by chain.
struct DepositAddressMatch {
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> bytes;
};

// Picks the parser and the offset by chain id; 8453 and 42161 share the EVM parser and offset. An
// id outside the switch gives, for 1, "Invalid chain id: 1". A failed parse passes on the parser's
// own text, except for 900, where the text quotes the address.
Result<DepositAddressMatch> deposit_address_match(std::uint32_t chain_id, std::string_view address) {
  switch (chain_id) {
    case 8453:
    case 42161: {
      auto evm = omnichain_ledger_common::address::parse_evm_address(address);
      if (!evm) return evm.error().message;
      return DepositAddressMatch{kEvmAddressOffset, {evm->begin(), evm->end()}};
    }
    case 900: {
      auto key = Pubkey::from_str(address);
      if (!key) return "Invalid Solana address: " + std::string(address) + " is not a base58 public key";
      return DepositAddressMatch{kSolanaAddressOffset, {key->to_bytes().begin(), key->to_bytes().end()}};
    }
    case 101: {
      auto sui = sui_types::base_types::SuiAddress::parse(address);
      if (!sui) return sui.error();
      return DepositAddressMatch{kSuiAddressOffset, {sui->bytes().begin(), sui->bytes().end()}};
    }
    default:
      return "Invalid chain id: " + std::to_string(chain_id);
  }
}

// Turns a builder result into this file's Result. Two kinds of error are handled: BuildError
// carries a message, and any other error is rendered with tarvo_pubkey::to_string. For example, a
// failed swap builder gives "Failed to build swap request instruction due to: {reason}".
template <class T, class E>
Result<T> built_or_error(boost::system::result<T, E> built, std::string_view what) {
  if (built) return std::move(*built);
  if constexpr (std::is_same_v<E, p_tarvo::BuildError>) {
    return "Failed to build " + std::string(what) + " instruction due to: " + built.error().message;
  } else {
    return "Failed to build " + std::string(what) + " instruction due to: " +
           std::string(tarvo_pubkey::to_string(built.error()));
  }
}

}  // namespace

// Runs the full decode and key-pair check of keeper_address_of and throws away the address.
Result<void> check_keeper_keypair(std::string_view text) {
  auto address = keeper_address_of(text);
  if (!address) return address.error();
  return {};
}

// Decodes the base58, checks the length, then lets from_bytes check that the two halves belong
// together. Only the derived public key leaves this function; the decoded bytes are wiped on every
// path.
Result<Pubkey> keeper_address_of(std::string_view text) {
  auto decoded = bs58::decode(text);
  if (!decoded) return keeper_failure("the text is not base58");
  WipedBytes bytes{std::move(*decoded)};
  // The text reports only the two byte counts, never any content. For example, 32 decoded bytes
  // gives "it decodes to 32 bytes, a key pair has " followed by the expected count.
  if (bytes.bytes.size() != tarvo_sdk::KEYPAIR_BYTES) {
    return keeper_failure("it decodes to " + std::to_string(bytes.bytes.size()) + " bytes, a key pair has " +
                          std::to_string(tarvo_sdk::KEYPAIR_BYTES));
  }
  auto keypair = tarvo_sdk::Keypair::from_bytes(bytes.bytes);
  if (!keypair) return keeper_failure("its public half is not the public key of its secret half");
  return keypair->pubkey();
}

// The clock is kept by address, so it must outlive this repository and every copy of it.
TarvoRepository::TarvoRepository(std::shared_ptr<RpcClient> sending, std::shared_ptr<RpcClient> read,
                                 std::string keeper_keypair, Pubkey keeper_address, std::string explorer,
                                 pellar_runtime::Clock& clock)
    : tx_sending_rpc_client(std::move(sending)),
      read_rpc_client(std::move(read)),
      keeper_keypair_(std::move(keeper_keypair)),
      keeper_address_(keeper_address),
      explorer_url(std::move(explorer)),
      clock_(&clock) {}

// Each URL gets its own client, even when both URLs are the same. The shared pointers make copies
// of the repository use the same two clients.
Result<TarvoRepository> TarvoRepository::create(const config::AppConfig& config, pellar_runtime::Clock& clock) {
  auto sending = std::make_shared<RpcClient>(RpcClient::new_client(config.tarvo_tx_sending_rpc_url));
  auto read = std::make_shared<RpcClient>(RpcClient::new_client(config.tarvo_read_rpc_url));
  return from_clients(std::move(sending), std::move(read), config.tarvo_keeper_keypair, config.tarvo_explorer_url, clock);
}

Result<TarvoRepository> TarvoRepository::from_clients(std::shared_ptr<RpcClient> tx_sending_rpc_client,
                                                      std::shared_ptr<RpcClient> read_rpc_client,
                                                      std::string keeper_keypair, std::string explorer_url,
                                                      pellar_runtime::Clock& clock) {
  // The keeper text is checked before construction, so a repository never exists with a text that
  // cannot be decoded.
  auto keeper_address = keeper_address_of(keeper_keypair);
  if (!keeper_address) return keeper_address.error();
  return TarvoRepository(std::move(tx_sending_rpc_client), std::move(read_rpc_client), std::move(keeper_keypair),
                         *keeper_address, std::move(explorer_url), clock);
}

// Decodes the key pair on every call instead of keeping it, so the secret half lives only as long
// as the caller's operation.
Result<tarvo_sdk::Keypair> TarvoRepository::keeper() const {
  auto keypair = tarvo_sdk::Keypair::from_base58_string(keeper_keypair_);
  // Checked when the repository was built; the reason is dropped, as it may quote the text.
  if (!keypair) return keeper_failure("the key pair cannot be decoded");
  return std::move(*keypair);
}

boost::asio::awaitable<Result<std::vector<std::uint8_t>>> TarvoRepository::get_account_data(
    const Pubkey& address) const {
  // Flattens the failure to its text, so callers of this method cannot tell a missing account from
  // a failed read.
  auto data = co_await read_account_data(address);
  if (!data) co_return std::move(data.error().text);
  co_return std::move(*data);
}

boost::asio::awaitable<boost::system::result<std::vector<std::uint8_t>, AccountReadFailure>>
TarvoRepository::read_account_data(const Pubkey& address) const {
  auto account = co_await read_owned_account(address);
  if (!account) co_return std::move(account).error();
  co_return std::move(account->data);
}

boost::asio::awaitable<Result<OwnedAccountData>> TarvoRepository::get_owned_account_data(const Pubkey& address) const {
  auto account = co_await read_owned_account(address);
  if (!account) co_return std::move(account.error().text);
  co_return std::move(*account);
}

boost::asio::awaitable<boost::system::result<OwnedAccountData, AccountReadFailure>>
TarvoRepository::read_owned_account(const Pubkey& address) const {
  // Reads at "processed". A missing account is reported by two paths: an RPC error classified as
  // not-found, or a successful answer with no value.
  auto account = co_await read_rpc_client->get_account_with_commitment(address, CommitmentConfig::processed());
  if (!account) {
    if (tarvo_rpc_client::nonblocking::rpc_client::is_account_not_found(account.error())) {
      co_return AccountReadFailure{true, "Account: " + address.to_string() + " not found"};
    }
    co_return AccountReadFailure{false, "Failed to retrieve account data for account: " + address.to_string() +
                                            ", due to: " + account.error().text()};
  }
  // A successful answer with no value gets the same not_found flag and the same text as the
  // classified RPC error.
  if (!account->value) co_return AccountReadFailure{true, "Account: " + address.to_string() + " not found"};
  co_return OwnedAccountData{account->value->owner, std::move(account->value->data)};
}

Result<Pubkey> TarvoRepository::keeper_pubkey() const { return keeper_address_; }

boost::asio::awaitable<Result<std::vector<std::uint8_t>>> TarvoRepository::get_tarvo_deposit_addresses_pda_account_data(
    std::uint32_t chain_id, std::string external_address) const {
  // For example, chain 42161 with an EVM address matches the parsed address bytes at offset 48. A
  // bad id or address returns here, before any RPC call.
  auto match = deposit_address_match(chain_id, external_address);
  if (!match) co_return match.error();

  tarvo_rpc_client_api::RpcProgramAccountsConfig config;
  // A single memcmp filter, so the node returns only accounts whose bytes at that offset equal the
  // address.
  config.filters = std::vector<tarvo_rpc_client_api::RpcFilterType>{tarvo_rpc_client_api::RpcFilterType::memcmp(
      tarvo_rpc_client_api::MemcmpFilter::new_raw_bytes(match->offset, std::move(match->bytes)))};
  config.account_config.encoding = tarvo_rpc_client_api::UiAccountEncoding::Base64;
  // Unlike the single-account reads, which use "processed", this search reads at "confirmed".
  config.account_config.commitment = CommitmentConfig::confirmed();
  auto accounts = co_await read_rpc_client->get_program_accounts_with_config(p_deposit_addresses::ID, std::move(config));
  if (!accounts) {
    co_return "Failed to get deposit addresses PDA for chain: " + std::to_string(chain_id) +
        ", external chain deposit address: " + external_address + " due to: " + accounts.error().text();
  }
  // No match is an error rather than empty data.
  if (accounts->empty()) {
    co_return "No deposit addresses PDA found for chain: " + std::to_string(chain_id) +
        ", external chain deposit address: " + external_address;
  }
  // When several accounts match, the first one in the node's order is taken.
  co_return std::move(accounts->front().second.data);
}

boost::asio::awaitable<Result<tarvo_rpc_client_api::CrossChainResponse>> TarvoRepository::submit_cross_chain_deposit_request(
    models::tarvo_deposit_tx::TarvoCrossChainDepositRequest deposit) const {
  using omnichain_ledger_common::chain_id::ChainId;
  // from_u32 can succeed for ids outside the four accepted chains; the switch below rejects those.
  const auto chain = omnichain_ledger_common::chain_id::from_u32(deposit.chain_id);
  if (!chain) co_return "Failed to parse chain_id from u32 for chain: " + std::to_string(deposit.chain_id);
  switch (*chain) {
    case ChainId::Sui:
    case ChainId::Solana:
    case ChainId::Base:
    case ChainId::Arbitrum:
      break;
    default:
      co_return "Invalid chain id provided: " + std::to_string(deposit.chain_id);
  }
  auto user = Pubkey::from_str(deposit.user);
  // The user key is parsed before anything is sent, so a bad key never reaches the chain.
  if (!user) co_return "Invalid user key: " + deposit.user + " is not a base58 public key";

  tarvo_rpc_client::CrossChainDeposit submission{deposit.chain_id, std::move(deposit.tx_hash), *user,
                                                 std::move(deposit.mint), deposit.amount};
  auto answer = co_await tx_sending_rpc_client->submit_cross_chain_deposit(std::move(submission));
  // Only a transport, RPC or decoding failure becomes an error here; any answer the chain gives is
  // returned as it is.
  if (!answer) co_return answer.error().text();
  co_return *answer;
}

boost::asio::awaitable<Result<tarvo_sdk::Transaction>> TarvoRepository::craft_unsigned_tarvo_transaction(
    std::vector<Instruction> instructions) const {
  // The keeper is the fee payer of the compiled message.
  auto message = tarvo_program::message::legacy::Message::new_(instructions, keeper_address_);
  if (!message) {
    co_return "Failed to compile tarvo transaction message due to: " + std::string(message.error().message());
  }
  auto latest = co_await tx_sending_rpc_client->get_latest_blockhash_with_commitment(CommitmentConfig::processed());
  if (!latest) {
    std::string text = "Failed to get latest tarvo blockhash due to: " + latest.error().text();
    spdlog::error("{}", text);
    co_return text;
  }
  // The blockhash is set after compiling, so a message that fails to compile costs no RPC call.
  message->recentBlockhash = latest->blockhash;
  co_return tarvo_sdk::Transaction::new_unsigned(std::move(*message));
}

boost::asio::awaitable<Result<std::uint32_t>> TarvoRepository::simulate_transaction_for_compute_units_required(
    std::vector<Instruction> instructions) const {
  // Compiled with no payer, only to show that the instructions compile. After that, a failed
  // blockhash read is the only other error; the constant is returned otherwise.
  auto message = tarvo_program::message::legacy::Message::new_(instructions, std::nullopt);
  if (!message) {
    co_return "Failed to compile tarvo transaction message due to: " + std::string(message.error().message());
  }
  auto latest = co_await tx_sending_rpc_client->get_latest_blockhash_with_commitment(CommitmentConfig::processed());
  if (!latest) co_return latest.error().text();
  message->recentBlockhash = latest->blockhash;
  co_return kComputeUnitsRequired;
}

Result<Instruction> TarvoRepository::craft_swap_request_instruction(
    const Pubkey& user, const Pubkey& request_account, const Pubkey& unified_mint_account, const Pubkey& mint,
    const Pubkey& user_token_account, const Pubkey& operator_account,
    const p_bridge::instructions::RequestSwap& data) const {
  return built_or_error(p_bridge::instructions::builder::request_swap(p_bridge::ID, keeper_address_, user,
                                                                      request_account, unified_mint_account, mint,
                                                                      user_token_account, operator_account, data),
                       "swap request");
}

Result<Instruction> TarvoRepository::craft_withdrawal_request_instruction(
    const Pubkey& user, const Pubkey& request_account, const Pubkey& unified_mint_account, const Pubkey& mint,
    const Pubkey& user_token_account, const Pubkey& operator_account,
    const p_bridge::instructions::RequestWithdrawal& data) const {
  // The builder takes the unified-mint account before the request account.
  return built_or_error(p_bridge::instructions::builder::request_withdrawal(
                            p_bridge::ID, keeper_address_, user, unified_mint_account, request_account, mint,
                            user_token_account, operator_account, data),
                        "withdrawal request");
}

Result<Instruction> TarvoRepository::craft_initialise_mint_instruction(const Pubkey& mint,
                                                                       const p_minter::InitMint& data) const {
  return built_or_error(p_minter::instructions::builder::init_mint(p_minter::ID, keeper_address_, mint, data),
                        "initialise mint");
}

// The idempotent variant, so the instruction does not fail when the associated token account
// already exists.
Result<Instruction> TarvoRepository::craft_withholding_ata_instruction(const Pubkey& wallet, const Pubkey& mint) const {
  return built_or_error(vimkel_associated_token_account_client::instruction::create_associated_token_account_idempotent(
                            keeper_address_, wallet, mint, tarvo_program_ids::TOKEN_PROGRAM_ID),
                        "associated token account");
}

boost::asio::awaitable<Result<std::string>> TarvoRepository::sign_and_send_tarvo_transaction(
    tarvo_sdk::Transaction transaction) const {
  // Kept const and copied at the start of each attempt, so every attempt signs a fresh copy of the
  // transaction as it was received.
  const tarvo_sdk::Transaction given = std::move(transaction);
  const auto instruction_map = helpers::tarvo_helper::extract_instruction_id_to_program_id_map(given.message);
  auto keypair = keeper();
  // Uses failure() because a plain string would be ambiguous for a Result that holds a string.
  if (!keypair) co_return failure(keypair.error());

  tarvo_rpc_client_api::RpcSimulateTransactionConfig simulate_config;
  // Signatures are verified and the blockhash is not replaced, so the simulation checks exactly
  // the bytes that will be sent.
  simulate_config.sig_verify = true;
  simulate_config.replace_recent_blockhash = false;
  simulate_config.inner_instructions = false;
  tarvo_rpc_client_api::RpcSendTransactionConfig send_config;
  // Preflight is skipped because the simulation above has already run.
  send_config.skip_preflight = true;
  send_config.preflight_commitment = CommitmentLevel::Processed;
  tarvo_rpc_client_api::RpcTransactionFetchConfig fetch_config;
  fetch_config.encoding = tarvo_transaction_status_client_types::UiTransactionEncoding::Base64;
  fetch_config.commitment = CommitmentConfig::confirmed();
  // Confirmation reads use base64 at "confirmed" and accept transactions up to version 0.
  fetch_config.max_supported_transaction_version = 0;

  // When every send succeeds but no confirmation comes, each attempt takes 11 pauses between its
  // 12 reads plus one pause at the end. That is 12 pauses of 100 ms, or 1.2 s, per attempt and
  // 13.2 s over 11 attempts, not counting RPC time.
  for (unsigned attempt = 0; attempt < kMaxLandingAttempts; ++attempt) {
    tarvo_sdk::Transaction working = given;
    // A partial signature adds the keeper's signature on the transaction's own blockhash and
    // leaves the other signature slots as they were.
    if (auto signed_ = working.try_partial_sign({*keypair}, given.message.recentBlockhash); !signed_) {
      std::string text = "Failed to sign tarvo transaction due to: " + signed_.error().message();
      spdlog::error("{}", text);
      co_return failure(std::move(text));
    }

    auto simulation = co_await tx_sending_rpc_client->simulate_transaction_with_config(working, simulate_config);
    if (!simulation) {
      // If the simulation itself cannot be run, this is only logged, and the attempt goes on to
      // send.
      spdlog::error("Failed to simulate transaction due to: {}", simulation.error().text());
    } else {
      spdlog::info("[sign_and_send_tarvo_transaction] Simulation result: {}",
                   tarvo_rpc_client_api::debug_string(*simulation));
      if (simulation->value.err) {
        // Only a simulated error that maps to a bridge instruction ends the operation; any other
        // simulated error is logged and the transaction is still sent.
        if (auto bridge_error = helpers::tarvo_helper::extract_bridge_instruction_error_from_simulation_result(
                simulation->value, instruction_map)) {
          co_return failure(std::move(*bridge_error));
        }
      }
    }

    auto sent = co_await tx_sending_rpc_client->send_transaction_with_config(working, send_config);
    if (!sent) {
      // A failed send skips confirmation; the pause at the end of the loop comes next, then a new
      // attempt.
      spdlog::warn("Failed to submit transaction due to: {}. Retrying...", sent.error().text());
    } else {
      const tarvo_signature::Signature signature = *sent;
      for (unsigned reads = 1;; ++reads) {
        auto fetched = co_await read_rpc_client->get_transaction_with_config(signature, fetch_config);
        // A transaction found without metadata counts as not yet found.
        if (fetched && fetched->transaction.meta) {
          const auto& meta = *fetched->transaction.meta;
          if (meta.err) {
            // An on-chain failure is final and is not retried; the text ends with "[on-chain
            // transaction]({explorer_url}/tx/{signature})".
            co_return failure("Tarvo transaction submitted and failed due to: Some(" + meta.err->debug() +
                             ") [on-chain transaction](" + explorer_url + "/tx/" + signature.to_string() + ")");
          }
          spdlog::info("Tarvo transaction submitted at this tx hash: {}", signature.to_string());
          // in_place_value marks the string as the success value; a bare string would be ambiguous
          // in a Result that holds a string.
          co_return Result<std::string>(boost::system::in_place_value, signature.to_string());
        }
        // After the 12th read the loop ends without its own pause; the outer pause follows, then
        // the next attempt signs and sends again.
        if (reads == kMaxConfirmationReads) {
          spdlog::warn(
              "Failed to retrieve submitted transaction: Transaction submitted but not found on chain after max "
              "retries. Retrying...");
          break;
        }
        spdlog::warn("Failed to retrieve submitted transaction. Retrying...");
        co_await clock_->sleep(kLandingPause);
      }
    }
    co_await clock_->sleep(kLandingPause);
  }
  // Reached only after all 11 attempts ended without a send and a confirmed read succeeding.
  co_return failure("Failed to submit transaction after max retries");
}

}  // namespace repositories::tarvo_repository
