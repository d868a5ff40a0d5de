// POST "/claim" and POST "/sweep-deposit" through HTTP: the whole service over a loopback
// Tarvo node, with the real Redis counting claims and both publisher jobs handing the queued
// requests and events to the real RabbitMQ, where the suite reads them back.
#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tarvo_program_ids/program_ids.hpp>

#include "controllers/intent_world.hpp"
#include "e2e/broker_jobs.hpp"
#include "e2e/service_world.hpp"
#include "redis_client/client.hpp"
#include "test_support/log_capture.hpp"
#include "test_support/mint_fixture.hpp"
#include "test_support/request_accounts.hpp"
#include "test_support/services.hpp"

namespace {

using intent_world::fresh_key;
using tarvo_pubkey::Pubkey;
using ::testing::Contains;
using ::testing::ElementsAre;

// These program ids become account owners in the fake node's answers. Swap and deposit requests
// are owned by the bridge, the mint by the token program, and the deposit-address list by the
// deposit-addresses program.
const Pubkey kBridge = tarvo_program_ids::BRIDGE_PROGRAM_ID;
const Pubkey kToken = tarvo_program_ids::TOKEN_PROGRAM_ID;
const Pubkey kDepositAddresses = tarvo_program_ids::DEPOSIT_ADDRESSES_PROGRAM_ID;

// Twenty raw bytes that the sweep test copies into the deposit-address account at offset 48.
const std::vector<std::uint8_t> kEvm = {0x52, 0x90, 0x8a, 0xbc, 0xde, 0xf0, 0x12, 0x34, 0x56, 0x78,
                                        0x9a, 0xbc, 0xde, 0xf0, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc};
// Text that the sweep test writes at offset 104 of the deposit request account.
const std::string kEvmText = "0x52908abcdef0123456789abcdef0123456789abc";

// The bodies are built by hand so each route gets exactly its own field name: camelCase
// requestAccountAddress for /claim and snake_case deposit_request_pda for /sweep-deposit.
std::string claim_body(const std::string& address) {
  return R"({"requestAccountAddress":")" + address + R"("})";
}
std::string sweep_body(const std::string& address) {
  return R"({"deposit_request_pda":")" + address + R"("})";
}
// Keeps the broker's order of the events and reads only each body's "name" field. This lets a
// whole event sequence be compared with ElementsAre.
std::vector<std::string> names(const std::vector<test_support::ReceivedMessage>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.emplace_back(boost::json::parse(e.body).at("name").as_string());
  return out;
}

// For each test this fixture builds a ServiceWorld that counts claims in the real Redis. Account
// reads go to a fake Tarvo node that answers from accounts_, and both publisher jobs run against
// the real broker.
class ClaimAndSweepRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string amqp;
    // The URLs come from the variables named by the test_support constants. Redis is needed for
    // the claim counter and AMQP for the publisher jobs.
    PELLAR_REQUIRE_SERVICE(redis_url_, test_support::kRedisUrlVar);
    PELLAR_REQUIRE_SERVICE(amqp, test_support::kAmqpUrlVar);
    // The world is built here, not in the member list, because its config callback needs
    // redis_url_, which is only known after the lines above.
    world_.emplace([&](config::AppConfig& config) { config.redis_url = redis_url_; });
    // The handler looks accounts_ up at call time, so accounts a test adds after SetUp are still
    // found. An unknown address gets a null value, and the claim route answers that with 500.
    world_->tarvo_node.set_handler("getAccountInfo", [this](const test_support::RpcCall& call) -> test_support::RpcAnswer {
      const std::string address(call.params.as_array().at(0).as_string());
      const auto found = accounts_.find(address);
      const std::string value = found == accounts_.end() ? "null" : intent_world::account_json(found->second);
      return boost::json::parse(R"({"context":{"slot":5},"value":)" + value + "}");
    });
    // Starting the jobs moves the world's intent and checkpoint receivers out. From here the tests
    // can read queued requests and events only back from the broker.
    jobs_.start(amqp, *world_);
  }

  // Whole seconds on the world's manual clock. A time written into an account is then measured
  // against the service's clock, not the wall clock.
  std::int64_t now_seconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(world_->clock.now().time_since_epoch()).count();
  }
  // A Pending swap request on `chain` whose window closed a second ago, owned by the bridge.
  Pubkey expired_swap_request(std::uint32_t chain) {
    // Each address starts its own "claim:rate_limit:" counter in Redis. The data is 592 bytes with
    // first byte 1 (the claim test checks both), the chain id is little-endian at offset 44 and
    // the time is at offset 176.
    const Pubkey address = fresh_key();
    accounts_[address.to_string()] = {kBridge, test_support::request_accounts::Account(592, 1)
                                                   .le<std::uint32_t>(44, chain)
                                                   .le<std::int64_t>(176, now_seconds() - 1)
                                                   .data()};
    return address;
  }
  // The running total of getAccountInfo calls the node has seen. A refused claim that leaves it
  // unchanged was stopped before any chain read.
  std::size_t account_reads() const { return world_->tarvo_node.calls("getAccountInfo").size(); }

  std::string redis_url_;
  std::map<std::string, intent_world::StoredAccount> accounts_;  // read by the node's thread
  e2e::BrokerJobs jobs_;                                          // outlives the world it serves
  // std::optional so that SetUp can build it once the URLs are known. Members are destroyed in
  // reverse order, so the world goes before jobs_; its senders close and the jobs' thread can end
  // before BrokerJobs joins it.
  std::optional<e2e::ServiceWorld> world_;
};

TEST_F(ClaimAndSweepRouteTest, AnExpiredSwapRequestIsClaimedAndItsRequestReachesTheBroker) {
  // Both queues are bound before the claim is posted, because the broker drops a message that
  // reaches an exchange with no bound queue. The 8453 queue is there to prove routing by chain id.
  const auto chain_queue = jobs_.intent_queue(42161);
  const auto other_chain = jobs_.intent_queue(8453);
  const auto events = jobs_.checkpoint_queue();
  const Pubkey address = expired_swap_request(42161);
  const std::string a = address.to_string();

  // The swap request was written with a time one second before the clock, so its window is already
  // closed.
  const auto reply = world_->post("/claim", claim_body(a));
  ASSERT_EQ(reply.status, 200u) << reply.body;
  EXPECT_EQ(reply.body, R"({"sseTraceUrl":"https://traces.example/streams/request/)" + a + R"("})");

  // The request goes out with routing key "42161", its chain id, and deduplication header
  // "<address>:claim". The body carries the raw 592 account bytes and their decoded view.
  const auto queued = jobs_.wait_for(chain_queue, 1);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].routing_key, "42161");
  EXPECT_EQ(queued[0].headers,
            (std::vector<std::tuple<std::string, char, std::string>>{{"x-deduplication-header", 'S', a + ":claim"}}));
  const auto request = boost::json::parse(queued[0].body).as_object();
  EXPECT_EQ(request.at("type"), "Claim");
  EXPECT_EQ(request.at("request_account_address"), a.c_str());
  EXPECT_TRUE(request.at("tarvo_tx_hash").is_null());
  EXPECT_TRUE(request.at("user_slippage_settings").is_null());
  const auto& data = request.at("request_account_data").as_array();
  ASSERT_EQ(data.size(), 592u);
  EXPECT_EQ(data[0], 1);
  const auto& view = request.at("deserialized_execution_data").as_object();
  EXPECT_EQ(view.at("status"), "Pending");
  EXPECT_EQ(view.at("external_chain_id"), 42161);

  // Both events in order on the fanout, and no root event: the trace goes on at the executor.
  // A refused claim after it marks the end: the fanout keeps queue order.
  const std::string missing = fresh_key().to_string();
  EXPECT_EQ(world_->post("/claim", claim_body(missing)).status, 500u);
  // Five events are expected: two from the accepted claim, then three from the refused one. The
  // last of these is the root "Claim Requested" event, whose span id is the missing address
  // followed by "claim".
  const auto published = jobs_.wait_for(events, 5);
  EXPECT_THAT(names(published), ElementsAre("Get Tarvo PDA account data", "Send claim request to queue",
                                            "Get Tarvo PDA account data", "Send claim request to queue",
                                            "Claim Requested"));
  ASSERT_EQ(published.size(), 5u);
  EXPECT_EQ(boost::json::parse(published[4].body).at("span_id"), (missing + "claim").c_str());
  // Span ids join address and kind with no separator ("<address>claim"), while the deduplication
  // header uses "<address>:claim".
  EXPECT_EQ(boost::json::parse(published[1].body).at("parent_span_id"), (a + "claim").c_str());
  // drain takes only what is queued now. By this point the chain queue has its message, so an
  // empty 8453 queue shows the claim was routed only by its own chain id.
  EXPECT_TRUE(jobs_.drain(other_chain).empty());
}

TEST_F(ClaimAndSweepRouteTest, TheThirdClaimOfAnAddressInTheWindowIsRefusedByTheRedisCount) {
  const auto chain_queue = jobs_.intent_queue(8453);
  const Pubkey address = expired_swap_request(8453);
  const std::string a = address.to_string();
  test_support::LogCapture logs;
  // The first two claims pass the counter, and each one reads the request account once.
  EXPECT_EQ(world_->post("/claim", claim_body(a)).status, 200u);
  EXPECT_EQ(world_->post("/claim", claim_body(a)).status, 200u);
  EXPECT_EQ(account_reads(), 2u);

  // The third claim is refused with 400 before the chain is read, so the read count stays at 2.
  const auto third = world_->post("/claim", claim_body(a));
  EXPECT_EQ(third.status, 400u);
  EXPECT_EQ(boost::json::parse(third.body),
            boost::json::parse(boost::json::serialize(boost::json::object{
                {"code", "RateLimitExceeded"},
                {"message", "Rate limit exceeded for address " + a + ". Maximum 2 requests per 24 hours allowed."}})));
  EXPECT_EQ(account_reads(), 2u);
  EXPECT_THAT(logs.lines_at("warning"), Contains("Rate limit exceeded for claim request: " + a));
  const auto debug = logs.lines_at("debug");
  EXPECT_THAT(debug, Contains("Claim request 1/2 for address " + a));
  EXPECT_THAT(debug, Contains("Claim request 2/2 for address " + a));
  // The window was set once, by the first claim.
  auto admin = redis_client::Pool::create(redis_url_);
  ASSERT_TRUE(admin) << admin.error();
  // The counter key is "claim:rate_limit:" followed by the address. A TTL in (0, 86400] seconds
  // means it expires within the 24 hours named in the refusal message.
  const auto ttl = test_support::run((*admin)->command({"TTL", "claim:rate_limit:" + a}));
  ASSERT_TRUE(ttl);
  EXPECT_GT(ttl->integer, 0);
  EXPECT_LE(ttl->integer, 86400);
  // An address that does not parse is refused before it is counted.
  const std::string bad = "not-an-address-0OIl" + a;
  const auto refused = world_->post("/claim", claim_body(bad));
  EXPECT_EQ(refused.status, 400u);
  EXPECT_THAT(std::string(boost::json::parse(refused.body).at("message").as_string()),
              ::testing::StartsWith("Failed to parse request account address: "));
  // EXISTS returning 0 shows that no counter was created for the unparsed address.
  const auto exists = test_support::run((*admin)->command({"EXISTS", "claim:rate_limit:" + bad}));
  ASSERT_TRUE(exists);
  EXPECT_EQ(exists->integer, 0);
  // The broker has no deduplication plugin here: both counted claims arrive, with one header.
  const auto queued = jobs_.wait_for(chain_queue, 2);
  ASSERT_EQ(queued.size(), 2u);
  // Equal headers show that the deduplication id depends only on the address and the request kind.
  EXPECT_EQ(queued[0].headers, queued[1].headers);
}

// The counter has to hold under concurrency. Of twenty parallel claims exactly two get 200 and
// reach the node, and eighteen get 400.
TEST_F(ClaimAndSweepRouteTest, OfTwentyConcurrentClaimsOfOneAddressTwoReachTheNode) {
  const std::string a = expired_swap_request(900).to_string();
  std::vector<std::future<unsigned>> replies;
  for (int i = 0; i < 20; ++i) {
    // The lambda captures a and world_ by reference. Every future is waited on in the loop below,
    // before either of them goes out of scope.
    replies.push_back(std::async(std::launch::async, [&] { return world_->post("/claim", claim_body(a)).status; }));
  }
  std::map<unsigned, int> statuses;
  for (auto& r : replies) ++statuses[r.get()];
  EXPECT_EQ(statuses, (std::map<unsigned, int>{{200u, 2}, {400u, 18}}));
  EXPECT_EQ(account_reads(), 2u);
}

TEST_F(ClaimAndSweepRouteTest, APendingDepositIsSweptAndItsRequestReachesTheBroker) {
  const auto chain_queue = jobs_.intent_queue(8453);
  const auto events = jobs_.checkpoint_queue();
  const Pubkey mint = fresh_key();
  const Pubkey request = fresh_key();
  // A 504-byte deposit request with fields at fixed offsets. The chain id 8453 at offset 232 sends
  // its queued request to chain_queue.
  test_support::request_accounts::Account deposit(504, 0);
  deposit.key(8, 0x11).text(104, kEvmText).le<std::uint32_t>(232, 8453).byte(236, 0).byte(72, 0x40);
  const auto mint_bytes = mint.to_bytes();
  auto data = deposit.data();
  // The mint's key goes in at offset 40. Reading the mint then finds the token-owned mint fixture
  // stored under that address.
  std::copy(mint_bytes.begin(), mint_bytes.end(), data.begin() + 40);
  accounts_[request.to_string()] = {kBridge, data};
  accounts_[mint.to_string()] = {kToken, test_support::mint_fixture::mint_with_metadata({})};
  // The deposit-address list is 3304 bytes. The byte at 40 comes back as
  // user_deposit_addresses_idx 5, and the fake node returns the list under a new key for any
  // getProgramAccounts call.
  std::vector<std::uint8_t> addresses(3304, 0);
  addresses[40] = 5;  // the user's index
  std::copy(kEvm.begin(), kEvm.end(), addresses.begin() + 48);
  world_->tarvo_node.set_result(
      "getProgramAccounts",
      boost::json::parse(R"([{"pubkey":")" + fresh_key().to_string() + R"(","account":)" +
                         intent_world::account_json({kDepositAddresses, addresses}) + "}]"));

  const std::string pda = request.to_string();
  const auto reply = world_->post("/sweep-deposit", sweep_body(pda));
  ASSERT_EQ(reply.status, 200u) << reply.body;
  EXPECT_EQ(reply.body, R"({"sseTraceUrl":"https://traces.example/streams/request/)" + pda + R"("})");

  const auto queued = jobs_.wait_for(chain_queue, 1);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].headers,
            (std::vector<std::tuple<std::string, char, std::string>>{{"x-deduplication-header", 'S', pda + ":sweep"}}));
  const auto body = boost::json::parse(queued[0].body).as_object();
  EXPECT_EQ(body.at("type"), "Sweep");
  EXPECT_EQ(body.at("request_account_data").as_array().size(), 504u);
  const auto& view = body.at("deserialized_execution_data").as_object();
  // The decoded view of a deposit request has sixteen fields, unlike the swap request's view.
  EXPECT_EQ(view.size(), 16u);
  EXPECT_EQ(view.at("user_deposit_addresses_idx"), 5);
  EXPECT_EQ(view.at("tarvo_mint").as_string(), mint.to_string());
  // Four events in this order: two PDA reads, then the mint read, then the send to the queue.
  EXPECT_THAT(names(jobs_.wait_for(events, 4)),
              ElementsAre("Get Tarvo PDA account data", "Get Tarvo PDA account data", "Get Tarvo mint account data",
                          "Send sweep request to queue"));

  // A sweep has no limit: the same deposit again is queued again.
  EXPECT_EQ(world_->post("/sweep-deposit", sweep_body(pda)).status, 200u);
  // The first wait_for already took the earlier message off the queue. So one new message here
  // shows the second sweep was published too.
  EXPECT_EQ(jobs_.wait_for(chain_queue, 1).size(), 1u);
}

// This test uses a world with default config and no broker jobs. Without Redis the counter check
// fails, and each claim is let through with one error line.
TEST(ClaimWithoutRedis, EveryClaimPassesTheLimitWithItsErrorLine) {
  e2e::ServiceWorld world;  // its Redis URL names a closed port
  // Every account read returns no account, so each claim is refused after the limit check and the
  // chain read.
  world.tarvo_node.set_result("getAccountInfo", e2e::account_result(std::nullopt));
  const std::string a = fresh_key().to_string();
  test_support::LogCapture logs;
  for (int i = 0; i < 3; ++i) {
    const auto reply = world.post("/claim", claim_body(a));
    EXPECT_EQ(reply.status, 500u) << reply.body;  // no account: counted, read and refused
  }
  // Three reads when the limit is 2 show that a failed counter check does not stop the claim.
  EXPECT_EQ(world.tarvo_node.calls("getAccountInfo").size(), 3u);
  const auto errors = logs.lines_at("error");
  // Counts only lines that name this address and end with the allowing text. Each of the three
  // claims adds one such line.
  const auto allowed = std::count_if(errors.begin(), errors.end(), [&](const std::string& line) {
    return line.starts_with("Redis rate limit check failed for " + a + ": ") && line.ends_with(". Allowing request.");
  });
  EXPECT_EQ(allowed, 3);
}

}  // namespace
