/*
 * Tests TransactionRetrievalRepository, which reads Solana transactions, Sui transaction blocks,
 * and EVM transactions with their receipts from per-chain JSON-RPC nodes and retries failed reads.
 * The fixture points each chain's URL option at a fake node and shares a manual clock, which
 * records each pause instead of waiting, and a log capture for warnings. The tests cover
 * construction and URL checks, input parsing before any request, the retry policy of one warning
 * and one 100 ms pause per failed try with eleven tries at most, and that errors and logs show
 * only a redacted origin and not the node path.
 */
#include "repositories/transaction_retrieval_repository.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support/chain_fixtures.hpp"
#include "test_support/fake_rpc_node.hpp"
#include "test_support/log_capture.hpp"
#include "test_support/manual_clock.hpp"
#include "test_support/run.hpp"

namespace {

using repositories::transaction_retrieval_repository::ClientTimeouts;
using repositories::transaction_retrieval_repository::TransactionRetrievalRepository;
using test_support::FakeReply;
using test_support::FakeRpcNode;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::SizeIs;
using namespace std::chrono_literals;

constexpr const char* kSignature =
    "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW";
constexpr const char* kSuiTransactionDigest = "C8ugGVTZ6rXn13xYLrNN4MAGCJAmtkmpX15whZBAGkba";
constexpr const char* kHash = "0x8f2a55949038a9610f50fb23b5883af3b4ecb3c3bb792cbcefbd1542c692be63";
// The same hash as a client may send it: no prefix, upper case.
constexpr const char* kHashAsSent = "8F2A55949038A9610F50FB23B5883AF3B4ECB3C3BB792CBCEFBD1542C692BE63";
// Topics handed to the repository through the config; one test shows they are stored as given
// without being checked.
constexpr const char* kTransferTopic = "0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef";
constexpr const char* kNativeTopic = "0x3d0ce9bfc3ed7d6862dbb28b2dea94561fe714a1b4d019aa8af39730d1ad7c3d";

// A single client is created on first use and shared by every repository built in the test
// process.
std::shared_ptr<http_client::Client> http() {
  static auto client = *http_client::Client::create();
  return client;
}

// Two accounts: the first drops by 5,005,000 and the second gains 5,000,000, which the test reads
// back from post_balances.
test_support::SolanaTransactionFixture solana_deposit() {
  test_support::SolanaTransactionFixture tx;
  tx.signatures = {kSignature};
  tx.account_keys = {"9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM", "7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU"};
  tx.pre_balances = {1'000'000'000, 0};
  tx.post_balances = {994'995'000, 5'000'000};
  return tx;
}

// The value 0x4c4b40 is 5,000,000, read back as transaction.value. The receipt is left in place,
// and one test resets it to model an unmined transaction.
test_support::EvmTransactionFixture evm_deposit() {
  test_support::EvmTransactionFixture tx;
  tx.hash = kHash;
  tx.to = "0x52908400098527886E0F7030069857D2E4169EE7";
  tx.value = "0x4c4b40";
  return tx;
}

// One fake node per chain, each URL carrying a key in its path as hosted node URLs do.
class TransactionRetrievalRepositoryTest : public ::testing::Test {
 protected:
  TransactionRetrievalRepositoryTest() {
    config_.solana_rpc_url = solana_.url();
    config_.base_rpc_url = base_.url();
    config_.arbitrum_rpc_url = arbitrum_.url();
    config_.sui_rpc_url = sui_.url();
    config_.evm_transfer_topic = kTransferTopic;
    config_.evm_native_received_topic = kNativeTopic;
  }

  // Builds from the current config_, so a test may change config_ first; timeouts default to
  // ClientTimeouts{}.
  TransactionRetrievalRepository repository(ClientTimeouts timeouts = {}) {
    auto built = TransactionRetrievalRepository::create(config_, http(), clock_, timeouts);
    EXPECT_TRUE(built) << built.error();
    return std::move(*built);
  }

  // The sleep log expected after n failed tries, each pause being 100 ms.
  std::vector<std::chrono::milliseconds> pauses(std::size_t n) const { return std::vector(n, 100ms); }

  FakeRpcNode solana_{"/solana/SECRETKEY"};
  FakeRpcNode base_{"/base/SECRETKEY"};
  FakeRpcNode arbitrum_{"/arbitrum/SECRETKEY"};
  FakeRpcNode sui_{"/sui/SECRETKEY"};
  config::AppConfig config_;
  test_support::ManualClock clock_;
  // Collects log lines by level for the warning checks.
  test_support::LogCapture logs_;
};

// create only stores settings: no node is called, a topic that is not a hash is kept as text, and
// EVM clients exist for 8453 and 42161 but not for chain 1.
TEST_F(TransactionRetrievalRepositoryTest, BuildsWithoutContactingAnyNodeAndKeepsTheTopicsAsText) {
  config_.evm_transfer_topic = "not checked here";
  const auto repo = repository();
  EXPECT_EQ(repo.evm_transfer_topic(), "not checked here");
  EXPECT_EQ(repo.evm_native_received_topic(), kNativeTopic);
  EXPECT_TRUE(repo.has_evm_client(8453));
  EXPECT_TRUE(repo.has_evm_client(42161));
  EXPECT_FALSE(repo.has_evm_client(1));
  for (FakeRpcNode* node : {&solana_, &base_, &arbitrum_, &sui_}) EXPECT_TRUE(node->calls().empty());
}

// For each of the four URL options, an empty value, a wss URL and a URL without a scheme all fail
// creation with an error that names the option and omits the URL's path.
TEST_F(TransactionRetrievalRepositoryTest, AnUnusableNodeUrlNamesItsOptionAndNothingOfTheUrl) {
  struct Case {
    // A pointer to member lets one loop set whichever option the row names.
    std::string config::AppConfig::*option;
    std::string name;
  };
  const std::vector<Case> cases = {
      {&config::AppConfig::base_rpc_url, "base_rpc_url"},
      {&config::AppConfig::arbitrum_rpc_url, "arbitrum_rpc_url"},
      {&config::AppConfig::solana_rpc_url, "solana_rpc_url"},
      {&config::AppConfig::sui_rpc_url, "sui_rpc_url"},
  };
  for (const auto& c : cases) {
    for (const std::string url : {"", "wss://node.example/SECRETKEY", "node.example/SECRETKEY"}) {
      SCOPED_TRACE(c.name + " = " + url);
      config::AppConfig config = config_;
      config.*c.option = url;
      auto built = TransactionRetrievalRepository::create(config, http(), clock_);
      ASSERT_FALSE(built);
      EXPECT_THAT(built.error(), ::testing::StartsWith(c.name + ": invalid URL: "));
      EXPECT_THAT(built.error(), Not(HasSubstr("SECRETKEY")));
    }
  }
}

// A first-try success costs one getTransaction call, no pause and no warning.
TEST_F(TransactionRetrievalRepositoryTest, ASolanaTransactionFoundAtOnceIsReturnedWithoutAPause) {
  test_support::serve_solana_transactions(solana_, {solana_deposit()});
  auto tx = test_support::run(repository().get_solana_transaction(kSignature));
  ASSERT_TRUE(tx) << tx.error();
  EXPECT_EQ(tx->signatures, std::vector<std::string>{kSignature});
  ASSERT_TRUE(tx->meta.has_value());
  EXPECT_EQ(tx->meta->post_balances[1], 5'000'000u);
  EXPECT_THAT(solana_.calls("getTransaction"), SizeIs(1));
  EXPECT_TRUE(clock_.sleeps().empty());
  EXPECT_TRUE(logs_.lines_at("warning").empty());
}

// Two queued failures come before the served transaction: a null result, logged as not found, and
// a JSON-RPC error -32009. Each costs one warning and one pause, and the third call succeeds.
TEST_F(TransactionRetrievalRepositoryTest, ASolanaTransactionReadableOnTheThirdTryCostsTwoWarningsAndTwoPauses) {
  test_support::serve_solana_transactions(solana_, {solana_deposit()});
  solana_.push_result("getTransaction", nullptr);
  solana_.push_error("getTransaction", -32009, "Slot 312545112 was skipped, or missing in long-term storage");
  auto tx = test_support::run(repository().get_solana_transaction(kSignature));
  ASSERT_TRUE(tx) << tx.error();
  EXPECT_EQ(clock_.sleeps(), pauses(2));
  // Errors name the node only by its redacted origin.
  const std::string origin = http_client::redacted_origin(solana_.url());
  EXPECT_EQ(logs_.lines_at("warning"),
            (std::vector<std::string>{
                std::string("Failed to retrieve solana transaction due to: Transaction not found: ") + kSignature,
                "Failed to retrieve solana transaction due to: JSON-RPC error -32009 from " + origin +
                    ": Slot 312545112 was skipped, or missing in long-term storage"}));
}

// A node that always answers null gets eleven calls, each followed by a pause including the last,
// and the final error names the signature.
TEST_F(TransactionRetrievalRepositoryTest, ASolanaTransactionTheNodeNeverReturnsFailsAfterElevenTries) {
  solana_.set_result("getTransaction", nullptr);
  auto tx = test_support::run(repository().get_solana_transaction(kSignature));
  ASSERT_FALSE(tx);
  EXPECT_EQ(tx.error(), std::string("Failed to retrieve solana transaction: ") + kSignature + " details");
  EXPECT_THAT(solana_.calls("getTransaction"), SizeIs(11));
  EXPECT_EQ(clock_.sleeps(), pauses(11));
  EXPECT_THAT(logs_.lines_at("warning"),
              ::testing::AllOf(SizeIs(11), Each(std::string("Failed to retrieve solana transaction due to: "
                                                            "Transaction not found: ") +
                                                kSignature)));
}

// Inputs are parsed before any request. A non-base58 text and the Sui digest are refused as Solana
// signatures, and a Solana signature is refused as a Sui digest, each with its parser's own
// message.
TEST_F(TransactionRetrievalRepositoryTest, ATextThatIsNoSignatureOrDigestIsRefusedWithoutARequest) {
  const auto repo = repository();
  auto solana = test_support::run(repo.get_solana_transaction("not-base58-0OIl"));
  ASSERT_FALSE(solana);
  EXPECT_EQ(solana.error(), tarvo_signature::Signature::from_str("not-base58-0OIl").error().message());
  auto short_signature = test_support::run(repo.get_solana_transaction(kSuiTransactionDigest));
  ASSERT_FALSE(short_signature);
  EXPECT_EQ(short_signature.error(), tarvo_signature::Signature::from_str(kSuiTransactionDigest).error().message());
  auto sui = test_support::run(repo.get_sui_transaction(kSignature));
  ASSERT_FALSE(sui);
  EXPECT_EQ(sui.error(), sui_types::digests::Digest::parse(kSignature).error());
  EXPECT_TRUE(solana_.calls().empty());
  EXPECT_TRUE(sui_.calls().empty());
  EXPECT_TRUE(clock_.sleeps().empty());
}

// The request's second parameter is an options object with seven keys, one per response part, and
// the coin type comes back in canonical form with the address padded to full length.
TEST_F(TransactionRetrievalRepositoryTest, ASuiTransactionBlockIsReadWithEveryResponsePart) {
  test_support::SuiTransactionBlockFixture block;
  block.digest = kSuiTransactionDigest;
  block.balance_changes = std::vector<test_support::SuiBalanceChangeFixture>{
      {test_support::sui_address_owner("0x5c4f8a3e2b1d0c9f8e7d6c5b4a39281706f5e4d3c2b1a09f8e7d6c5b4a392817"),
       "0x2::sui::SUI", "2000000000"}};
  test_support::serve_sui_transaction_blocks(sui_, {block});
  auto response = test_support::run(repository().get_sui_transaction(kSuiTransactionDigest));
  ASSERT_TRUE(response) << response.error();
  ASSERT_TRUE(response->balance_changes.has_value());
  ASSERT_EQ(response->balance_changes->size(), 1u);
  EXPECT_EQ((*response->balance_changes)[0].coin_type.to_canonical_string(),
            "0x0000000000000000000000000000000000000000000000000000000000000002::sui::SUI");
  const auto calls = sui_.calls("sui_getTransactionBlock");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].params.as_array()[1].as_object().size(), 7u);
  EXPECT_TRUE(clock_.sleeps().empty());
}

// With no block served the node answers error -32602 every time. After eleven tries and pauses the
// error names the digest, the first warning quotes the node message with the redacted origin, and
// no log line contains the path's key segment.
TEST_F(TransactionRetrievalRepositoryTest, ASuiTransactionBlockThatStaysUnreadableFailsAfterElevenTries) {
  test_support::serve_sui_transaction_blocks(sui_, {});
  auto response = test_support::run(repository().get_sui_transaction(kSuiTransactionDigest));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), std::string("Failed to retrive sui transaction: ") + kSuiTransactionDigest);
  EXPECT_EQ(clock_.sleeps(), pauses(11));
  const auto warnings = logs_.lines_at("warning");
  ASSERT_THAT(warnings, SizeIs(11));
  EXPECT_EQ(warnings[0], "Failed to retrieve SUI transaction from RPC due to: Sui RPC error -32602 from " +
                             http_client::redacted_origin(sui_.url()) +
                             ": Could not find the referenced transaction [TransactionDigest(" + kSuiTransactionDigest + ")].");
  EXPECT_THAT(logs_.text(), Not(HasSubstr("SECRETKEY")));
}

// The chain id picks the node, 8453 reading base_ and 42161 reading arbitrum_. A hash sent in
// upper case without 0x is accepted, and the returned hash is its lowercase 0x form.
TEST_F(TransactionRetrievalRepositoryTest, AnEvmTransactionIsReadWithItsReceiptFromTheChainsOwnNode) {
  auto unmined = evm_deposit();
  unmined.receipt.reset();
  test_support::serve_evm_transactions(base_, {evm_deposit()});
  test_support::serve_evm_transactions(arbitrum_, {unmined});
  const auto repo = repository();

  auto base = test_support::run(repo.get_evm_transaction_and_receipt(kHashAsSent, 8453));
  ASSERT_TRUE(base) << base.error();
  EXPECT_EQ(chain_rpc::evm::to_hex(base->transaction.hash), kHash);
  EXPECT_EQ(base->transaction.value, 5'000'000);
  ASSERT_TRUE(base->receipt.has_value());
  EXPECT_EQ(base->receipt->status, 1);

  // Not mined yet: returned without a receipt, and not retried.
  auto arbitrum = test_support::run(repo.get_evm_transaction_and_receipt(kHash, 42161));
  ASSERT_TRUE(arbitrum) << arbitrum.error();
  EXPECT_FALSE(arbitrum->receipt.has_value());

  EXPECT_THAT(base_.calls("eth_getTransactionByHash"), SizeIs(1));
  EXPECT_THAT(base_.calls("eth_getTransactionReceipt"), SizeIs(1));
  EXPECT_THAT(arbitrum_.calls("eth_getTransactionByHash"), SizeIs(1));
  EXPECT_THAT(arbitrum_.calls("eth_getTransactionReceipt"), SizeIs(1));
  EXPECT_TRUE(clock_.sleeps().empty());
  EXPECT_TRUE(logs_.lines_at("warning").empty());
}

// Reading the transaction fails once with an error and once with null, then succeeds, which makes
// three calls. The receipt error then restarts the whole read, giving a fourth transaction call
// and a second receipt call: three warnings, quoting the hash as sent, and three pauses.
TEST_F(TransactionRetrievalRepositoryTest, EachFailedEvmTryIsLoggedAndPausedAndAFailedReceiptReadsTheTransactionAgain) {
  test_support::serve_evm_transactions(base_, {evm_deposit()});
  base_.push_error("eth_getTransactionByHash", -32000, "header not found");
  base_.push_result("eth_getTransactionByHash", nullptr);
  base_.push_error("eth_getTransactionReceipt", -32603, "internal error");
  auto read = test_support::run(repository().get_evm_transaction_and_receipt(kHashAsSent, 8453));
  ASSERT_TRUE(read) << read.error();
  EXPECT_THAT(base_.calls("eth_getTransactionByHash"), SizeIs(4));
  EXPECT_THAT(base_.calls("eth_getTransactionReceipt"), SizeIs(2));
  EXPECT_EQ(clock_.sleeps(), pauses(3));
  const std::string origin = http_client::redacted_origin(base_.url());
  EXPECT_EQ(logs_.lines_at("warning"),
            (std::vector<std::string>{
                std::string("Failed to retrieve evm transaction: ") + kHashAsSent +
                    " from chain_id: 8453 due to: JSON-RPC error -32000 from " + origin + ": header not found",
                std::string("Transaction: ") + kHashAsSent + " is null",
                "Failed to retrieve evm chain: 8453 transaction from RPC due to: JSON-RPC error -32603 from " + origin +
                    ": internal error"}));
}

// Eleven null transaction reads end the attempt, and no receipt is requested because no
// transaction was found.
TEST_F(TransactionRetrievalRepositoryTest, AnEvmTransactionTheNodeNeverReturnsFailsAfterElevenTriesNamingTheHashAsSent) {
  arbitrum_.set_result("eth_getTransactionByHash", nullptr);
  auto read = test_support::run(repository().get_evm_transaction_and_receipt(kHashAsSent, 42161));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), std::string("Failed to retrieve evm transaction: ") + kHashAsSent + " from chain_id: 42161");
  EXPECT_THAT(arbitrum_.calls("eth_getTransactionByHash"), SizeIs(11));
  EXPECT_TRUE(arbitrum_.calls("eth_getTransactionReceipt").empty());
  EXPECT_EQ(clock_.sleeps(), pauses(11));
  EXPECT_THAT(logs_.lines_at("warning"),
              ::testing::AllOf(SizeIs(11), Each(std::string("Transaction: ") + kHashAsSent + " is null")));
}

// With a 100 ms EVM timeout the hanging reply fails one try, logged with the redacted origin, and
// the next try succeeds after one pause.
TEST_F(TransactionRetrievalRepositoryTest, AnEvmNodeThatHangsCostsOneTimedOutTry) {
  test_support::serve_evm_transactions(base_, {evm_deposit()});
  base_.push_http(FakeReply{.hang = true});
  ClientTimeouts quick;
  quick.evm = 100ms;
  auto read = test_support::run(repository(quick).get_evm_transaction_and_receipt(kHash, 8453));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(clock_.sleeps(), pauses(1));
  const auto warnings = logs_.lines_at("warning");
  ASSERT_THAT(warnings, SizeIs(1));
  EXPECT_THAT(warnings[0], ::testing::StartsWith(std::string("Failed to retrieve evm transaction: ") + kHash +
                                                 " from chain_id: 8453 due to: "));
  EXPECT_THAT(warnings[0], HasSubstr(http_client::redacted_origin(base_.url())));
  EXPECT_THAT(warnings[0], Not(HasSubstr("SECRETKEY")));
}

// A hash must be 0x plus 64 hex digits. 65 and 68 characters both fail on length, and a z in the
// last place is reported at position 63, counted after the prefix.
TEST_F(TransactionRetrievalRepositoryTest, AnEvmHashThatIsNotOneIsRefusedWithoutARequest) {
  const auto repo = repository();
  struct Case {
    std::string hash;
    std::string error;
  };
  const std::vector<Case> cases = {
      {std::string(kHash).substr(0, 65), "Invalid string length"},
      {std::string(kHash) + "00", "Invalid string length"},
      {"0x" + std::string(63, 'a') + "z", "Invalid character 'z' at position 63"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hash);
    auto read = test_support::run(repo.get_evm_transaction_and_receipt(c.hash, 8453));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.error);
  }
  EXPECT_TRUE(base_.calls().empty());
  EXPECT_TRUE(clock_.sleeps().empty());
}

}  // namespace
