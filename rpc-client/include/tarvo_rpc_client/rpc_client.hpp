#pragma once
// The asynchronous JSON-RPC client of the Tarvo chain, one per node URL, shared by every
// task that talks to that node. It holds no per-call state: every call builds its params,
// goes through the sender and reads the result into its record.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/multiprecision/cpp_int.hpp>
#include <json_record/value.hpp>
#include <tarvo_hash/hash.hpp>
#include <tarvo_pubkey/pubkey.hpp>
#include <tarvo_rpc_client_api/client_error.hpp>
#include <tarvo_rpc_client_api/config.hpp>
#include <tarvo_rpc_client_api/request.hpp>
#include <tarvo_rpc_client_api/response.hpp>
#include <tarvo_rpc_client_api/simulation.hpp>
#include <tarvo_sdk/transaction.hpp>
#include <tarvo_signature/signature.hpp>
#include <tarvo_transaction_status_client_types/transaction.hpp>

#include "tarvo_rpc_client/rpc_sender.hpp"

namespace tarvo_rpc_client::nonblocking::rpc_client {

namespace client_error = tarvo_rpc_client_api::client_error;
using tarvo_rpc_client_api::CommitmentConfig;
using tarvo_rpc_client_api::CrossChainResponse;
using tarvo_rpc_client_api::Response;
using tarvo_rpc_client_api::RpcKeyedAccount;
using tarvo_rpc_client_api::RpcProgramAccountsConfig;
using tarvo_rpc_client_api::RpcSendTransactionConfig;
using tarvo_rpc_client_api::RpcSimulateTransactionConfig;
using tarvo_rpc_client_api::RpcSimulateTransactionResult;
using tarvo_rpc_client_api::RpcTransactionFetchConfig;
using tarvo_rpc_client_api::request::RpcRequest;
using tarvo_transaction_status_client_types::EncodedConfirmedTransactionWithStatusMeta;
using tarvo_transaction_status_client_types::UiTransactionEncoding;

template <class T>
using ClientResult = client_error::Result<T>;

/// An account as the client returns it.
struct Account {
  std::uint64_t lamports = 0;
  std::vector<std::uint8_t> data;
  tarvo_pubkey::Pubkey owner;
  bool executable = false;
  std::uint64_t rent_epoch = 0;
  friend bool operator==(const Account&, const Account&) = default;
};

/// The latest blockhash and the last block height at which it is valid.
struct LatestBlockhash {
  tarvo_hash::Hash blockhash;
  std::uint64_t last_valid_block_height = 0;
};

/// One verified deposit to submit to the chain.
struct CrossChainDeposit {
  std::uint32_t chain_id = 0;
  std::string transaction_hash;  // hash or signature text, sent unchanged
  tarvo_pubkey::Pubkey user;
  std::string mint;  // mint or token id text, sent unchanged
  boost::multiprecision::uint256_t amount;
};

// Calls take their arguments by reference: await each call where it is made (as
// `co_await client.call(...)`), so that the arguments outlive it.
class RpcClient {
 public:
  /// A client of `url` with an HTTP sender (30-second time-out per attempt) and the default
  /// commitment finalized.
  static RpcClient new_client(std::string url);
  /// The same on an HTTP client of its own whose replies may be up to `max_reply_bytes`
  /// long (the shared client's bound is 64 MiB).
  static RpcClient new_client_with_reply_cap(std::string url, std::size_t max_reply_bytes);
  /// A client over any sender.
  explicit RpcClient(std::shared_ptr<rpc_sender::RpcSender> sender,
                     CommitmentConfig default_commitment = CommitmentConfig::finalized());

  CommitmentConfig commitment() const noexcept { return default_commitment_; }
  std::string url() const { return sender_->url(); }
  rpc_sender::RpcTransportStats get_transport_stats() const { return sender_->get_transport_stats(); }

  /// The common step: params must be a JSON array or null; yields the raw result, a
  /// sender failure tagged with the request kind.
  boost::asio::awaitable<ClientResult<json_record::Value>> send(RpcRequest request, json_record::Value params) const;

  /// getAccountInfo with data encoded "base64+zstd". The value is none when the node has no
  /// such account (or its data or owner cannot be read). A failed call is the error
  /// "AccountNotFound: pubkey={key}: {cause}" with the call's error kept as `wrapped()`;
  /// a null result is "AccountNotFound: pubkey={key}".
  boost::asio::awaitable<ClientResult<Response<std::optional<Account>>>> get_account_with_commitment(
      const tarvo_pubkey::Pubkey& pubkey, CommitmentConfig commitment) const;
  /// The account's data bytes at the default commitment; an absent account fails with
  /// "AccountNotFound: pubkey={key}" (see `is_account_not_found`).
  boost::asio::awaitable<ClientResult<std::vector<std::uint8_t>>> get_account_data(const tarvo_pubkey::Pubkey& pubkey) const;
  /// getLatestBlockhash with [{"commitment": level}].
  boost::asio::awaitable<ClientResult<LatestBlockhash>> get_latest_blockhash_with_commitment(
      CommitmentConfig commitment) const;
  /// getProgramAccounts; an unset commitment becomes the client's default.
  boost::asio::awaitable<ClientResult<std::vector<std::pair<tarvo_pubkey::Pubkey, Account>>>>
  get_program_accounts_with_config(const tarvo_pubkey::Pubkey& program_id, RpcProgramAccountsConfig config) const;
  /// simulateTransaction; unset encoding becomes base64 and unset commitment finalized.
  boost::asio::awaitable<ClientResult<Response<RpcSimulateTransactionResult>>> simulate_transaction_with_config(
      const tarvo_sdk::Transaction& transaction, RpcSimulateTransactionConfig config) const;
  /// sendTransaction; unset encoding becomes base64. The returned signature must be the
  /// transaction's own.
  boost::asio::awaitable<ClientResult<tarvo_signature::Signature>> send_transaction_with_config(
      const tarvo_sdk::Transaction& transaction, RpcSendTransactionConfig config) const;
  /// getTransaction.
  boost::asio::awaitable<ClientResult<EncodedConfirmedTransactionWithStatusMeta>> get_transaction_with_config(
      const tarvo_signature::Signature& signature, RpcTransactionFetchConfig config) const;
  /// submitCrossChainDeposit with five texts: chain id, hash, user key, mint, amount.
  boost::asio::awaitable<ClientResult<CrossChainResponse>> submit_cross_chain_deposit(CrossChainDeposit deposit) const;

  /// Turns program-account entries into (key, account) pairs; the first bad entry fails
  /// the whole list with `ParseError` "Pubkey" or "Account from rpc", tagged with `request`.
  static ClientResult<std::vector<std::pair<tarvo_pubkey::Pubkey, Account>>> parse_keyed_accounts(
      std::vector<RpcKeyedAccount> accounts, const RpcRequest& request);
  /// The wire form of the transaction in base58 or base64.
  static ClientResult<std::string> serialize_and_encode(const tarvo_sdk::Transaction& transaction,
                                                        UiTransactionEncoding encoding);
  /// The transaction's first typed signature; an error for a transaction without any.
  static ClientResult<tarvo_signature::TypedSignature> get_typed_signature(const tarvo_sdk::Transaction& transaction);

 private:
  std::shared_ptr<rpc_sender::RpcSender> sender_;
  CommitmentConfig default_commitment_;
};

/// True for the error of an account read whose node answered that it has no such account,
/// false for a failed call (transport, error reply, unreadable reply) or any other error.
bool is_account_not_found(const client_error::Error& error);

}  // namespace tarvo_rpc_client::nonblocking::rpc_client

namespace tarvo_rpc_client {
using nonblocking::rpc_client::Account;
using nonblocking::rpc_client::CrossChainDeposit;
using nonblocking::rpc_client::LatestBlockhash;
using nonblocking::rpc_client::RpcClient;
}  // namespace tarvo_rpc_client
