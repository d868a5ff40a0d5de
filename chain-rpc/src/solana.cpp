/*
 * Reads the "getTransaction" result into a ConfirmedTransaction and runs that call on a Solana
 * node. read_confirmed_transaction first checks the transaction part, then reads the status
 * metadata through read_meta, which uses read_lamports and read_token_balances. Each helper
 * returns a refusal text naming the field path, and the first refusal ends the whole read.
 * SolanaClient::get_transaction sends the params from get_transaction_params through the shared
 * json_rpc::Caller and wraps a refusal as a decode error.
 */
#include "chain_rpc/solana.hpp"

#include <utility>

#include <json_record/read.hpp>

namespace chain_rpc::solana {

namespace {

using json_record::Value;
template <class T>
using Read = boost::system::result<T, std::string>;

// These give the two refusal forms, "missing field `x`" and "field `x`: expected y"; at adds list
// indices, as in "meta.postTokenBalances[1]".
std::string missing(std::string_view name) { return "missing field `" + std::string(name) + "`"; }
std::string wrong(std::string_view name, std::string_view expected) {
  return "field `" + std::string(name) + "`: expected " + std::string(expected);
}
std::string at(std::string_view list, std::size_t i) { return std::string(list) + "[" + std::to_string(i) + "]"; }

// Both lamport lists are required, and an empty list is accepted. Only items of kind uint64 pass,
// so any other item, such as a text, refuses the whole list.
Read<std::vector<std::uint64_t>> read_lamports(const Value& meta, std::string_view key) {
  const std::string name = "meta." + std::string(key);
  const Value* list = meta.find(key);
  if (list == nullptr) return missing(name);
  if (!list->is_array()) return wrong(name, "a list");
  std::vector<std::uint64_t> out;
  out.reserve(list->items().size());
  for (const Value& item : list->items()) {
    if (item.kind() != json_record::Kind::uint64) return wrong(name, "unsigned 64-bit numbers");
    out.push_back(item.as_uint64());
  }
  return out;
}

// name is the entry's path, such as "meta.preTokenBalances[0]", and every refusal inside the entry
// starts with it.
Read<TokenBalance> read_token_balance(const Value& value, const std::string& name) {
  if (!value.is_object()) return wrong(name, "an object");
  TokenBalance balance;
  const Value* index = value.find("accountIndex");
  if (index == nullptr) return missing(name + ".accountIndex");
  // The bound keeps the narrowing below exact: 256 or more is refused rather than wrapped to a
  // small index.
  if (index->kind() != json_record::Kind::uint64 || index->as_uint64() > 255) {
    return wrong(name + ".accountIndex", "a number from 0 to 255");
  }
  balance.account_index = static_cast<std::uint8_t>(index->as_uint64());
  const Value* mint = value.find("mint");
  if (mint == nullptr) return missing(name + ".mint");
  if (!mint->is_string()) return wrong(name + ".mint", "a text");
  balance.mint = mint->as_string();
  // A missing owner and a null owner both leave it unset; any other value that is not a text is
  // refused.
  if (const Value* owner = value.find("owner"); owner != nullptr && !owner->is_null()) {
    if (!owner->is_string()) return wrong(name + ".owner", "a text");
    balance.owner = owner->as_string();
  }
  const Value* ui = value.find("uiTokenAmount");
  if (ui == nullptr) return missing(name + ".uiTokenAmount");
  if (!ui->is_object()) return wrong(name + ".uiTokenAmount", "an object");
  const Value* amount = ui->find("amount");
  if (amount == nullptr) return missing(name + ".uiTokenAmount.amount");
  // The amount must be a JSON text, but its characters are not checked, so "12x" is kept as given.
  if (!amount->is_string()) return wrong(name + ".uiTokenAmount.amount", "a text");
  balance.amount = amount->as_string();
  return balance;
}

Read<std::vector<TokenBalance>> read_token_balances(const Value& meta, std::string_view key) {
  const std::string name = "meta." + std::string(key);
  const Value* list = meta.find(key);
  // Unlike the lamport lists, a token list that is missing or null is not an error and reads as
  // empty.
  if (list == nullptr || list->is_null()) return std::vector<TokenBalance>();
  if (!list->is_array()) return wrong(name, "a list");
  std::vector<TokenBalance> out;
  out.reserve(list->items().size());
  for (std::size_t i = 0; i < list->items().size(); ++i) {
    auto balance = read_token_balance(list->items()[i], at(name, i));
    if (!balance) return balance.error();
    out.push_back(std::move(*balance));
  }
  return out;
}

// "err" is only tested for being present and non-null, so any value at all marks the transaction
// failed and an absent "err" means success. The lamport lists are read before the token lists, and
// the first refusal wins.
Read<TransactionStatusMeta> read_meta(const Value& meta) {
  if (!meta.is_object()) return wrong("meta", "an object");
  TransactionStatusMeta out;
  const Value* err = meta.find("err");
  out.failed = err != nullptr && !err->is_null();
  auto pre = read_lamports(meta, "preBalances");
  if (!pre) return pre.error();
  out.pre_balances = std::move(*pre);
  auto post = read_lamports(meta, "postBalances");
  if (!post) return post.error();
  out.post_balances = std::move(*post);
  auto pre_tokens = read_token_balances(meta, "preTokenBalances");
  if (!pre_tokens) return pre_tokens.error();
  out.pre_token_balances = std::move(*pre_tokens);
  auto post_tokens = read_token_balances(meta, "postTokenBalances");
  if (!post_tokens) return post_tokens.error();
  out.post_token_balances = std::move(*post_tokens);
  return out;
}

// The parsed message's keys ({"pubkey": ...} entries), or none for a raw message (texts).
Read<std::vector<std::string>> read_account_keys(const Value& message) {
  // "accountKeys" must be present even when the message is in the raw form.
  const Value* keys = message.find("accountKeys");
  if (keys == nullptr) return missing("transaction.message.accountKeys");
  if (!keys->is_array()) return wrong("transaction.message.accountKeys", "a list");
  std::vector<std::string> out;
  // An empty list gives no keys without deciding which form the message is in.
  if (keys->items().empty()) return out;
  // The first entry decides the form. If it is a text, the message is raw: every key is checked to
  // be a text and then dropped, so account_keys stays empty.
  if (keys->items().front().is_string()) {
    for (const Value& key : keys->items()) {
      if (!key.is_string()) return wrong("transaction.message.accountKeys", "texts only or objects only");
    }
    return out;  // the raw form
  }
  out.reserve(keys->items().size());
  for (std::size_t i = 0; i < keys->items().size(); ++i) {
    const std::string name = at("transaction.message.accountKeys", i);
    const Value& key = keys->items()[i];
    // Once the first entry is an object, every entry must be one, so a text later in the list is
    // refused here.
    if (!key.is_object()) return wrong(name, "an object");
    const Value* pubkey = key.find("pubkey");
    if (pubkey == nullptr) return missing(name + ".pubkey");
    if (!pubkey->is_string()) return wrong(name + ".pubkey", "a text");
    out.push_back(pubkey->as_string());
  }
  return out;
}

}  // namespace

// Builds [signature text, config] with jsonParsed encoding, confirmed commitment and
// maxSupportedTransactionVersion 0, so that versioned transactions are asked for too.
json_record::Value get_transaction_params(const tarvo_signature::Signature& signature) {
  Value config = Value::object();
  config.push_member("encoding", Value("jsonParsed"));
  config.push_member("commitment", Value("confirmed"));
  config.push_member("maxSupportedTransactionVersion", Value::from_uint64(0));
  return Value::array({Value(signature.to_string()), std::move(config)});
}

boost::system::result<ConfirmedTransaction, std::string> read_confirmed_transaction(const json_record::Value& result) {
  if (!result.is_object()) return std::string("expected a transaction object");
  ConfirmedTransaction out;
  const Value* transaction = result.find("transaction");
  if (transaction == nullptr) return missing("transaction");
  // An object is the JSON form and sets json_encoded. An array is taken as the binary [data,
  // encoding] pair and not looked into, so signatures and account keys stay empty.
  if (transaction->is_object()) {
    out.json_encoded = true;
    const Value* signatures = transaction->find("signatures");
    if (signatures == nullptr) return missing("transaction.signatures");
    if (!signatures->is_array()) return wrong("transaction.signatures", "a list");
    out.signatures.reserve(signatures->items().size());
    for (const Value& signature : signatures->items()) {
      // One signature that is not a text refuses the read; the texts are kept as written, not
      // decoded from base58.
      if (!signature.is_string()) return wrong("transaction.signatures", "texts");
      out.signatures.push_back(signature.as_string());
    }
    const Value* message = transaction->find("message");
    if (message == nullptr) return missing("transaction.message");
    if (!message->is_object()) return wrong("transaction.message", "an object");
    auto keys = read_account_keys(*message);
    if (!keys) return keys.error();
    out.account_keys = std::move(*keys);
  } else if (!transaction->is_array()) {
    return wrong("transaction", "an object or an encoded [data, encoding] pair");
  }
  // meta is optional: missing or null leaves it unset, while a meta that is present but not an
  // object is refused by read_meta.
  if (const Value* meta = result.find("meta"); meta != nullptr && !meta->is_null()) {
    auto read = read_meta(*meta);
    if (!read) return read.error();
    out.meta = std::move(*read);
  }
  return out;
}

boost::system::result<SolanaClient, std::string> SolanaClient::create(std::shared_ptr<http_client::Client> http,
                                                                      std::string url,
                                                                      std::chrono::milliseconds timeout) {
  // Only wraps Caller::create; no request is sent.
  auto caller = json_rpc::Caller::create(std::move(http), std::move(url), timeout);
  if (!caller) return caller.error();
  return SolanaClient(std::move(*caller));
}

boost::asio::awaitable<json_rpc::Result<std::optional<ConfirmedTransaction>>> SolanaClient::get_transaction(
    const tarvo_signature::Signature& signature) const {
  auto result = co_await caller_.call("getTransaction", get_transaction_params(signature));
  if (!result) co_return result.error();
  // A null result becomes an empty optional, so read_confirmed_transaction never sees null.
  if (result->is_null()) co_return std::optional<ConfirmedTransaction>();
  auto transaction = read_confirmed_transaction(*result);
  // A refusal keeps its field reason, inside "invalid transaction from {origin}: ...".
  if (!transaction) co_return json_rpc::decode_error("transaction", caller_.origin(), transaction.error());
  co_return std::optional<ConfirmedTransaction>(std::move(*transaction));
}

}  // namespace chain_rpc::solana
