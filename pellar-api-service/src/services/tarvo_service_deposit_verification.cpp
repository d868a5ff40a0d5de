// Deposit claims: read the transaction from its chain, verify it, submit its deposits.
#include <optional>
#include <string>
#include <utility>

#include <spdlog/spdlog.h>

#include "services/deposit_verification/evm_deposits.hpp"
#include "services/deposit_verification/solana_deposits.hpp"
#include "services/deposit_verification/sui_deposits.hpp"
#include "services/tarvo_service.hpp"

namespace services::tarvo_service {

namespace {

namespace verification = services::deposit_verification;
using Error = DepositVerificationError;
using Outcome = boost::system::result<void, Error>;

// Every failure of a claim except an unreached submission is of this kind.
Error refused(std::string message) { return {Error::Kind::refused, std::move(message)}; }

// Logs the text at error level and returns it as a refusal.
Error logged(std::string message) {
  spdlog::error("{}", message);
  return refused(std::move(message));
}

}  // namespace

// Each field is in backticks, and a space comes before the line feed. For role R, user u, chain
// 900, hash h and mint m the text reads "<@&R> \n Deposit request manually claimed on pellar for
// user: `u` on chain: `900` with tx hash: `h` for token mint: `m`".
std::string deposit_alert_text(std::string_view role_id, const verification::TarvoCrossChainDepositRequest& deposit) {
  return "<@&" + std::string(role_id) + "> \n Deposit request manually claimed on pellar for user: `" + deposit.user +
         "` on chain: `" + std::to_string(deposit.chain_id) + "` with tx hash: `" + deposit.tx_hash +
         "` for token mint: `" + deposit.mint + "`";
}

// Chooses the reader and verifier by chain id. Read failures are logged for every chain, but
// verification failures are logged only for Sui; Solana and EVM ones are returned as refusals
// without a log line.
boost::asio::awaitable<Outcome> TarvoService::verify_user_deposit_request(std::string transaction_id,
                                                                          std::uint32_t chain_id) const {
  const auto& retrieval = transaction_retrieval_repository;
  const auto& tarvo = tarvo_repository;
  // Starts as an empty success so that it can be assigned inside the switch; every case either
  // fills it or returns.
  verification::Result<verification::Deposits> deposits = verification::Deposits{};
  switch (chain_id) {
    case 101: {
      auto response = co_await retrieval.get_sui_transaction(transaction_id);
      if (!response) co_return logged("Failed to retrieve sui transaction due to: " + response.error());
      deposits = verification::verify_sui_deposit_request(*response, tarvo.sui_deposit_accounts,
                                                          tarvo.whitelisted_deposit_mints, tarvo.unified_mints);
      if (!deposits) co_return logged("Failed to verify sui deposits due to: " + deposits.error());
      break;
    }
    case 900: {
      auto transaction = co_await retrieval.get_solana_transaction(transaction_id);
      if (!transaction) co_return logged("Failed to retrieve transaction from solana due to: " + transaction.error());
      deposits = verification::verify_solana_deposit_request(*transaction, tarvo.solana_deposit_accounts,
                                                             tarvo.whitelisted_deposit_mints, tarvo.unified_mints);
      if (!deposits) co_return refused("Failed to verify solana deposits due to: " + deposits.error());
      break;
    }
    case 8453:
    case 42161: {
      // The chain name only shapes the error texts; both ids share one reader and one verifier.
      const std::string chain = chain_id == 8453 ? "base" : "arbitrum";
      auto read = co_await retrieval.get_evm_transaction_and_receipt(transaction_id, chain_id);
      if (!read) co_return logged("Failed to retrieve " + chain + " transaction due to: " + read.error());
      const verification::EvmTopics topics{retrieval.evm_transfer_topic(), retrieval.evm_native_received_topic()};
      deposits = verification::verify_evm_deposit_request(topics, read->transaction, read->receipt,
                                                          tarvo.evm_deposit_accounts, tarvo.whitelisted_deposit_mints,
                                                          tarvo.unified_mints, chain_id);
      if (!deposits) co_return refused("Failed to verify " + chain + " deposits due to: " + deposits.error());
      break;
    }
    default:
      co_return refused("Invalid chain id: " + std::to_string(chain_id));
  }
  // A transaction that verifies but holds no deposit is refused, and the message names the
  // transaction id.
  if (deposits->empty()) co_return refused("There are no deposits detected in this transaction: " + transaction_id);

  // One after the other, in the verifier's order; refusals and failures are logged only.
  bool accepted_any = false;
  // Keeps only the first submission error, for the reply when nothing is accepted.
  std::optional<std::string> unreached;
  for (auto& deposit : *deposits) {
    // Built before the submission, because the deposit is moved into it.
    const std::string alert = deposit_alert_text(config->discord_alert_role_id, deposit);
    auto answer = co_await tarvo.submit_cross_chain_deposit_request(std::move(deposit));
    if (!answer) {
      spdlog::error("Failed to submit deposit requests to tarvo ORVENs due to: {}", answer.error());
      if (!unreached) unreached = answer.error();
      continue;
    }
    // Other answers neither count as accepted nor mark the claim unreached, so a claim answered
    // only this way still succeeds.
    if (*answer != tarvo_rpc_client_api::CrossChainResponse::Submitted) {
      spdlog::error("Failed to submit deposit requests to tarvo ORVENs due to: Deposit submitted to tarvo ORVENs "
                    "returned: {}",
                    tarvo_rpc_client_api::to_string(*answer));
      continue;
    }
    accepted_any = true;
    // A failure to queue the alert is only logged; the deposit stays accepted.
    if (auto sent = chat_alerts.send(alert); !sent) {
      spdlog::error("Failed to send discord alert to publisher due to: {}", sent.error().message);
    }
  }
  // A claim of which nothing was accepted because the chain could not be reached has not
  // succeeded; repeating it is safe, as the chain answers Duplicate to what it already has.
  if (!accepted_any && unreached) {
    // For example, three deposits where the first is Submitted and the other two fail to reach the
    // chain end in success. If all three fail to reach it, this error carries the first failure's
    // text.
    co_return Error{Error::Kind::unreached, "Failed to submit deposit requests to tarvo ORVENs due to: " + *unreached};
  }
  co_return Outcome{};
}

}  // namespace services::tarvo_service
