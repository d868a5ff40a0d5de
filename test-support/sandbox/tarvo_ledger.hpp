#pragma once
// The sandbox's Tarvo chain: accounts in memory, the blockhashes it handed out, and the
// transactions it accepted. A transaction is taken only when every required signature
// verifies over its message, its blockhash is one this ledger handed out, and every
// instruction is one the ledger knows how to apply; its instructions then change the
// accounts together, or not at all.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/system/result.hpp>

#include "tarvo_hash/hash.hpp"
#include "tarvo_pubkey/pubkey.hpp"
#include "tarvo_sdk/transaction.hpp"

namespace pellar_sandbox {

struct LedgerAccount {
  tarvo_pubkey::Pubkey owner;
  std::vector<std::uint8_t> data;
  std::uint64_t lamports = 1'000'000;
};

/// One chain configuration of the bridge, as its account stores it.
struct ChainSettings {
  std::uint32_t chain_id = 0;
  std::uint16_t minimum_fee = 1;  // in units of 10000 base units of the chain's USDC
  std::uint16_t fee_bps = 30;
  std::uint16_t withdrawal_fee = 50;  // hundredths of a US dollar
};

struct LandedTransaction {
  std::string wire_base64;
  std::uint64_t slot = 0;
  std::int64_t block_time = 0;
};

/// Why a transaction was refused: the JSON-RPC error code and message a node gives.
struct Refusal {
  std::int64_t code = -32002;
  std::string message;
};

class TarvoLedger {
 public:
  /// `now_seconds` is the chain's clock (Unix seconds); request accounts are valid for
  /// `request_validity_seconds` from it.
  TarvoLedger(std::int64_t now_seconds, std::int64_t request_validity_seconds);

  void put_account(const tarvo_pubkey::Pubkey& address, LedgerAccount account);
  std::optional<LedgerAccount> account(const tarvo_pubkey::Pubkey& address) const;
  /// Accounts owned by `program` whose data hold `bytes` at `offset`, for every filter.
  struct Memcmp {
    std::size_t offset = 0;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<std::pair<tarvo_pubkey::Pubkey, LedgerAccount>> program_accounts(
      const tarvo_pubkey::Pubkey& program, const std::vector<Memcmp>& filters,
      std::optional<std::size_t> data_size) const;

  void add_chain(const ChainSettings& chain);

  /// A fresh blockhash, remembered as valid, and the slot it belongs to.
  std::pair<tarvo_hash::Hash, std::uint64_t> latest_blockhash();
  std::uint64_t slot() const;

  /// Checks and applies a transaction (wire bytes, base64). `apply` false only checks
  /// (simulation). Answers the transaction's signature.
  boost::system::result<std::string, Refusal> submit(const std::string& wire_base64, bool apply,
                                                     bool verify_signatures = true);
  std::optional<LandedTransaction> transaction(const std::string& signature) const;

  /// Records a cross-chain deposit: "Submitted" the first time, "Duplicate" after. A
  /// submitted deposit of a user with a deposit-addresses account gets its deposit request
  /// account (pending its sweep), as the bridge writes it.
  std::string submit_cross_chain_deposit(const std::string& chain_id, const std::string& tx_hash,
                                         const std::string& user, const std::string& mint, const std::string& amount);
  struct CrossChainDeposit {
    std::string chain_id, tx_hash, user, mint, amount;
    /// The deposit request account made for it; empty when none could be.
    std::string request_account;
  };
  std::vector<CrossChainDeposit> cross_chain_deposits() const;

  /// Moves the chain's clock forward (request accounts made later expire later).
  void advance_clock(std::int64_t seconds);
  /// Sets the `valid_till` of a request account to the past; false when there is none.
  bool expire_request(const tarvo_pubkey::Pubkey& address);

 private:
  using Accounts = std::map<tarvo_pubkey::Pubkey, LedgerAccount>;
  boost::system::result<void, Refusal> apply_all(const tarvo_sdk::Transaction& tx, Accounts& accounts) const;
  std::optional<std::pair<tarvo_pubkey::Pubkey, LedgerAccount>> deposit_request_account(
      const CrossChainDeposit& deposit) const;

  mutable std::mutex mutex_;
  Accounts accounts_;
  std::map<std::uint32_t, ChainSettings> chains_;
  std::set<tarvo_hash::Hash> blockhashes_;
  std::map<std::string, LandedTransaction> transactions_;
  std::vector<CrossChainDeposit> deposits_;
  std::int64_t now_;
  std::int64_t validity_;
  std::uint64_t slot_ = 100;
};

}  // namespace pellar_sandbox
