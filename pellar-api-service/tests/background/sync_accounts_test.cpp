// The four chain-account sync jobs against a fake Tarvo node: the query of each job, the
// account test, the decoding per job, the cycle loop with its pauses and log lines, and the
// deposit-address pass running off the asynchronous loop.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tarvo_program_ids/program_ids.hpp>

#include "background/sync_accounts.hpp"
#include "background/sync_chain_config.hpp"
#include "background/sync_deposit_addresses.hpp"
#include "background/sync_unified_mints.hpp"
#include "background/sync_whitelisted_mints.hpp"
#include "pellar_runtime/base64.hpp"
#include "repositories/tarvo_repository.hpp"
#include "test_support/cycles_clock.hpp"
#include "test_support/fake_rpc_node.hpp"
#include "test_support/keeper_key.hpp"
#include "test_support/log_capture.hpp"
#include "test_support/run.hpp"

namespace {

using repositories::tarvo_repository::TarvoRepository;
using tarvo_pubkey::Pubkey;
using test_support::FakeRpcNode;
using testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

using test_support::CyclesClock;
using test_support::JobStopped;

// The 32 bytes are all `seed` except the first, which is 0xa0. For example, key(1) is a0 01 01 ...
// 01, so distinct seeds give distinct keys. key(3) also serves as the owner in every account that
// `keyed` builds.
Pubkey key(std::uint8_t seed) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(seed);
  bytes[0] = 0xa0;
  return Pubkey(bytes);
}

// Builds one element of a getProgramAccounts result as JSON text. The data is base64-encoded,
// lamports are 1000, the owner is key(3) and "space" is the data length.
std::string keyed(const Pubkey& address, const Bytes& data) {
  return R"({"pubkey":")" + address.to_string() + R"(","account":{"lamports":1000,"data":[")" +
         pellar_runtime::base64_encode(data) + R"(","base64"],"owner":")" + key(3).to_string() +
         R"(","executable":false,"rentEpoch":0,"space":)" + std::to_string(data.size()) + "}}";
}

struct Entry {
  Pubkey address;
  Bytes data;
};

// Joins the keyed elements with commas into a JSON array and parses it into the value the fake
// node returns as its result; no entries give "[]".
boost::json::value reply(const std::vector<Entry>& entries) {
  std::string text = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) text += ",";
    text += keyed(entries[i].address, entries[i].data);
  }
  return boost::json::parse(text + "]");
}

// Layout used for chain configurations: the type at byte 0 (3 by default), the state at byte 8,
// the chain id little-endian at bytes 12..15, and a marker at byte 20. For example, 8453 = 0x2105
// gives bytes 05 21 00 00. Each write is guarded by `size`, so the short and empty variants never
// write out of bounds.
Bytes chain_config(std::uint8_t state, std::uint32_t chain_id, std::size_t size = 112, std::uint8_t type = 3) {
  Bytes data(size, 0);
  if (!data.empty()) data[0] = type;
  if (size > 8) data[8] = state;
  for (int i = 0; i < 4 && 12 + i < static_cast<int>(size); ++i) data[12 + i] = (chain_id >> (8 * i)) & 0xff;
  if (size > 20) data[20] = 0x5c;  // a marker to tell two configurations apart
  return data;
}

// A 232-byte whitelisted mint: type 1, the origin text copied from byte 8 onward, and a marker at
// byte 200. The origin must stay under 192 bytes or it would run into the marker; the longest used
// here is 42.
Bytes whitelisted(const std::string& origin, std::uint8_t marker = 0) {
  Bytes data(232, 0);
  data[0] = 1;
  std::copy(origin.begin(), origin.end(), data.begin() + 8);
  data[200] = marker;
  return data;
}

// A 336-byte unified mint of type 2 with a marker at byte 300; the tests show that a 335-byte
// account is not accepted.
Bytes unified_mint(std::uint8_t marker) {
  Bytes data(336, 0);
  data[0] = 2;
  data[300] = marker;
  return data;
}

// Turns each pair of hex digits into one byte and ignores an odd trailing digit. The 40 digits of
// `kEvmLower` give 20 bytes.
Bytes hex_bytes(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// A 3304-byte deposit account whose byte 0 stays 0, matching the type byte the job filters on. The
// user key sits at byte 8, the EVM address at 48, Solana at 72 and Sui at 104. The inputs of 20,
// 32 and 32 bytes fill 48..67, 72..103 and 104..135 without overlapping.
Bytes deposit_account(const Pubkey& user, const Bytes& evm, const Bytes& solana, const Bytes& sui) {
  Bytes data(3304, 0);
  std::copy(user.as_bytes().begin(), user.as_bytes().end(), data.begin() + 8);
  std::copy(evm.begin(), evm.end(), data.begin() + 48);
  std::copy(solana.begin(), solana.end(), data.begin() + 72);
  std::copy(sui.begin(), sui.end(), data.begin() + 104);
  return data;
}

// An address of the published EIP-55 examples, in lower case and in its checksum form.
constexpr const char* kEvmLower = "5aaeb6053f3e94c9b9a09f33669435e7ef1beaed";
// The EVM deposit map is keyed by this checksummed, 0x-prefixed form; the lower-case form must
// never be a key.
constexpr const char* kEvmChecksummed = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";

Bytes filled(std::size_t n, std::uint8_t b) { return Bytes(n, b); }

// `node_` is declared before `repository_`, so it is constructed first; the constructor relies on
// that when it reads `node_.url()`.
class SyncJobTest : public ::testing::Test {
 protected:
  // Both RPC clients point at the fake node; the factory's result is dereferenced without a check,
  // so a failing factory breaks every test.
  SyncJobTest()
      : repository_(*TarvoRepository::from_clients(
            std::make_shared<tarvo_rpc_client::RpcClient>(tarvo_rpc_client::RpcClient::new_client(node_.url())),
            std::make_shared<tarvo_rpc_client::RpcClient>(tarvo_rpc_client::RpcClient::new_client(node_.url())),
            std::string(test_support::kKeeperKeypairBase58), "https://explorer.example")) {}

  using Job = std::function<boost::asio::awaitable<void>(std::string, TarvoRepository, pellar_runtime::Clock&)>;

  // Runs `job` on the fake node for `cycles` cycles; returns the pauses it took.
  std::vector<std::chrono::milliseconds> run_cycles(const Job& job, std::size_t cycles) {
    // The clock records each pause and ends the otherwise endless job by throwing JobStopped once
    // `cycles` cycles have run. The tests show three cycles giving three recorded pauses.
    CyclesClock clock(cycles);
    EXPECT_THROW(test_support::run(job(node_.url(), repository_, clock)), JobStopped);
    return clock.sleeps();
  }

  // These wrappers give all four start functions the same `Job` signature, so a single table can
  // hold them.
  static boost::asio::awaitable<void> chain_job(std::string url, TarvoRepository r, pellar_runtime::Clock& c) {
    return background::sync_chain_config::start_syncing_chain_config_accounts(std::move(url), std::move(r), c);
  }
  static boost::asio::awaitable<void> unified_job(std::string url, TarvoRepository r, pellar_runtime::Clock& c) {
    return background::sync_unified_mints::start_syncing_unified_mints(std::move(url), std::move(r), c);
  }
  static boost::asio::awaitable<void> whitelisted_job(std::string url, TarvoRepository r, pellar_runtime::Clock& c) {
    return background::sync_whitelisted_mints::start_syncing_whitelisted_deposit_mints(std::move(url), std::move(r),
                                                                                          c);
  }
  static boost::asio::awaitable<void> deposit_job(std::string url, TarvoRepository r, pellar_runtime::Clock& c) {
    return background::sync_deposit_addresses::start_syncing_deposit_addresses(std::move(url), std::move(r), c);
  }

  FakeRpcNode node_;
  TarvoRepository repository_;
};

TEST_F(SyncJobTest, EachJobAsksForItsProgramsAccountsOfItsTypeByte) {
  struct Case {
    const char* name;
    Job job;
    Pubkey program;
    int type_byte;
  };
  const Case cases[] = {
      {"chain configurations", chain_job, tarvo_program_ids::BRIDGE_PROGRAM_ID, 3},
      {"unified mints", unified_job, tarvo_program_ids::MINTER_PROGRAM_ID, 2},
      {"whitelisted deposit mints", whitelisted_job, tarvo_program_ids::MINTER_PROGRAM_ID, 1},
      {"deposit addresses", deposit_job, tarvo_program_ids::DEPOSIT_ADDRESSES_PROGRAM_ID, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh node per case keeps the getProgramAccounts calls of one job from being counted with
    // another's; the job is handed this node's URL.
    FakeRpcNode node;
    node.set_result("getProgramAccounts", boost::json::array());
    CyclesClock clock(1);
    EXPECT_THROW(test_support::run(c.job(node.url(), repository_, clock)), JobStopped);
    const auto calls = node.calls("getProgramAccounts");
    ASSERT_EQ(calls.size(), 1u);
    // The whole parameter list is compared as text: the program id, one memcmp filter of the type
    // byte at offset 0, base64 encoding, "processed" commitment and null for every other option.
    EXPECT_EQ(boost::json::serialize(calls[0].params),
              "[\"" + c.program.to_string() +
                  "\",{\"filters\":[{\"memcmp\":{\"offset\":0,\"encoding\":\"bytes\",\"bytes\":[" +
                  std::to_string(c.type_byte) +
                  "]}}],\"encoding\":\"base64\",\"dataSlice\":null,\"commitment\":\"processed\","
                  "\"minContextSlot\":null,\"withContext\":null,\"sortResults\":null}]");
  }
}

TEST_F(SyncJobTest, ChainConfigurationsPassTheAccountTestAndSkipState4) {
  test_support::LogCapture logs;
  // Ten entries: four rejected for size, type or missing data, one with state 4 that is skipped,
  // four accepted, and one that repeats chain id 8453.
  node_.push_result("getProgramAccounts",
                    reply({
                        {key(1), chain_config(0, 1001, 111)},      // one byte short
                        {key(2), chain_config(0, 1002, 113)},      // one byte long
                        {key(3), chain_config(0, 1003, 112, 2)},   // another type byte
                        {key(4), {}},                              // no data
                        {key(5), chain_config(4, 1005)},           // the skipped state
                        {key(6), chain_config(0, 8453)},
                        {key(7), chain_config(1, 42161)},
                        {key(8), chain_config(2, 900)},
                        {key(9), chain_config(3, 101)},
                        {key(10), chain_config(3, 8453)},          // same chain id: the later stays
                    }));
  run_cycles(chain_job, 1);
  // The accounts of 111 and 113 bytes, the one with type byte 2 and the state-4 one must leave no
  // entry.
  for (std::uint32_t skipped : {1001u, 1002u, 1003u, 1005u}) EXPECT_FALSE(repository_.chain_configs.contains(skipped));
  struct Row {
    std::uint32_t chain_id;
    std::uint8_t state;
  };
  // 8453 must hold state 3, from key(10); the later of the two entries with that chain id replaces
  // the earlier.
  for (const Row& row : {Row{8453, 3}, Row{42161, 1}, Row{900, 2}, Row{101, 3}}) {
    SCOPED_TRACE(row.chain_id);
    auto config = repository_.chain_configs.get(row.chain_id);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->chain_state(), row.state);
    // The marker shows the stored bytes are the account's own data.
    EXPECT_EQ(config->data[20], 0x5c);
  }
  // The count is the four distinct chain ids stored, not the five entries that passed the account
  // test.
  EXPECT_THAT(logs.lines_at("debug"), ElementsAre("Updated chain config map cache with 4 accounts"));
}

TEST_F(SyncJobTest, UnifiedMintsAreKeyedByTheirOwnAddress) {
  test_support::LogCapture logs;
  node_.push_result("getProgramAccounts",
                    reply({{key(1), unified_mint(1)}, {key(2), unified_mint(2)}, {key(3), Bytes(335, 2)},
                           {key(1), unified_mint(7)}}));
  run_cycles(unified_job, 1);
  EXPECT_EQ(repository_.unified_mints.size(), 2u);
  EXPECT_EQ(repository_.unified_mints.get(key(1).to_string())->data[300], 7);
  EXPECT_EQ(repository_.unified_mints.get(key(2).to_string())->data[300], 2);
  EXPECT_THAT(logs.lines_at("debug"), ElementsAre("Updated unified mints map cache with 2 accounts"));
}

TEST_F(SyncJobTest, WhitelistedMintsAreKeyedByTheOriginTextWithoutNuls) {
  test_support::LogCapture logs;
  // One origin with an embedded NUL and one that is not valid UTF-8.
  std::string with_nul("a\0b", 3);
  std::string invalid("\xff\xfe", 2);
  node_.push_result("getProgramAccounts", reply({{key(1), whitelisted("abc", 1)},
                                                 {key(2), whitelisted(with_nul, 2)},
                                                 {key(3), whitelisted(invalid, 3)},
                                                 {key(4), whitelisted("0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", 4)}}));
  run_cycles(whitelisted_job, 1);
  struct Row {
    std::string key;
    int marker;
  };
  // "a\0b" must be keyed as "ab": the NUL is removed, not treated as the end of the text.
  for (const Row& row : {Row{"abc", 1}, Row{"ab", 2}, Row{kEvmChecksummed, 4}}) {
    SCOPED_TRACE(row.key);
    auto mint = repository_.whitelisted_deposit_mints.get(row.key);
    ASSERT_TRUE(mint);
    EXPECT_EQ(mint->data[200], row.marker);
  }
  // Three entries: the invalid-UTF-8 origin is dropped, with one error line of its own.
  EXPECT_EQ(repository_.whitelisted_deposit_mints.size(), 3u);
  EXPECT_THAT(logs.lines_at("error"),
              ElementsAre("Failed to decode whitelisted deposit mint origin address to string: Invalid String"));
  EXPECT_THAT(logs.lines_at("debug"), ElementsAre("Updated whitelisted deposit mint cache with 3 accounts"));
}

TEST_F(SyncJobTest, DepositAccountsEnterTheirNonZeroAddresses) {
  struct Case {
    const char* name;
    Bytes evm;
    Bytes solana;
    Bytes sui;
    bool evm_entry;
    bool solana_entry;
    bool sui_entry;
  };
  // Each case zeroes one address, or none; a zero address must give no entry in its map.
  const Case cases[] = {
      {"all three set", hex_bytes(kEvmLower), filled(32, 7), filled(32, 0xab), true, true, true},
      {"no Sui account bound", hex_bytes(kEvmLower), filled(32, 7), filled(32, 0), true, true, false},
      {"zero EVM address", filled(20, 0), filled(32, 7), filled(32, 0xab), false, true, true},
      {"zero Solana address", hex_bytes(kEvmLower), filled(32, 0), filled(32, 0xab), true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRpcNode node;
    // A fresh node and repository per case so every case starts from empty maps.
    auto repository = *TarvoRepository::from_clients(
        std::make_shared<tarvo_rpc_client::RpcClient>(tarvo_rpc_client::RpcClient::new_client(node.url())),
        std::make_shared<tarvo_rpc_client::RpcClient>(tarvo_rpc_client::RpcClient::new_client(node.url())),
        std::string(test_support::kKeeperKeypairBase58), "https://explorer.example");
    const Pubkey user = key(9);
    node.push_result("getProgramAccounts", reply({{key(1), deposit_account(user, c.evm, c.solana, c.sui)}}));
    CyclesClock clock(1);
    EXPECT_THROW(test_support::run(deposit_job(node.url(), repository, clock)), JobStopped);

    EXPECT_EQ(repository.evm_deposit_accounts.size(), c.evm_entry ? 1u : 0u);
    EXPECT_EQ(repository.evm_deposit_accounts.get(kEvmChecksummed), c.evm_entry ? std::optional(user) : std::nullopt);
    EXPECT_FALSE(repository.evm_deposit_accounts.contains(std::string("0x") + kEvmLower));
    // Neither the lower-case form nor an all-zero address may be a key.
    EXPECT_FALSE(repository.evm_deposit_accounts.contains("0x" + std::string(40, '0')));
    EXPECT_EQ(repository.solana_deposit_accounts.size(), c.solana_entry ? 1u : 0u);
    if (c.solana_entry) {
      std::array<std::uint8_t, 32> solana{};
      std::copy(c.solana.begin(), c.solana.end(), solana.begin());
      EXPECT_EQ(repository.solana_deposit_accounts.get(Pubkey(solana)), user);
    }
    EXPECT_FALSE(repository.solana_deposit_accounts.contains(Pubkey()));
    EXPECT_EQ(repository.sui_deposit_accounts.size(), c.sui_entry ? 1u : 0u);
    if (c.sui_entry) {
      // The Sui key is "0x" followed by 64 lower-case hex digits, here "ab" 32 times for the 0xab
      // bytes.
      std::string sui_key = "0x";
      for (int i = 0; i < 32; ++i) sui_key += "ab";
      EXPECT_EQ(repository.sui_deposit_accounts.get(sui_key), user);
    }
  }
}

// Lengths 3305 and 0, and a type byte of 1, must all be rejected, leaving every map empty.
TEST_F(SyncJobTest, DepositAccountsOfAnotherSizeOrTypeAreSkipped) {
  Bytes long_account = deposit_account(key(9), hex_bytes(kEvmLower), filled(32, 7), filled(32, 0xab));
  long_account.push_back(0);
  Bytes typed = deposit_account(key(9), hex_bytes(kEvmLower), filled(32, 7), filled(32, 0xab));
  typed[0] = 1;
  node_.push_result("getProgramAccounts", reply({{key(1), long_account}, {key(2), typed}, {key(3), {}}}));
  run_cycles(deposit_job, 1);
  EXPECT_TRUE(repository_.evm_deposit_accounts.empty());
  EXPECT_TRUE(repository_.solana_deposit_accounts.empty());
  EXPECT_TRUE(repository_.sui_deposit_accounts.empty());
}

TEST_F(SyncJobTest, EmptyAndRepeatedRepliesKeepTheMapsAndLogTheirSizes) {
  test_support::LogCapture logs;
  const auto entries = reply({{key(6), chain_config(0, 8453)}, {key(7), chain_config(0, 42161)}});
  node_.push_result("getProgramAccounts", entries);
  node_.push_result("getProgramAccounts", entries);
  node_.push_result("getProgramAccounts", boost::json::array());
  // The third reply is empty, yet the map keeps its two entries and the log still reports 2; the
  // count is of the map after the cycle, not of the reply. Each cycle pauses 500 ms.
  const auto sleeps = run_cycles(chain_job, 3);
  EXPECT_THAT(sleeps, ElementsAre(500ms, 500ms, 500ms));
  EXPECT_EQ(repository_.chain_configs.size(), 2u);
  EXPECT_THAT(logs.lines_at("debug"), ElementsAre("Updated chain config map cache with 2 accounts",
                                                  "Updated chain config map cache with 2 accounts",
                                                  "Updated chain config map cache with 2 accounts"));
}

TEST_F(SyncJobTest, AnUnreachableNodeIsSilentUntilAGoodReplyFillsTheMaps) {
  test_support::LogCapture logs;
  // Three dropped connections use up the three cycles without any log line and without touching
  // the maps.
  for (int i = 0; i < 3; ++i) node_.push_http(test_support::FakeReply{.drop = true});
  node_.push_result("getProgramAccounts", reply({{key(1), whitelisted("abc", 1)}}));
  const auto sleeps = run_cycles(whitelisted_job, 3);
  EXPECT_THAT(sleeps, ElementsAre(500ms, 500ms, 500ms));
  EXPECT_TRUE(logs.lines().empty()) << logs.text();
  EXPECT_TRUE(repository_.whitelisted_deposit_mints.empty());

  // A second run with a new clock but the same node receives the good reply queued after the
  // drops.
  run_cycles(whitelisted_job, 1);
  EXPECT_TRUE(repository_.whitelisted_deposit_mints.contains("abc"));
  // `lines()` covers every level, so the single debug line proves the dropped cycles logged
  // nothing at all.
  EXPECT_THAT(logs.lines(), ElementsAre("debug Updated whitelisted deposit mint cache with 1 accounts"));
}

TEST_F(SyncJobTest, FailuresAfterGoodCyclesWarnOnceAndKeepTheEntriesUntilTheNodeAnswers) {
  test_support::LogCapture logs;
  const Pubkey user = key(9);
  const auto first = reply({{key(1), deposit_account(user, hex_bytes(kEvmLower), filled(32, 7), filled(32, 0xab))}});
  const auto later = reply({{key(2), deposit_account(key(10), filled(20, 0x11), filled(32, 8), filled(32, 0))}});
  int call = 0;
  // Call 1 answers with account 1, calls 2 to 4 with an RPC error, and every later call with
  // account 2.
  node_.set_handler("getProgramAccounts", [&](const test_support::RpcCall&) -> test_support::RpcAnswer {
    ++call;
    if (call == 1) return first;
    if (call <= 4) return test_support::RpcAnswer::rpc_error(-32603, "Internal error");
    return later;
  });

  // One good cycle, three failed ones, then account 1 is gone from the chain and account 2
  // has appeared.
  const auto sleeps = run_cycles(deposit_job, 5);
  EXPECT_THAT(sleeps, ElementsAre(500ms, 500ms, 500ms, 500ms, 500ms));
  // Account 1 is missing from the fifth reply but its EVM entry remains: entries from earlier
  // passes are kept.
  EXPECT_EQ(repository_.evm_deposit_accounts.get(kEvmChecksummed), user);
  EXPECT_EQ(repository_.sui_deposit_accounts.size(), 1u);
  // Solana and EVM hold both accounts; Sui holds one because account 2's Sui address is zero.
  EXPECT_EQ(repository_.solana_deposit_accounts.size(), 2u);
  EXPECT_EQ(repository_.evm_deposit_accounts.size(), 2u);
  // Debug lines come only from cycles 1 and 5, always in Solana, EVM, Sui order.
  EXPECT_THAT(logs.lines_at("debug"),
              ElementsAre("Updated Solana deposit account cache with 1 accounts",
                          "Updated evm deposit account cache with 1 accounts",
                          "Updated sui deposit account cache with 1 accounts",
                          "Updated Solana deposit account cache with 2 accounts",
                          "Updated evm deposit account cache with 2 accounts",
                          "Updated sui deposit account cache with 1 accounts"));
  // Three failures in a row give a single warning, and the next good cycle gives a single info
  // line.
  EXPECT_THAT(logs.lines_at("warning"),
              ElementsAre(testing::StartsWith("Deposit addresses sync failed, keeping the last entries: ")));
  EXPECT_THAT(logs.lines_at("info"), ElementsAre("Deposit addresses sync recovered"));
}

TEST_F(SyncJobTest, TenThousandDepositAccountsInOneReplyAreAllEntered) {
  constexpr std::size_t kAccounts = 10'000;
  std::string text = "[";
  // Users and addresses are told apart by bytes 1 and 2, the low and high bytes of `i`; byte 0 is
  // 1, so no address is zero. For example, i = 300 gives 01 2c 01.
  for (std::size_t i = 0; i < kAccounts; ++i) {
    std::array<std::uint8_t, 32> user{};
    user[0] = 1;
    user[1] = i & 0xff;
    user[2] = (i >> 8) & 0xff;
    Bytes evm(20, 0), solana(32, 0), sui(32, 0);
    evm[0] = solana[0] = sui[0] = 1;
    evm[1] = solana[1] = sui[1] = i & 0xff;
    evm[2] = solana[2] = sui[2] = (i >> 8) & 0xff;
    if (i) text += ",";
    text += keyed(Pubkey(user), deposit_account(Pubkey(user), evm, solana, sui));
  }
  node_.push_raw_body("getProgramAccounts", R"({"jsonrpc":"2.0","id":0,"result":)" + text + "]}");
  test_support::LogCapture logs;
  run_cycles(deposit_job, 1);
  EXPECT_EQ(repository_.solana_deposit_accounts.size(), kAccounts);
  EXPECT_EQ(repository_.evm_deposit_accounts.size(), kAccounts);
  EXPECT_EQ(repository_.sui_deposit_accounts.size(), kAccounts);
  EXPECT_THAT(logs.lines_at("debug"), ElementsAre("Updated Solana deposit account cache with 10000 accounts",
                                                  "Updated evm deposit account cache with 10000 accounts",
                                                  "Updated sui deposit account cache with 10000 accounts"));
}

// One reply past the 64 MiB bound of the shared RPC client (an account of 50 MiB, skipped
// for its size, and one configuration) still reaches the job.
TEST_F(SyncJobTest, AReplyPastTheSharedBoundStillReachesTheJob) {
  // The 50 MiB account is 52,428,800 bytes, which base64 turns into about 69.9 million characters.
  std::string body = R"({"jsonrpc":"2.0","id":0,"result":[)" + keyed(key(1), Bytes(50u << 20, 3)) + "," +
                     keyed(key(2), chain_config(0, 8453)) + "]}";
  // That is past 64 MiB, 67,108,864 bytes, so the reply really is over the bound.
  ASSERT_GT(body.size(), std::size_t{64} << 20);
  node_.push_raw_body("getProgramAccounts", std::move(body));
  run_cycles(chain_job, 1);
  // The oversized account is skipped for its size and only the 8453 configuration is stored.
  EXPECT_TRUE(repository_.chain_configs.contains(8453));
  EXPECT_EQ(repository_.chain_configs.size(), 1u);
}

// On a one-thread runtime, a pass that held the loop would keep the opener from ever
// running: the pass gives up waiting after a bound and the test fails instead of hanging.
TEST(DepositAddressPass, RunsOffTheLoopWhileOtherTasksGoOn) {
  boost::asio::io_context io;  // run by this thread alone
  std::promise<void> opened;
  auto latch = opened.get_future();
  bool pass_saw_the_opener = false;
  bool pass_done = false;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        // `run_off_loop` must run the function away from this thread. The function waits up to 10
        // s for the promise that only the second coroutine sets, and that coroutine can run only
        // while this thread's loop is free. If the pass held the loop, the wait would time out and
        // the flag would stay false.
        co_await background::sync_deposit_addresses::run_off_loop(
            [&] { pass_saw_the_opener = latch.wait_for(10s) == std::future_status::ready; });
        pass_done = true;
      },
      [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> {
        opened.set_value();
        co_return;
      },
      [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
  // Returns once both coroutines have finished, since this thread alone runs `io`.
  io.run();
  EXPECT_TRUE(pass_saw_the_opener);
  EXPECT_TRUE(pass_done);
}

TEST(DepositAddressPass, ParallelAndSequentialDecodingAgree) {
  FakeRpcNode node;
  auto make = [&] {
    return *TarvoRepository::from_clients(
        std::make_shared<tarvo_rpc_client::RpcClient>(tarvo_rpc_client::RpcClient::new_client(node.url())),
        std::make_shared<tarvo_rpc_client::RpcClient>(tarvo_rpc_client::RpcClient::new_client(node.url())),
        std::string(test_support::kKeeperKeypairBase58), "https://explorer.example");
  };
  background::sync_accounts::AccountList accounts;
  for (std::uint8_t i = 1; i < 200; ++i) {
    tarvo_rpc_client::Account account;
    // Keys 1 to 199 give 199 accounts; only odd `i` get a non-zero Sui address, which is 100 of
    // them.
    account.data = deposit_account(key(i), filled(20, i), filled(32, i), i % 2 ? filled(32, i) : filled(32, 0));
    accounts.emplace_back(key(i), std::move(account));
  }
  auto parallel = make();
  auto sequential = make();
  background::sync_deposit_addresses::decode_deposit_accounts(accounts, parallel);
  background::sync_deposit_addresses::decode_deposit_accounts_sequentially(accounts, sequential);
  // Every account has non-zero EVM and Solana addresses, so 199 EVM entries; the 100 Sui entries
  // are the odd ones.
  EXPECT_EQ(parallel.evm_deposit_accounts.size(), 199u);
  EXPECT_EQ(parallel.sui_deposit_accounts.size(), 100u);
  for (std::uint8_t i = 1; i < 200; ++i) {
    EXPECT_EQ(parallel.solana_deposit_accounts.get(Pubkey(std::array<std::uint8_t, 32>{})), std::nullopt);
    std::array<std::uint8_t, 32> solana{};
    solana.fill(i);
    // Both decoders must map each Solana address to the same user.
    EXPECT_EQ(parallel.solana_deposit_accounts.get(Pubkey(solana)), sequential.solana_deposit_accounts.get(Pubkey(solana)));
  }
}

}  // namespace
