#pragma once
// The Tarvo service: the operations of request handling that build, check and land Tarvo
// transactions and that read deposits, over the gateways it is given when the registry is
// built. Copies share every gateway; copying is cheap.
//
// Each family of operations lives in a source file of its own (tarvo_service_*.cpp); the
// members below are what they all share.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/multiprecision/cpp_int.hpp>
#include <boost/system/result.hpp>

#include <tarvo_pubkey/pubkey.hpp>
#include <tarvo_sdk/transaction.hpp>

#include "helpers/program_address_cache.hpp"
#include "config.hpp"
#include "helpers/text_result.hpp"
#include "models/deposit_addresses/response.hpp"
#include "models/swap/request.hpp"
#include "models/withdrawal/request.hpp"
#include "queues.hpp"
#include "repositories/postgres_repository.hpp"
#include "repositories/quillan_client_repository.hpp"
#include "repositories/sui_repository/sui_repository.hpp"
#include "repositories/tarvo_repository.hpp"
#include "repositories/token_cache_repository.hpp"
#include "repositories/transaction_retrieval_repository.hpp"

namespace services::tarvo_service {

using helpers::text_result::Result;

/// An unsigned request transaction and the address of the request account it creates.
struct RequestTransaction {
  tarvo_sdk::Transaction transaction;
  tarvo_pubkey::Pubkey request_account;
};

/// What the swap request transaction is built from: the validated quote body's fields and
/// the amount out after fees that the quote gave.
struct SwapRequestInputs {
  std::string target_token_address;
  std::string amount_in;
  std::string tarvo_account_address;
  std::uint32_t chain_id = 0;
  std::int16_t slippage_bps = 0;
  models::swap::SwapSideDirection side = models::swap::SwapSideDirection::Buy;
  boost::multiprecision::uint256_t min_output_amount = 0;
};

/// The withdrawal fee in the token's base units: the chain's fee setting (hundredths of the
/// price unit) / 100 / price * 10^decimals, in double precision in that order, truncated to
/// 64 bits: NaN and negative results give 0, results of 2^64 or more give 2^64 - 1.
std::uint64_t withdrawal_fee_base_units(std::uint16_t fee_setting, double price, std::uint8_t decimals);

/// Why a deposit claim failed. `refused`: the claim cannot be credited as it stands (an
/// unknown chain, an unreadable or failed transaction, no deposit in it). `unreached`: no
/// deposit was accepted and a submission did not reach the Tarvo chain, so a retry may
/// succeed.
struct DepositVerificationError {
  enum class Kind { refused, unreached };
  Kind kind = Kind::refused;
  std::string message;
};

/// The chat alert of one accepted deposit: the role mention, then one line naming the user,
/// chain, transaction and mint; no line feed at the end.
std::string deposit_alert_text(std::string_view role_id, const models::tarvo_deposit_tx::TarvoCrossChainDepositRequest& deposit);

class TarvoService {
 public:
  TarvoService(std::shared_ptr<const config::AppConfig> config,
               std::shared_ptr<const repositories::sui_repository::SuiRepository> sui_repository,
               repositories::tarvo_repository::TarvoRepository tarvo_repository,
               repositories::postgres_repository::PostgresRepository postgres_repository,
               repositories::transaction_retrieval_repository::TransactionRetrievalRepository
                   transaction_retrieval_repository,
               repositories::quillan_client_repository::QuillanClientRepository quillan_client,
               repositories::token_cache_repository::TokenCacheRepository token_cache,
               queues::ChatAlertSender chat_alerts, pellar_runtime::Clock& clock = pellar_runtime::system_clock());

  // Swap quotes (tarvo_service_swap.cpp).
  /// The unsigned swap request transaction that the user signs, with its swap request
  /// account; on a buy of a token without a Tarvo mint, first lands that mint's init_mint.
  boost::asio::awaitable<Result<RequestTransaction>> create_swap_request_transaction(SwapRequestInputs inputs) const;

  // Withdrawals (tarvo_service_withdrawal.cpp).
  /// The unsigned withdrawal request transaction that the user signs, with its withdrawal
  /// request account, once the amount covers the fee priced from the token's price.
  boost::asio::awaitable<Result<RequestTransaction>> create_request_withdrawal_transaction(
      models::withdrawal::RequestWithdrawalBody body) const;

  // Deposit addresses (tarvo_service_deposit_addresses.cpp).
  /// The user's (or receiver's) three deposit addresses, bound to a Sui sweep account first
  /// when the account is absent or has none of the configured package.
  boost::asio::awaitable<Result<models::deposit_addresses::UserDepositAddressesResponse>>
  get_or_initialise_user_deposit_addresses(std::string user) const;
  /// The reply of both deposit-address endpoints, with the configured chain statuses.
  models::deposit_addresses::MultichainDepositAddressesWithStatusResponse build_status_response(
      models::deposit_addresses::UserDepositAddressesResponse addresses,
      const repositories::quillan_client_repository::ChainStatuses& liquidity) const;
  /// Makes sure the receiver account of the destination on the chain exists, and records it.
  boost::asio::awaitable<Result<void>> initialise_multichain_receiver_pda(std::string destination,
                                                                          std::uint32_t chain_id,
                                                                          tarvo_pubkey::Pubkey receiver) const;
  /// The receiver's deposit addresses with statuses, the destination in place of its own
  /// chain family's address.
  boost::asio::awaitable<Result<models::deposit_addresses::MultichainDepositAddressesWithStatusResponse>>
  get_multichain_deposit_addresses_with_status(std::string receiver, std::string destination,
                                               std::uint32_t chain_id) const;

  // Deposit verification (tarvo_service_deposit_verification.cpp).
  /// Reads the transaction from its chain (101, 900, 8453 or 42161), verifies its deposits
  /// and submits them to the Tarvo chain one after the other, queueing one chat alert per
  /// accepted deposit. Answers other than Submitted are logged and passed over.
  boost::asio::awaitable<boost::system::result<void, DepositVerificationError>> verify_user_deposit_request(
      std::string transaction_id, std::uint32_t chain_id) const;

  // Members in this order; every family of operations reads them directly.
  std::shared_ptr<const config::AppConfig> config;
  std::shared_ptr<const repositories::sui_repository::SuiRepository> sui_repository;
  repositories::tarvo_repository::TarvoRepository tarvo_repository;
  repositories::postgres_repository::PostgresRepository postgres_repository;
  repositories::transaction_retrieval_repository::TransactionRetrievalRepository transaction_retrieval_repository;
  repositories::quillan_client_repository::QuillanClientRepository quillan_client;
  repositories::token_cache_repository::TokenCacheRepository token_cache;
  queues::ChatAlertSender chat_alerts;
  /// The clock of the "[Timer] " lines and of every wait.
  pellar_runtime::Clock* clock;
  /// The operator, unified-mint and mint addresses the quotes derive, kept once derived.
  std::shared_ptr<helpers::program_address_cache::ProgramAddressCache> program_addresses =
      std::make_shared<helpers::program_address_cache::ProgramAddressCache>();
};

}  // namespace services::tarvo_service
