#pragma once
// The EVM node reads behind deposit verification on Base and Arbitrum: a transaction by
// hash ("eth_getTransactionByHash") and its receipt ("eth_getTransactionReceipt"), read
// into records of just what the verification uses.
//
// Node texts are read strictly: DATA is "0x" and an even number of hexadecimal digits (a
// hash exactly 32 bytes, an address exactly 20), a QUANTITY "0x" and 1 to 64 hexadecimal
// digits (so at most 256 bits); letters of either case. A reply that breaks these rules is
// refused whole as a decode error, never read in part.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>
#include <json_record/value.hpp>

#include "chain_rpc/json_rpc.hpp"
#include "http_client/client.hpp"
#include "tarvo_cross_chain_primitives/types/u256.hpp"

namespace chain_rpc::evm {

using Address = std::array<std::uint8_t, 20>;
using B256 = std::array<std::uint8_t, 32>;
using U256 = tarvo_cross_chain_primitives::U256;

/// A transaction as the verification reads it.
struct Transaction {
  B256 hash{};
  /// The recipient; none for a contract creation.
  std::optional<Address> to;
  /// Native coin sent, in the smallest unit.
  U256 value = 0;

  friend bool operator==(const Transaction&, const Transaction&) = default;
};

struct Log {
  /// The emitting contract.
  Address address{};
  /// At most four, as the EVM allows.
  std::vector<B256> topics;
  std::vector<std::uint8_t> data;

  friend bool operator==(const Log&, const Log&) = default;
};

/// A mined transaction's receipt.
struct Receipt {
  /// The transaction it belongs to.
  B256 transaction_hash{};
  /// 1 for success, 0 for a reverted transaction; none when the node gives no status.
  std::optional<std::uint8_t> status;
  std::vector<Log> logs;

  friend bool operator==(const Receipt&, const Receipt&) = default;
};

inline constexpr std::size_t kMaxTopics = 4;
inline constexpr std::size_t kMaxQuantityDigits = 64;

/// A 32-byte value given as 64 hexadecimal digits of either case, "0x" in front optional
/// (transaction hashes, event topics). Errors: "Invalid string length" when there are not
/// 64 digits, "Invalid character '{c}' at position {i}" for a non-digit.
boost::system::result<B256, std::string> parse_b256(std::string_view text);

/// "0x" and the lower-case hexadecimal digits of the bytes.
std::string to_hex(std::span<const std::uint8_t> bytes);

/// The readers of the two results (the "result" members of the replies); a null result is
/// not theirs to read. Errors are reasons such as "field `to`: expected 20 bytes".
boost::system::result<Transaction, std::string> read_transaction(const json_record::Value& result);
boost::system::result<Receipt, std::string> read_receipt(const json_record::Value& result);

/// One EVM node. Copies share the connection settings and the request ids.
class EvmClient {
 public:
  /// 30 seconds per call.
  static constexpr std::chrono::milliseconds kDefaultTimeout{30'000};

  /// Fails, naming no part of the URL, when the HTTP client cannot use the URL.
  static boost::system::result<EvmClient, std::string> create(std::shared_ptr<http_client::Client> http,
                                                              std::string url,
                                                              std::chrono::milliseconds timeout = kDefaultTimeout);

  /// The transaction, or none when the node does not know it. A transaction whose hash is
  /// not the one asked for is a decode error.
  boost::asio::awaitable<json_rpc::Result<std::optional<Transaction>>> get_transaction_by_hash(const B256& hash) const;
  /// The receipt, or none while the transaction is not mined. A receipt of another
  /// transaction is a decode error.
  boost::asio::awaitable<json_rpc::Result<std::optional<Receipt>>> get_transaction_receipt(const B256& hash) const;

  const std::string& origin() const noexcept { return caller_.origin(); }

 private:
  explicit EvmClient(json_rpc::Caller caller) : caller_(std::move(caller)) {}
  json_rpc::Caller caller_;
};

}  // namespace chain_rpc::evm
