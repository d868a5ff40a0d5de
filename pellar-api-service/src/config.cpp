/*
 * Builds AppConfig from positional command-line values, the process environment and defaults, all
 * driven by the kOptions table. Each row gives an option's variable name, the AppConfig member it
 * fills, its presence, whether it is secret, and its help. parse collects argv and environ and
 * calls parse_from, which resolves each option (command line, then environment, then default),
 * reports all missing required options at once, then converts numbers. Errors and help come back
 * as a ParseExit, whose text report prints. Help never shows a secret's value, and it shows a URL
 * only as its scheme, host and port.
 */
#include "config.hpp"

#include "http_client/client.hpp"

#include "pellar_runtime/utf8.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <variant>

extern char** environ;  // NOLINT: POSIX

namespace config {
namespace {

using U64Field = std::uint64_t AppConfig::*;
using U8Field = std::uint8_t AppConfig::*;
using TextField = std::string AppConfig::*;
using ListField = std::vector<std::string> AppConfig::*;
using Field = std::variant<U64Field, U8Field, TextField, ListField>;

// One row of the option table. The variant in field picks the conversion: u64 members go through
// parse_u64, u8 members through parse_status, text is copied as is, and the list is split at
// commas.
struct OptionSpec {
  std::string_view variable;  // also the placeholder shown between brackets
  Field field;
  Presence presence = Presence::Required;
  bool secret = false;
  std::string_view default_value = {};
  std::string_view help = {};
};

constexpr std::string_view kStatusHelp = "Per-chain status overrides. 0 = healthy, 1 = degraded, 2 = down";
constexpr bool kSecret = true;

// A value as the help shows it: node and service URLs often carry a key in their path,
// query or user part, so a URL is shown as its scheme, host and port only.
std::string shown_value(std::string_view value) {
  // A value without "://" is shown unchanged, e.g. a port such as 8080.
  if (value.find("://") == std::string_view::npos) return std::string(value);
  return http_client::redacted_origin(value);
}

// Declaration order = command-line position order.
const std::array<OptionSpec, 43> kOptions = {{
    {"API_PORT", &AppConfig::api_port},
    {"TARVO_TX_SENDING_RPC_URL", &AppConfig::tarvo_tx_sending_rpc_url},
    {"TARVO_READ_RPC_URL", &AppConfig::tarvo_read_rpc_url},
    {"TARVO_KEEPER_KEYPAIR", &AppConfig::tarvo_keeper_keypair, Presence::Required, kSecret},
    {"SOLANA_RPC_URL", &AppConfig::solana_rpc_url},
    {"SOLANA_QUOTE_URL", &AppConfig::solana_quote_url},
    {"MIREL_SWAP_INTERNAL_KEY", &AppConfig::mirel_swap_internal_key, Presence::Required, kSecret},
    {"MAX_ACCOUNTS_TO_QUOTE", &AppConfig::max_accounts_to_quote},
    {"ARBITRUM_RPC_URL", &AppConfig::arbitrum_rpc_url},
    {"BASE_RPC_URL", &AppConfig::base_rpc_url},
    {"EVM_BANK_IMPL_CONTRACT_ADDRESS", &AppConfig::evm_bank_impl_contract_address},
    {"EVM_TRANSFER_TOPIC", &AppConfig::evm_transfer_topic},
    {"EVM_NATIVE_RECEIVED_TOPIC", &AppConfig::evm_native_received_topic},
    {"EVM_SWAP_AGGREGATOR_URL", &AppConfig::evm_swap_aggregator_url},
    {"EVM_SWAP_AGGREGATOR_API_KEY", &AppConfig::evm_swap_aggregator_api_key, Presence::Required, kSecret},
    {"SUI_RPC_URL", &AppConfig::sui_rpc_url},
    {"SUI_SWAP_AGGREGATOR_API", &AppConfig::sui_swap_aggregator_api},
    {"SUI_KEEPER_KEYPAIR", &AppConfig::sui_keeper_keypair, Presence::Required, kSecret},
    {"SUI_BANK", &AppConfig::sui_bank},
    {"SUI_LIQUIDITY_POOL_PACKAGE_ID", &AppConfig::sui_liquidity_pool_package_id},
    {"SUI_ONE_TIME_WITNESS", &AppConfig::sui_one_time_witness},
    {"QUILLAN_API_URL", &AppConfig::quillan_api_url},
    {"VESSOM_KEY", &AppConfig::vessom_key, Presence::Required, kSecret},
    {"VESSOM_BASE_URL", &AppConfig::vessom_base_url},
    {"INTENT_EXECUTION_AMQP_URL", &AppConfig::intent_execution_amqp_url, Presence::Required, kSecret},
    {"INTENT_EXECUTION_EXCHANGE", &AppConfig::intent_execution_exchange},
    {"CHECKPOINT_EVENTS_EXCHANGE", &AppConfig::checkpoint_events_exchange},
    {"DISCORD_URL", &AppConfig::discord_url, Presence::Required, kSecret},
    {"SUI_GAS_STATION_GRPC_URL", &AppConfig::sui_gas_station_grpc_url},
    {"SUI_GAS_STATION_API_KEY", &AppConfig::sui_gas_station_api_key, Presence::Required, kSecret},
    {"SSE_TRACES_BASE_URL", &AppConfig::sse_traces_base_url},
    {"DATABASE_URL", &AppConfig::database_url, Presence::Required, kSecret},
    {"REDIS_URL", &AppConfig::redis_url, Presence::Required, kSecret},
    {"LIQUIDITY_API_URL", &AppConfig::liquidity_api_url},
    {"MULTICHAIN_RECEIVER_TABLE_NAME", &AppConfig::multichain_receiver_table_name},
    {"EXCLUDE_DEXES", &AppConfig::exclude_dexes, Presence::Optional},
    {"CHAIN_STATUS_BASE", &AppConfig::chain_status_base, Presence::Defaulted, false, "0", kStatusHelp},
    {"CHAIN_STATUS_ARBITRUM", &AppConfig::chain_status_arbitrum, Presence::Defaulted, false, "0"},
    {"CHAIN_STATUS_SOLANA", &AppConfig::chain_status_solana, Presence::Defaulted, false, "0"},
    {"CHAIN_STATUS_SUI", &AppConfig::chain_status_sui, Presence::Defaulted, false, "0"},
    {"TARVO_EXPLORER_URL", &AppConfig::tarvo_explorer_url},
    {"DISCORD_ALERT_ROLE_ID", &AppConfig::discord_alert_role_id},
    {"EVM_TOKEN_LIST_URL", &AppConfig::evm_token_list_url, Presence::Defaulted, false, kDefaultEvmTokenListUrl},
}};

// The list option takes every positional value from its position on.
constexpr std::size_t kListPosition = 35;

bool is_list(const OptionSpec& option) { return std::holds_alternative<ListField>(option.field); }

std::string placeholder(const OptionSpec& option) {
  // Required options show as <NAME>, others as [NAME], and the list adds "...": e.g. <API_PORT>,
  // [CHAIN_STATUS_BASE], [EXCLUDE_DEXES]...
  std::string text = option.presence == Presence::Required ? "<" : "[";
  text += option.variable;
  text += option.presence == Presence::Required ? ">" : "]";
  if (is_list(option)) text += "...";
  return text;
}

std::string usage_line() {
  std::string line = "Usage: ";
  line += kCommandName;
  for (const auto& option : kOptions) {
    line += ' ';
    line += placeholder(option);
  }
  return line;
}

// Every usage error has the same shape: the message, a blank line, the full usage line and a hint
// to use --help, with the usage exit status.
ParseExit usage_error(std::string_view message) {
  std::string text = "error: ";
  text += message;
  text += "\n\n";
  text += usage_line();
  text += "\n\nFor more information, try '--help'.\n";
  return ParseExit{kExitUsage, std::move(text)};
}

// Decimal integer reading with the reasons the operators know from the original parser.
constexpr std::string_view kEmpty = "cannot parse integer from empty string";
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";
constexpr std::string_view kTooSmall = "number too small to fit in target type";

boost::system::result<std::uint64_t, std::string> parse_u64(std::string_view text) {
  // Only an optional leading '+' and ASCII digits are accepted: no spaces, and "-1" gets the
  // invalid-digit reason.
  if (text.empty()) return std::string(kEmpty);
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::string(kInvalidDigit);
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::string(kInvalidDigit);
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The check runs before multiplying. With 1844674407370955161 accumulated, a last digit 5
    // still fits (18446744073709551615), but 6 is refused because (UINT64_MAX - 6) / 10 is
    // 1844674407370955160.
    if (value > (UINT64_MAX - digit) / 10) return std::string(kTooLarge);
    value = value * 10 + digit;
  }
  return value;
}

boost::system::result<std::int64_t, std::string> parse_i64(std::string_view text) {
  if (text.empty()) return std::string(kEmpty);
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::string(kInvalidDigit);
  // Accumulate as a negative number so that INT64_MIN is reachable.
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::string(kInvalidDigit);
    const int digit = c - '0';
    // Truncating division makes this exact. Before the last digit of "-9223372036854775808" the
    // value is -922337203685477580, equal to (INT64_MIN + 8) / 10, so 8 passes and reaches
    // INT64_MIN, while 9 would fail.
    if (value < (INT64_MIN + digit) / 10) return std::string(negative ? kTooSmall : kTooLarge);
    value = value * 10 - digit;
  }
  if (!negative) {
    // Only "9223372036854775808", with or without '+', lands here: its magnitude fits as a
    // negative number but not as a positive one.
    if (value == INT64_MIN) return std::string(kTooLarge);
    value = -value;
  }
  return value;
}

boost::system::result<std::uint8_t, std::string> parse_status(std::string_view text) {
  auto wide = parse_i64(text);
  if (!wide) return wide.error();
  // The range is checked on the wide value, so "256" or "-1" are reported as they are, e.g. "256
  // is not in 0..=255", instead of wrapping.
  if (*wide < 0 || *wide > 255) return std::to_string(*wide) + " is not in 0..=255";
  return static_cast<std::uint8_t>(*wide);
}

// Every comma splits and empty parts are kept: "a,,b" gives three parts with an empty middle one,
// and an empty text gives one empty part.
std::vector<std::string> split_commas(std::string_view text) {
  std::vector<std::string> parts;
  for (;;) {
    const auto comma = text.find(',');
    parts.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return parts;
}

// Produces e.g. "invalid value 'x' for '<API_PORT>': invalid digit found in string".
std::string invalid_value(std::string_view value, const OptionSpec& option, std::string_view reason) {
  std::string message = "invalid value '";
  message += value;
  message += "' for '";
  message += placeholder(option);
  message += "': ";
  message += reason;
  return message;
}

constexpr std::string_view kInvalidUtf8 = "invalid UTF-8 was detected in one or more arguments";

}  // namespace

// Returns one Setting per option, in table order, without the member pointer or the help text.
std::vector<Setting> settings() {
  std::vector<Setting> list;
  list.reserve(kOptions.size());
  for (const auto& option : kOptions) {
    list.push_back(Setting{option.variable, option.presence, option.secret, option.default_value});
  }
  return list;
}

std::string help_text(const Environment& env) {
  std::size_t width = 0;
  // Every placeholder is padded to the widest one plus two spaces, so the descriptions line up in
  // one column.
  for (const auto& option : kOptions) width = std::max(width, placeholder(option).size());
  std::string text = usage_line();
  text += "\n\nArguments:\n";
  for (const auto& option : kOptions) {
    std::string line = "  ";
    const std::string name = placeholder(option);
    line += name;
    line.append(width - name.size() + 2, ' ');
    if (!option.help.empty()) {
      line += option.help;
      line += ' ';
    }
    if (!option.default_value.empty()) {
      line += "[default: ";
      line += option.default_value;
      line += "] ";
    }
    line += "[env: ";
    line += option.variable;
    // A secret shows only its variable name. A non-secret shows "NAME=" followed by its current
    // environment value, if set, passed through shown_value.
    if (!option.secret) {
      line += '=';
      if (const auto found = env.find(option.variable); found != env.end()) line += shown_value(found->second);
    }
    line += "]\n";
    text += line;
  }
  text += "\nOptions:\n  -h, --help";
  // 10 is the length of "-h, --help", so the help flag's description lines up with the argument
  // descriptions.
  text.append(width - 10 + 2, ' ');
  text += "Print help\n";
  return text;
}

boost::system::result<AppConfig, ParseExit> parse_from(std::span<const std::string> args, const Environment& env) {
  // Step 1: the command line. Positional values fill the options in order; the list
  // option takes every value from its position on.
  std::array<std::optional<std::string>, kOptions.size()> given;
  std::vector<std::string> list_values;
  bool list_given = false;
  std::size_t position = 0;
  bool flags_ended = false;
  for (const std::string& arg : args) {
    // Only the first "--" is swallowed; after it, another "--" or anything beginning with '-' is
    // taken as a value.
    if (!flags_ended && arg == "--") {
      flags_ended = true;
      continue;
    }
    // A lone "-" is a value, not a flag. The help flag is recognized anywhere before "--", even
    // after other values, and returns before any later value is checked.
    if (!flags_ended && arg.size() > 1 && arg.front() == '-') {
      if (arg == "-h" || arg == "--help") return ParseExit{kExitHelp, help_text(env)};
      // An argument in the slot of a secret option may be a secret that happens to begin
      // with "-": it is not echoed then. Elsewhere only the flag's name is shown, never a
      // value glued to it with "=".
      const std::size_t slot = std::min(position, kListPosition);
      // slot is clamped, so positions at or beyond the list look up the list's row, which is not
      // secret.
      if (kOptions[slot].secret) return usage_error("unexpected argument found");
      // A flag glued to a value is shown by name only, e.g. "--port=1" is reported as '--port'.
      const std::string shown = arg.substr(0, arg.find('='));
      return usage_error("unexpected argument '" + shown + "' found\n\n  tip: to pass '" + shown +
                         "' as a value, use '-- " + shown + "'");
    }
    if (!pellar_runtime::is_valid_utf8(arg)) return usage_error(kInvalidUtf8);
    // Every value after the first 35 feeds the list, split at commas and appended. Positional
    // values therefore never reach the options declared after the list; those come only from the
    // environment or their defaults.
    if (position < kListPosition) {
      given[position++] = arg;
    } else {
      list_given = true;
      for (auto& part : split_commas(arg)) list_values.push_back(std::move(part));
    }
  }

  // Steps 2-4: the environment, then the defaults.
  std::string missing;
  for (std::size_t i = 0; i < kOptions.size(); ++i) {
    const auto& option = kOptions[i];
    const auto variable = env.find(option.variable);
    if (is_list(option)) {
      // The environment's list applies only when the command line gave no list value at all;
      // command-line parts replace it entirely rather than joining it.
      if (!list_given && variable != env.end()) {
        if (!pellar_runtime::is_valid_utf8(variable->second)) return usage_error(kInvalidUtf8);
        list_values = split_commas(variable->second);
      }
      continue;
    }
    // For each option the command-line value comes first, then the environment variable, then the
    // default; an empty value from any of them counts as given.
    if (!given[i] && variable != env.end()) given[i] = variable->second;
    if (!given[i] && option.presence == Presence::Defaulted) given[i] = std::string(option.default_value);
    // Missing required options are gathered instead of stopping at the first, so the error lists
    // all of them in table order.
    if (!given[i] && option.presence == Presence::Required) {
      missing += "\n  ";
      missing += placeholder(option);
    }
  }
  if (!missing.empty()) return usage_error("the following required arguments were not provided:" + missing);

  // Steps 5-6: conversion. Only number options can fail with their value shown, and none
  // of them is secret.
  AppConfig config;
  for (std::size_t i = 0; i < kOptions.size(); ++i) {
    const auto& option = kOptions[i];
    if (is_list(option)) {
      // An optional list given nowhere stays empty.
      config.*std::get<ListField>(option.field) = list_values;
      continue;
    }
    // Every non-list row in the table is required or defaulted, so after the missing check each
    // one holds a value here.
    const std::string& value = *given[i];
    // Checked again because values taken from the environment or from defaults have not been
    // checked yet.
    if (!pellar_runtime::is_valid_utf8(value)) return usage_error(kInvalidUtf8);
    if (const auto* field = std::get_if<U64Field>(&option.field)) {
      auto number = parse_u64(value);
      if (!number) return usage_error(invalid_value(value, option, number.error()));
      config.**field = *number;
    } else if (const auto* status = std::get_if<U8Field>(&option.field)) {
      auto number = parse_status(value);
      if (!number) return usage_error(invalid_value(value, option, number.error()));
      config.**status = *number;
    } else {
      config.*std::get<TextField>(option.field) = value;
    }
  }
  return config;
}

Environment process_environment() {
  Environment env;
  // environ ends with a null pointer, and a null environ gives an empty map.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    // An entry without '=' is skipped. The value is everything after the first '=', so it may
    // itself contain '='.
    if (equals == std::string_view::npos) continue;
    // The first definition wins, as with getenv.
    env.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return env;
}

boost::system::result<AppConfig, ParseExit> parse(int argc, const char* const* argv) {
  std::vector<std::string> args;
  // argv[0] is the program name and is skipped.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return parse_from(args, process_environment());
}

int report(const ParseExit& exit) {
  // Help goes to standard output and errors to standard error; the ParseExit status is returned to
  // the caller.
  std::FILE* stream = exit.status == kExitHelp ? stdout : stderr;
  std::fwrite(exit.text.data(), 1, exit.text.size(), stream);
  std::fflush(stream);
  return exit.status;
}

}  // namespace config
