// The quote loop against a loopback fake of the mirel quote API.
#include "common/clients/mirel_quote_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/amqp_test_support.hpp"
#include "test_support/fake_http_server.hpp"
#include "test_support/manual_clock.hpp"
#include "test_support/run.hpp"

namespace {

using common::clients::mirel_quote_client::MirelQuoteClient;
using common::clients::mirel_quote_client::MirelQuoteClientOptions;
using test_support::FakeHttpServer;
using test_support::FakeReply;
using ::testing::HasSubstr;
using ::testing::Not;

// kUsdc and kSol go into the query as inputMint and outputMint, and the trade side decides which
// one comes first.
const std::string kUsdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
const std::string kSol = "So11111111111111111111111111111111111111112";
// The key holds an ampersand and a space so the expected query can show form encoding at work: the
// ampersand becomes %26 and the space becomes '+', as kKeyEncoded spells out. The failure tests
// search messages and logs for both forms, so a leak of either is caught.
const std::string kKey = "int-key&x9 secret";
const std::string kKeyEncoded = "int-key%26x9+secret";

// A minimal reply body that the client accepts. It has an empty routePlan, and its outAmount of
// 2500 is the value the tests check. Because the server repeats its last reply, one copy can
// answer every request in a test.
std::string good_reply() {
  return R"({"inputMint":")" + kUsdc + R"(","inAmount":"1000","outputMint":")" + kSol +
         R"(","outAmount":"2500","otherAmountThreshold":"2400","swapMode":"ExactIn","slippageBps":50,)"
         R"("priceImpactPct":"0","routePlan":[]})";
}

// Each test gets its own loopback server, manual clock and log capture. The clock lets retry
// sleeps be recorded instead of waited out.
class MirelQuoteClientTest : public ::testing::Test {
 protected:
  // Builds a client against the fake server with the given account budget, excluded dexes and
  // request timeout. The 2000 ms default keeps ordinary tests clear of the timeout path.
  MirelQuoteClient make(std::uint64_t max_accounts = 64, std::vector<std::string> exclude = {},
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
    MirelQuoteClientOptions options;
    options.request_timeout = timeout;
    auto client = MirelQuoteClient::create(clock_, server_.base_url(), kKey, max_accounts, std::move(exclude), options);
    EXPECT_TRUE(client);
    return std::move(*client);
  }
  // Returns the path and query of the i-th request the fake server recorded. at() throws if fewer
  // requests arrived, so a missing request fails loudly.
  std::string target(std::size_t i) const { return server_.requests().at(i).target; }
  // Cuts out the text between "maxAccounts=" (12 characters) and the next '&'. For example,
  // "...&maxAccounts=59&excludeDexes=" gives "59". If no '&' follows, the npos arithmetic makes
  // substr run to the end. If the parameter is absent, the result is empty.
  std::string max_accounts_of(std::size_t i) const {
    auto t = target(i);
    auto at = t.find("maxAccounts=");
    return at == std::string::npos ? "" : t.substr(at + 12, t.find('&', at) - at - 12);
  }

  FakeHttpServer server_;
  test_support::ManualClock clock_;
  amqp_test::LogCapture logs_;
};

// Both cases use one client with the exclusions "A B" and "C". These are joined by a comma and
// then form-encoded into A+B%2CC. The key always comes last as internal=.
TEST_F(MirelQuoteClientTest, QueryCarriesSidesSlippageExclusionsAndTheKeyLast) {
  server_.on("GET", "/quote", {FakeReply::json(good_reply())});
  auto client = make(64, {"A B", "C"});
  // On a buy, kUsdc is the input and kSol the output; a sell swaps them. A slippage of -50 is sent
  // as 0, while 75 passes through unchanged.
  struct Case {
    bool is_buy;
    std::int16_t slippage;
    std::string expected_target;
  } cases[] = {
      {true, -50,
       "/quote?inputMint=" + kUsdc + "&outputMint=" + kSol + "&amount=1000&slippageBps=0&maxAccounts=64"
       "&excludeDexes=A+B%2CC&internal=" + kKeyEncoded},
      {false, 75,
       "/quote?inputMint=" + kSol + "&outputMint=" + kUsdc + "&amount=1000&slippageBps=75&maxAccounts=64"
       "&excludeDexes=A+B%2CC&internal=" + kKeyEncoded},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The final argument is taken from the account budget. In these cases it is 0, so maxAccounts
    // stays at 64.
    auto got = test_support::run(client.get_solana_quote_for_pellar("1000", cases[i].is_buy, kSol, cases[i].slippage, 0));
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->out_amount, 2500u);
    EXPECT_EQ(target(i), cases[i].expected_target);
  }
  // The first info line echoes the amount text exactly as the caller passed it.
  EXPECT_EQ(logs_.lines_at("info").at(0), "Starting to get solana quote for amount: 1000");

  // The requests recorded so far are cleared so that index 0 refers to this call. With a budget of
  // 10 and a final argument of 3, maxAccounts is 10 - 3 = 7. The amount "+7" is sent as 7. With no
  // exclusions, excludeDexes is still sent, empty.
  auto plain = make(10);
  server_.clear_requests();
  ASSERT_TRUE(test_support::run(plain.get_solana_quote_for_pellar("+7", true, kSol, 0, 3)));
  EXPECT_THAT(target(0), HasSubstr("&amount=7&slippageBps=0&maxAccounts=7&excludeDexes=&internal=" + kKeyEncoded));
}

// Two kinds of answer count as too large: a 400 whose text mentions VersionedTransaction, and a
// 500 whose body says the decoded message is too large. Each one triggers another request with the
// budget lowered by 5, so 64, then 59, then 54. The third answer succeeds.
TEST_F(MirelQuoteClientTest, TooLargeAnswersLowerTheBudgetByFive) {
  server_.on("GET", "/quote",
             {FakeReply::text("Transaction error: VersionedTransaction too large: 1300 bytes", 400),
              FakeReply::text("{\"error\":\"decoded message is too large\"}", 500), FakeReply::json(good_reply())});
  auto client = make(64);
  auto got = test_support::run(client.get_solana_quote_for_pellar("1000", true, kSol, 30, 0));
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(server_.requests().size(), 3u);
  EXPECT_EQ(max_accounts_of(0), "64");
  EXPECT_EQ(max_accounts_of(1), "59");
  EXPECT_EQ(max_accounts_of(2), "54");
  // Each warning names the budget in force before that reduction. A retry that recovers logs no
  // error.
  EXPECT_EQ(logs_.lines_at("warning"),
            (std::vector<std::string>{
                "VersionedTransaction for quote is too large, reducing max accounts by 5, current current_max_accounts: 64",
                "Decoded message is too large, reducing max accounts by 5, current current_max_accounts: 59"}));
  EXPECT_TRUE(logs_.lines_at("error").empty());
}

// With a budget of 7, the second request uses 2. Another cut would go below zero, so the loop
// stops and returns the 400 itself. That error is marked as a client error and is logged once.
TEST_F(MirelQuoteClientTest, BudgetNeverGoesBelowZero) {
  server_.on("GET", "/quote", {FakeReply::text("VersionedTransaction too large", 400)});
  auto client = make(7);
  auto got = test_support::run(client.get_solana_quote_for_pellar("1000", true, kSol, 30, 0));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "Request failed with status 400 Bad Request: VersionedTransaction too large");
  ASSERT_TRUE(got.error().client_error);
  ASSERT_EQ(server_.requests().size(), 2u);
  EXPECT_EQ(max_accounts_of(0), "7");
  EXPECT_EQ(max_accounts_of(1), "2");
  EXPECT_EQ(logs_.lines_at("warning").size(), 1u);
  EXPECT_EQ(logs_.lines_at("error"),
            std::vector<std::string>{"Failed to deserialize quote response: Request failed with status 400 Bad Request: "
                                     "VersionedTransaction too large"});
}

// Any failure that is not a too-large answer ends the loop after a single request. Every error is
// logged once under the prefix "Failed to deserialize quote response: ". If the body echoes the
// key, in raw or encoded form, each copy is replaced by [redacted].
TEST_F(MirelQuoteClientTest, OtherFailuresEndTheLoopAtOnce) {
  struct Case {
    const char* label;
    FakeReply reply;
    std::string error_start;
  } cases[] = {
      {"500 without a too-large text", FakeReply::text("boom", 500),
       "Request failed with status 500 Internal Server Error: boom"},
      {"200 with a body that is no reply", FakeReply::json("{\"outAmount\":\"1\"}"),
       "Failed to deserialize response: missing field `inputMint`"},
      {"body echoing the internal key", FakeReply::text("bad query internal=" + kKeyEncoded + " (" + kKey + ")", 400),
       "Request failed with status 400 Bad Request: bad query internal=[redacted] ([redacted])"},
  };
  // Each case installs its own reply and a fresh client and log capture. This keeps request counts
  // and error lines scoped to that case alone.
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    server_.clear_requests();
    server_.on("GET", "/quote", {c.reply});
    amqp_test::LogCapture logs;
    auto client = make();
    auto got = test_support::run(client.get_solana_quote_for_pellar("1000", false, kSol, 30, 0));
    ASSERT_FALSE(got);
    EXPECT_THAT(got.error().message, ::testing::StartsWith(c.error_start));
    EXPECT_EQ(server_.requests().size(), 1u);
    ASSERT_EQ(logs.lines_at("error").size(), 1u);
    EXPECT_EQ(logs.lines_at("error")[0], "Failed to deserialize quote response: " + got.error().message);
    EXPECT_THAT(got.error().message, Not(HasSubstr(kKey)));
    EXPECT_THAT(got.error().message, Not(HasSubstr(kKeyEncoded)));
    EXPECT_THAT(logs.text(), Not(HasSubstr(kKeyEncoded)));
  }
}

// The amount must be plain decimal digits that fit in 64 bits. "18446744073709551616" is one above
// the largest 64-bit unsigned value. Every bad amount is refused before anything is sent, as the
// empty request list at the end shows.
TEST_F(MirelQuoteClientTest, AmountsThatCannotBeSentAreRefusedBeforeAnyRequest) {
  auto client = make();
  struct Case {
    const char* amount;
    const char* error;
  } cases[] = {
      {"12a", "invalid digit found in string"},
      {"", "cannot parse integer from empty string"},
      {"-5", "invalid digit found in string"},
      {"18446744073709551616", "number too large to fit in target type"},
      {"115792089237316195423570985008687907853269984665640564039457584007913129639936",
       "number too large to fit in target type"},
  };
  for (auto& c : cases) {
    auto got = test_support::run(client.get_solana_quote_for_pellar(c.amount, true, kSol, 30, 0));
    ASSERT_FALSE(got) << c.amount;
    EXPECT_EQ(got.error().message, c.error);
  }
  EXPECT_TRUE(server_.requests().empty());
}

// A dropped connection is a transport failure. The client sleeps 250 ms on the injected clock and
// sends the request again.
TEST_F(MirelQuoteClientTest, TransportFailuresAreResentABoundedNumberOfTimes) {
  FakeReply drop;
  drop.drop = true;
  server_.on("GET", "/quote", {drop, FakeReply::json(good_reply())});
  auto client = make();
  auto recovered = test_support::run(client.get_solana_quote_for_pellar("1000", true, kSol, 30, 0));
  ASSERT_TRUE(recovered) << recovered.error().message;
  EXPECT_EQ(server_.requests().size(), 2u);
  EXPECT_EQ(clock_.sleeps(), std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(250)});

  // When every attempt is dropped, there are exactly three requests. The failure is not marked as
  // a client error, and each of the three attempts logs its own error line.
  server_.clear_requests();
  server_.on("GET", "/quote", {drop});
  amqp_test::LogCapture logs;
  auto fresh = make();  // no kept-alive connection the HTTP client would retry on
  auto failed = test_support::run(fresh.get_solana_quote_for_pellar("1000", true, kSol, 30, 0));
  ASSERT_FALSE(failed);
  EXPECT_EQ(server_.requests().size(), 3u);
  EXPECT_THAT(failed.error().message, ::testing::StartsWith("Failed to send quote request to Mirel quote API: "));
  EXPECT_FALSE(failed.error().client_error);
  auto errors = logs.lines_at("error");
  ASSERT_EQ(errors.size(), 3u);
  for (auto& line : errors) EXPECT_THAT(line, ::testing::StartsWith("Failed to send quote request to Mirel quote API: "));
  // The logs never contain the query, so neither "internal" nor the encoded key appears.
  EXPECT_THAT(logs.text(), Not(HasSubstr("internal")));
  EXPECT_THAT(logs.text(), Not(HasSubstr(kKeyEncoded)));
  EXPECT_THAT(failed.error().message, Not(HasSubstr(kKeyEncoded)));
}

// With a 100 ms timeout, a server that never answers fails like a dropped connection. The same
// three-attempt limit applies.
TEST_F(MirelQuoteClientTest, ASilentServerEndsInTheTimeOut) {
  FakeReply hang;
  hang.hang = true;
  server_.on("GET", "/quote", {hang});
  auto client = make(64, {}, std::chrono::milliseconds(100));
  auto failed = test_support::run(client.get_solana_quote_for_pellar("1000", true, kSol, 30, 0));
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message, ::testing::StartsWith("Failed to send quote request to Mirel quote API: "));
  EXPECT_EQ(server_.requests().size(), 3u);
  EXPECT_THAT(failed.error().message, Not(HasSubstr(kKeyEncoded)));
}

}  // namespace
