// POST "/claim" over the intent execution service, a fake Tarvo node and the real Redis.
#include "controllers/post_intent_execution_claim.hpp"

#include <boost/json/parse.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tarvo_program_ids/program_ids.hpp>

#include "controllers/intent_world.hpp"
#include "test_support/log_capture.hpp"
#include "test_support/services.hpp"

namespace {

using intent_world::fresh_key;
using intent_world::IntentWorld;
using tarvo_pubkey::Pubkey;
using ::testing::HasSubstr;
namespace execution = common::transaction_execution_struct;

// Owner the fake node must report for a request account. The same data under another owner is
// refused as undecodable.
const Pubkey kBridge = tarvo_program_ids::BRIDGE_PROGRAM_ID;

// A request account: kind byte, status at 8, chain at 44, valid_till at 176.
std::vector<std::uint8_t> request_account(std::size_t len, std::uint8_t kind, std::uint8_t status, std::uint32_t chain,
                                          std::int64_t valid_till) {
  // Builds a zero-filled buffer. A zero length returns the empty vector before any index is
  // written.
  std::vector<std::uint8_t> data(len, 0);
  if (len == 0) return data;
  data[0] = kind;
  data[8] = status;
  // The chain id is written little-endian at bytes 44 to 47. For example, 8453 is 0x2105, which
  // gives data[44]=0x05, data[45]=0x21 and zeros after.
  for (int i = 0; i < 4; ++i) data[44 + i] = static_cast<std::uint8_t>(chain >> (8 * i));
  // valid_till is cast to unsigned first, so a negative value is written as its two's-complement
  // bytes. The 8 bytes at 176 to 183 go little-endian.
  for (int i = 0; i < 8; ++i) data[176 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(valid_till) >> (8 * i));
  return data;
}

class ClaimEndpointTest : public ::testing::Test {
 protected:
  // Each test needs the Redis URL from the variable named by kRedisUrlVar. The rate-limit service
  // is built on that connection.
  void SetUp() override {
    std::string url;
    PELLAR_REQUIRE_SERVICE(url, test_support::kRedisUrlVar);
    config::AppConfig config;
    config.redis_url = url;
    auto redis = repositories::redis_repository::RedisRepository::create(config);
    ASSERT_TRUE(redis) << redis.error();
    // optional lets the limit service be constructed here, after the Redis connection exists,
    // instead of in the fixture's constructor.
    limit_.emplace(std::move(*redis));
  }

  // Calls the handler directly with this fixture's limit and the world's service. No HTTP server
  // sits in between.
  http_server::Response claim(const std::string& address) {
    return test_support::run(controllers::execute_claim_with({address}, *limit_, *world_.service));
  }
  // Time comes from the world's clock, so valid_till values are set relative to that same clock.
  std::int64_t now_seconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(world_.clock.now().time_since_epoch()).count();
  }

  // Rate-limit counts live in Redis and can outlast one test. Each test uses a fresh key, so the
  // counts never meet.
  IntentWorld world_;
  std::optional<services::claim_rate_limit_service::ClaimRateLimitService> limit_;
};

TEST_F(ClaimEndpointTest, APendingExpiredSwapRequestIsQueuedForItsChain) {
  const Pubkey address = fresh_key();
  const std::string a = address.to_string();
  // Length 592, kind 1, status 0 (Pending), and a valid_till one second in the past: the request
  // window has closed, so the claim is accepted.
  const auto data = request_account(592, 1, 0, 42161, now_seconds() - 1);
  world_.put(address, kBridge, data);
  const auto reply = claim(a);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  EXPECT_EQ(reply.body, R"({"sseTraceUrl":"https://traces.example/base/streams/request/)" + a + R"("})");

  const auto intents = world_.intents();
  ASSERT_EQ(intents.size(), 1u);
  // The intent is queued under the chain id read from bytes 44 to 47.
  EXPECT_EQ(intents[0].first, 42161u);
  const auto& request = intents[0].second;
  EXPECT_EQ(request.type, execution::TransactionExecutionRequestType::Claim);
  EXPECT_EQ(request.request_account_data, data);
  EXPECT_EQ(request.request_account_address, a);
  EXPECT_FALSE(request.user_slippage_settings);
  EXPECT_FALSE(request.tarvo_tx_hash);
  EXPECT_EQ(request.deduplication_header(), a + ":claim");
  ASSERT_TRUE(request.deserialized_execution_data);
  const auto view = boost::json::parse(json_record::write_json(*request.deserialized_execution_data)).as_object();
  // The decoded account view carries 17 fields.
  EXPECT_EQ(view.size(), 17u);
  EXPECT_EQ(view.at("status"), "Pending");
  EXPECT_EQ(view.at("external_chain_id"), 42161);

  const auto batches = world_.checkpoint_batches();
  ASSERT_EQ(batches.size(), 2u);
  ASSERT_EQ(batches[0].size(), 1u);
  EXPECT_EQ(batches[0][0].name, "Get Tarvo PDA account data");
  EXPECT_FALSE(batches[0][0].error);
  ASSERT_EQ(batches[1].size(), 1u);
  const auto& job = batches[1][0];
  EXPECT_EQ(job.name, "Send claim request to queue");
  // The queue job's parent span is the address plus "claim", and the read step's parent is the
  // queue job's span.
  EXPECT_EQ(job.parent_span_id, a + "claim");
  EXPECT_EQ(batches[0][0].parent_span_id, job.span_id);
  EXPECT_FALSE(job.error);
  EXPECT_FALSE(job.is_trace_terminating);
  EXPECT_THAT(intent_world::attributes_text(job), HasSubstr(R"("external_chain_id":42161)"));
}

TEST_F(ClaimEndpointTest, RefusedClaimsAnswer500WithTheirEventsAndEndTheTrace) {
  const std::int64_t now = now_seconds();
  const std::string undecodable = "Failed to deserialize request account data into either a withdrawal/swap pda account";
  struct Case {
    const char* name;
    std::optional<std::vector<std::uint8_t>> data;  // none: no account
    Pubkey owner;
    std::string text;               // empty: the missing-account text
    const char* validation_chain;   // the "Claim validation" event's chain, none without one
  };
  // A valid_till equal to now still counts as open, so a claim needs valid_till below now. Status
  // is tested first: a Claimed request with an open window reports "already claimed". Accounts
  // that fail to decode still emit a validation event, with chain "0".
  const std::vector<Case> cases = {
      {"window open this second", request_account(592, 1, 0, 8453, now), kBridge,
       "Failed to instantiate claim request because request is still valid for execution", "8453"},
      {"completed", request_account(672, 2, 1, 101, now - 100), kBridge,
       "Failed to instantiate claim request because request is already executed", "101"},
      {"claimed, window open", request_account(592, 1, 2, 900, now + 100), kBridge,
       "Failed to instantiate claim request because request is already claimed", "900"},
      {"592 bytes of kind 2", request_account(592, 2, 0, 8453, now - 100), kBridge, undecodable, "0"},
      {"672 bytes of kind 1", request_account(672, 1, 0, 8453, now - 100), kBridge, undecodable, "0"},
      {"empty data", std::vector<std::uint8_t>{}, kBridge, undecodable, "0"},
      {"status 4", request_account(592, 1, 4, 8453, now - 100), kBridge, undecodable, "0"},
      {"not the bridge program's", request_account(592, 1, 0, 8453, now - 100), fresh_key(), undecodable, "0"},
      {"no account", std::nullopt, kBridge, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Pubkey address = fresh_key();
    const std::string a = address.to_string();
    // For the "no account" case nothing is stored, so the read fails.
    if (c.data) world_.put(address, c.owner, *c.data);
    const std::string text = c.text.empty() ? "Failed to get claim request account data for PDA: " + a +
                                                  " due to: Account: " + a + " not found"
                                            : c.text;
    const auto reply = claim(a);
    EXPECT_EQ(reply.status, 500u);
    EXPECT_EQ(boost::json::parse(reply.body), boost::json::parse(
        boost::json::serialize(boost::json::object{{"code", "InternalServerError"}, {"message", text}})));
    EXPECT_TRUE(world_.intents().empty());

    const auto batches = world_.checkpoint_batches();
    // Expects the read batch, plus a validation batch when one is expected, plus the closing
    // batch.
    const std::size_t steps = c.validation_chain ? 2 : 1;
    ASSERT_EQ(batches.size(), steps + 1);
    EXPECT_EQ(batches[0][0].name, "Get Tarvo PDA account data");
    // The read event carries an error only when the account is missing.
    EXPECT_EQ(batches[0][0].error.has_value(), c.validation_chain == nullptr);
    if (c.validation_chain) {
      EXPECT_EQ(batches[1][0].name, "Claim validation");
      EXPECT_EQ(batches[1][0].error, text);
      EXPECT_THAT(intent_world::attributes_text(batches[1][0]),
                  HasSubstr(std::string(R"("external_chain_id":)") + c.validation_chain));
    }
    // Every refusal ends with the queue event and a trace-terminating "Claim Requested" event,
    // both carrying the refusal text.
    const auto& closing = batches.back();
    ASSERT_EQ(closing.size(), 2u);
    EXPECT_EQ(closing[0].name, "Send claim request to queue");
    EXPECT_EQ(closing[0].error, text);
    EXPECT_FALSE(closing[0].is_trace_terminating);
    EXPECT_EQ(closing[1].name, "Claim Requested");
    EXPECT_EQ(closing[1].span_id, a + "claim");
    EXPECT_EQ(closing[1].error, text);
    EXPECT_TRUE(closing[1].is_trace_terminating);
  }
}

TEST_F(ClaimEndpointTest, TheThirdClaimOfAnAddressIsRefusedBeforeAnyRead) {
  const Pubkey address = fresh_key();
  const std::string a = address.to_string();
  test_support::LogCapture logs;
  // No account: both counted claims fail validation and still use up the limit.
  EXPECT_EQ(claim(a).status, 500u);
  EXPECT_EQ(claim(a).status, 500u);
  (void)world_.checkpoint_batches();
  const auto reads = world_.reading.calls("getAccountInfo").size();
  const auto third = claim(a);
  EXPECT_EQ(third.status, 400u);
  EXPECT_EQ(boost::json::parse(third.body),
            boost::json::parse(boost::json::serialize(boost::json::object{
                {"code", "RateLimitExceeded"},
                {"message", "Rate limit exceeded for address " + a + ". Maximum 2 requests per 24 hours allowed."}})));
  // The unchanged getAccountInfo count shows the rate limit is checked before the account is read.
  EXPECT_EQ(world_.reading.calls("getAccountInfo").size(), reads);
  EXPECT_TRUE(world_.checkpoint_batches().empty());
  EXPECT_THAT(logs.lines_at("warning"), ::testing::Contains("Rate limit exceeded for claim request: " + a));
}

TEST_F(ClaimEndpointTest, AnAddressThatDoesNotParseIsRefusedUncounted) {
  const auto reply = claim("not-an-address-0OIl");
  EXPECT_EQ(reply.status, 400u);
  const auto body = boost::json::parse(reply.body).as_object();
  EXPECT_EQ(body.at("code"), "InvalidInputParams");
  EXPECT_THAT(std::string(body.at("message").as_string()), ::testing::StartsWith("Failed to parse request account address: "));
  // An unparsable address fails before any node call or event.
  EXPECT_TRUE(world_.reading.calls().empty());
  EXPECT_TRUE(world_.checkpoint_batches().empty());
}

TEST_F(ClaimEndpointTest, WithBothPublishersGoneAnAcceptedClaimStillAnswers200) {
  const Pubkey address = fresh_key();
  // Kind 2, length 672, status 3, expired: this account is accepted, so the reply is 200.
  world_.put(address, kBridge, request_account(672, 2, 3, 8453, now_seconds() - 1));
  // Resetting both receivers closes their channels. The send failures are only logged and do not
  // change the reply.
  world_.checkpoint_receiver.reset();
  world_.intent_receiver.reset();
  test_support::LogCapture logs;
  const auto reply = claim(address.to_string());
  EXPECT_EQ(reply.status, 200u);
  const auto errors = logs.lines_at("error");
  EXPECT_THAT(errors, ::testing::Contains("Failed to broadcast claim request to unbounded channel due to: channel closed"));
  EXPECT_THAT(errors, ::testing::Contains("[Event] Failed to send successful get tarvo pda account data due to: channel closed"));
  EXPECT_THAT(errors, ::testing::Contains("[Event] Failed to send successful claim request initiation due to: channel closed"));
}

TEST(ClaimRefusal, TestsTheStatusBeforeTheWindow) {
  using p_bridge::state::pda::RequestAccount;
  using p_bridge::state::pda::RequestStatus;
  struct Case {
    RequestStatus status;
    std::int64_t valid_till;
    std::optional<std::string> refusal;
  };
  const std::string executed = "Failed to instantiate claim request because request is already executed";
  const std::string claimed = "Failed to instantiate claim request because request is already claimed";
  const std::string open = "Failed to instantiate claim request because request is still valid for execution";
  const std::vector<Case> cases = {
      {RequestStatus::Pending, 99, std::nullopt}, {RequestStatus::Failed, 99, std::nullopt},
      {RequestStatus::Pending, 100, open},        {RequestStatus::Failed, 101, open},
      {RequestStatus::Completed, 1, executed},    {RequestStatus::Claimed, 1000, claimed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.valid_till);
    RequestAccount account;
    account.status = c.status;
    account.valid_till = c.valid_till;
    // With now = 100, Pending or Failed at valid_till 99 is accepted, while 100 or 101 is still
    // open. Completed or Claimed is refused whatever its window, because status is tested before
    // time.
    EXPECT_EQ(services::intent_execution_service::claim_refusal(account, 100), c.refusal);
  }
}

}  // namespace
