#pragma once
// The bodies of the second calls (POST "/swap", POST "/withdraw") and of POST "/claim".
// Reading checks the shape only; the values reach the endpoint exactly as sent.
#include <string>
#include <string_view>
#include <vector>

#include <boost/system/result.hpp>

#include <tarvo_pubkey/pubkey.hpp>
#include <tarvo_sdk/transaction.hpp>

#include "json_record/json_record.hpp"

namespace models::intent_execution::request {

struct SwapIntentExecutionRequest {
  /// The user-signed swap request transaction, base64 of its wire form.
  std::string transaction;
  /// The swap request account that POST "/quote" returned (base58).
  std::string swap_request_pda;
};

struct WithdrawalIntentExecutionRequest {
  /// The user-signed withdrawal request transaction, base64 of its wire form.
  std::string transaction;
  /// The withdrawal request account that POST "/request-withdrawal" returned (base58).
  std::string withdrawal_request_pda;
};

struct ClaimIntentExecutionRequest {
  /// The swap or withdrawal request account to claim (base58).
  std::string request_account_address;
};

inline auto json_description(json_record::tag_t<SwapIntentExecutionRequest>) {
  using json_record::field;
  using R = SwapIntentExecutionRequest;
  return json_record::record<R>("SwapIntentExecutionRequest", field("transaction", &R::transaction),
                                field("swapRequestPda", &R::swap_request_pda));
}

inline auto json_description(json_record::tag_t<WithdrawalIntentExecutionRequest>) {
  using json_record::field;
  using R = WithdrawalIntentExecutionRequest;
  return json_record::record<R>("WithdrawalIntentExecutionRequest", field("transaction", &R::transaction),
                                field("withdrawalRequestPda", &R::withdrawal_request_pda));
}

inline auto json_description(json_record::tag_t<ClaimIntentExecutionRequest>) {
  using json_record::field;
  using R = ClaimIntentExecutionRequest;
  return json_record::record<R>("ClaimIntentExecutionRequest",
                                field("requestAccountAddress", &R::request_account_address));
}

/// The kind texts the second calls name their requests with in failure texts.
inline constexpr std::string_view kSwapRequestKind = "swap intent execution request";
inline constexpr std::string_view kWithdrawalRequestKind = "withdrawal intent execution request";

/// Decodes the body's two texts: the request account address must be a key, the transaction
/// canonical standard base64 of a transaction in the wire form whose instructions name only
/// existing account keys. The address is not returned: callers keep the text as sent.
boost::system::result<tarvo_sdk::Transaction, std::string> validate_intent_execution_request(
    std::string_view request_account_address, std::string_view transaction, std::string_view kind);

/// One compiled instruction with its indexes resolved against the message's account keys.
struct ExtractedInstruction {
  tarvo_pubkey::Pubkey program_id;
  std::vector<tarvo_pubkey::Pubkey> account_keys;
  std::vector<std::uint8_t> data;
};

/// The instructions of a message in order; an index without a key resolves to the
/// all-zero key (decoded transactions have none).
std::vector<ExtractedInstruction> extract_instructions(const tarvo_program::message::Message& message);

/// Checks the user-signed transaction against the server-built one it must equal but for
/// the user's signature: two signature slots; the same compute-unit settings,
/// associated-token-account and bridge instructions (the swap slippage may differ); then
/// the same header, account keys and recent blockhash, and a valid user signature in slot
/// 1 over the message. Returns the first difference's text.
boost::system::result<void, std::string> validate_signed_request_transaction(const tarvo_sdk::Transaction& cached,
                                                                             const tarvo_sdk::Transaction& submitted);

}  // namespace models::intent_execution::request

namespace models::intent_execution {
using request::ClaimIntentExecutionRequest;
using request::SwapIntentExecutionRequest;
using request::WithdrawalIntentExecutionRequest;
}  // namespace models::intent_execution
