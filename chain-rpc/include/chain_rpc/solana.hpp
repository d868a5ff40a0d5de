#pragma once
// The Solana node read behind deposit verification: one confirmed transaction by signature
// ("getTransaction" in the "jsonParsed" encoding at "confirmed" commitment, versioned
// transactions included), read into a record of just what the verification uses.
//
// Solana's own transaction error kinds are not read: a non-null "err" in any form only marks
// the transaction as failed on chain.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>
#include <json_record/value.hpp>

#include "chain_rpc/json_rpc.hpp"
#include "http_client/client.hpp"
#include "tarvo_signature/signature.hpp"

namespace chain_rpc::solana {

/// One entry of "preTokenBalances" or "postTokenBalances".
struct TokenBalance {
  /// Index into the transaction's account keys.
  std::uint8_t account_index = 0;
  /// The token mint, base58 as the node wrote it.
  std::string mint;
  /// The token account's owner, base58 as the node wrote it; older nodes leave it out.
  std::optional<std::string> owner;
  /// "uiTokenAmount"."amount": the raw amount as the node's decimal text, unchecked.
  std::string amount;

  friend bool operator==(const TokenBalance&, const TokenBalance&) = default;
};

/// The status metadata ("meta").
struct TransactionStatusMeta {
  /// "err" was present and not null: the transaction failed on chain.
  bool failed = false;
  /// Lamports per account key, in key order.
  std::vector<std::uint64_t> pre_balances;
  std::vector<std::uint64_t> post_balances;
  /// A list the node leaves out (or gives as null) reads as empty.
  std::vector<TokenBalance> pre_token_balances;
  std::vector<TokenBalance> post_token_balances;

  friend bool operator==(const TransactionStatusMeta&, const TransactionStatusMeta&) = default;
};

struct ConfirmedTransaction {
  /// False when the node sent the transaction in a binary encoding ([data, encoding]);
  /// signatures and account keys are then empty.
  bool json_encoded = false;
  /// Base58 texts as the node wrote them; the first is the transaction's signature.
  std::vector<std::string> signatures;
  /// "pubkey" of each entry of the parsed message's "accountKeys", in order; empty when the
  /// message came in the raw form.
  std::vector<std::string> account_keys;
  /// None when the node gave no status metadata.
  std::optional<TransactionStatusMeta> meta;

  friend bool operator==(const ConfirmedTransaction&, const ConfirmedTransaction&) = default;
};

/// The parameters of the request: [signature, {"encoding":"jsonParsed","commitment":
/// "confirmed","maxSupportedTransactionVersion":0}].
json_record::Value get_transaction_params(const tarvo_signature::Signature& signature);

/// Reads a non-null "result" of "getTransaction"; errors are reasons such as
/// "missing field `meta.postBalances`".
boost::system::result<ConfirmedTransaction, std::string> read_confirmed_transaction(const json_record::Value& result);

/// One Solana node. Copies share the connection settings and the request ids.
class SolanaClient {
 public:
  /// 30 seconds per call.
  static constexpr std::chrono::milliseconds kDefaultTimeout{30'000};

  /// Fails, naming no part of the URL, when the HTTP client cannot use the URL. Sends
  /// nothing.
  static boost::system::result<SolanaClient, std::string> create(std::shared_ptr<http_client::Client> http,
                                                                 std::string url,
                                                                 std::chrono::milliseconds timeout = kDefaultTimeout);

  /// The transaction, or none when the node does not have it (yet) at "confirmed".
  boost::asio::awaitable<json_rpc::Result<std::optional<ConfirmedTransaction>>> get_transaction(
      const tarvo_signature::Signature& signature) const;

  const std::string& origin() const noexcept { return caller_.origin(); }

 private:
  explicit SolanaClient(json_rpc::Caller caller) : caller_(std::move(caller)) {}
  json_rpc::Caller caller_;
};

}  // namespace chain_rpc::solana
