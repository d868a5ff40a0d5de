/*
 * Turns plain fixture structs into the JSON that Solana, EVM and Sui nodes return for transaction
 * lookups, and installs handlers on a FakeRpcNode that answer those lookups. Each serve function
 * indexes its fixtures in a map held through a shared_ptr that the handlers capture, so the data
 * outlives the serve call. The lookup key is the first string parameter of the call. Solana and
 * Sui fixtures are turned into JSON once, when served; EVM fixtures are turned into JSON on each
 * request. Fields the fixtures do not set are filled with fixed values, and an unknown key answers
 * JSON null, except on Sui, which answers an RPC error.
 */
#include "test_support/chain_fixtures.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace test_support {
namespace json = boost::json;

namespace {

constexpr std::string_view kTokenProgram = "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA";
constexpr std::string_view kSystemProgram = "11111111111111111111111111111111";
// Every Solana reply carries this blockhash, and every EVM transaction, receipt and log carries
// the block hash below; neither varies with the fixture.
constexpr std::string_view kRecentBlockhash = "9sHcv6xwn9YkB8nxTUGKDwPwNnmqVp5oAXxU8Fdkm4J6";
constexpr std::string_view kBlockHash = "0x5f1c2ac1e5ad2a4a7a63dc3a9f7d0b6e2f8f17f0b0d6b1b8e2a7c3d4e5f60718";

// "0.0025" for "2500" at 6 decimals; the amount as given when it is not digits.
std::string ui_amount_string(const std::string& amount, std::uint8_t decimals) {
  // Empty or non-digit amounts are returned unchanged and never reformatted.
  if (amount.empty() || !std::all_of(amount.begin(), amount.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return amount;
  }
  std::string digits = amount;
  // For "2500" at 6 decimals, 3 zeros are padded on to give "0002500". That splits into whole "0"
  // and fraction "002500", which trims to "0025", giving "0.0025". "1000000" at 6 decimals becomes
  // just "1".
  if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
  std::string whole = digits.substr(0, digits.size() - decimals);
  std::string fraction = digits.substr(digits.size() - decimals);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return fraction.empty() ? whole : whole + "." + fraction;
}

// The owner key is omitted when the fixture has none. The program id is always the token program.
json::value token_balance_json(const SolanaTokenBalanceFixture& balance) {
  json::object entry;
  entry["accountIndex"] = balance.account_index;
  entry["mint"] = balance.mint;
  if (balance.owner) entry["owner"] = *balance.owner;
  entry["programId"] = kTokenProgram;
  const std::string ui = ui_amount_string(balance.amount, balance.decimals);
  json::object ui_amount;
  ui_amount["amount"] = balance.amount;
  ui_amount["decimals"] = balance.decimals;
  char* end = nullptr;
  // uiAmount is a number only when the whole string parses; a non-digit amount gets null while
  // uiAmountString keeps the raw text.
  const double number = std::strtod(ui.c_str(), &end);
  if (!ui.empty() && end == ui.c_str() + ui.size()) {
    ui_amount["uiAmount"] = number;
  } else {
    ui_amount["uiAmount"] = nullptr;
  }
  ui_amount["uiAmountString"] = ui;
  entry["uiTokenAmount"] = std::move(ui_amount);
  return entry;
}

json::array balances_json(const std::vector<std::uint64_t>& balances) {
  json::array out;
  for (const auto b : balances) out.push_back(b);
  return out;
}

// Casts to unsigned char before tolower, because passing a negative char is undefined.
std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Gives an empty string when params is not an array, is empty, or has no string first.
std::string first_param(const RpcCall& call) {
  if (!call.params.is_array() || call.params.as_array().empty() || !call.params.as_array()[0].is_string()) return {};
  return std::string(call.params.as_array()[0].as_string());
}

}  // namespace

json::value SolanaTransactionFixture::to_json() const {
  json::array keys;
  for (std::size_t i = 0; i < account_keys.size(); ++i) {
    // Key 0 is the only signer. Every key but the last is writable, and key 0 always is: three
    // keys give true, true, false, and a single key gives true.
    keys.push_back(json::object{{"pubkey", account_keys[i]},
                                {"signer", i == 0},
                                {"source", "transaction"},
                                {"writable", i + 1 < account_keys.size() || i == 0}});
  }
  json::array instructions;
  // With two or more keys, the message holds one system transfer of a fixed 5,000,000 lamports
  // from key 0 to key 1, whatever the balances say.
  if (account_keys.size() >= 2) {
    json::object info{{"destination", account_keys[1]}, {"lamports", 5000000}, {"source", account_keys[0]}};
    instructions.push_back(json::object{{"parsed", json::object{{"info", std::move(info)}, {"type", "transfer"}}},
                                        {"program", "system"},
                                        {"programId", kSystemProgram},
                                        {"stackHeight", nullptr}});
  }
  json::array sigs;
  for (const auto& s : signatures) sigs.push_back(json::value(s));

  json::object meta;
  meta["computeUnitsConsumed"] = 150;
  meta["err"] = err;
  meta["fee"] = fee;
  meta["innerInstructions"] = json::array();
  meta["logMessages"] = json::array{"Program 11111111111111111111111111111111 invoke [1]",
                                    "Program 11111111111111111111111111111111 success"};
  meta["postBalances"] = balances_json(post_balances);
  // Token balance lists are left out when the fixture does not set them, unlike an empty list,
  // which gives [].
  if (post_token_balances) {
    json::array list;
    for (const auto& b : *post_token_balances) list.push_back(token_balance_json(b));
    meta["postTokenBalances"] = std::move(list);
  }
  meta["preBalances"] = balances_json(pre_balances);
  if (pre_token_balances) {
    json::array list;
    for (const auto& b : *pre_token_balances) list.push_back(token_balance_json(b));
    meta["preTokenBalances"] = std::move(list);
  }
  meta["rewards"] = json::array();
  // The status mirrors err: {"Ok": null} when err is null, otherwise {"Err": err}.
  meta["status"] = err.is_null() ? json::value(json::object{{"Ok", nullptr}}) : json::value(json::object{{"Err", err}});

  json::object message;
  message["accountKeys"] = std::move(keys);
  message["instructions"] = std::move(instructions);
  message["recentBlockhash"] = kRecentBlockhash;

  json::object result;
  result["blockTime"] = 1'734'268'800;
  result["meta"] = std::move(meta);
  result["slot"] = slot;
  result["transaction"] = json::object{{"message", std::move(message)}, {"signatures", std::move(sigs)}};
  result["version"] = 0;
  return result;
}

void serve_solana_transactions(FakeRpcNode& node, std::vector<SolanaTransactionFixture> transactions) {
  auto by_signature = std::make_shared<std::map<std::string, json::value>>();
  for (const auto& tx : transactions) {
    // Transactions are indexed by their first signature. One without signatures cannot be looked
    // up, and for a repeated first signature the later fixture wins.
    if (!tx.signatures.empty()) (*by_signature)[tx.signatures.front()] = tx.to_json();
  }
  node.set_handler("getTransaction", [by_signature](const RpcCall& call) -> RpcAnswer {
    auto it = by_signature->find(first_param(call));
    return it == by_signature->end() ? json::value(nullptr) : it->second;
  });
}

json::value EvmTransactionFixture::transaction_json() const {
  json::object tx;
  tx["accessList"] = json::array();
  tx["blockHash"] = kBlockHash;
  tx["blockNumber"] = "0x16a3b2c";
  // Writes the chain id in hex without leading zeros: 8453 gives "0x2105".
  tx["chainId"] = "0x" + [&] {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(chain_id));
    return std::string(buffer);
  }();
  tx["from"] = from;
  tx["gas"] = "0x5208";
  tx["gasPrice"] = "0x4c4b40";
  tx["hash"] = hash;
  tx["input"] = "0x";
  tx["maxFeePerGas"] = "0x5f5e100";
  tx["maxPriorityFeePerGas"] = "0xf4240";
  tx["nonce"] = "0x1f";
  tx["r"] = "0x3c1d9e4f6a2b8c7d5e0f1a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f";
  tx["s"] = "0x2b7e8f9a0b1c2d3e4f5061728394a5b6c7d8e9f00112233445566778899aabb";
  // to is null when the fixture sets none, in both the transaction and the receipt.
  tx["to"] = to ? json::value(*to) : json::value(nullptr);
  tx["transactionIndex"] = "0x3";
  tx["type"] = "0x2";
  tx["v"] = "0x1";
  tx["value"] = value;
  tx["yParity"] = "0x1";
  return tx;
}

json::value EvmTransactionFixture::receipt_json() const {
  // Without a receipt, the receipt lookup answers null while the transaction lookup still answers.
  if (!receipt) return nullptr;
  json::array logs;
  for (std::size_t i = 0; i < receipt->logs.size(); ++i) {
    const auto& log = receipt->logs[i];
    json::array topics;
    for (const auto& t : log.topics) topics.push_back(json::value(t));
    logs.push_back(json::object{{"address", log.address},
                                {"blockHash", kBlockHash},
                                {"blockNumber", "0x16a3b2c"},
                                {"data", log.data},
                                {"logIndex", "0x" + std::to_string(i)},
                                {"removed", false},
                                {"topics", std::move(topics)},
                                {"transactionHash", hash},
                                {"transactionIndex", "0x3"}});
  }
  json::object out;
  out["blockHash"] = kBlockHash;
  out["blockNumber"] = "0x16a3b2c";
  out["contractAddress"] = nullptr;
  out["cumulativeGasUsed"] = "0x2c4a1";
  out["effectiveGasPrice"] = "0x4c4b40";
  out["from"] = from;
  out["gasUsed"] = "0x5208";
  out["logs"] = std::move(logs);
  // An empty bloom filter: 512 zero hex digits.
  out["logsBloom"] = "0x" + std::string(512, '0');
  out["status"] = receipt->status;
  out["to"] = to ? json::value(*to) : json::value(nullptr);
  out["transactionHash"] = hash;
  out["transactionIndex"] = "0x3";
  out["type"] = "0x2";
  return out;
}

// Gives 64 hex digits with no 0x prefix: 48 zeros, then the value in 16 digits, so 1 becomes 63
// zeros and "1". The output suits amount_word in erc20_transfer_log.
std::string evm_word(std::uint64_t value) {
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(value));
  return std::string(48, '0') + buffer;
}

std::string evm_address_topic(std::string_view address) {
  if (address.substr(0, 2) == "0x") address.remove_prefix(2);
  // For a 40-digit address, returns "0x", 24 zeros and the address in lowercase: 64 hex digits in
  // all.
  return "0x" + std::string(24, '0') + lower(address);
}

EvmLogFixture erc20_transfer_log(std::string token, std::string_view from, std::string_view to,
                                 std::string_view amount_word) {
  // Topics are the transfer topic, then from, then to. The data is "0x" plus amount_word, so
  // amount_word must already be 64 hex digits with no prefix.
  return EvmLogFixture{std::move(token),
                       {std::string(kErc20TransferTopic), evm_address_topic(from), evm_address_topic(to)},
                       "0x" + std::string(amount_word)};
}

void serve_evm_transactions(FakeRpcNode& node, std::vector<EvmTransactionFixture> transactions) {
  auto by_hash = std::make_shared<std::map<std::string, EvmTransactionFixture>>();
  // Hashes are lowercased both here and on lookup, so lookups ignore case. The fixtures are moved
  // into the map, and a later duplicate replaces an earlier one.
  for (auto& tx : transactions) (*by_hash)[lower(tx.hash)] = std::move(tx);
  node.set_handler("eth_getTransactionByHash", [by_hash](const RpcCall& call) -> RpcAnswer {
    auto it = by_hash->find(lower(first_param(call)));
    return it == by_hash->end() ? json::value(nullptr) : it->second.transaction_json();
  });
  node.set_handler("eth_getTransactionReceipt", [by_hash](const RpcCall& call) -> RpcAnswer {
    auto it = by_hash->find(lower(first_param(call)));
    return it == by_hash->end() ? json::value(nullptr) : it->second.receipt_json();
  });
}

json::value sui_address_owner(std::string_view address) { return json::object{{"AddressOwner", address}}; }

json::value sui_shared_owner(std::uint64_t initial_shared_version) {
  return json::object{{"Shared", json::object{{"initial_shared_version", initial_shared_version}}}};
}

json::value SuiTransactionBlockFixture::to_json() const {
  // The same gas coin and object digest appear in every Sui reply, whatever the fixture.
  constexpr std::string_view kGasCoin = "0x1f2e3d4c5b6a79880f1e2d3c4b5a69788f9e0d1c2b3a49586f7e8d9c0b1a2938";
  constexpr std::string_view kObjectDigest = "7dkLMfRcuj1iF2vJpGZpn4Eq5uCGqrBkhMu8vJ9tTiDK";
  // gas_ref is reused as the payment, the effects' gas object and the base of the mutated object
  // change.
  const json::value gas_ref = json::object{{"objectId", kGasCoin}, {"version", 4312}, {"digest", kObjectDigest}};

  json::object data;
  data["messageVersion"] = "v1";
  data["transaction"] = json::object{
      {"kind", "ProgrammableTransaction"},
      {"inputs", json::array{json::object{{"type", "pure"}, {"valueType", "u64"}, {"value", "2000000000"}}}},
      {"transactions", json::array{json::object{{"SplitCoins", json::array{"GasCoin", json::array{json::object{{"Input", 0}}}}}}}}};
  data["sender"] = sender;
  // The sender pays its own gas, at a fixed price of 750 and a budget of 5000000.
  data["gasData"] = json::object{{"payment", json::array{gas_ref}}, {"owner", sender}, {"price", "750"}, {"budget", "5000000"}};

  json::object effects;
  effects["messageVersion"] = "v1";
  effects["status"] = json::object{{"status", "success"}};
  effects["executedEpoch"] = "612";
  effects["gasUsed"] = json::object{{"computationCost", "750000"},
                                    {"storageCost", "1976000"},
                                    {"storageRebate", "978120"},
                                    {"nonRefundableStorageFee", "9880"}};
  effects["transactionDigest"] = digest;
  effects["gasObject"] = json::object{{"owner", sui_address_owner(sender)}, {"reference", gas_ref}};
  effects["dependencies"] = json::array{"Cx9bTgUvZ2Q6o2sT5gqL1J7yJ8cUuC4Q3Yh5Z2m9n8Ww"};

  json::object result;
  result["digest"] = digest;
  result["transaction"] = json::object{{"data", std::move(data)}, {"txSignatures", json::array{"AGxY2Vk3b9Q="}}};
  result["rawTransaction"] = "AQAAAAAAAQEAAQ==";
  result["effects"] = std::move(effects);
  result["events"] = json::array();
  // The only object change is the gas coin, mutated from version 4312 to 4313.
  result["objectChanges"] = json::array{json::object{{"type", "mutated"},
                                                     {"sender", sender},
                                                     {"owner", sui_address_owner(sender)},
                                                     {"objectType", "0x2::coin::Coin<0x2::sui::SUI>"},
                                                     {"objectId", kGasCoin},
                                                     {"version", "4313"},
                                                     {"previousVersion", "4312"},
                                                     {"digest", kObjectDigest}}};
  // balanceChanges appears only when the fixture sets it.
  if (balance_changes) {
    json::array changes;
    for (const auto& change : *balance_changes) {
      changes.push_back(json::object{{"owner", change.owner}, {"coinType", change.coin_type}, {"amount", change.amount}});
    }
    result["balanceChanges"] = std::move(changes);
  }
  result["timestampMs"] = "1734268800000";
  result["checkpoint"] = "95123456";
  result["rawEffects"] = json::array{1, 0, 0, 0};
  return result;
}

void serve_sui_transaction_blocks(FakeRpcNode& node, std::vector<SuiTransactionBlockFixture> blocks) {
  auto by_digest = std::make_shared<std::map<std::string, json::value>>();
  // Blocks are indexed by digest, and a later duplicate replaces an earlier one.
  for (const auto& block : blocks) (*by_digest)[block.digest] = block.to_json();
  node.set_handler("sui_getTransactionBlock", [by_digest](const RpcCall& call) -> RpcAnswer {
    const std::string digest = first_param(call);
    auto it = by_digest->find(digest);
    // An unknown digest gives an RPC error with code -32602 whose message quotes the digest, not a
    // null result.
    if (it == by_digest->end()) {
      return RpcAnswer::rpc_error(-32602, "Could not find the referenced transaction [TransactionDigest(" + digest + ")].");
    }
    return it->second;
  });
}

}  // namespace test_support
