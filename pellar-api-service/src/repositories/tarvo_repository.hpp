#pragma once
// The gateway to the Tarvo chain: a sending and a reading RPC client, the keeper key as
// configured text, and the in-memory mirrors of chain accounts that the sync jobs fill and
// request handling reads. Copies share the clients and the maps; copying is cheap.
//
// The keeper text is checked once when the repository is built, and the keeper's public key
// (its address, which every request transaction names as fee payer) is kept from that check.
// Every operation that signs as the keeper decodes the text afresh into memory of its own,
// which is wiped when it ends: no secret half is held between operations.
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include <p_bridge/instructions/builder.hpp>
#include <p_bridge/state/pda/chain_config.hpp>
#include <p_minter/instructions/builder.hpp>
#include <p_minter/state/pda/unified_mint_map.hpp>
#include <p_minter/state/pda/whitelisted_deposit_mint.hpp>
#include <tarvo_pubkey/pubkey.hpp>
#include <tarvo_rpc_client/rpc_client.hpp>
#include <tarvo_sdk/instruction.hpp>
#include <tarvo_sdk/keypair.hpp>
#include <tarvo_sdk/transaction.hpp>

#include "config.hpp"
#include "helpers/text_result.hpp"
#include "models/tarvo_deposit_tx.hpp"
#include "pellar_runtime/clock.hpp"
#include "pellar_runtime/concurrent_map.hpp"

namespace repositories::tarvo_repository {

using p_bridge::state::pda::chain_config::ChainConfig;
using p_minter::state::pda::unified_mint_map::UnifiedMintMap;
using p_minter::state::pda::whitelisted_deposit_mint::WhitelistedDepositMint;
using tarvo_instruction::Instruction;
using tarvo_pubkey::Pubkey;

using helpers::text_result::Result;

/// The attempts of one landing, the confirmation reads of one attempt, and every pause.
inline constexpr unsigned kMaxLandingAttempts = 11;
inline constexpr unsigned kMaxConfirmationReads = 12;
inline constexpr std::chrono::milliseconds kLandingPause{100};
/// The compute-unit figure of every request transaction before the builders' margin.
inline constexpr std::uint32_t kComputeUnitsRequired = 500000;

/// Why a keeper text is no key pair, naming the variable and the reason but never any part
/// of the text: not base58, not 64 bytes, or a public half that is not the secret half's.
Result<void> check_keeper_keypair(std::string_view text);
/// The same check, giving the key pair's public key; the decoded pair is wiped before it returns.
Result<Pubkey> keeper_address_of(std::string_view text);

/// An account's data with the program that owns it.
struct OwnedAccountData {
  Pubkey owner;
  std::vector<std::uint8_t> data;
};

/// Why an account could not be read, with the text that `get_account_data` gives.
struct AccountReadFailure {
  /// The node answered that it has no such account.
  bool not_found = false;
  std::string text;
};

class TarvoRepository {
 public:
  /// Clients of `tarvo_tx_sending_rpc_url` and `tarvo_read_rpc_url`, the keeper text (checked
  /// here), the explorer URL and six empty maps. `clock` paces the landing pauses.
  static Result<TarvoRepository> create(const config::AppConfig& config,
                                        pellar_runtime::Clock& clock = pellar_runtime::system_clock());
  /// The same over clients built by the caller.
  static Result<TarvoRepository> from_clients(std::shared_ptr<tarvo_rpc_client::RpcClient> tx_sending_rpc_client,
                                              std::shared_ptr<tarvo_rpc_client::RpcClient> read_rpc_client,
                                              std::string keeper_keypair, std::string explorer_url,
                                              pellar_runtime::Clock& clock = pellar_runtime::system_clock());

  /// The account's data bytes, read at "processed". Fails with "Account: {address} not
  /// found" or "Failed to retrieve account data for account: {address}, due to: {error}".
  boost::asio::awaitable<Result<std::vector<std::uint8_t>>> get_account_data(const Pubkey& address) const;
  /// The same read, telling an account the node does not have from a read that failed.
  boost::asio::awaitable<boost::system::result<std::vector<std::uint8_t>, AccountReadFailure>> read_account_data(
      const Pubkey& address) const;

  /// The keeper's public key (the fee payer of every keeper transaction).
  Result<Pubkey> keeper_pubkey() const;

  /// The same read with the program that owns the account, for callers that must not trust
  /// data of the right layout written by anyone; the same failure texts.
  boost::asio::awaitable<Result<OwnedAccountData>> get_owned_account_data(const Pubkey& address) const;
  /// The owned read with the failure's kind.
  boost::asio::awaitable<boost::system::result<OwnedAccountData, AccountReadFailure>> read_owned_account(
      const Pubkey& address) const;

  /// The data of the first deposit-addresses account that holds `external_address` for the
  /// chain: an EVM address (8453, 42161), a Solana key (900) or a Sui address (101).
  boost::asio::awaitable<Result<std::vector<std::uint8_t>>> get_tarvo_deposit_addresses_pda_account_data(
      std::uint32_t chain_id, std::string external_address) const;

  /// Submits one verified deposit and returns the chain's answer, whatever it is. An error
  /// means the chain was not reached (transport, RPC error or unreadable answer) or the
  /// deposit could not be sent (a chain id or user key it does not take).
  boost::asio::awaitable<Result<tarvo_rpc_client_api::CrossChainResponse>> submit_cross_chain_deposit_request(
      models::tarvo_deposit_tx::TarvoCrossChainDepositRequest deposit) const;

  /// An unsigned transaction of `instructions`, paid by the keeper, on the latest blockhash.
  boost::asio::awaitable<Result<tarvo_sdk::Transaction>> craft_unsigned_tarvo_transaction(
      std::vector<Instruction> instructions) const;

  /// Reads the latest blockhash and returns the fixed figure 500000; nothing is simulated.
  boost::asio::awaitable<Result<std::uint32_t>> simulate_transaction_for_compute_units_required(
      std::vector<Instruction> instructions) const;

  /// The keeper's instructions; an instruction the builder cannot make is an error.
  Result<Instruction> craft_swap_request_instruction(const Pubkey& user, const Pubkey& request_account,
                                                     const Pubkey& unified_mint_account, const Pubkey& mint,
                                                     const Pubkey& user_token_account, const Pubkey& operator_account,
                                                     const p_bridge::instructions::RequestSwap& data) const;
  Result<Instruction> craft_withdrawal_request_instruction(const Pubkey& user, const Pubkey& request_account,
                                                           const Pubkey& unified_mint_account, const Pubkey& mint,
                                                           const Pubkey& user_token_account,
                                                           const Pubkey& operator_account,
                                                           const p_bridge::instructions::RequestWithdrawal& data) const;
  Result<Instruction> craft_initialise_mint_instruction(const Pubkey& mint, const p_minter::InitMint& data) const;
  Result<Instruction> craft_withholding_ata_instruction(const Pubkey& wallet, const Pubkey& mint) const;

  /// Adds the keeper's signature, simulates, sends and confirms, with up to 11 attempts of
  /// up to 12 confirmation reads, 100 ms apart; returns the signature in base58.
  boost::asio::awaitable<Result<std::string>> sign_and_send_tarvo_transaction(tarvo_sdk::Transaction transaction) const;

  // Members in this order; the maps are read and written directly by their users.
  std::shared_ptr<tarvo_rpc_client::RpcClient> tx_sending_rpc_client;
  std::shared_ptr<tarvo_rpc_client::RpcClient> read_rpc_client;

 private:
  std::string keeper_keypair_;  // base58 of the 64-byte key pair; a secret
  Pubkey keeper_address_;       // its public half

 public:
  pellar_runtime::ConcurrentMap<Pubkey, Pubkey> solana_deposit_accounts;
  pellar_runtime::ConcurrentMap<std::string, Pubkey> evm_deposit_accounts;
  pellar_runtime::ConcurrentMap<std::string, Pubkey> sui_deposit_accounts;
  pellar_runtime::ConcurrentMap<std::string, WhitelistedDepositMint> whitelisted_deposit_mints;
  pellar_runtime::ConcurrentMap<std::string, UnifiedMintMap> unified_mints;
  pellar_runtime::ConcurrentMap<std::uint32_t, ChainConfig> chain_configs;
  std::string explorer_url;

 private:
  TarvoRepository(std::shared_ptr<tarvo_rpc_client::RpcClient> sending, std::shared_ptr<tarvo_rpc_client::RpcClient> read,
                  std::string keeper_keypair, Pubkey keeper_address, std::string explorer,
                  pellar_runtime::Clock& clock);

  Result<tarvo_sdk::Keypair> keeper() const;

  pellar_runtime::Clock* clock_;
};

}  // namespace repositories::tarvo_repository
