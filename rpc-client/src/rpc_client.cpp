/*
 * RpcClient builds a JSON-RPC params array for each call, sends it through an RpcSender and reads
 * the returned "result" into typed values. Every call passes through `send`, which checks the
 * params shape and tags sender errors with the request. Account calls decode each account record's
 * data and owner. A missing account becomes a ForUser error whose text starts with
 * `kAccountNotFound`, which `is_account_not_found` tests for. Transactions are serialized and
 * encoded as base58 or base64 before simulation or sending, and a sent transaction's returned
 * signature must equal its own first signature.
 */
#include "tarvo_rpc_client/rpc_client.hpp"

#include <bs58/bs58.hpp>
#include <fmt/format.h>
#include <json_record/read.hpp>
#include <spdlog/spdlog.h>
#include <tarvo_account_decoder_client_types/ui_account.hpp>

#include "pellar_runtime/base64.hpp"
#include "tarvo_rpc_client/http_sender.hpp"

namespace tarvo_rpc_client::nonblocking::rpc_client {

using tarvo_account_decoder_client_types::UiAccount;
using tarvo_account_decoder_client_types::UiAccountEncoding;
using tarvo_rpc_client_api::request::RpcError;
using tarvo_rpc_client_api::request::RpcRequestKind;
using tarvo_rpc_client_api::request::RpcResponseErrorData;

namespace {

// Prefix shared by every not-found error built here and by the check in `is_account_not_found`. It
// is followed by the key's text.
constexpr std::string_view kAccountNotFound = "AccountNotFound: pubkey=";

json_record::Value text(std::string s) { return json_record::Value(std::move(s)); }

json_record::Value array(std::vector<json_record::Value> items) { return json_record::Value::array(std::move(items)); }

// Attaches the request to an error produced without one.
client_error::Error tagged(client_error::Error error, const RpcRequest& request) {
  return std::move(error).with_request(request);
}

// An account's JSON record turned into an account, or none when its data cannot be
// decoded or its owner is no key.
std::optional<Account> to_account(const UiAccount& ui) {
  auto data = ui.data.decode();
  if (!data) return std::nullopt;
  auto owner = tarvo_pubkey::Pubkey::from_str(ui.owner);
  if (!owner) return std::nullopt;
  return Account{ui.lamports, std::move(*data), *owner, ui.executable, ui.rent_epoch};
}

}  // namespace

RpcClient RpcClient::new_client(std::string url) {
  // Uses a 30 s attempt timeout and the process-wide HTTP client.
  return RpcClient(http_sender::HttpSender::new_with_timeout(std::move(url), std::chrono::seconds(30)));
}

RpcClient RpcClient::new_client_with_reply_cap(std::string url, std::size_t max_reply_bytes) {
  // Same 30 s timeout, but with a client of its own that caps reply bodies at `max_reply_bytes`.
  return RpcClient(
      http_sender::HttpSender::new_with_reply_cap(std::move(url), std::chrono::seconds(30), max_reply_bytes));
}

RpcClient::RpcClient(std::shared_ptr<rpc_sender::RpcSender> sender, CommitmentConfig default_commitment)
    : sender_(std::move(sender)), default_commitment_(default_commitment) {}

boost::asio::awaitable<ClientResult<json_record::Value>> RpcClient::send(RpcRequest request,
                                                                         json_record::Value params) const {
  // Every call here builds an array; anything else is refused rather than sent.
  if (!params.is_array() && !params.is_null()) {
    // This error is returned before the sender is reached, so no HTTP request is made for it.
    co_return client_error::Error(request, client_error::ErrorKind::custom(
                                               "invalid params: expected a JSON array or null"));
  }
  auto result = co_await sender_->send(request, std::move(params));
  // Errors from the sender carry no request, so the request is attached here.
  if (!result) co_return tagged(std::move(result).error(), request);
  co_return std::move(*result);
}

boost::asio::awaitable<ClientResult<Response<std::optional<Account>>>> RpcClient::get_account_with_commitment(
    const tarvo_pubkey::Pubkey& pubkey, CommitmentConfig commitment) const {
  tarvo_rpc_client_api::RpcAccountReadConfig config;
  // Base64Zstd is requested, and `to_account` decodes it through `ui.data.decode()`.
  config.encoding = UiAccountEncoding::Base64Zstd;
  config.commitment = commitment;
  const std::string key = pubkey.to_string();
  json_record::Value params = array({text(key), tarvo_rpc_client_api::write_account_read_config_json(config)});
  auto result = co_await send(RpcRequestKind::GetAccountInfo, std::move(params));
  if (!result) {
    // Every transport or RPC failure becomes a ForUser error with the not-found prefix, the key
    // and the failure's text. The original is wrapped, which makes `is_account_not_found` return
    // false for it.
    const client_error::Error failure = std::move(result).error();
    co_return client_error::Error(RpcError::for_user(fmt::format("{}{}: {}", kAccountNotFound, key, failure.text())))
        .with_wrapped(failure);
  }
  // A null result yields the same prefix with no wrapped error, so `is_account_not_found` returns
  // true for it.
  if (result->is_null()) {
    co_return client_error::Error(RpcError::for_user(fmt::format("{}{}", kAccountNotFound, key)));
  }
  auto response = tarvo_rpc_client_api::read_account_response_json(*result);
  if (!response) co_return client_error::Error(RpcRequestKind::GetAccountInfo, std::move(response).error());
  // The account's debug form holds its whole data: build it only when it is written.
  if (spdlog::should_log(spdlog::level::trace)) {
    spdlog::trace("Response account {} {}", json_record::debug_quote(key),
                  response->value ? "Some(" + tarvo_account_decoder_client_types::debug_string(*response->value) + ")"
                                  : std::string("None"));
  }
  Response<std::optional<Account>> out;
  out.context = std::move(response->context);
  // A present account whose data or owner cannot be decoded leaves `value` empty, the same as a
  // missing account.
  if (response->value) out.value = to_account(*response->value);
  co_return out;
}

boost::asio::awaitable<ClientResult<std::vector<std::uint8_t>>> RpcClient::get_account_data(
    const tarvo_pubkey::Pubkey& pubkey) const {
  // Uses the client's default commitment.
  auto response = co_await get_account_with_commitment(pubkey, default_commitment_);
  if (!response) co_return std::move(response).error();
  // A missing account gives the unwrapped not-found error, matching the null-result case above.
  if (!response->value) {
    co_return client_error::Error(RpcError::for_user(fmt::format("{}{}", kAccountNotFound, pubkey.to_string())));
  }
  co_return std::move(response->value->data);
}

boost::asio::awaitable<ClientResult<LatestBlockhash>> RpcClient::get_latest_blockhash_with_commitment(
    CommitmentConfig commitment) const {
  const RpcRequest request = RpcRequestKind::GetLatestBlockhash;
  json_record::Value params = array({tarvo_rpc_client_api::write_commitment_config_json(commitment)});
  auto result = co_await send(request, std::move(params));
  if (!result) co_return std::move(result).error();
  auto response = tarvo_rpc_client_api::read_blockhash_response_json(*result);
  if (!response) co_return client_error::Error(request, std::move(response).error());
  auto hash = tarvo_hash::Hash::from_str(response->value.blockhash);
  // A blockhash string that does not parse as a Hash is a parse error tagged with the request.
  if (!hash) co_return client_error::Error(request, RpcError::parse_error("Hash"));
  co_return LatestBlockhash{*hash, response->value.last_valid_block_height};
}

// Converts every keyed account in order. The first bad key or undecodable account fails the whole
// list.
ClientResult<std::vector<std::pair<tarvo_pubkey::Pubkey, Account>>> RpcClient::parse_keyed_accounts(
    std::vector<RpcKeyedAccount> accounts, const RpcRequest& request) {
  std::vector<std::pair<tarvo_pubkey::Pubkey, Account>> pairs;
  pairs.reserve(accounts.size());
  for (auto& entry : accounts) {
    auto key = tarvo_pubkey::Pubkey::from_str(entry.pubkey);
    if (!key) return client_error::Error(request, RpcError::parse_error("Pubkey"));
    auto account = to_account(entry.account);
    if (!account) return client_error::Error(request, RpcError::parse_error("Account from rpc"));
    pairs.emplace_back(*key, std::move(*account));
    // Resetting each entry after conversion frees its encoded text as the loop goes. The encoded
    // and decoded forms of all accounts are then never held at the same time.
    entry = RpcKeyedAccount{};  // its encoded text is decoded now
  }
  return pairs;
}

boost::asio::awaitable<ClientResult<std::vector<std::pair<tarvo_pubkey::Pubkey, Account>>>>
RpcClient::get_program_accounts_with_config(const tarvo_pubkey::Pubkey& program_id, RpcProgramAccountsConfig config) const {
  const RpcRequest request = RpcRequestKind::GetProgramAccounts;
  // The default commitment fills in only when the caller's config has none.
  if (!config.account_config.commitment) config.account_config.commitment = default_commitment_;
  json_record::Value params = array({text(program_id.to_string()),
                                              tarvo_rpc_client_api::write_program_accounts_config_json(config)});
  auto result = co_await send(request, std::move(params));
  if (!result) co_return std::move(result).error();
  auto list = tarvo_rpc_client_api::read_program_accounts_json(*result);
  *result = json_record::Value();  // read into the list: release the parsed reply
  if (!list) co_return client_error::Error(request, std::move(list).error());
  co_return parse_keyed_accounts(std::move(*list).take_value(), request);
}

ClientResult<std::string> RpcClient::serialize_and_encode(const tarvo_sdk::Transaction& transaction,
                                                          UiTransactionEncoding encoding) {
  // A serialization failure is an error without a request, with the short_vec message appended.
  auto bytes = tarvo_sdk::write_tarvo_transaction_bytes(transaction);
  if (!bytes) {
    return client_error::Error(client_error::ErrorKind::custom(
        "Serialization failed: " + std::string(tarvo_short_vec::message(bytes.error()))));
  }
  switch (encoding) {
    case UiTransactionEncoding::Base58:
      return bs58::encode(*bytes);
    case UiTransactionEncoding::Base64:
      return pellar_runtime::base64_encode(*bytes);
    // Every encoding except base58 and base64 is refused, naming the encoding.
    default:
      return client_error::Error(client_error::ErrorKind::custom(
          fmt::format("unsupported encoding: {}. Supported encodings: base58, base64",
                      tarvo_transaction_status_client_types::to_string(encoding))));
  }
}

// The first signature is taken as the transaction's own. An unsigned transaction is an error.
ClientResult<tarvo_signature::TypedSignature> RpcClient::get_typed_signature(const tarvo_sdk::Transaction& transaction) {
  if (transaction.signatures.empty()) {
    return client_error::Error(client_error::ErrorKind::custom("transaction has no signatures"));
  }
  return transaction.signatures.front();
}

boost::asio::awaitable<ClientResult<Response<RpcSimulateTransactionResult>>> RpcClient::simulate_transaction_with_config(
    const tarvo_sdk::Transaction& transaction, RpcSimulateTransactionConfig config) const {
  const RpcRequest request = RpcRequestKind::SimulateTransaction;
  // Simulation defaults to base64 encoding and finalized commitment when the config leaves them
  // unset.
  if (!config.encoding) config.encoding = UiTransactionEncoding::Base64;
  if (!config.commitment) config.commitment = CommitmentConfig::finalized();
  auto encoded = serialize_and_encode(transaction, *config.encoding);
  if (!encoded) co_return std::move(encoded).error();
  json_record::Value params = array({text(std::move(*encoded)),
                                              tarvo_rpc_client_api::write_simulate_transaction_config_json(config)});
  auto result = co_await send(request, std::move(params));
  if (!result) co_return std::move(result).error();
  auto response = tarvo_rpc_client_api::read_simulate_transaction_response_json(*result);
  if (!response) co_return client_error::Error(request, std::move(response).error());
  co_return std::move(*response);
}

boost::asio::awaitable<ClientResult<tarvo_signature::Signature>> RpcClient::send_transaction_with_config(
    const tarvo_sdk::Transaction& transaction, RpcSendTransactionConfig config) const {
  const RpcRequest request = RpcRequestKind::SendTransaction;
  // Only the encoding is defaulted here. The commitment and other fields are written as the caller
  // set them.
  if (!config.encoding) config.encoding = UiTransactionEncoding::Base64;
  auto encoded = serialize_and_encode(transaction, *config.encoding);
  if (!encoded) co_return std::move(encoded).error();
  json_record::Value params = array({text(std::move(*encoded)),
                                              tarvo_rpc_client_api::write_send_transaction_config_json(config)});
  auto result = co_await send(request, std::move(params));
  if (!result) {
    const client_error::Error error = std::move(result).error();
    // Only an RPC response error is logged: its code and message, then, when it carries a
    // preflight result with logs, each log line numbered from 1 and right-aligned, followed by an
    // empty line.
    if (const RpcError* rpc = error.kind().rpc_error()) {
      if (const auto* response = rpc->get<RpcError::RpcResponseError>()) {
        spdlog::debug("{} {}", response->code, response->message);
        if (const auto* simulation = response->data.preflight_result(); simulation != nullptr && simulation->logs) {
          std::size_t number = 0;
          for (const auto& line : *simulation->logs) spdlog::debug("{:>3}: {}", ++number, line);
          spdlog::debug("");
        }
      }
    }
    // The error is returned unchanged after logging.
    co_return error;
  }
  // The result must be a JSON string. Any other value is an error tagged with the request.
  auto returned_text = json_record::read_string(*result);
  if (!returned_text) co_return client_error::Error(request, std::move(returned_text).error());
  auto returned = tarvo_signature::Signature::from_str(*returned_text);
  if (!returned) co_return client_error::Error(RpcError::parse_error(returned.error().message()));
  auto typed = get_typed_signature(transaction);
  if (!typed) co_return std::move(typed).error();
  const auto own = typed->get_signature();
  // The node's signature must match the transaction's first signature. A mismatch is a request
  // error naming both.
  if (!(*returned == own)) {
    co_return client_error::Error(RpcError::request_error(
        fmt::format("RPC node returned mismatched signature {}, expected {}", returned->to_string(), own.to_string())));
  }
  co_return *returned;
}

boost::asio::awaitable<ClientResult<EncodedConfirmedTransactionWithStatusMeta>> RpcClient::get_transaction_with_config(
    const tarvo_signature::Signature& signature, RpcTransactionFetchConfig config) const {
  const RpcRequest request = RpcRequestKind::GetTransaction;
  json_record::Value params = array({text(signature.to_string()),
                                              tarvo_rpc_client_api::write_transaction_fetch_config_json(config)});
  auto result = co_await send(request, std::move(params));
  if (!result) co_return std::move(result).error();
  auto transaction = tarvo_transaction_status_client_types::read_confirmed_transaction_json(*result);
  if (!transaction) co_return client_error::Error(request, std::move(transaction).error());
  co_return std::move(*transaction);
}

boost::asio::awaitable<ClientResult<CrossChainResponse>> RpcClient::submit_cross_chain_deposit(
    CrossChainDeposit deposit) const {
  const RpcRequest request = RpcRequestKind::SubmitCrossChainDeposit;
  // Every parameter is sent as text, in this order: chain id in decimal, transaction hash, user
  // key, mint and amount.
  json_record::Value params = array({text(std::to_string(deposit.chain_id)), text(deposit.transaction_hash),
                                              text(deposit.user.to_string()), text(deposit.mint),
                                              text(deposit.amount.str())});
  auto result = co_await send(request, std::move(params));
  if (!result) co_return std::move(result).error();
  auto response = tarvo_rpc_client_api::read_cross_chain_response_json(*result);
  if (!response) co_return client_error::Error(request, std::move(response).error());
  // Only the value is returned. The response context is dropped.
  co_return response->value;
}

// True only for an unwrapped ForUser error whose message starts with the prefix. The wrapped
// errors built when `send` fails are excluded, so a transport failure is not mistaken for a
// missing account.
bool is_account_not_found(const client_error::Error& error) {
  if (error.wrapped() != nullptr) return false;
  const RpcError* rpc = error.kind().rpc_error();
  if (rpc == nullptr) return false;
  const auto* for_user = rpc->get<RpcError::ForUser>();
  // `rfind` with position 0 tests the prefix only at the start of the message.
  return for_user != nullptr && for_user->message.rfind(kAccountNotFound, 0) == 0;
}

}  // namespace tarvo_rpc_client::nonblocking::rpc_client
