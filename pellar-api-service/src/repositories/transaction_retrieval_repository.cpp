/*
 * Reads one transaction from Solana, Sui or an EVM chain by its id, retrying on failure. create
 * builds every node client on one shared HTTP client and stops at the first unusable URL. Each
 * read parses the id first and fails at once on bad text. It then hands a try function to
 * retry_times on the stored clock, where an empty optional from a try means try again. Only a
 * pointer to the clock is kept, so the clock passed to create must outlive the repository.
 */
#include "repositories/transaction_retrieval_repository.hpp"

#include <optional>
#include <utility>

#include <spdlog/spdlog.h>

#include "pellar_runtime/retry.hpp"
#include "sui_types/digests.hpp"
#include "tarvo_signature/signature.hpp"

namespace repositories::transaction_retrieval_repository {

namespace {

// "{option}: {reason}" when the HTTP client cannot send to the option's URL.
Result<void> check_url(std::string_view option, const std::string& url) {
  // Used for Sui only, whose client is built by a constructor that returns no error, so the URL is
  // checked here first.
  auto origin = http_client::usable_origin(url);
  if (!origin) return std::string(option) + ": " + origin.error();
  return {};
}

}  // namespace

Result<TransactionRetrievalRepository> TransactionRetrievalRepository::create(const config::AppConfig& config,
                                                                              std::shared_ptr<http_client::Client> http,
                                                                              pellar_runtime::Clock& clock,
                                                                              ClientTimeouts timeouts) {
  TransactionRetrievalRepository repository;
  // Each entry pairs a chain id with its option name and its config field, so a failed client
  // names the option that held the bad URL, e.g. "base_rpc_url: {reason}".
  const std::pair<std::uint32_t, std::pair<std::string_view, const std::string*>> evm_nodes[] = {
      {kBaseChainId, {"base_rpc_url", &config.base_rpc_url}},
      {kArbitrumChainId, {"arbitrum_rpc_url", &config.arbitrum_rpc_url}},
  };
  for (const auto& [chain_id, node] : evm_nodes) {
    auto client = chain_rpc::evm::EvmClient::create(http, *node.second, timeouts.evm);
    // Returning here drops the half-built repository, so create never hands back a partial value.
    if (!client) return std::string(node.first) + ": " + client.error();
    repository.evm_clients_.emplace(chain_id, std::move(*client));
  }

  auto solana = chain_rpc::solana::SolanaClient::create(http, config.solana_rpc_url, timeouts.solana);
  if (!solana) return "solana_rpc_url: " + solana.error();
  // The Solana and Sui clients sit behind shared pointers to const, so copies of the repository
  // share them, while the EVM clients are held by value in the map.
  repository.solana_client_ = std::make_shared<const chain_rpc::solana::SolanaClient>(std::move(*solana));

  if (auto usable = check_url("sui_rpc_url", config.sui_rpc_url); !usable) return usable.error();
  repository.sui_client_ = std::make_shared<const sui_sdk::SuiClient>(config.sui_rpc_url, http, timeouts.sui);

  repository.evm_transfer_topic_ = config.evm_transfer_topic;
  repository.evm_native_received_topic_ = config.evm_native_received_topic;
  repository.clock_ = &clock;
  return repository;
}

boost::asio::awaitable<Result<chain_rpc::solana::ConfirmedTransaction>>
TransactionRetrievalRepository::get_solana_transaction(std::string transaction_id) const {
  auto signature = tarvo_signature::Signature::from_str(transaction_id);
  if (!signature) co_return signature.error().message();
  auto found = co_await pellar_runtime::retry_times(
      *clock_, kReadTries, kReadPause,
      [&](unsigned) -> boost::asio::awaitable<std::optional<chain_rpc::solana::ConfirmedTransaction>> {
        auto transaction = co_await solana_client_->get_transaction(*signature);
        // An error and a successful reply with no transaction both count as a failed try; the text
        // built here for the second case names the parsed signature.
        if (transaction && transaction->has_value()) co_return std::move(**transaction);
        const std::string error =
            transaction ? "Transaction not found: " + signature->to_string() : transaction.error().message;
        spdlog::warn("Failed to retrieve solana transaction due to: {}", error);
        co_return std::nullopt;
      });
  if (found) co_return std::move(*found);
  // Uses the id as given, not the parsed signature's text.
  co_return "Failed to retrieve solana transaction: " + transaction_id + " details";
}

boost::asio::awaitable<Result<sui_sdk::rpc_types::SuiTransactionBlockResponse>>
TransactionRetrievalRepository::get_sui_transaction(std::string transaction_id) const {
  auto digest = sui_types::digests::Digest::parse(transaction_id);
  if (!digest) co_return digest.error();
  // The options are built once and reused by every try.
  const auto options = sui_sdk::rpc_types::SuiTransactionBlockResponseOptions::full_content();
  auto found = co_await pellar_runtime::retry_times(
      *clock_, kReadTries, kReadPause,
      [&](unsigned) -> boost::asio::awaitable<std::optional<sui_sdk::rpc_types::SuiTransactionBlockResponse>> {
        auto response = co_await sui_client_->get_transaction_block(*digest, options);
        if (response) co_return std::move(*response);
        spdlog::warn("Failed to retrieve SUI transaction from RPC due to: {}", response.error().text());
        co_return std::nullopt;
      });
  if (found) co_return std::move(*found);
  // Unlike the Solana path, this text uses the parsed digest's form rather than the input.
  co_return "Failed to retrive sui transaction: " + digest->to_string();
}

boost::asio::awaitable<Result<EvmTransactionAndReceipt>> TransactionRetrievalRepository::get_evm_transaction_and_receipt(
    std::string hash, std::uint32_t chain_id) const {
  auto parsed = chain_rpc::evm::parse_b256(hash);
  // The hash is parsed before the chain is looked up, so a bad hash fails even on a chain with no
  // client.
  if (!parsed) co_return parsed.error();
  const auto client = evm_clients_.find(chain_id);
  if (client == evm_clients_.end()) co_return "No EVM client for chain id: " + std::to_string(chain_id);

  // A reference into the map is taken once; reads never change the map, so the reference stays
  // valid across tries.
  const auto& evm = client->second;
  auto found = co_await pellar_runtime::retry_times(
      *clock_, kReadTries, kReadPause, [&](unsigned) -> boost::asio::awaitable<std::optional<EvmTransactionAndReceipt>> {
        auto transaction = co_await evm.get_transaction_by_hash(*parsed);
        if (!transaction) {
          spdlog::warn("Failed to retrieve evm transaction: {} from chain_id: {} due to: {}", hash, chain_id,
                       transaction.error().message);
          co_return std::nullopt;
        }
        if (!transaction->has_value()) {
          spdlog::warn("Transaction: {} is null", hash);
          co_return std::nullopt;
        }
        // The receipt is asked for only after the transaction is found. A successful call with no
        // receipt still ends the retries, while a failed call repeats both calls on the next try.
        auto receipt = co_await evm.get_transaction_receipt(*parsed);
        if (receipt) co_return EvmTransactionAndReceipt{std::move(**transaction), std::move(*receipt)};
        spdlog::warn("Failed to retrieve evm chain: {} transaction from RPC due to: {}", chain_id,
                     receipt.error().message);
        co_return std::nullopt;
      });
  if (found) co_return std::move(*found);
  co_return "Failed to retrieve evm transaction: " + hash + " from chain_id: " + std::to_string(chain_id);
}

}  // namespace repositories::transaction_retrieval_repository
