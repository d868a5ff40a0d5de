#pragma once
// The sandbox's Sui chain for sweep accounts: the bank of the liquidity-pool package with its
// table of sweep accounts, the keeper's gas coin, and the gas station that pays for a
// sweep-account creation. The node executes a creation only when it is the package's
// "create_sweep_account_for_user" call on the bank, sent by the keeper, paid with the
// station's coin, and signed by both; its effects (the created sweep account, the bank's
// table entry) are what the node then answers for the object, table and transaction reads.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <boost/json/value.hpp>
#include <boost/system/result.hpp>

#include "sui_types/crypto.hpp"
#include "test_support/chain_fixtures.hpp"
#include "test_support/fake_gas_station.hpp"
#include "test_support/fake_rpc_node.hpp"

namespace pellar_sandbox {

struct SuiSweepSettings {
  sui_types::crypto::SuiKeyPair keeper;
  sui_types::crypto::SuiKeyPair sponsor;
  std::string package;  // canonical: 0x and 64 hex digits
  std::string bank;
  std::string table;
  std::string one_time_witness = "LIQUIDITY_POOL";
  std::uint64_t bank_initial_shared_version = 12345;
  std::string keeper_coin;
  std::string station_coin;
  std::uint64_t reference_gas_price = 750;
};

/// Reads the scenario's "sui" object (fixed test keys as 64 hex digits of their secret).
boost::system::result<SuiSweepSettings, std::string> read_sui_sweep_settings(const boost::json::value& sui);

class SuiSweepChain {
 public:
  explicit SuiSweepChain(SuiSweepSettings settings);

  /// Scripts `node` as the Sui node (with the deposit transaction blocks `deposits` beside
  /// the executed ones) and `station` as its gas station. Both keep a reference to this.
  void serve(test_support::FakeRpcNode& node, test_support::FakeGasStation& station,
             std::vector<test_support::SuiTransactionBlockFixture> deposits);

  struct SweepAccount {
    std::string user;  // the Sui address of the Tarvo user
    std::string object_id;
    std::string digest;
  };
  std::vector<SweepAccount> sweep_accounts() const;
  const SuiSweepSettings& settings() const { return settings_; }

 private:
  test_support::RpcAnswer execute(const test_support::RpcCall& call);
  test_support::RpcAnswer get_object(const test_support::RpcCall& call) const;
  test_support::RpcAnswer dynamic_fields(const test_support::RpcCall& call) const;
  test_support::GasStationReply<gasstation::SponsorResponse> sponsor(const gasstation::SponsorRequest& request) const;
  std::string type_of(const char* name) const;

  SuiSweepSettings settings_;
  mutable std::mutex mutex_;
  std::vector<SweepAccount> accounts_;
  std::map<std::string, boost::json::value> transactions_;  // digest -> transaction block
};

}  // namespace pellar_sandbox
