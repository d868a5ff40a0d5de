#pragma once
// Replies of external chain nodes as the real nodes write them, for scripting FakeRpcNode:
// Solana "getTransaction" results in the "jsonParsed" encoding, and EVM transactions with
// their receipts. Each fixture holds what a test varies; the rest of the reply is filled
// with realistic values.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "test_support/fake_rpc_node.hpp"

namespace test_support {

// --- Solana ---------------------------------------------------------------------------

struct SolanaTokenBalanceFixture {
  std::uint8_t account_index = 0;
  std::string mint;
  std::optional<std::string> owner;  // none: the key is left out
  std::string amount;                // the raw amount text
  std::uint8_t decimals = 6;
};

struct SolanaTransactionFixture {
  std::vector<std::string> signatures;
  /// Base58 keys of the parsed message, in order; the first is the signer.
  std::vector<std::string> account_keys;
  std::vector<std::uint64_t> pre_balances;
  std::vector<std::uint64_t> post_balances;
  /// None: the key is left out of "meta".
  std::optional<std::vector<SolanaTokenBalanceFixture>> pre_token_balances = std::vector<SolanaTokenBalanceFixture>{};
  std::optional<std::vector<SolanaTokenBalanceFixture>> post_token_balances = std::vector<SolanaTokenBalanceFixture>{};
  /// "err" (and the matching "status"): null for a transaction that succeeded.
  boost::json::value err = nullptr;
  std::uint64_t slot = 312'545'112;
  std::uint64_t fee = 5000;

  /// The "result" of "getTransaction": slot, blockTime, version 0, the parsed transaction
  /// and its meta.
  boost::json::value to_json() const;
};

/// Scripts "getTransaction" to answer each fixture under its first signature and null for
/// any other signature.
void serve_solana_transactions(FakeRpcNode& node, std::vector<SolanaTransactionFixture> transactions);

// --- EVM ------------------------------------------------------------------------------

/// The first topic of the ERC-20 Transfer(address,address,uint256) event.
inline constexpr std::string_view kErc20TransferTopic =
    "0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef";

struct EvmLogFixture {
  std::string address;              // "0x" and 40 hex digits
  std::vector<std::string> topics;  // "0x" and 64 hex digits each
  std::string data = "0x";
};

struct EvmReceiptFixture {
  std::string status = "0x1";
  std::vector<EvmLogFixture> logs;
};

struct EvmTransactionFixture {
  std::string hash;  // "0x" and 64 hex digits
  std::string from = "0x1b5e2a1c0f6d9f3f1d6f3a5e7c9b2a4d6e8f0a1c";
  std::optional<std::string> to;  // none: a contract creation ("to" null)
  std::string value = "0x0";      // QUANTITY text
  /// None: the node has no receipt yet (null).
  std::optional<EvmReceiptFixture> receipt = EvmReceiptFixture{};
  std::uint64_t chain_id = 8453;

  /// The "result" of "eth_getTransactionByHash".
  boost::json::value transaction_json() const;
  /// The "result" of "eth_getTransactionReceipt" (null without a receipt).
  boost::json::value receipt_json() const;
};

/// A 32-byte word of an unsigned value, as 64 lower-case hex digits without "0x".
std::string evm_word(std::uint64_t value);
/// An address (with "0x") as a topic: "0x", 24 zeros and its 40 digits.
std::string evm_address_topic(std::string_view address);
/// An ERC-20 Transfer log of `token` with three topics; `amount_word` is 64 hex digits.
EvmLogFixture erc20_transfer_log(std::string token, std::string_view from, std::string_view to,
                                 std::string_view amount_word);

/// Scripts "eth_getTransactionByHash" and "eth_getTransactionReceipt" to answer each
/// fixture under its hash (compared without regard to case) and null for other hashes.
void serve_evm_transactions(FakeRpcNode& node, std::vector<EvmTransactionFixture> transactions);

// --- Sui ------------------------------------------------------------------------------

struct SuiBalanceChangeFixture {
  /// The owner as the node writes it, e.g. `sui_address_owner("0x...")`.
  boost::json::value owner;
  std::string coin_type = "0x2::sui::SUI";
  std::string amount;  // signed decimal text
};

/// {"AddressOwner": address}.
boost::json::value sui_address_owner(std::string_view address);
/// {"Shared": {"initial_shared_version": version}}.
boost::json::value sui_shared_owner(std::uint64_t initial_shared_version = 1);

struct SuiTransactionBlockFixture {
  std::string digest;  // base58 of 32 bytes
  std::string sender = "0x7d20dcdb2bca4f508ea9613994683eb4e76e9c4ed371169677c1be02aaf0b58e";
  /// None: the node sends no "balanceChanges".
  std::optional<std::vector<SuiBalanceChangeFixture>> balance_changes = std::vector<SuiBalanceChangeFixture>{};

  /// The "result" of "sui_getTransactionBlock" with every response part shown.
  boost::json::value to_json() const;
};

/// Scripts "sui_getTransactionBlock" to answer each fixture under its digest, and other
/// digests with the node's error -32602 "Could not find the referenced transaction".
void serve_sui_transaction_blocks(FakeRpcNode& node, std::vector<SuiTransactionBlockFixture> blocks);

}  // namespace test_support
