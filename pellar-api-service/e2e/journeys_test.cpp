// The built service as a process, on pellar-sandbox and the real PostgreSQL, Redis and
// RabbitMQ of ./scripts/test, walked through as a client would: every reply comes over HTTP,
// every execution request and checkpoint event is read back from the broker. Every secret
// option carries a sentinel value; no log line, reply or published message may hold one.
// The service's output of each test is kept in the build folder (artifacts/e2e-*).
#include <signal.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "http/test_client.hpp"
#include "pellar_runtime/base64.hpp"
#include "repositories/database_fixture.hpp"
#include "tarvo_pubkey/pubkey.hpp"
#include "tarvo_sdk/transaction.hpp"
#include "test_support/broker_client.hpp"
#include "test_support/child_process.hpp"
#include "test_support/service_process.hpp"
#include "test_support/services.hpp"
#include "tool_run.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::eventually;

constexpr const char* kWrappedSol = "So11111111111111111111111111111111111111112";
constexpr const char* kBaseWeth = "0x4200000000000000000000000000000000000006";

// Secret options: the value each one gets, or (for URLs) the part that must never show.
const std::vector<std::pair<std::string, std::string>> kSentinels = {
    {"MIREL_SWAP_INTERNAL_KEY", "sentinel-mirel-internal-key"},
    {"EVM_SWAP_AGGREGATOR_API_KEY", "sentinel-aggregator-key"},
    {"VESSOM_KEY", "sentinel-vessom-key"},
};
constexpr const char* kChatToken = "sentinel-chat-token";

// The password of a scheme://user:password@host... URL, empty when it has none.
std::string password_of(const std::string& url) {
  const auto start = url.find("://");
  const auto at = url.find('@');
  if (start == std::string::npos || at == std::string::npos) return "";
  const auto colon = url.find(':', start + 3);
  if (colon == std::string::npos || colon > at) return "";
  return url.substr(colon + 1, at - colon - 1);
}

// Checks `value` against an OpenAPI 3.1 schema of `document` (the keywords the service's
// document uses: $ref, type, required, properties, items, minimum); each mismatch is
// added to `errors` with its place.
void check_schema(const json::value& value, const json::value& schema, const json::object& document,
                  const std::string& at, std::vector<std::string>& errors) {
  if (!schema.is_object()) return;
  const auto& s = schema.as_object();
  if (auto ref = s.find("$ref"); ref != s.end()) {
    const std::string name(ref->value().as_string());
    const std::string prefix = "#/components/schemas/";
    const auto& schemas = document.at("components").at("schemas").as_object();
    if (name.rfind(prefix, 0) != 0 || !schemas.contains(name.substr(prefix.size()))) {
      errors.push_back(at + ": unknown reference " + name);
      return;
    }
    check_schema(value, schemas.at(name.substr(prefix.size())), document, at, errors);
    return;
  }
  if (auto type = s.find("type"); type != s.end()) {
    std::vector<std::string> types;
    if (type->value().is_string()) types.emplace_back(type->value().as_string());
    if (type->value().is_array()) {
      for (const auto& t : type->value().as_array()) types.emplace_back(t.as_string());
    }
    const bool matches = std::any_of(types.begin(), types.end(), [&](const std::string& t) {
      return (t == "string" && value.is_string()) || (t == "integer" && (value.is_int64() || value.is_uint64())) ||
             (t == "number" && value.is_number()) || (t == "boolean" && value.is_bool()) ||
             (t == "null" && value.is_null()) || (t == "array" && value.is_array()) ||
             (t == "object" && value.is_object());
    });
    if (!matches) errors.push_back(at + ": " + json::serialize(value) + " is not of type " + json::serialize(type->value()));
  }
  if (auto minimum = s.find("minimum"); minimum != s.end() && value.is_number() &&
                                        value.to_number<double>() < minimum->value().to_number<double>()) {
    errors.push_back(at + ": " + json::serialize(value) + " is below the minimum");
  }
  if (value.is_object()) {
    const auto& object = value.as_object();
    if (auto required = s.find("required"); required != s.end()) {
      for (const auto& key : required->value().as_array()) {
        if (!object.contains(key.as_string())) errors.push_back(at + ": no " + std::string(key.as_string()));
      }
    }
    if (auto properties = s.find("properties"); properties != s.end()) {
      for (const auto& [key, property] : properties->value().as_object()) {
        if (object.contains(key)) check_schema(object.at(key), property, document, at + "." + std::string(key), errors);
      }
    }
  }
  if (value.is_array()) {
    if (auto items = s.find("items"); items != s.end()) {
      for (std::size_t i = 0; i < value.as_array().size(); ++i) {
        check_schema(value.as_array()[i], items->value(), document, at + "[" + std::to_string(i) + "]", errors);
      }
    }
  }
}

class Journey : public ::testing::Test {
 protected:
  void SetUp() override {
    PELLAR_REQUIRE_SERVICE(database_url_, test_support::kDatabaseUrlVar);
    PELLAR_REQUIRE_SERVICE(redis_url_, test_support::kRedisUrlVar);
    PELLAR_REQUIRE_SERVICE(amqp_url_, test_support::kAmqpUrlVar);
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fs::path(PELLAR_SUITE_ARTIFACTS) / ("e2e-" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);

    sandbox_.emplace(PELLAR_SANDBOX_BINARY, dir_);
    ASSERT_TRUE(sandbox_->wait_ready()) << sandbox_->process().out() << sandbox_->process().err();
    user_ = sandbox_->user();
    control_url_ = sandbox_->control_url();
    ASSERT_FALSE(user_.empty());

    port_ = test_support::unused_loopback_port();
    ChildProcess::Env env = test_support::service_env_on(sandbox_->env(), {database_url_, redis_url_, amqp_url_}, port_, "e2e");
    intent_exchange_ = env["INTENT_EXECUTION_EXCHANGE"];
    checkpoint_exchange_ = env["CHECKPOINT_EVENTS_EXCHANGE"];
    env["DISCORD_URL"] = env["DISCORD_URL"] + "/" + kChatToken;
    for (const auto& [option, value] : kSentinels) env[option] = value;
    env["SPDLOG_LEVEL"] = "debug";
    // The keepers' keys are the scenario's test keys: still secrets the service must not show.
    secrets_ = {kChatToken, env["TARVO_KEEPER_KEYPAIR"], env["SUI_KEEPER_KEYPAIR"], env["SUI_GAS_STATION_API_KEY"]};
    ASSERT_FALSE(env["SUI_KEEPER_KEYPAIR"].empty());
    for (const auto& [option, value] : kSentinels) secrets_.push_back(value);
    for (const auto& url : {database_url_, amqp_url_, redis_url_}) {
      if (auto password = password_of(url); !password.empty()) secrets_.push_back(password);
    }

    service_.emplace(PELLAR_SERVICE_BINARY, dir_, dir_, env, std::vector<std::string>{}, "service-");
    ASSERT_TRUE(test_support::wait_for_health(port_)) << service_->err();

    broker_.emplace(amqp_url_);
    for (const char* chain : {"900", "8453", "42161", "101"}) {
      const std::string queue = test_support::unique_name(std::string("e2e-chain-") + chain);
      broker_->declare_queue(queue, false);
      broker_->bind(queue, intent_exchange_, chain);
      chain_queues_.emplace_back(chain, queue);
    }
    checkpoint_queue_ = test_support::unique_name("e2e-checkpoint-events");
    broker_->declare_queue(checkpoint_queue_, false);
    broker_->bind(checkpoint_queue_, checkpoint_exchange_, "");
  }

  void TearDown() override {
    if (service_) {
      service_->signal(SIGTERM);
      EXPECT_EQ(service_->wait(20s), std::optional<int>(0));
      const std::string output = service_->out() + service_->err();
      std::size_t lines = 0;
      for (char c : output) lines += c == '\n';
      EXPECT_GT(lines, 3u);
      for (const auto& secret : secrets_) {
        EXPECT_EQ(output.find(secret), std::string::npos) << "a secret in the service's output";
        for (const auto& reply : replies_) EXPECT_EQ(reply.find(secret), std::string::npos) << "a secret in a reply";
        for (const auto& message : messages_) {
          EXPECT_EQ(message.find(secret), std::string::npos) << "a secret in a published message";
        }
      }
    }
    if (broker_) {
      for (const auto& [chain, queue] : chain_queues_) broker_->delete_queue(queue);
      broker_->delete_queue(checkpoint_queue_);
      broker_->delete_exchange(intent_exchange_);
      broker_->delete_exchange(checkpoint_exchange_);
    }
    if (sandbox_) {
      sandbox_->process().signal(SIGTERM);
      EXPECT_EQ(sandbox_->process().wait(20s), std::optional<int>(0));
    }
  }

  http_test::Reply get(const std::string& target) {
    http_test::RawClient client(port_);
    auto reply = client.roundtrip(http_test::request("GET", target, "Connection: close\r\n"));
    replies_.push_back(reply.body);
    return reply;
  }
  // A GET of a route the document describes, its reply checked against the schema.
  http_test::Reply get_checked(const std::string& target) {
    auto reply = get(target);
    check_against_document("get", target, reply);
    return reply;
  }
  http_test::Reply post(const std::string& target, const json::value& body) {
    http_test::RawClient client(port_);
    auto reply = client.roundtrip(http_test::request(
        "POST", target, "Content-Type: application/json\r\nConnection: close\r\n", json::serialize(body)));
    replies_.push_back(reply.body);
    check_against_document("post", target, reply);
    return reply;
  }

  // A JSON reply whose status the served document describes must match its schema.
  void check_against_document(const std::string& method, const std::string& target, const http_test::Reply& reply) {
    if (!document_) {
      http_test::RawClient client(port_);
      document_ = json::parse(client.roundtrip(http_test::request("GET", "/api-docs/openapi.json", "Connection: close\r\n")).body);
    }
    const auto& doc = document_->as_object();
    const auto path = target.substr(0, target.find('?'));
    const auto* operation = doc.at("paths").as_object().if_contains(path);
    ASSERT_NE(operation, nullptr) << path << " is not in the document";
    const auto* described = operation->as_object().at(method).as_object().at("responses").as_object().if_contains(
        std::to_string(reply.status));
    if (described == nullptr) return;
    // A status described without content (the document's refusals) has no schema to meet.
    const auto* content = described->as_object().if_contains("content");
    if (content == nullptr) return;
    boost::system::error_code error;
    const auto value = json::parse(reply.body, error);
    ASSERT_FALSE(error) << path << " " << reply.status << " answered no JSON: " << reply.body;
    std::vector<std::string> errors;
    check_schema(value, content->as_object().at("application/json").at("schema"), doc, path, errors);
    for (const auto& e : errors) ADD_FAILURE() << "the reply of " << path << " " << reply.status << ": " << e;
    ++checked_replies_;
  }

  // A GET on the sandbox's control server.
  http_test::Reply control_get(const std::string& target) {
    const auto colon = control_url_.rfind(':');
    http_test::RawClient client(static_cast<std::uint16_t>(std::stoi(control_url_.substr(colon + 1))));
    return client.roundtrip(http_test::request("GET", target, "Connection: close\r\n"));
  }

  // The transaction signed as the scenario's user, by the sandbox's own command.
  std::string sign_as_user(const std::string& base64) {
    auto run = tool_run::run("printf %s " + tool_run::shell_quote(base64) + " | " +
                             tool_run::shell_quote(PELLAR_SANDBOX_BINARY) + " sign --user");
    EXPECT_EQ(run.status, 0) << run.output;
    while (!run.output.empty() && run.output.back() == '\n') run.output.pop_back();
    return run.output;
  }

  // The messages of the queue bound to `chain`, waiting for the first `count` to arrive.
  std::vector<test_support::ReceivedMessage> messages_for(const std::string& chain, std::size_t count) {
    std::string queue;
    for (const auto& [c, q] : chain_queues_) {
      if (c == chain) queue = q;
    }
    std::vector<test_support::ReceivedMessage> out;
    eventually(
        [&] {
          for (auto& message : broker_->drain(queue)) out.push_back(std::move(message));
          return out.size() >= count;
        },
        10s);
    for (const auto& message : out) messages_.push_back(message.body);
    return out;
  }
  std::vector<test_support::ReceivedMessage> checkpoint_events(std::size_t count) {
    std::vector<test_support::ReceivedMessage> out;
    eventually(
        [&] {
          for (auto& message : broker_->drain(checkpoint_queue_)) out.push_back(std::move(message));
          return out.size() >= count;
        },
        10s);
    for (const auto& message : out) messages_.push_back(message.body);
    return out;
  }

  json::object buy_sol_quote() const {
    return json::object{{"tarvoAccountAddress", user_}, {"side", "buy"},         {"targetTokenAddress", kWrappedSol},
                        {"chainId", 900},                {"amountIn", "5000000"}, {"slippageBps", 50}};
  }

  // A swap quoted, signed and landed; its request account address.
  std::string land_swap() {
    const auto quote = post("/quote", buy_sol_quote());
    EXPECT_EQ(quote.status, 200u) << quote.body;
    const auto q = json::parse(quote.body).as_object();
    const std::string pda(q.at("swapRequestPda").as_string());
    const auto swap = post("/swap", json::object{{"transaction", sign_as_user(std::string(q.at("transaction").as_string()))},
                                                 {"swapRequestPda", pda}});
    EXPECT_EQ(swap.status, 200u) << swap.body;
    return pda;
  }

  fs::path dir_;
  std::string database_url_, redis_url_, amqp_url_;
  std::string user_, control_url_;
  std::string intent_exchange_, checkpoint_exchange_, checkpoint_queue_;
  std::vector<std::pair<std::string, std::string>> chain_queues_;
  std::uint16_t port_ = 0;
  std::vector<std::string> secrets_;
  std::vector<std::string> replies_;
  std::vector<std::string> messages_;
  std::optional<json::value> document_;
  std::size_t checked_replies_ = 0;
  std::optional<test_support::SandboxProcess> sandbox_;
  std::optional<ChildProcess> service_;
  std::optional<test_support::BrokerClient> broker_;
};

// Each (key, value) of `expected` is the value of that key in `object`.
void expect_fields(const json::object& object, const std::vector<std::pair<std::string, json::value>>& expected) {
  for (const auto& [key, value] : expected) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(object.contains(key));
    EXPECT_EQ(object.at(key), value);
  }
}

TEST_F(Journey, QuoteSignAndSwapLandTheRequestAndPublishItsExecutionRequest) {
  const auto quote = post("/quote", buy_sol_quote());
  ASSERT_EQ(quote.status, 200u) << quote.body;
  const auto q = json::parse(quote.body).as_object();
  // 4.985 USDC after the 0.3% fee, at 150 USD a SOL, is 33233333 lamports; less the 0.5%
  // slippage allowed.
  EXPECT_EQ(q.at("amountOut"), "33067166");
  EXPECT_EQ(q.at("inputFeeAmount"), "15000");
  const std::string pda(q.at("swapRequestPda").as_string());

  const std::string signed_tx = sign_as_user(std::string(q.at("transaction").as_string()));
  const auto swap = post("/swap", json::object{{"transaction", signed_tx}, {"swapRequestPda", pda}});
  ASSERT_EQ(swap.status, 200u) << swap.body;
  const auto s = json::parse(swap.body).as_object();
  const std::string signature(s.at("tarvoRequestTransactionId").as_string());
  expect_fields(s, {{"swapRequestPda", json::string(pda)},
                    {"sseTraceUrl", json::string("https://traces.example/streams/request/" + pda)}});

  const auto messages = messages_for("900", 1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].routing_key, "900");
  const auto m = json::parse(messages[0].body).as_object();
  expect_fields(m, {{"type", "Swap"},
                    {"request_account_address", json::string(pda)},
                    {"user_slippage_settings", 50},
                    {"tarvo_tx_hash", json::string(signature)}});
  EXPECT_EQ(m.at("request_account_data").as_array().size(), 592u);
  expect_fields(m.at("deserialized_execution_data").as_object(),
                {{"status", "Pending"},
                 {"user", json::string(user_)},
                 {"external_chain_id", 900},
                 {"ext_chain_swap_or_claim_tx_hash", ""},
                 {"valid_till", 1'700'000'600},
                 {"created_at", 1'700'000'000},
                 {"input_amount", "5000000"},
                 {"input_fee_amount", "15000"},
                 {"nett_input_amount", "4985000"},
                 {"target_token_address", kWrappedSol},
                 {"is_buy", true},
                 {"minimum_output_amount", "33067166"},
                 {"slippage_bps", 50}});

  // The landing, the read-back and the job, each with the request and the transaction.
  const auto events = checkpoint_events(3);
  ASSERT_EQ(events.size(), 3u);
  const char* names[] = {"Send Tarvo transaction", "Get Tarvo PDA account data", "Send swap request to Tarvo"};
  std::vector<json::object> parsed;
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    parsed.push_back(json::parse(events[i].body).as_object());
    expect_fields(parsed[i], {{"name", names[i]}, {"error", nullptr}, {"is_trace_terminating", false}});
    expect_fields(parsed[i].at("attributes").as_object(),
                  {{"request_account_address", json::string(pda)}, {"tarvo_tx_hash", json::string(signature)}});
  }
  EXPECT_EQ(parsed[0].at("parent_span_id"), parsed[2].at("span_id"));
  EXPECT_EQ(parsed[1].at("parent_span_id"), parsed[2].at("span_id"));

  const auto metrics = get("/metrics");
  ASSERT_EQ(metrics.status, 200u);
  EXPECT_NE(metrics.body.find("tarvo_tx_landing_duration_millis_count 1"), std::string::npos) << metrics.body;

  // The same call again passes decoding, both cache reads (the entries stay until they expire)
  // and the comparison: only the landing refuses it, since the request is on the sandbox's
  // chain already.
  const auto again = post("/swap", json::object{{"transaction", signed_tx}, {"swapRequestPda", pda}});
  EXPECT_EQ(again.status, 500u) << again.body;
  expect_fields(json::parse(again.body).as_object(),
                {{"code", "InternalServerError"},
                 {"message", "Failed to sign and send tarvo swap request transaction due to: Failed to submit "
                             "transaction after max retries"}});
  EXPECT_TRUE(broker_->drain(chain_queues_[0].second).empty());
  EXPECT_GE(checked_replies_, 2u);  // the quote and the swap, against their schemas
}

TEST_F(Journey, RequestWithdrawalSignAndWithdrawPublishTheExecutionRequest) {
  const std::string destination = "0x1b5e2a1c0f6d9f3f1d6f3a5e7c9b2a4d6e8f0a1c";
  const auto requested = post("/request-withdrawal", json::object{{"tarvoAccountAddress", user_},
                                                                  {"destinationAddress", destination},
                                                                  {"mintOriginAddress", kBaseWeth},
                                                                  {"amount", "1000000000000000000"},
                                                                  {"chainId", 8453}});
  ASSERT_EQ(requested.status, 200u) << requested.body;
  const auto r = json::parse(requested.body).as_object();
  const std::string pda(r.at("withdrawalRequestPda").as_string());

  const std::string signed_tx = sign_as_user(std::string(r.at("transaction").as_string()));
  const auto withdraw = post("/withdraw", json::object{{"transaction", signed_tx}, {"withdrawalRequestPda", pda}});
  ASSERT_EQ(withdraw.status, 200u) << withdraw.body;
  const std::string signature(json::parse(withdraw.body).as_object().at("tarvoRequestTransactionId").as_string());

  const auto messages = messages_for("8453", 1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].routing_key, "8453");
  const auto m = json::parse(messages[0].body).as_object();
  expect_fields(m, {{"type", "Withdrawal"},
                    {"request_account_address", json::string(pda)},
                    {"user_slippage_settings", nullptr},
                    {"tarvo_tx_hash", json::string(signature)}});
  EXPECT_EQ(m.at("request_account_data").as_array().size(), 672u);
  expect_fields(m.at("deserialized_execution_data").as_object(),
                {{"status", "Pending"},
                 {"user", json::string(user_)},
                 {"external_chain_id", 8453},
                 {"external_token_address", kBaseWeth},
                 {"destination_address", json::string(destination)},
                 {"amount", "1000000000000000000"}});
}

TEST_F(Journey, ATransactionTheUserDidNotSignIsRefusedAndNothingIsPublished) {
  const auto quote = post("/quote", buy_sol_quote());
  ASSERT_EQ(quote.status, 200u) << quote.body;
  const auto q = json::parse(quote.body).as_object();
  const auto swap = post("/swap", json::object{{"transaction", q.at("transaction")}, {"swapRequestPda", q.at("swapRequestPda")}});
  EXPECT_NE(swap.status, 200u) << swap.body;
  EXPECT_TRUE(broker_->drain(chain_queues_[0].second).empty());
}

TEST_F(Journey, AnExpiredRequestIsClaimedTwiceAndTheThirdClaimIsRefused) {
  // The scenario's chain clock stands in 2023: every request it holds has expired.
  const std::string pda = land_swap();
  ASSERT_EQ(messages_for("900", 1).size(), 1u);
  for (int claim = 1; claim <= 2; ++claim) {
    SCOPED_TRACE(claim);
    const auto reply = post("/claim", json::object{{"requestAccountAddress", pda}});
    ASSERT_EQ(reply.status, 200u) << reply.body;
    EXPECT_EQ(json::parse(reply.body).as_object().at("sseTraceUrl"),
              json::string("https://traces.example/streams/request/" + pda));
    const auto messages = messages_for("900", 1);
    ASSERT_EQ(messages.size(), 1u);
    const auto m = json::parse(messages[0].body).as_object();
    expect_fields(m, {{"type", "Claim"}, {"request_account_address", json::string(pda)}});
    EXPECT_EQ(m.at("request_account_data").as_array().size(), 592u);
    expect_fields(m.at("deserialized_execution_data").as_object(),
                  {{"status", "Pending"}, {"user", json::string(user_)}, {"valid_till", 1'700'000'600}});
  }
  const auto third = post("/claim", json::object{{"requestAccountAddress", pda}});
  EXPECT_EQ(third.status, 400u) << third.body;
  expect_fields(json::parse(third.body).as_object(),
                {{"code", "RateLimitExceeded"},
                 {"message", json::string("Rate limit exceeded for address " + pda +
                                          ". Maximum 2 requests per 24 hours allowed.")}});
  EXPECT_TRUE(broker_->drain(chain_queues_[0].second).empty());
}

TEST_F(Journey, ADepositOnEachChainIsCreditedOnceAndItsSweepIsPublished) {
  // The scenario's deposits to the user's deposit addresses, one a chain.
  struct Row {
    std::uint32_t chain;
    std::string id;
    std::string mint;
    std::string amount;
    std::string deposit_address;
    std::string symbol;
  };
  const Row rows[] = {
      {8453, "0xab12cd34ab12cd34ab12cd34ab12cd34ab12cd34ab12cd34ab12cd34ab12cd34",
       "0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913", "25000000", "0x52908400098527886e0f7030069857d2e4169ee7", "USDC"},
      {42161, "0xcd34ef56cd34ef56cd34ef56cd34ef56cd34ef56cd34ef56cd34ef56cd34ef56",
       "0xaf88d065e77c8cC2239327C5EDb3A432268e5831", "30000000", "0x52908400098527886e0f7030069857d2e4169ee7", "USDC"},
      {900, "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW",
       "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v", "20000000", "4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T",
       "USDC"},
      {101, "HsAQAtKNNnQwQtrWyFbEz5xAXbMNp9xyqgzt9Q4dkdmq",
       "0x0000000000000000000000000000000000000000000000000000000000000002::sui::SUI", "2500000000",
       "0x000000000000000000000000000000000000000000000000000000000000005e", "SUI"},
  };
  const auto deposits = [&] { return json::parse(control_get("/cross-chain-deposits").body).as_array(); };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.chain);
    const json::value body = json::object{{"transactionId", row.id}, {"chainId", row.chain}};
    // The deposit addresses and the whitelist reach the service through its sync jobs.
    http_test::Reply verified;
    ASSERT_TRUE(eventually(
        [&] {
          verified = post("/verify-deposit", body);
          return verified.status == 200;
        },
        10s))
        << verified.status << " " << verified.body;
    ASSERT_EQ(deposits().size(), i + 1);
    expect_fields(deposits()[i].as_object(), {{"chain_id", json::string(std::to_string(row.chain))},
                                              {"tx_hash", json::string(row.id)},
                                              {"user", json::string(user_)},
                                              {"mint", json::string(row.mint)},
                                              {"amount", json::string(row.amount)}});
    const auto again = post("/verify-deposit", body);
    EXPECT_EQ(again.status, 200u) << again.body;
    EXPECT_EQ(deposits().size(), i + 1);

    // The chain's deposit request, swept through the service to its chain's executors.
    const std::string request(deposits()[i].as_object().at("request_account").as_string());
    ASSERT_FALSE(request.empty());
    const auto swept = post("/sweep-deposit", json::object{{"deposit_request_pda", request}});
    ASSERT_EQ(swept.status, 200u) << swept.body;
    const auto messages = messages_for(std::to_string(row.chain), 1);
    ASSERT_EQ(messages.size(), 1u);
    const auto m = json::parse(messages[0].body).as_object();
    expect_fields(m, {{"type", "Sweep"}, {"request_account_address", json::string(request)}});
    EXPECT_EQ(m.at("request_account_data").as_array().size(), 504u);
    expect_fields(m.at("deserialized_execution_data").as_object(),
                  {{"tarvo_user", json::string(user_)},
                   {"amount", json::string(row.amount)},
                   {"user_deposit_address", json::string(row.deposit_address)},
                   {"user_deposit_addresses_idx", 0},
                   {"tx_chain_id", row.chain},
                   {"sweep_status", "Pending"},
                   {"ext_chain_deposit_tx_id", json::string(row.id)},
                   {"symbol", json::string(row.symbol)}});
  }

  // One chat alert for each deposit the chain took.
  json::array alerts;
  ASSERT_TRUE(eventually(
      [&] {
        alerts = json::parse(control_get("/chat-messages").body).as_array();
        return alerts.size() >= std::size(rows);
      },
      10s));
  ASSERT_EQ(alerts.size(), std::size(rows));
  EXPECT_NE(std::string(alerts[0].as_string()).find("Deposit request manually claimed on pellar for user: `" + user_ +
                                                    "` on chain: `8453` with tx hash: `" + rows[0].id + "`"),
            std::string::npos)
      << alerts[0];
}

// A Tarvo user the scenario gives no deposit addresses.
std::string fresh_user(std::uint8_t fill) {
  std::array<std::uint8_t, 32> bytes;
  bytes.fill(fill);
  return tarvo_pubkey::Pubkey(bytes).to_string();
}

// The Sui address of a Tarvo key: the same 32 bytes.
std::string sui_address_of(const std::string& user) {
  const auto bytes = tarvo_pubkey::Pubkey::from_str(user)->to_bytes();
  std::string text = "0x";
  for (auto b : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    text += hex;
  }
  return text;
}

// The scenario's user starts with its addresses bound on Tarvo and its sweep account on Sui:
// they are given back as they stand, with nothing sent to either chain.
TEST_F(Journey, TheScenarioUsersBoundDepositAddressesAreGivenBackAsTheyStand) {
  const auto reply = get_checked("/deposit-addresses?tarvoAccountAddress=" + user_);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  const auto addresses = json::parse(reply.body).as_object();
  EXPECT_EQ(addresses.at("evm").at("address"), "0x52908400098527886E0F7030069857D2E4169EE7");
  EXPECT_EQ(addresses.at("svm").at("address"), "4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T");
  EXPECT_EQ(addresses.at("sui").at("address"), "0x000000000000000000000000000000000000000000000000000000000000005e");
  const auto sweeps = json::parse(control_get("/sui-sweep-accounts").body).as_object();
  EXPECT_EQ(sweeps.at("sponsorships"), 0);
  EXPECT_TRUE(sweeps.at("sweep_accounts").as_array().empty());
}

TEST_F(Journey, DepositAddressesCreateTheSuiSweepAccountOnceThenFindIt) {
  const std::string user = fresh_user(0x3c);
  const auto sweeps = [&] { return json::parse(control_get("/sui-sweep-accounts").body).as_object(); };
  ASSERT_EQ(sweeps().at("sponsorships"), 0);

  const auto first = get_checked("/deposit-addresses?tarvoAccountAddress=" + user);
  ASSERT_EQ(first.status, 200u) << first.body;
  const auto created = sweeps();
  EXPECT_EQ(created.at("sponsorships"), 1);
  const auto& accounts = created.at("sweep_accounts").as_array();
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0].at("user"), json::string(sui_address_of(user)));
  const auto reply = json::parse(first.body).as_object();
  // The Sui deposit address is the sweep account the chain created, bound on Tarvo.
  EXPECT_EQ(reply.at("sui").at("address"), accounts[0].at("object_id"));
  const std::string evm(reply.at("evm").at("address").as_string());
  EXPECT_EQ(evm.size(), 42u);
  EXPECT_FALSE(reply.at("svm").at("address").as_string().empty());
  EXPECT_EQ(reply.at("sui").at("statuses").as_array()[0].at("chainId"), 101);

  // The second call finds the bound account: the same addresses, and no second creation.
  const auto second = get_checked("/deposit-addresses?tarvoAccountAddress=" + user);
  ASSERT_EQ(second.status, 200u) << second.body;
  EXPECT_EQ(json::parse(second.body), json::parse(first.body));
  const auto after = sweeps();
  EXPECT_EQ(after.at("sponsorships"), 1);
  EXPECT_EQ(after.at("sweep_accounts").as_array().size(), 1u);
}

TEST_F(Journey, AMultichainReceiverIsInitialisedAndRecordedInTheDatabase) {
  const std::string destination = "0x52908400098527886E0F7030069857D2E4169EE7";
  database_fixture::AdminSession database(database_url_);
  const std::string where = " FROM multichain_receivers WHERE destination_address = '" + destination + "'";
  database.query("DELETE" + where);

  const std::string target = "/multichain-receiver-deposit-addresses?chainId=8453&destinationAddress=" + destination;
  const auto reply = get_checked(target);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  const auto body = json::parse(reply.body).as_object();
  // The destination stands in for the receiver's own address on its chain.
  EXPECT_EQ(body.at("evm").at("address"), json::string(destination));
  const std::string sui(body.at("sui").at("address").as_string());
  // The liquidity API reports Arbitrum down: a chain configured healthy shows as degraded.
  const auto& evm_statuses = body.at("evm").at("statuses").as_array();
  ASSERT_EQ(evm_statuses.size(), 2u);
  EXPECT_EQ(evm_statuses[0].at("status").at("code"), 0);
  EXPECT_EQ(evm_statuses[1].at("chainId"), 42161);
  EXPECT_EQ(evm_statuses[1].at("status").at("code"), 1);

  const auto rows = database.query("SELECT pda_address, chain_id" + where);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], "8453");
  const std::string receiver = rows[0][0];
  EXPECT_TRUE(tarvo_pubkey::Pubkey::from_str(receiver).has_value()) << receiver;
  // The receiver account got its deposit addresses, with a sweep account of its own.
  const auto accounts = json::parse(control_get("/sui-sweep-accounts").body).as_object().at("sweep_accounts").as_array();
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0].at("user"), json::string(sui_address_of(receiver)));
  EXPECT_EQ(accounts[0].at("object_id"), json::string(sui));

  // A second call records nothing more.
  const auto again = get(target);
  ASSERT_EQ(again.status, 200u) << again.body;
  EXPECT_EQ(database.query("SELECT pda_address" + where).size(), 1u);
  database.query("DELETE" + where);
}

TEST_F(Journey, BaseAndSuiQuotesArePricedByTheirQuoteApis) {
  struct Case {
    std::uint32_t chain;
    std::string target;
    std::string amount_out;
  };
  // 4.985 USDC after the 0.3% fee at the scenario's prices (WETH 3000 USD, SUI 3.5 USD): the
  // aggregator's amount less the 0.5% slippage, and the Sui server's own minimum.
  const Case cases[] = {
      {8453, kBaseWeth, "1653358333333332"},
      {101, "0x0000000000000000000000000000000000000000000000000000000000000002::sui::SUI", "1424285714"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chain);
    const auto quote = post("/quote", json::object{{"tarvoAccountAddress", user_}, {"side", "buy"},
                                                   {"targetTokenAddress", c.target}, {"chainId", c.chain},
                                                   {"amountIn", "5000000"}, {"slippageBps", 50}});
    ASSERT_EQ(quote.status, 200u) << quote.body;
    const auto q = json::parse(quote.body).as_object();
    EXPECT_EQ(q.at("inputFeeAmount"), "15000");
    EXPECT_EQ(q.at("amountOut"), json::string(c.amount_out));
  }
}

TEST_F(Journey, ASwapToATokenWithoutATarvoMintInitialisesItsMintFromItsMetadata) {
  // The scenario's Bonk has no Tarvo mint: its metadata comes from the vessom API.
  auto body = buy_sol_quote();
  body["targetTokenAddress"] = "DezXAZ8z7PnrnRJjz3wXBoRgixCa6xjnB7YaB1pPB263";
  const auto quote = post("/quote", body);
  ASSERT_EQ(quote.status, 200u) << quote.body;
  const auto q = json::parse(quote.body).as_object();
  const std::string pda(q.at("swapRequestPda").as_string());
  // The quote has landed the init mint in a Tarvo transaction of its own (the sandbox's
  // chain refuses a mint with no readable metadata record); the request then lands too.
  const auto swap = post("/swap", json::object{{"transaction", sign_as_user(std::string(q.at("transaction").as_string()))},
                                               {"swapRequestPda", pda}});
  ASSERT_EQ(swap.status, 200u) << swap.body;
  const auto messages = messages_for("900", 1);
  ASSERT_EQ(messages.size(), 1u);
  expect_fields(json::parse(messages[0].body).as_object().at("deserialized_execution_data").as_object(),
                {{"target_token_address", "DezXAZ8z7PnrnRJjz3wXBoRgixCa6xjnB7YaB1pPB263"}});
}

TEST_F(Journey, TheSandboxConsumerPrintsTheExecutionRequestsOfAChain) {
  const std::string consume = "INTENT_EXECUTION_AMQP_URL=" + tool_run::shell_quote(amqp_url_) +
                              " INTENT_EXECUTION_EXCHANGE=" + tool_run::shell_quote(intent_exchange_) + " " +
                              tool_run::shell_quote(PELLAR_SANDBOX_BINARY) + " consume 900";
  // The first call binds the queue; it holds nothing yet.
  auto first = tool_run::run(consume + " 2>/dev/null");
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.output, "");
  const std::string pda = land_swap();
  auto second = tool_run::run(consume + " --wait 10 2>/dev/null");
  EXPECT_EQ(second.status, 0);
  broker_->delete_queue("pellar-sandbox-900");
  ASSERT_FALSE(second.output.empty());
  messages_.push_back(second.output);
  const auto m = json::parse(second.output).as_object();
  expect_fields(m, {{"type", "Swap"}, {"request_account_address", json::string(pda)}});
}

TEST_F(Journey, TheDocumentAndItsPageAreServed) {
  const auto document = get("/api-docs/openapi.json");
  ASSERT_EQ(document.status, 200u);
  const auto paths = json::parse(document.body).as_object().at("paths").as_object();
  for (const char* route : {"/quote", "/swap", "/request-withdrawal", "/withdraw", "/claim", "/sweep-deposit",
                            "/verify-deposit"}) {
    EXPECT_TRUE(paths.contains(route)) << route;
  }
  const auto page = get("/swagger-ui/");
  EXPECT_EQ(page.status, 200u);
  EXPECT_NE(page.header("content-type").value_or("").find("text/html"), std::string::npos);
}

}  // namespace
