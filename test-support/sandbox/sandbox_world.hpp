#pragma once
// The sandbox's world: a scenario read from JSON, and every outside service of the API
// service built from it on loopback ports, each speaking its real protocol: the Tarvo node
// over its ledger, the Solana, Base, Arbitrum and Sui nodes with the scenario's deposit
// transactions, the quote APIs pricing from the scenario's prices, the gas station, and the
// plain HTTP services answering what the scenario scripts for them. A control server lets a
// caller move the chain's clock, expire a request, list the cross-chain deposits, or switch
// a fault on or off for one method of one service:
//   POST /faults {"service": "mirel", "method": "GET /quote", "fault": "delay", "ms": 300}
//     "service" is one of `fault_services()`; "method" is "METHOD /path" for the HTTP
//     services and the JSON-RPC method for the nodes, "*" (the default) for every request;
//     "fault" is "delay" (with "ms"), "hang", "reset", "429" (with "retry_after" seconds
//     or without), "500" (with "body"), "not-json" or "truncated"; "fault": "none" clears it.
//   POST /faults {"service": "gas-station", "method": "SponsorTransaction", "fault": "status",
//                 "code": "UNAVAILABLE", "message": "no coins"}
//     the gas station (gRPC) takes "delay" (with "ms"), "hang", "status" (with "code", a
//     gRPC status name, and "message"), "malformed" (a reply without its fields) and "none",
//     for "SponsorTransaction", "ReleaseGasCoin" or "*".
//   DELETE /faults clears every fault.
//   GET /requests counts each service's requests by the name a fault takes.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/system/result.hpp>

#include "sui_sweep_chain.hpp"
#include "tarvo_ledger.hpp"
#include "tarvo_sdk/keypair.hpp"
#include "test_support/fake_gas_station.hpp"
#include "test_support/fake_http_server.hpp"
#include "test_support/fake_rpc_node.hpp"

namespace pellar_sandbox {

struct Token {
  std::uint32_t chain_id = 0;
  std::string address;
  std::uint8_t decimals = 6;
  double usd_price = 1.0;
  std::string name;
  std::string symbol;
  /// Whether the Tarvo mint of the token exists on the ledger from the start.
  bool tarvo_mint = true;
};

struct Scenario {
  std::int64_t now_seconds = 1'700'000'000;
  std::int64_t request_validity_seconds = 600;
  tarvo_sdk::Keypair keeper = tarvo_sdk::Keypair::generate();
  tarvo_sdk::Keypair user = tarvo_sdk::Keypair::generate();
  std::string gas_station_api_key;
  std::vector<ChainSettings> chains;
  std::vector<Token> tokens;
  /// The Sui chain of sweep accounts, when the scenario has one.
  std::optional<SuiSweepSettings> sui;
  /// The whole document, for the parts read by each service's builder.
  boost::json::value document;
};

boost::system::result<Scenario, std::string> load_scenario(const std::string& path);

/// The transaction (base64 wire form) signed in the user's slot; other slots are kept.
boost::system::result<std::string, std::string> sign_as(const tarvo_sdk::Keypair& signer, const std::string& base64);

class SandboxWorld {
 public:
  explicit SandboxWorld(Scenario scenario);
  ~SandboxWorld();
  SandboxWorld(const SandboxWorld&) = delete;
  SandboxWorld& operator=(const SandboxWorld&) = delete;

  /// (what, URL) of every service, in a stable order.
  std::vector<std::pair<std::string, std::string>> listening() const;
  /// The service's configuration variables that point at the sandbox (and its fixed keys).
  std::vector<std::pair<std::string, std::string>> service_variables() const;
  std::string user_address() const { return scenario_.user.pubkey().to_string(); }

  TarvoLedger& ledger() { return ledger_; }
  /// The names that the control route's "service" takes.
  std::vector<std::string> fault_services();

 private:
  void serve_tarvo();
  void serve_quotes();
  void serve_chains();
  void serve_http();
  void serve_control();
  test_support::FakeHttpServer* fault_target(const std::string& service);
  test_support::FakeReply set_gas_station_fault(const boost::json::object& object);

  /// The control routes' name of the gas station.
  static constexpr const char* kGasStation = "gas-station";

  Scenario scenario_;
  TarvoLedger ledger_;
  std::unique_ptr<SuiSweepChain> sui_chain_;  // before the fakes whose handlers use it
  // The scenario users' Sui sweep accounts (user key bytes, object id), bound on Tarvo.
  std::vector<std::pair<std::array<std::uint8_t, 32>, std::string>> bound_sweep_accounts_;
  test_support::FakeRpcNode tarvo_;
  test_support::FakeRpcNode solana_;
  test_support::FakeRpcNode base_;
  test_support::FakeRpcNode arbitrum_;
  test_support::FakeRpcNode sui_;
  test_support::FakeGasStation gas_station_;
  test_support::FakeHttpServer mirel_;
  test_support::FakeHttpServer aggregator_;
  test_support::FakeHttpServer sui_quotes_;
  test_support::FakeHttpServer quillan_;
  test_support::FakeHttpServer vessom_;
  test_support::FakeHttpServer liquidity_;
  test_support::FakeHttpServer chat_;
  test_support::FakeHttpServer token_list_;
  test_support::FakeHttpServer control_;
};

}  // namespace pellar_sandbox
