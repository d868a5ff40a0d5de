#pragma once
// The service's whole configuration, read once at start-up.
//
// Every option comes from a positional command-line argument or, failing that, from the
// environment variable that is its name in upper case (`api_port` from `API_PORT`). The
// parser is written out here so that its texts and exit statuses stay fixed:
//   * `-h` / `--help` prints the help on standard output, exit status 0;
//   * a missing required option, a value that does not convert, a value that is not UTF-8
//     or an unexpected flag prints the error, the usage line and a hint on standard error,
//     exit status 2.
// The values of the secret options (keys, credentials, URLs that carry credentials) are
// never shown: the help gives only their variable's name, and no error message can hold
// them.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/system/result.hpp>

namespace config {

/// Field order is the command-line position order.
struct AppConfig {
  std::uint64_t api_port = 0;                   // 1
  std::string tarvo_tx_sending_rpc_url;         // 2
  std::string tarvo_read_rpc_url;               // 3
  std::string tarvo_keeper_keypair;             // 4, secret
  std::string solana_rpc_url;                   // 5
  std::string solana_quote_url;                 // 6
  std::string mirel_swap_internal_key;          // 7, secret
  std::uint64_t max_accounts_to_quote = 0;      // 8
  std::string arbitrum_rpc_url;                 // 9
  std::string base_rpc_url;                     // 10
  std::string evm_bank_impl_contract_address;   // 11
  std::string evm_transfer_topic;               // 12
  std::string evm_native_received_topic;        // 13
  std::string evm_swap_aggregator_url;          // 14
  std::string evm_swap_aggregator_api_key;      // 15, secret
  std::string sui_rpc_url;                      // 16
  std::string sui_swap_aggregator_api;          // 17
  std::string sui_keeper_keypair;               // 18, secret
  std::string sui_bank;                         // 19
  std::string sui_liquidity_pool_package_id;    // 20
  std::string sui_one_time_witness;             // 21
  std::string quillan_api_url;                  // 22
  std::string vessom_key;                       // 23, secret
  std::string vessom_base_url;                  // 24
  std::string intent_execution_amqp_url;        // 25, secret
  std::string intent_execution_exchange;        // 26
  std::string checkpoint_events_exchange;       // 27
  std::string discord_url;                      // 28, secret
  std::string sui_gas_station_grpc_url;         // 29
  std::string sui_gas_station_api_key;          // 30, secret
  std::string sse_traces_base_url;              // 31
  std::string database_url;                     // 32, secret
  std::string redis_url;                        // 33, secret
  std::string liquidity_api_url;                // 34
  std::string multichain_receiver_table_name;   // 35
  std::vector<std::string> exclude_dexes;       // 36, optional list, comma-separated
  std::uint8_t chain_status_base = 0;           // 37, default 0
  std::uint8_t chain_status_arbitrum = 0;       // 38, default 0
  std::uint8_t chain_status_solana = 0;         // 39, default 0
  std::uint8_t chain_status_sui = 0;            // 40, default 0
  std::string tarvo_explorer_url;               // 41
  std::string discord_alert_role_id;            // 42
  std::string evm_token_list_url;               // 43, default kDefaultEvmTokenListUrl
};

inline constexpr std::string_view kCommandName = "pellar-api-service";
inline constexpr std::string_view kDefaultEvmTokenListUrl = "https://static.optimism.io/optimism.tokenlist.json";

/// Where a setting's value comes from when neither the command line nor the environment
/// gives one: nowhere (start-up stops), an empty list, or its default.
enum class Presence : std::uint8_t { Required, Optional, Defaulted };

/// One setting as `--help` lists it.
struct Setting {
  std::string_view variable;  // the environment variable, also the placeholder in the help
  Presence presence = Presence::Required;
  bool secret = false;  // the help and the error messages never show its value
  std::string_view default_value = {};
};

/// Every setting, in command-line position order: the list the parser and `--help` use.
std::vector<Setting> settings();

/// Exit statuses of the parser.
inline constexpr int kExitHelp = 0;
inline constexpr int kExitUsage = 2;

/// Environment variables by name, as the process sees them.
using Environment = std::map<std::string, std::string, std::less<>>;

/// Why parsing ended without a configuration: the help (status 0, for standard output) or
/// an error report (status 2, for standard error). `text` is the complete text to print.
struct ParseExit {
  int status = kExitUsage;
  std::string text;
};

/// The pure parser: `args` are the command-line arguments after the program name.
boost::system::result<AppConfig, ParseExit> parse_from(std::span<const std::string> args, const Environment& env);

/// The help text, showing the current values of the non-secret variables in `env`.
std::string help_text(const Environment& env);

/// The environment of this process.
Environment process_environment();

/// Reads this process's arguments and environment.
boost::system::result<AppConfig, ParseExit> parse(int argc, const char* const* argv);

/// Prints a `ParseExit` where it belongs (help on standard output, errors on standard error)
/// and returns its exit status.
int report(const ParseExit& exit);

}  // namespace config
