#include "config.hpp"

#include <array>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Every required variable with a value that tells the fields apart.
config::Environment full_environment() {
  config::Environment env;
  const std::array<const char*, 37> required = {
      "API_PORT", "TARVO_TX_SENDING_RPC_URL", "TARVO_READ_RPC_URL", "TARVO_KEEPER_KEYPAIR", "SOLANA_RPC_URL",
      "SOLANA_QUOTE_URL", "MIREL_SWAP_INTERNAL_KEY", "MAX_ACCOUNTS_TO_QUOTE", "ARBITRUM_RPC_URL", "BASE_RPC_URL",
      "EVM_BANK_IMPL_CONTRACT_ADDRESS", "EVM_TRANSFER_TOPIC", "EVM_NATIVE_RECEIVED_TOPIC", "EVM_SWAP_AGGREGATOR_URL",
      "EVM_SWAP_AGGREGATOR_API_KEY", "SUI_RPC_URL", "SUI_SWAP_AGGREGATOR_API", "SUI_KEEPER_KEYPAIR", "SUI_BANK",
      "SUI_LIQUIDITY_POOL_PACKAGE_ID", "SUI_ONE_TIME_WITNESS", "QUILLAN_API_URL", "VESSOM_KEY", "VESSOM_BASE_URL",
      "INTENT_EXECUTION_AMQP_URL", "INTENT_EXECUTION_EXCHANGE", "CHECKPOINT_EVENTS_EXCHANGE", "DISCORD_URL",
      "SUI_GAS_STATION_GRPC_URL", "SUI_GAS_STATION_API_KEY", "SSE_TRACES_BASE_URL", "DATABASE_URL", "REDIS_URL",
      "LIQUIDITY_API_URL", "MULTICHAIN_RECEIVER_TABLE_NAME", "TARVO_EXPLORER_URL", "DISCORD_ALERT_ROLE_ID"};
  for (const char* name : required) env[name] = std::string("value-of-") + name;
  env["API_PORT"] = "8080";
  env["MAX_ACCOUNTS_TO_QUOTE"] = "64";
  return env;
}

config::Environment without(config::Environment env, std::initializer_list<const char*> names) {
  for (const char* name : names) env.erase(name);
  return env;
}

config::Environment with(config::Environment env, std::initializer_list<std::pair<const char*, std::string>> values) {
  for (const auto& [name, value] : values) env[name] = value;
  return env;
}

boost::system::result<config::AppConfig, config::ParseExit> parse(const std::vector<std::string>& args,
                                                                  const config::Environment& env) {
  return config::parse_from(args, env);
}

TEST(ConfigParse, EveryOptionLandsInItsOwnField) {
  auto parsed = parse({}, full_environment());
  ASSERT_TRUE(parsed) << parsed.error().text;
  const config::AppConfig& c = *parsed;
  EXPECT_EQ(c.api_port, 8080u);
  EXPECT_EQ(c.max_accounts_to_quote, 64u);
  const std::vector<std::pair<const std::string*, const char*>> texts = {
      {&c.tarvo_tx_sending_rpc_url, "TARVO_TX_SENDING_RPC_URL"},
      {&c.tarvo_read_rpc_url, "TARVO_READ_RPC_URL"},
      {&c.tarvo_keeper_keypair, "TARVO_KEEPER_KEYPAIR"},
      {&c.solana_rpc_url, "SOLANA_RPC_URL"},
      {&c.solana_quote_url, "SOLANA_QUOTE_URL"},
      {&c.mirel_swap_internal_key, "MIREL_SWAP_INTERNAL_KEY"},
      {&c.arbitrum_rpc_url, "ARBITRUM_RPC_URL"},
      {&c.base_rpc_url, "BASE_RPC_URL"},
      {&c.evm_bank_impl_contract_address, "EVM_BANK_IMPL_CONTRACT_ADDRESS"},
      {&c.evm_transfer_topic, "EVM_TRANSFER_TOPIC"},
      {&c.evm_native_received_topic, "EVM_NATIVE_RECEIVED_TOPIC"},
      {&c.evm_swap_aggregator_url, "EVM_SWAP_AGGREGATOR_URL"},
      {&c.evm_swap_aggregator_api_key, "EVM_SWAP_AGGREGATOR_API_KEY"},
      {&c.sui_rpc_url, "SUI_RPC_URL"},
      {&c.sui_swap_aggregator_api, "SUI_SWAP_AGGREGATOR_API"},
      {&c.sui_keeper_keypair, "SUI_KEEPER_KEYPAIR"},
      {&c.sui_bank, "SUI_BANK"},
      {&c.sui_liquidity_pool_package_id, "SUI_LIQUIDITY_POOL_PACKAGE_ID"},
      {&c.sui_one_time_witness, "SUI_ONE_TIME_WITNESS"},
      {&c.quillan_api_url, "QUILLAN_API_URL"},
      {&c.vessom_key, "VESSOM_KEY"},
      {&c.vessom_base_url, "VESSOM_BASE_URL"},
      {&c.intent_execution_amqp_url, "INTENT_EXECUTION_AMQP_URL"},
      {&c.intent_execution_exchange, "INTENT_EXECUTION_EXCHANGE"},
      {&c.checkpoint_events_exchange, "CHECKPOINT_EVENTS_EXCHANGE"},
      {&c.discord_url, "DISCORD_URL"},
      {&c.sui_gas_station_grpc_url, "SUI_GAS_STATION_GRPC_URL"},
      {&c.sui_gas_station_api_key, "SUI_GAS_STATION_API_KEY"},
      {&c.sse_traces_base_url, "SSE_TRACES_BASE_URL"},
      {&c.database_url, "DATABASE_URL"},
      {&c.redis_url, "REDIS_URL"},
      {&c.liquidity_api_url, "LIQUIDITY_API_URL"},
      {&c.multichain_receiver_table_name, "MULTICHAIN_RECEIVER_TABLE_NAME"},
      {&c.tarvo_explorer_url, "TARVO_EXPLORER_URL"},
      {&c.discord_alert_role_id, "DISCORD_ALERT_ROLE_ID"},
  };
  for (const auto& [field, name] : texts) EXPECT_EQ(*field, std::string("value-of-") + name) << name;
  // Nothing given for the optional ones: their defaults.
  EXPECT_TRUE(c.exclude_dexes.empty());
  EXPECT_EQ(c.chain_status_base, 0);
  EXPECT_EQ(c.chain_status_arbitrum, 0);
  EXPECT_EQ(c.chain_status_solana, 0);
  EXPECT_EQ(c.chain_status_sui, 0);
  EXPECT_EQ(c.evm_token_list_url, "https://static.optimism.io/optimism.tokenlist.json");
}

TEST(ConfigParse, PositionalArgumentsFillOptionsInOrderAndBeatTheEnvironment) {
  auto parsed = parse({"9090", "http://send", "http://read"}, full_environment());
  ASSERT_TRUE(parsed) << parsed.error().text;
  EXPECT_EQ(parsed->api_port, 9090u);
  EXPECT_EQ(parsed->tarvo_tx_sending_rpc_url, "http://send");
  EXPECT_EQ(parsed->tarvo_read_rpc_url, "http://read");
  EXPECT_EQ(parsed->tarvo_keeper_keypair, "value-of-TARVO_KEEPER_KEYPAIR");
}

TEST(ConfigParse, TheListPositionTakesEveryRemainingValue) {
  std::vector<std::string> args;
  for (int i = 0; i < 35; ++i) args.push_back(i == 0 ? "1" : i == 7 ? "2" : "arg" + std::to_string(i));
  args.insert(args.end(), {"raydium,orca", "7", "--", "-meteora"});
  auto parsed = parse(args, with(full_environment(), {{"CHAIN_STATUS_BASE", "1"}, {"EXCLUDE_DEXES", "env"}}));
  ASSERT_TRUE(parsed) << parsed.error().text;
  EXPECT_EQ(parsed->multichain_receiver_table_name, "arg34");
  // "7" after the list does not reach a status option; "--" lets "-meteora" through.
  EXPECT_EQ(parsed->exclude_dexes, (std::vector<std::string>{"raydium", "orca", "7", "-meteora"}));
  EXPECT_EQ(parsed->chain_status_base, 1);
}

struct ValueCase {
  const char* variable;
  std::string value;
  std::function<void(const config::AppConfig&)> check;
};

class ConfigValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ConfigValues, ConvertsAsTheOptionsTypeSays) {
  const auto& c = GetParam();
  auto parsed = parse({}, with(full_environment(), {{c.variable, c.value}}));
  ASSERT_TRUE(parsed) << parsed.error().text;
  c.check(*parsed);
}

using Dexes = std::vector<std::string>;
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigValues,
    ::testing::Values(
        ValueCase{"API_PORT", "+80", [](const auto& c) { EXPECT_EQ(c.api_port, 80u); }},
        ValueCase{"API_PORT", "0008080", [](const auto& c) { EXPECT_EQ(c.api_port, 8080u); }},
        ValueCase{"API_PORT", "65536", [](const auto& c) { EXPECT_EQ(c.api_port, 65536u); }},
        ValueCase{"MAX_ACCOUNTS_TO_QUOTE", "18446744073709551615",
                  [](const auto& c) { EXPECT_EQ(c.max_accounts_to_quote, UINT64_MAX); }},
        ValueCase{"CHAIN_STATUS_SUI", "255", [](const auto& c) { EXPECT_EQ(c.chain_status_sui, 255); }},
        ValueCase{"CHAIN_STATUS_ARBITRUM", "+2", [](const auto& c) { EXPECT_EQ(c.chain_status_arbitrum, 2); }},
        ValueCase{"CHAIN_STATUS_SOLANA", "-0", [](const auto& c) { EXPECT_EQ(c.chain_status_solana, 0); }},
        ValueCase{"EXCLUDE_DEXES", "a,b", [](const auto& c) { EXPECT_EQ(c.exclude_dexes, (Dexes{"a", "b"})); }},
        ValueCase{"EXCLUDE_DEXES", "a,,b", [](const auto& c) { EXPECT_EQ(c.exclude_dexes, (Dexes{"a", "", "b"})); }},
        ValueCase{"EXCLUDE_DEXES", "a, b", [](const auto& c) { EXPECT_EQ(c.exclude_dexes, (Dexes{"a", " b"})); }},
        ValueCase{"EXCLUDE_DEXES", "", [](const auto& c) { EXPECT_EQ(c.exclude_dexes, (Dexes{""})); }},
        ValueCase{"DATABASE_URL", "", [](const auto& c) { EXPECT_EQ(c.database_url, ""); }},
        ValueCase{"SUI_BANK", " 0xab \t", [](const auto& c) { EXPECT_EQ(c.sui_bank, " 0xab \t"); }},
        ValueCase{"EVM_TOKEN_LIST_URL", "https://tokens.example/list.json",
                  [](const auto& c) { EXPECT_EQ(c.evm_token_list_url, "https://tokens.example/list.json"); }},
        ValueCase{"SUI_ONE_TIME_WITNESS", "LIQUIDITY_POOL \xc3\xa9",
                  [](const auto& c) { EXPECT_EQ(c.sui_one_time_witness, "LIQUIDITY_POOL \xc3\xa9"); }}),
    [](const auto& info) { return std::string(info.param.variable) + "_" + std::to_string(info.index); });

struct ErrorCase {
  const char* name;
  std::vector<std::string> args;
  std::function<config::Environment()> env;
  std::string message;  // the error line, after "error: "
};

class ConfigErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ConfigErrors, ReportsTheParserErrorWithUsageAndExitStatus2) {
  const auto& c = GetParam();
  auto parsed = parse(c.args, c.env());
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().status, 2);
  const std::string& text = parsed.error().text;
  EXPECT_THAT(text, StartsWith("error: " + c.message + "\n\nUsage: pellar-api-service <API_PORT> "));
  EXPECT_THAT(text, HasSubstr("\n\nFor more information, try '--help'.\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigErrors,
    ::testing::Values(
        ErrorCase{"PortNotANumber", {}, [] { return with(full_environment(), {{"API_PORT", "abc"}}); },
                  "invalid value 'abc' for '<API_PORT>': invalid digit found in string"},
        ErrorCase{"PortEmpty", {}, [] { return with(full_environment(), {{"API_PORT", ""}}); },
                  "invalid value '' for '<API_PORT>': cannot parse integer from empty string"},
        ErrorCase{"PortNegative", {}, [] { return with(full_environment(), {{"API_PORT", "-1"}}); },
                  "invalid value '-1' for '<API_PORT>': invalid digit found in string"},
        ErrorCase{"PortWithSpace", {}, [] { return with(full_environment(), {{"API_PORT", " 80"}}); },
                  "invalid value ' 80' for '<API_PORT>': invalid digit found in string"},
        ErrorCase{"PortHex", {}, [] { return with(full_environment(), {{"API_PORT", "0x50"}}); },
                  "invalid value '0x50' for '<API_PORT>': invalid digit found in string"},
        ErrorCase{"PlusAlone", {}, [] { return with(full_environment(), {{"API_PORT", "+"}}); },
                  "invalid value '+' for '<API_PORT>': invalid digit found in string"},
        ErrorCase{"AccountsOverflow", {},
                  [] { return with(full_environment(), {{"MAX_ACCOUNTS_TO_QUOTE", "18446744073709551616"}}); },
                  "invalid value '18446744073709551616' for '<MAX_ACCOUNTS_TO_QUOTE>': number too large to fit in "
                  "target type"},
        ErrorCase{"StatusAboveRange", {}, [] { return with(full_environment(), {{"CHAIN_STATUS_SUI", "256"}}); },
                  "invalid value '256' for '[CHAIN_STATUS_SUI]': 256 is not in 0..=255"},
        ErrorCase{"StatusBelowRange", {}, [] { return with(full_environment(), {{"CHAIN_STATUS_BASE", "-1"}}); },
                  "invalid value '-1' for '[CHAIN_STATUS_BASE]': -1 is not in 0..=255"},
        ErrorCase{"StatusBeyondSigned64", {},
                  [] { return with(full_environment(), {{"CHAIN_STATUS_BASE", "-9223372036854775809"}}); },
                  "invalid value '-9223372036854775809' for '[CHAIN_STATUS_BASE]': number too small to fit in target "
                  "type"},
        ErrorCase{"PositionalPortBeatsAGoodVariable", {"eighty"}, [] { return full_environment(); },
                  "invalid value 'eighty' for '<API_PORT>': invalid digit found in string"},
        ErrorCase{"UnknownFlag", {"--verbose"}, [] { return full_environment(); },
                  "unexpected argument '--verbose' found\n\n  tip: to pass '--verbose' as a value, use '-- --verbose'"},
        ErrorCase{"FlagValueNotEchoed", {"--token=hunter2"}, [] { return full_environment(); },
                  "unexpected argument '--token' found\n\n  tip: to pass '--token' as a value, use '-- --token'"},
        ErrorCase{"DashInASecretSlotNotEchoed", {"1", "a", "b", "-secretkey"}, [] { return full_environment(); },
                  "unexpected argument found"},
        ErrorCase{"NotUtf8", {}, [] { return with(full_environment(), {{"DATABASE_URL", "postgres://\xff"}}); },
                  "invalid UTF-8 was detected in one or more arguments"},
        ErrorCase{"OverlongUtf8", {}, [] { return with(full_environment(), {{"SUI_BANK", "\xc0\xaf"}}); },
                  "invalid UTF-8 was detected in one or more arguments"},
        ErrorCase{"MissingOne", {}, [] { return without(full_environment(), {"REDIS_URL"}); },
                  "the following required arguments were not provided:\n  <REDIS_URL>"},
        ErrorCase{"MissingOnlyTheAddedOnes", {},
                  [] { return without(full_environment(), {"DISCORD_ALERT_ROLE_ID", "TARVO_EXPLORER_URL"}); },
                  "the following required arguments were not provided:\n  <TARVO_EXPLORER_URL>\n  "
                  "<DISCORD_ALERT_ROLE_ID>"},
        ErrorCase{"MissingBeforeInvalid", {},
                  [] { return with(without(full_environment(), {"SUI_BANK"}), {{"API_PORT", "x"}}); },
                  "the following required arguments were not provided:\n  <SUI_BANK>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigParse, NothingSetListsEveryRequiredOptionOnce) {
  auto parsed = parse({}, {});
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().status, 2);
  const std::string expected =
      "error: the following required arguments were not provided:\n"
      "  <API_PORT>\n  <TARVO_TX_SENDING_RPC_URL>\n  <TARVO_READ_RPC_URL>\n  <TARVO_KEEPER_KEYPAIR>\n"
      "  <SOLANA_RPC_URL>\n  <SOLANA_QUOTE_URL>\n  <MIREL_SWAP_INTERNAL_KEY>\n  <MAX_ACCOUNTS_TO_QUOTE>\n"
      "  <ARBITRUM_RPC_URL>\n  <BASE_RPC_URL>\n  <EVM_BANK_IMPL_CONTRACT_ADDRESS>\n  <EVM_TRANSFER_TOPIC>\n"
      "  <EVM_NATIVE_RECEIVED_TOPIC>\n  <EVM_SWAP_AGGREGATOR_URL>\n  <EVM_SWAP_AGGREGATOR_API_KEY>\n"
      "  <SUI_RPC_URL>\n  <SUI_SWAP_AGGREGATOR_API>\n  <SUI_KEEPER_KEYPAIR>\n  <SUI_BANK>\n"
      "  <SUI_LIQUIDITY_POOL_PACKAGE_ID>\n  <SUI_ONE_TIME_WITNESS>\n  <QUILLAN_API_URL>\n  <VESSOM_KEY>\n"
      "  <VESSOM_BASE_URL>\n  <INTENT_EXECUTION_AMQP_URL>\n  <INTENT_EXECUTION_EXCHANGE>\n"
      "  <CHECKPOINT_EVENTS_EXCHANGE>\n  <DISCORD_URL>\n  <SUI_GAS_STATION_GRPC_URL>\n"
      "  <SUI_GAS_STATION_API_KEY>\n  <SSE_TRACES_BASE_URL>\n  <DATABASE_URL>\n  <REDIS_URL>\n"
      "  <LIQUIDITY_API_URL>\n  <MULTICHAIN_RECEIVER_TABLE_NAME>\n  <TARVO_EXPLORER_URL>\n"
      "  <DISCORD_ALERT_ROLE_ID>\n\n";
  EXPECT_THAT(parsed.error().text, StartsWith(expected));
}

TEST(ConfigHelp, ShowsUsageDefaultsAndValuesButHidesTheSecrets) {
  const std::array<const char*, 10> secrets = {
      "TARVO_KEEPER_KEYPAIR", "MIREL_SWAP_INTERNAL_KEY", "EVM_SWAP_AGGREGATOR_API_KEY",
      "SUI_KEEPER_KEYPAIR", "VESSOM_KEY", "SUI_GAS_STATION_API_KEY",
      "INTENT_EXECUTION_AMQP_URL", "DISCORD_URL", "DATABASE_URL", "REDIS_URL"};
  config::Environment env = full_environment();
  for (const char* name : secrets) env[name] = std::string("s3cr3t-") + name;

  for (const std::string flag : {"-h", "--help"}) {
    // Help wins over a bad value that comes after it, and over missing options.
    auto parsed = parse({flag, "--bogus"}, env);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().status, 0);
    const std::string& help = parsed.error().text;
    EXPECT_THAT(help, StartsWith("Usage: pellar-api-service <API_PORT> <TARVO_TX_SENDING_RPC_URL> "));
    EXPECT_THAT(help, HasSubstr(" <MULTICHAIN_RECEIVER_TABLE_NAME> [EXCLUDE_DEXES]... [CHAIN_STATUS_BASE] "
                                "[CHAIN_STATUS_ARBITRUM] [CHAIN_STATUS_SOLANA] [CHAIN_STATUS_SUI]"));
    EXPECT_THAT(help, Not(HasSubstr("s3cr3t")));
    for (const char* name : secrets) EXPECT_THAT(help, HasSubstr(std::string("[env: ") + name + "]")) << name;
    EXPECT_THAT(help, HasSubstr("[env: API_PORT=8080]"));
    EXPECT_THAT(help, HasSubstr("[env: SUI_BANK=value-of-SUI_BANK]"));
    EXPECT_THAT(help, HasSubstr("[env: EXCLUDE_DEXES=]"));
    EXPECT_THAT(help, HasSubstr("Per-chain status overrides. 0 = healthy, 1 = degraded, 2 = down [default: 0] "
                                "[env: CHAIN_STATUS_BASE=]"));
    EXPECT_THAT(help, HasSubstr("[default: https://static.optimism.io/optimism.tokenlist.json]"));
    EXPECT_THAT(help, HasSubstr("-h, --help"));
  }
  // Without the environment the help still works.
  auto bare = parse({"--help"}, {});
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().status, 0);
}

TEST(ConfigHelp, ShowsUrlValuesAsSchemeHostAndPortOnly) {
  struct Case {
    const char* variable;
    const char* value;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {"ARBITRUM_RPC_URL", "https://arb.example/v2/APIKEY123", "https://arb.example:443"},
      {"BASE_RPC_URL", "https://user:APIKEY123@base.example:8545/?key=APIKEY123", "https://base.example:8545"},
      {"SOLANA_RPC_URL", "http://127.0.0.1:8899", "http://127.0.0.1:8899"},
      {"SUI_SWAP_AGGREGATOR_API", "https://sui.example/quote?token=APIKEY123", "https://sui.example:443"},
      {"TARVO_READ_RPC_URL", "ftp://odd://APIKEY123", "(invalid URL)"},
  };
  config::Environment env = full_environment();
  for (const auto& c : cases) env[c.variable] = c.value;
  auto parsed = parse({"--help"}, env);
  ASSERT_FALSE(parsed);
  const std::string& help = parsed.error().text;
  EXPECT_THAT(help, Not(HasSubstr("APIKEY123")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    EXPECT_THAT(help, HasSubstr(std::string("[env: ") + c.variable + "=" + c.shown + "]"));
  }
}

TEST(ConfigErrorsNeverShowSecrets, EvenWhenASecretIsPresentAndAnotherValueIsBad) {
  config::Environment env = with(full_environment(), {{"DATABASE_URL", "postgres://u:hunter2@db"},
                                                     {"REDIS_URL", "redis://:hunter2@r"},
                                                     {"CHAIN_STATUS_SUI", "x"}});
  auto parsed = parse({}, env);
  ASSERT_FALSE(parsed);
  EXPECT_THAT(parsed.error().text, Not(HasSubstr("hunter2")));
}

}  // namespace
