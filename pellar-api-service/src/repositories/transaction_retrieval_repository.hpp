#pragma once
// The gateway through which deposit verification reads a claimed deposit transaction from
// its external chain: a Solana node, the EVM nodes of Base and Arbitrum and a Sui node,
// with the two EVM event topics that the EVM verification looks for. Built once by the
// registry; copies share the clients.
//
// Every read is bounded: each node call has its client's time-out, and a read makes at most
// 11 calls (or call pairs on EVM) with 100 ms pauses on the injected clock. Error texts name
// nodes only by scheme, host and port.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include "chain_rpc/evm.hpp"
#include "chain_rpc/solana.hpp"
#include "config.hpp"
#include "helpers/text_result.hpp"
#include "http_client/client.hpp"
#include "pellar_runtime/clock.hpp"
#include "sui_sdk/sui_client.hpp"
#include "sui_sdk/sui_client.hpp"

namespace repositories::transaction_retrieval_repository {

using helpers::text_result::Result;

/// The chains with an EVM client.
inline constexpr std::uint32_t kBaseChainId = 8453;
inline constexpr std::uint32_t kArbitrumChainId = 42161;

/// Tries of one transaction read, and the pause after each failed try (the last included).
inline constexpr unsigned kReadTries = 11;
inline constexpr std::chrono::milliseconds kReadPause{100};

/// An EVM transaction with its receipt; no receipt while the transaction is not mined.
struct EvmTransactionAndReceipt {
  chain_rpc::evm::Transaction transaction;
  std::optional<chain_rpc::evm::Receipt> receipt;
};

/// Per-call time-outs of the node clients.
struct ClientTimeouts {
  std::chrono::milliseconds solana = chain_rpc::solana::SolanaClient::kDefaultTimeout;
  std::chrono::milliseconds evm = chain_rpc::evm::EvmClient::kDefaultTimeout;
  std::chrono::milliseconds sui = sui_sdk::kDefaultRequestTimeout;
};

class TransactionRetrievalRepository {
 public:
  /// Builds the clients on `http`, in this order: the EVM clients (8453 on `base_rpc_url`,
  /// 42161 on `arbitrum_rpc_url`), the Solana client on `solana_rpc_url`, the Sui client on
  /// `sui_rpc_url`; then copies the two topic options. Sends nothing. A URL that the HTTP
  /// client cannot use fails with "{option}: {reason}", the reason naming no part of it.
  static Result<TransactionRetrievalRepository> create(const config::AppConfig& config,
                                                       std::shared_ptr<http_client::Client> http,
                                                       pellar_runtime::Clock& clock = pellar_runtime::system_clock(),
                                                       ClientTimeouts timeouts = {});

  /// The confirmed transaction of a Solana signature. A text that is not a signature fails at
  /// once with the signature reader's text; otherwise up to 11 reads, each failed one (an
  /// error, or a transaction the node does not have) logged at WARN as "Failed to retrieve
  /// solana transaction due to: {error}" and followed by a 100 ms pause; after the 11th,
  /// "Failed to retrieve solana transaction: {transaction_id} details".
  boost::asio::awaitable<Result<chain_rpc::solana::ConfirmedTransaction>> get_solana_transaction(
      std::string transaction_id) const;

  /// The transaction block of a Sui digest with every response part. A text that is not a
  /// digest fails at once with the digest reader's text; otherwise up to 11 reads, each
  /// failed one logged at WARN as "Failed to retrieve SUI transaction from RPC due to:
  /// {error}" and followed by a 100 ms pause; after the 11th, "Failed to retrive sui
  /// transaction: {digest}".
  boost::asio::awaitable<Result<sui_sdk::rpc_types::SuiTransactionBlockResponse>> get_sui_transaction(
      std::string transaction_id) const;

  /// The EVM transaction of a hash (64 hex digits, "0x" optional) on chain 8453 or 42161,
  /// with its receipt. A text that is not a hash fails at once with the hash reader's text.
  /// Up to 11 tries: the transaction, then (once it is found) its receipt, returned even when
  /// the node has none yet. A failed call logs WARN "Failed to retrieve evm transaction:
  /// {hash} from chain_id: {chain_id} due to: {error}", an unknown transaction "Transaction:
  /// {hash} is null", a failed receipt call "Failed to retrieve evm chain: {chain_id}
  /// transaction from RPC due to: {error}"; each ends the try with a 100 ms pause. After the
  /// 11th, "Failed to retrieve evm transaction: {hash} from chain_id: {chain_id}". {hash} is
  /// the text as given.
  boost::asio::awaitable<Result<EvmTransactionAndReceipt>> get_evm_transaction_and_receipt(std::string hash,
                                                                                           std::uint32_t chain_id) const;

  /// The topic options as configured (parsed where they are used).
  const std::string& evm_transfer_topic() const noexcept { return evm_transfer_topic_; }
  const std::string& evm_native_received_topic() const noexcept { return evm_native_received_topic_; }

  /// Whether an EVM client serves the chain.
  bool has_evm_client(std::uint32_t chain_id) const { return evm_clients_.count(chain_id) != 0; }

 private:
  TransactionRetrievalRepository() = default;

  std::shared_ptr<const chain_rpc::solana::SolanaClient> solana_client_;
  std::map<std::uint32_t, chain_rpc::evm::EvmClient> evm_clients_;
  std::shared_ptr<const sui_sdk::SuiClient> sui_client_;
  std::string evm_transfer_topic_;
  std::string evm_native_received_topic_;
  pellar_runtime::Clock* clock_ = &pellar_runtime::system_clock();
};

}  // namespace repositories::transaction_retrieval_repository
