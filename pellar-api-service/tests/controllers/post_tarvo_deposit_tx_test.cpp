// POST "/verify-deposit" through HTTP: the whole service against loopback chain nodes and a
// loopback Tarvo node, with the maps filled as the sync jobs fill them.
#include "controllers/post_tarvo_deposit_tx.hpp"

#include <algorithm>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <omnichain_ledger_common/address.hpp>
#include <sui_types/base_types.hpp>

#include "http/test_client.hpp"
#include "models/metrics.hpp"
#include "server.hpp"
#include "services/deposit_verification/deposit_maps.hpp"
#include "services/service_register.hpp"
#include "test_support/chain_fixtures.hpp"
#include "test_support/fake_gas_station.hpp"
#include "test_support/fake_rpc_node.hpp"
#include "test_support/keeper_key.hpp"
#include "test_support/log_capture.hpp"
#include "test_support/manual_clock.hpp"
#include "tarvo_signature/signature.hpp"

namespace {

using deposit_maps::key;
using deposit_maps::whitelist_entry;
using test_support::FakeRpcNode;
using testing::ElementsAre;

// Runs POST /verify-deposit end to end over HTTP against the real service registry, built as
// start-up builds it. Every chain node, the gas station and the Tarvo node are loopback fakes, and
// the clock is manual. start() builds the registry and fills the deposit-account and whitelist
// maps that sync jobs normally fill, then serves it on an ephemeral port. Each test serves chain
// transactions as fixtures and queues submitCrossChainDeposit answers. It then posts a claim and
// checks the reply, the submission params recorded by the Tarvo fake, the warning and error logs,
// and the chat alerts drained from the kept receiver.
constexpr char kNativeTopic[] = "0x3d0ce9bfc3ed7d6862dbb28b2dea94561fe714a1b4d019aa8af39730d1ad7c3d";
constexpr char kRole[] = "1187654321";

// Assumes the input is a valid lowercase 40-character address, since the checksum result is
// dereferenced without a check.
std::string eip55(std::string_view lower40) {
  return *omnichain_ledger_common::address::checksum_address(lower40);
}

// The EVM side: deposit address D and token T (EIP-55 texts).
const std::string kD = eip55("52908400098527886e0f7030069857d2e4169ee7");
const std::string kT = eip55("833589fcd6edb6e08f4c7c32d4f71b54bda02913");
const std::string kSenderEvm = "0x1b5e2a1c0f6d9f3f1d6f3a5e7c9b2a4d6e8f0a1c";
const std::string kHash = "0xAB12CD34EF56AB12CD34EF56AB12CD34EF56AB12CD34EF56AB12CD34EF56AB12";
// No fixture serves this hash.
const std::string kUnknownHash = "0x" + std::string(64, '7');
// The Solana side.
const tarvo_pubkey::Pubkey kSolanaD = key(21);
const std::string kSignature =
    "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW";
const std::string kUnknownSignature =
    "4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T6HhTzXXN4dVnUXBgQDuWPsXKtGmn8fBFKGNYbY4rKn2y";
// The Sui side.
const std::string kSweep = "0x" + std::string(62, '0') + "5e";
const std::string kDigest = "HsAQAtKNNnQwQtrWyFbEz5xAXbMNp9xyqgzt9Q4dkdmq";
const std::string kUnknownDigest = "9BpT6d2hhGCJqCd9ZEpnk9rXgGNjCNfrAMGQJyLSo5N3";
// The long form of "0x2::sui::SUI". Fixtures report the short form, while the whitelist and the
// expected submissions use this one, so the service must widen the coin type before the whitelist
// lookup.
const std::string kSuiLong = "0x" + std::string(63, '0') + "2::sui::SUI";
const tarvo_pubkey::Pubkey kUser = key(7);

// Request body, e.g. body("0xab", 8453) gives {"transactionId":"0xab","chainId":8453}.
std::string body(const std::string& id, std::uint32_t chain) {
  return R"({"transactionId":")" + id + R"(","chainId":)" + std::to_string(chain) + "}";
}
// The 400 body for a transaction found but holding nothing creditable.
std::string no_deposits(const std::string& id) {
  return R"({"code":"GeneralError","message":"Failed to verify user deposit request due to: There are no deposits detected in this transaction: )" +
         id + R"("})";
}

// The nodes, the registry built on them as start-up builds it, and the served application.
class DepositClaim : public ::testing::Test {
 protected:
  // Every test starts with submissions sent to the Tarvo fake; one test restarts with another
  // sending URL.
  void SetUp() override { start(tarvo_.url()); }
  void TearDown() override { stop(); }

  void start(const std::string& sending_url) {
    sui_.set_result("rpc.discover", boost::json::object{{"info", boost::json::object{{"version", "1.0"}}}});
    auto config = std::make_shared<config::AppConfig>();
    config->tarvo_keeper_keypair = test_support::kKeeperKeypairBase58;
    config->tarvo_tx_sending_rpc_url = sending_url;
    config->tarvo_read_rpc_url = tarvo_.url();
    config->database_url = "postgresql://pellar@127.0.0.1:9/pellar";
    config->multichain_receiver_table_name = "multichain_receivers";
    config->solana_rpc_url = solana_.url();
    config->base_rpc_url = base_.url();
    config->arbitrum_rpc_url = arbitrum_.url();
    config->sui_rpc_url = sui_.url();
    config->sui_gas_station_grpc_url = gas_station_.url();
    config->sui_gas_station_api_key = "station-key";
    config->redis_url = "redis://127.0.0.1:9/2";
    config->evm_transfer_topic = std::string(test_support::kErc20TransferTopic);
    config->evm_native_received_topic = kNativeTopic;
    config->discord_alert_role_id = kRole;
    auto checkpoint_events = queues::unbounded_channel<queues::CheckpointEventBatch>();
    auto intent_executions = queues::unbounded_channel<queues::IntentExecutionItem>();
    auto chat_alerts = queues::unbounded_channel<queues::ChatAlert>();
    // Only the alert receiver is kept, so tests can drain alerts or close that channel.
    alerts_.emplace(std::move(chat_alerts.second));

    boost::asio::io_context io;
    std::optional<boost::system::result<services::ServiceRegister, services::RegisterError>> built;
    // Drives the asynchronous registry creation to completion on a local io_context. The
    // completion handler rethrows, so an exception inside create fails the test instead of
    // vanishing.
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          built = co_await services::ServiceRegister::create(config, models::PromMetrics{}, std::move(checkpoint_events.first),
                                                             std::move(intent_executions.first),
                                                             std::move(chat_alerts.first), clock_);
        },
        [](std::exception_ptr error) {
          if (error) std::rethrow_exception(error);
        });
    io.run();
    ASSERT_TRUE(built && *built) << built->error().message();
    auto registry = std::make_shared<services::ServiceRegister>(std::move(**built));

    // The maps, as the sync jobs fill them (the service's copy shares them).
    auto& tarvo = registry->tarvo_service.tarvo_repository;
    // Kept so tests can whitelist more mints after start-up through the shared map.
    whitelist_.emplace(tarvo.whitelisted_deposit_mints);
    tarvo.evm_deposit_accounts.insert_or_assign(kD, kUser);
    tarvo.solana_deposit_accounts.insert_or_assign(kSolanaD, kUser);
    tarvo.sui_deposit_accounts.insert_or_assign(kSweep, kUser);
    // Minimums are exclusive in the tests: an amount equal to its mint's minimum is refused.
    for (const auto& [mint, minimum] : std::vector<std::pair<std::string, std::uint64_t>>{
             {kT, 1000000}, {"So11111111111111111111111111111111111111112", 1000000}, {kSuiLong, 1000000000}}) {
      tarvo.whitelisted_deposit_mints.insert_or_assign(mint, whitelist_entry(mint, minimum));
    }

    // Port 0 lets the system pick a free port, read back through server_->port().
    auto server = server::make_http_server({.port = 0, .workers = 1}, registry, models::setup_prometheus_metrics({}),
                                           "127.0.0.1");
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    server_->start();
  }

  // Safe to call twice; TearDown runs it after tests that already stopped and restarted.
  void stop() {
    if (!server_) return;
    server_->stop(http_server::StopMode::immediate);
    (void)server_->wait();
    server_.reset();
  }

  // Each post opens a new raw connection to the current server port.
  http_test::Reply post(const std::string& json) {
    http_test::RawClient client(server_->port());
    return client.roundtrip(
        http_test::request("POST", "/verify-deposit", "Content-Type: application/json\r\n", json));
  }

  // The params of every submission, as JSON texts.
  std::vector<std::string> submissions() const {
    std::vector<std::string> out;
    for (const auto& call : tarvo_.calls("submitCrossChainDeposit")) out.push_back(boost::json::serialize(call.params));
    return out;
  }
  // Answers are consumed in call order: "Submitted" is accepted, and the tests expect "Duplicate"
  // to be logged as an error without failing the claim.
  void answer_submissions(std::vector<std::string> answers) {
    for (const auto& a : answers) {
      tarvo_.push_result("submitCrossChainDeposit", boost::json::parse(R"({"context":{"slot":9},"value":")" + a + "\"}"));
    }
  }
  // Drains up to 100 alerts per pass, each on a fresh io_context, until the receiver holds none.
  std::vector<std::string> queued_alerts() {
    std::vector<std::string> out;
    while (alerts_->size() > 0) {
      boost::asio::io_context io;
      std::vector<std::string> batch;
      boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> { batch = co_await alerts_->receive_many(100); },
                            boost::asio::detached);
      io.run();
      out.insert(out.end(), batch.begin(), batch.end());
    }
    return out;
  }

  // The exact alert text expected for one accepted deposit of kUser.
  std::string alert(const std::string& chain, const std::string& hash, const std::string& mint) const {
    return std::string("<@&") + kRole + "> \n Deposit request manually claimed on pellar for user: `" +
           kUser.to_string() + "` on chain: `" + chain + "` with tx hash: `" + hash + "` for token mint: `" + mint + "`";
  }

  void serve_evm(std::vector<test_support::EvmTransactionFixture> transactions) {
    test_support::serve_evm_transactions(base_, std::move(transactions));
  }

  test_support::ManualClock clock_;
  test_support::FakeGasStation gas_station_{"station-key"};
  FakeRpcNode sui_;
  FakeRpcNode solana_;
  FakeRpcNode base_;
  FakeRpcNode arbitrum_;
  FakeRpcNode tarvo_;
  std::optional<queues::ChatAlertReceiver> alerts_;
  std::optional<services::deposit_verification::WhitelistedMints> whitelist_;  // shares the service's map
  std::unique_ptr<http_server::Server> server_;
};

// A call to token kT whose receipt has one ERC-20 Transfer log from kSenderEvm to `to`. The
// defaults give a successful transfer to the deposit address kD.
test_support::EvmTransactionFixture evm_transfer(const std::string& hash, std::uint64_t amount, std::string status = "0x1",
                                                 const std::string& to = kD) {
  test_support::EvmTransactionFixture tx;
  tx.hash = hash;
  tx.to = kT;
  tx.receipt = test_support::EvmReceiptFixture{std::move(status),
                                               {test_support::erc20_transfer_log(kT, kSenderEvm, to,
                                                                                 test_support::evm_word(amount))}};
  return tx;
}

// Lamport transfer with a 5000 fee. For 5000000 the sender goes from 90000000 to 84995000 and the
// recipient from 100 to 5000100.
test_support::SolanaTransactionFixture solana_transfer(std::uint64_t lamports, const tarvo_pubkey::Pubkey& to = kSolanaD) {
  test_support::SolanaTransactionFixture tx;
  tx.signatures = {kSignature};
  tx.account_keys = {key(41).to_string(), to.to_string()};
  tx.pre_balances = {90000000, 100};
  tx.post_balances = {90000000 - lamports - 5000, 100 + lamports};
  return tx;
}

// The sender is debited the amount plus 1000000 for gas, and `owner` is credited the amount.
test_support::SuiTransactionBlockFixture sui_transfer(std::int64_t amount, boost::json::value owner) {
  test_support::SuiTransactionBlockFixture block;
  block.digest = kDigest;
  block.balance_changes = std::vector<test_support::SuiBalanceChangeFixture>{
      {test_support::sui_address_owner(block.sender), "0x2::sui::SUI", std::to_string(-amount - 1000000)},
      {std::move(owner), "0x2::sui::SUI", std::to_string(amount)}};
  return block;
}

TEST_F(DepositClaim, AValidDepositIsSubmittedOnceAndAlertedOnce) {
  serve_evm({evm_transfer(kHash, 2000000)});
  test_support::serve_solana_transactions(solana_, {solana_transfer(5000000)});
  test_support::serve_sui_transaction_blocks(sui_, {sui_transfer(2000000000, test_support::sui_address_owner(kSweep))});
  // Submissions and alerts carry the EVM hash in lowercase, though it is posted in mixed case.
  std::string lower_hash = kHash;
  std::transform(lower_hash.begin(), lower_hash.end(), lower_hash.begin(), ::tolower);
  lower_hash[1] = 'x';
  struct Case {
    std::string id;
    std::uint32_t chain;
    std::string params;
    std::string alert;
  };
  // Submitted params are [chain, transaction id, user, mint, amount], all as strings.
  const std::vector<Case> cases = {
      {kHash, 8453, R"(["8453",")" + lower_hash + R"(",")" + kUser.to_string() + R"(",")" + kT + R"(","2000000"])",
       alert("8453", lower_hash, kT)},
      {kSignature, 900,
       R"(["900",")" + kSignature + R"(",")" + kUser.to_string() + R"(","So11111111111111111111111111111111111111112","5000000"])",
       alert("900", kSignature, "So11111111111111111111111111111111111111112")},
      {kDigest, 101, R"(["101",")" + kDigest + R"(",")" + kUser.to_string() + R"(",")" + kSuiLong + R"(","2000000000"])",
       alert("101", kDigest, kSuiLong)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chain);
    const std::size_t before = submissions().size();
    answer_submissions({"Submitted"});
    const auto reply = post(body(c.id, c.chain));
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, "");
    const auto sent = submissions();
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back(), c.params);
    EXPECT_THAT(queued_alerts(), ElementsAre(c.alert));
  }
}

// Every transaction here is found but yields no creditable deposit. Each gets the same 400 body,
// only the listed warnings, and no submission or alert.
TEST_F(DepositClaim, WhatCannotBeCreditedIsRefusedWithoutASubmission) {
  const std::string h_min = "0x" + std::string(63, '1') + "a";
  const std::string h_stranger = "0x" + std::string(63, '1') + "b";
  const std::string h_zero_sender = "0x" + std::string(63, '1') + "c";
  const std::string h_reverted = "0x" + std::string(63, '1') + "d";
  const std::string h_unmined = "0x" + std::string(63, '1') + "e";
  const std::string h_wrong_mint = "0x" + std::string(63, '1') + "f";
  auto zero_sender = evm_transfer(h_zero_sender, 2000000);
  zero_sender.receipt->logs[0] = test_support::erc20_transfer_log(kT, "0x" + std::string(40, '0'), kD,
                                                                  test_support::evm_word(2000000));
  // The recipient is the zero address rather than a deposit address.
  const std::string h_zero_recipient = "0x" + std::string(63, '1') + "0";
  auto zero_recipient = evm_transfer(h_zero_recipient, 2000000, "0x1", "0x" + std::string(40, '0'));
  // A native transfer to kD whose receipt status is 0x0 (reverted).
  auto reverted = test_support::EvmTransactionFixture{h_reverted};
  reverted.to = kD;
  reverted.value = "0x4c4b40";
  reverted.receipt = test_support::EvmReceiptFixture{"0x0", {}};
  auto unmined = reverted;
  unmined.hash = h_unmined;
  // No receipt, so the transaction counts as not yet mined.
  unmined.receipt.reset();
  const std::string other_token = eip55("1111111111111111111111111111111111111111");
  auto wrong_mint = evm_transfer(h_wrong_mint, 2000000);
  wrong_mint.receipt->logs[0] =
      test_support::erc20_transfer_log(other_token, kSenderEvm, kD, test_support::evm_word(2000000));
  serve_evm({evm_transfer(h_min, 1000000), evm_transfer(h_stranger, 2000000, "0x1", kSenderEvm), zero_sender, zero_recipient,
             reverted, unmined, wrong_mint});

  struct Case {
    std::string name;
    std::string id;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"sum equal to the minimum", h_min,
       {"Deposited amount is less than the minimum deposit required: [1000000/1000000]"}},
      {"recipient not a deposit address", h_stranger, {}},
      {"sender zero", h_zero_sender, {}},
      {"recipient zero", h_zero_recipient, {}},
      {"reverted native transfer", h_reverted, {}},
      {"unmined native transfer", h_unmined, {}},
      {"wrong mint", h_wrong_mint, {"Deposited mint is not whitelisted: " + other_token}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::LogCapture log;
    const auto reply = post(body(c.id, 8453));
    EXPECT_EQ(reply.status, 400u);
    EXPECT_EQ(reply.body, no_deposits(c.id));
    EXPECT_EQ(log.lines_at("warning"), c.warnings);
  }
  EXPECT_TRUE(submissions().empty());
  EXPECT_TRUE(queued_alerts().empty());
}

TEST_F(DepositClaim, SolanaAndSuiRefusalsAndUnreadableTransactions) {
  // A Solana transaction carrying an err is rejected as a whole with "Transaction error", not
  // treated as empty.
  auto failed = solana_transfer(5000000);
  failed.err = boost::json::parse(R"({"InstructionError":[0,"InsufficientFunds"]})");
  test_support::serve_solana_transactions(solana_, {failed});
  test_support::serve_sui_transaction_blocks(sui_, {sui_transfer(1000000000, test_support::sui_address_owner(kSweep))});

  test_support::LogCapture log;
  auto reply = post(body(kSignature, 900));
  EXPECT_EQ(reply.status, 400u);
  EXPECT_EQ(reply.body,
            R"({"code":"GeneralError","message":"Failed to verify user deposit request due to: Failed to verify solana deposits due to: Transaction error"})");

  const auto warnings_before = log.lines_at("warning").size();
  // 1000000000 equals the SUI minimum; unlike the EVM case, no warning is logged.
  reply = post(body(kDigest, 101));  // change equal to the minimum: no line
  EXPECT_EQ(reply.body, no_deposits(kDigest));
  EXPECT_EQ(log.lines_at("warning").size(), warnings_before);

  // The manual clock records sleeps rather than waiting, so the retries can be counted.
  const auto sleeps_before = clock_.sleeps().size();
  reply = post(body(kUnknownSignature, 900));
  EXPECT_EQ(reply.status, 400u);
  EXPECT_EQ(reply.body, R"({"code":"GeneralError","message":"Failed to verify user deposit request due to: Failed to retrieve transaction from solana due to: Failed to retrieve solana transaction: )" +
                            kUnknownSignature + R"( details"})");
  const auto sleeps = clock_.sleeps();
  // An unknown signature costs 11 waits of 100 ms and 11 warnings before the error is returned.
  ASSERT_EQ(sleeps.size(), sleeps_before + 11);
  for (std::size_t i = sleeps_before; i < sleeps.size(); ++i) EXPECT_EQ(sleeps[i], std::chrono::milliseconds(100));
  EXPECT_EQ(log.lines_at("warning").size(), 11u);

  reply = post(body(kUnknownDigest, 101));
  EXPECT_EQ(reply.body, R"({"code":"GeneralError","message":"Failed to verify user deposit request due to: Failed to retrieve sui transaction due to: Failed to retrive sui transaction: )" +
                            kUnknownDigest + R"("})");
  // The Sui fetch also waits 11 times before failing.
  EXPECT_EQ(clock_.sleeps().size(), sleeps_before + 22);
  EXPECT_THAT(log.lines_at("error"),
              testing::Contains("Failed to retrieve sui transaction due to: Failed to retrive sui transaction: " + kUnknownDigest));
  EXPECT_TRUE(submissions().empty());
}

// Chain 5 is refused while the body is parsed, before any chain node is called.
TEST_F(DepositClaim, AnUnsupportedChainIsInvalidInputAndNothingIsFetched) {
  const auto reply = post(body(kHash, 5));
  EXPECT_EQ(reply.status, 400u);
  EXPECT_EQ(reply.body, R"({"code":"InvalidInputParams","message":"Invalid request body: Unsupported chain id: 5"})");
  EXPECT_TRUE(base_.calls().empty());
  EXPECT_TRUE(solana_.calls().empty());
}

TEST_F(DepositClaim, RefusedAnswersAreLoggedAndSkippedInListOrder) {
  // Three deposits: the native coin filed under the wrapped token, and two token accounts.
  auto tx = solana_transfer(5000000);
  const std::string usdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
  // Whitelisted after start-up; this works only because whitelist_ shares the service's map.
  whitelist_->insert_or_assign(usdc, whitelist_entry(usdc, 1000000));
  tx.post_token_balances = std::vector<test_support::SolanaTokenBalanceFixture>{
      {3, usdc, kSolanaD.to_string(), "2000000"}, {4, usdc, kSolanaD.to_string(), "3000000"}};
  // Without pre balances, each post token balance counts in full: 2000000 and 3000000.
  tx.pre_token_balances.reset();  // the node left the list out: both accounts are new
  test_support::serve_solana_transactions(solana_, {tx});
  // The answers map in order to the lamport deposit, then token accounts 3 and 4, so the middle
  // one is the duplicate.
  answer_submissions({"Submitted", "Duplicate", "Submitted"});

  test_support::LogCapture log;
  const auto reply = post(body(kSignature, 900));
  EXPECT_EQ(reply.status, 200u);
  const auto sent = submissions();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_THAT(sent[0], testing::HasSubstr("\"5000000\""));
  EXPECT_THAT(sent[1], testing::HasSubstr("\"2000000\""));
  EXPECT_THAT(sent[2], testing::HasSubstr("\"3000000\""));
  EXPECT_THAT(log.lines_at("error"),
              ElementsAre("Failed to submit deposit requests to tarvo ORVENs due to: Deposit submitted to tarvo ORVENs "
                          "returned: Duplicate"));
  // No alert is sent for the duplicate, so only the first and third deposits are alerted.
  EXPECT_THAT(queued_alerts(), ElementsAre(alert("900", kSignature, "So11111111111111111111111111111111111111112"),
                                           alert("900", kSignature, usdc)));
}

// Restarts with a sending URL that nothing serves, while reads still go to the Tarvo fake.
TEST_F(DepositClaim, AClaimThatCouldNotReachTheTarvoChainIsAServerError) {
  stop();
  start("http://127.0.0.1:9");  // nothing listens there
  test_support::serve_solana_transactions(solana_, {solana_transfer(5000000)});
  const auto reply = post(body(kSignature, 900));
  EXPECT_EQ(reply.status, 500u);
  EXPECT_THAT(reply.body, testing::StartsWith(R"({"code":"InternalServerError","message":"Failed to verify user deposit request due to: Failed to submit deposit requests to tarvo ORVENs due to: )"));
  EXPECT_TRUE(queued_alerts().empty());
}

// A Solana signature text of its own per fill byte.
std::string signature_of(std::uint8_t fill) {
  // Every fill byte gives a distinct 64-byte signature and so its own transaction id.
  std::array<std::uint8_t, 64> bytes{};
  bytes.fill(fill);
  return tarvo_signature::Signature(bytes).to_string();
}

TEST_F(DepositClaim, EvmTransfersAreSummedANativeEventCreditsAndAnOverflowFails) {
  const std::string wrapped = "0x4200000000000000000000000000000000000006";
  whitelist_->insert_or_assign(wrapped, whitelist_entry(wrapped, 1000000));
  const std::string h_sum = "0x" + std::string(63, '2') + "a";
  const std::string h_native = "0x" + std::string(63, '2') + "b";
  const std::string h_overflow = "0x" + std::string(63, '2') + "c";
  // Two identical 600000 logs in one receipt are summed to 1200000 in a single submission.
  auto sum = evm_transfer(h_sum, 600000);
  sum.receipt->logs.push_back(sum.receipt->logs[0]);
  // Native coin sent with the call and reported by the deposit address's event: the event's
  // amount is credited, the call's value is not counted again.
  test_support::EvmTransactionFixture native{h_native};
  native.to = kD;
  native.value = "0x4c4b40";
  native.receipt = test_support::EvmReceiptFixture{
      "0x1", {test_support::EvmLogFixture{kD, {kNativeTopic}, "0x" + test_support::evm_word(3000000)}}};
  auto overflow = evm_transfer(h_overflow, 0);
  // Two logs of 2^256-1 overflow when summed, and the claim fails with 400.
  overflow.receipt->logs[0].data = "0x" + std::string(64, 'f');
  overflow.receipt->logs.push_back(overflow.receipt->logs[0]);
  serve_evm({sum, native, overflow});

  struct Case {
    const char* name;
    std::string hash;
    unsigned status;
    std::string submitted;  // the params of the one submission, or the error message's end
  };
  const std::vector<Case> cases = {
      {"600000 twice", h_sum, 200,
       R"(["8453",")" + h_sum + R"(",")" + kUser.to_string() + R"(",")" + kT + R"(","1200000"])"},
      {"native event", h_native, 200,
       R"(["8453",")" + h_native + R"(",")" + kUser.to_string() + R"(",")" + wrapped + R"(","3000000"])"},
      {"2^256-1 twice", h_overflow, 400,
       "Deposited amounts of token: " + kT + " to user: " + kUser.to_string() + " exceed the largest amount (2^256 - 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = submissions().size();
    // Answers are queued only for accepted cases, so no unused answer is left for a later case.
    if (c.status == 200) answer_submissions({"Submitted"});
    const auto reply = post(body(c.hash, 8453));
    EXPECT_EQ(reply.status, c.status) << reply.body;
    const auto sent = submissions();
    if (c.status == 200) {
      ASSERT_EQ(sent.size(), before + 1);
      EXPECT_EQ(sent.back(), c.submitted);
    } else {
      EXPECT_EQ(sent.size(), before);
      const auto error = boost::json::parse(reply.body).as_object();
      EXPECT_EQ(error.at("code"), "GeneralError");
      EXPECT_THAT(std::string(error.at("message").as_string()), testing::EndsWith(c.submitted));
    }
  }
}

TEST_F(DepositClaim, SolanaAndSuiChangesThatCannotBeCreditedAreNoDeposits) {
  const std::string other_mint = key(50).to_string();
  const tarvo_pubkey::Pubkey token_account = key(51);
  // A transaction whose only change is a token balance of account 2 (a token account).
  auto token_tx = [&](std::uint8_t fill, std::string mint, std::optional<std::string> owner) {
    test_support::SolanaTransactionFixture tx;
    tx.signatures = {signature_of(fill)};
    tx.account_keys = {key(41).to_string(), kSolanaD.to_string(), token_account.to_string()};
    tx.pre_balances = {90000000, 100, 2039280};
    tx.post_balances = {89995000, 100, 2039280};
    tx.post_token_balances = std::vector<test_support::SolanaTokenBalanceFixture>{{2, std::move(mint), std::move(owner), "2000000"}};
    return tx;
  };
  auto at_minimum = solana_transfer(1000000);
  at_minimum.signatures = {signature_of(1)};
  // Lamports go to key(43), which is not a deposit address.
  auto elsewhere = solana_transfer(5000000, key(43));
  elsewhere.signatures = {signature_of(2)};
  test_support::serve_solana_transactions(
      solana_, {at_minimum, elsewhere, token_tx(3, other_mint, kSolanaD.to_string()),
                token_tx(4, "So11111111111111111111111111111111111111112", key(44).to_string()),
                token_tx(5, "So11111111111111111111111111111111111111112", std::nullopt)});

  const std::string other_coin = "0x" + std::string(62, '0') + "ab::coin::OTHER";
  auto sui_block = [&](std::uint8_t fill, std::vector<test_support::SuiBalanceChangeFixture> changes) {
    test_support::SuiTransactionBlockFixture block;
    block.digest = key(fill).to_string();
    block.balance_changes = std::move(changes);
    return block;
  };
  // A gas debit from a fixed address; on its own it credits nothing.
  const auto gas = test_support::SuiBalanceChangeFixture{test_support::sui_address_owner(
                                                             "0x7d20dcdb2bca4f508ea9613994683eb4e76e9c4ed371169677c1be02aaf0b58e"),
                                                         "0x2::sui::SUI", "-1000000"};
  const std::string stranger = "0x" + std::string(62, '0') + "99";
  test_support::serve_sui_transaction_blocks(
      sui_, {sui_block(61, {gas, {test_support::sui_address_owner(kSweep), other_coin, "2000000000"}}),
             sui_block(62, {gas, {test_support::sui_address_owner(stranger), "0x2::sui::SUI", "2000000000"}}),
             sui_block(63, {gas, {test_support::sui_shared_owner(), "0x2::sui::SUI", "2000000000"}}),
             sui_block(64, {gas})});

  struct Case {
    const char* name;
    std::string id;
    std::uint32_t chain;
    // Warnings are matched by prefix because some lines carry details after this start.
    std::vector<std::string> warnings;  // each line's start
  };
  const std::vector<Case> cases = {
      {"lamport increase equal to the minimum", signature_of(1), 900, {}},
      {"lamports to another account", signature_of(2), 900, {}},
      {"token of a mint not whitelisted", signature_of(3), 900, {"Deposited mint is not whitelisted: " + other_mint}},
      {"token account of another owner", signature_of(4), 900, {}},
      {"token account without an owner", signature_of(5), 900, {}},
      {"coin not whitelisted", key(61).to_string(), 101, {}},
      {"owner not a sweep account", key(62).to_string(), 101, {}},
      {"shared owner", key(63).to_string(), 101, {"Failed to get owner address for balance change: "}},
      {"only the gas debit", key(64).to_string(), 101, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::LogCapture log;
    const auto reply = post(body(c.id, c.chain));
    EXPECT_EQ(reply.status, 400u);
    EXPECT_EQ(reply.body, no_deposits(c.id));
    const auto warnings = log.lines_at("warning");
    ASSERT_EQ(warnings.size(), c.warnings.size()) << log.text();
    for (std::size_t i = 0; i < warnings.size(); ++i) EXPECT_THAT(warnings[i], testing::StartsWith(c.warnings[i]));
  }
  EXPECT_TRUE(submissions().empty());
  EXPECT_TRUE(queued_alerts().empty());
}

// Per chain, a "Duplicate" answer still gives an empty 200 reply after one submission. It logs the
// error line and queues no alert.
TEST_F(DepositClaim, ADuplicateAnswerIsLoggedAnsweredWith200AndNotAlerted) {
  serve_evm({evm_transfer(kHash, 2000000)});
  test_support::serve_solana_transactions(solana_, {solana_transfer(5000000)});
  test_support::serve_sui_transaction_blocks(sui_, {sui_transfer(2000000000, test_support::sui_address_owner(kSweep))});
  const std::vector<std::pair<std::string, std::uint32_t>> cases = {{kHash, 8453}, {kSignature, 900}, {kDigest, 101}};
  for (const auto& [id, chain] : cases) {
    SCOPED_TRACE(chain);
    const std::size_t before = submissions().size();
    answer_submissions({"Duplicate"});
    test_support::LogCapture log;
    const auto reply = post(body(id, chain));
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(submissions().size(), before + 1);
    EXPECT_THAT(log.lines_at("error"),
                ElementsAre("Failed to submit deposit requests to tarvo ORVENs due to: Deposit submitted to tarvo ORVENs "
                            "returned: Duplicate"));
    EXPECT_TRUE(queued_alerts().empty());
  }
}

// With the alert receiver dropped the send fails, and that failure is only logged. The claim
// itself stays accepted.
TEST_F(DepositClaim, AnAcceptedDepositStaysAcceptedWhenTheAlertQueueIsClosed) {
  test_support::serve_solana_transactions(solana_, {solana_transfer(5000000)});
  answer_submissions({"Submitted"});
  alerts_.reset();  // the alert publisher is gone
  test_support::LogCapture log;
  const auto reply = post(body(kSignature, 900));
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.body, "");
  EXPECT_EQ(submissions().size(), 1u);
  EXPECT_THAT(log.lines_at("error"), ElementsAre("Failed to send discord alert to publisher due to: channel closed"));
}

}  // namespace
