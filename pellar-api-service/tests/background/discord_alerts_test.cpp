// The chat alert job against a loopback webhook: what each post carries, how many posts are
// in flight (seen through the fake's reply gate), and what failures log.
#include "background/discord_alerts.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/require.hpp>
#include <boost/asio/query.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support/fake_http_server.hpp"
#include "test_support/log_capture.hpp"
#include "test_support/loopback_port.hpp"
#include "test_support/run.hpp"

namespace {

using background::discord_alerts::DiscordAlertOptions;
using background::discord_alerts::start_publishing_discord_alerts;
using test_support::FakeHttpServer;
using test_support::FakeReply;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kWebhookPath = "/api/webhooks/1187/s3cr3t-webhook-token-x9";
constexpr const char* kToken = "s3cr3t-webhook-token-x9";

// The "content" of a recorded post; the bodies are checked byte for byte elsewhere.
std::string content_of(const test_support::RecordedRequest& request) {
  const std::string head = R"({"username":"pellar-api-service","content":")";
  const auto end = request.body.find(R"(","allowed_mentions")");
  if (request.body.rfind(head, 0) != 0 || end == std::string::npos) return "<unexpected body>";
  return request.body.substr(head.size(), end - head.size());
}

class DiscordAlertsTest : public ::testing::Test {
 protected:
  std::string url() const { return webhook_.base_url() + kWebhookPath; }

  // Queues `texts`, closes the queue and runs the job until it has posted them all.
  void run_job(const std::vector<std::string>& texts, const std::string& url, DiscordAlertOptions options = {}) {
    auto [sender, receiver] = queues::unbounded_channel<queues::ChatAlert>();
    for (const auto& text : texts) ASSERT_TRUE(sender.send(text));
    { auto closing = std::move(sender); }
    test_support::run(start_publishing_discord_alerts(std::move(receiver), url, std::move(options)));
  }

  // Queues "alert 0" … "alert {texts - 1}", closes the queue and runs the job on `executor`
  // (an executor of `pool`) with `threads` threads running the pool, until it has ended.
  template <class Executor>
  void run_job_on_pool(int texts, boost::asio::io_context& pool, const Executor& executor, int threads) {
    auto [sender, receiver] = queues::unbounded_channel<queues::ChatAlert>();
    for (int i = 0; i < texts; ++i) ASSERT_TRUE(sender.send("alert " + std::to_string(i)));
    { auto closing = std::move(sender); }
    std::exception_ptr failure;
    bool ended = false;
    boost::asio::co_spawn(executor, start_publishing_discord_alerts(std::move(receiver), url()),
                          [&](std::exception_ptr e) {
                            failure = e;
                            ended = true;
                          });
    std::vector<std::thread> runners;
    for (int i = 0; i < threads; ++i) runners.emplace_back([&pool] { pool.run(); });
    for (auto& runner : runners) runner.join();
    ASSERT_TRUE(ended);
    ASSERT_FALSE(failure);
  }

  FakeHttpServer webhook_;
  test_support::LogCapture logs_;
};

TEST_F(DiscordAlertsTest, EachAlertIsPostedAsItsJsonBodyAndNothingElse) {
  webhook_.on("POST", kWebhookPath, {FakeReply{204, {}, ""}});
  struct Case {
    const char* label;
    std::string text;
    std::string body;
  } cases[] = {
      {"plain text", "abc", R"({"username":"pellar-api-service","content":"abc","allowed_mentions":{"parse":["roles"]}})"},
      {"empty text", "", R"({"username":"pellar-api-service","content":"","allowed_mentions":{"parse":["roles"]}})"},
      {"role mention, quotes, line break and non-ASCII", "<@&42> deposit of \"1.5\" \xE2\x9C\x93\nnext",
       R"({"username":"pellar-api-service","content":"<@&42> deposit of \"1.5\" )" "\xE2\x9C\x93"
       R"(\nnext","allowed_mentions":{"parse":["roles"]}})"},
      {"bytes that are not UTF-8", "a\xFF" "b",
       R"({"username":"pellar-api-service","content":"a)" "\xEF\xBF\xBD" R"(b","allowed_mentions":{"parse":["roles"]}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    webhook_.clear_requests();
    run_job({c.text}, url());
    const auto requests = webhook_.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& post = requests[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.target, kWebhookPath);
    EXPECT_EQ(post.body, c.body);
    EXPECT_EQ(post.header("Content-Type"), std::optional<std::string>("application/json"));
    EXPECT_EQ(post.header("Authorization"), std::nullopt);
    EXPECT_EQ(post.header("Accept-Encoding"), std::nullopt);
  }
  EXPECT_TRUE(logs_.lines().empty()) << logs_.text();
}

// 150 queued texts: one batch of 100 posts all in flight at once, and the remaining 50 only
// after every post of the first batch has been answered.
TEST_F(DiscordAlertsTest, ABatchOfAHundredIsPostedAtOnceAndTheNextWaitsForAllOfIt) {
  webhook_.on("POST", kWebhookPath, {FakeReply{204, {}, ""}});
  webhook_.hold_replies();
  auto [sender, receiver] = queues::unbounded_channel<queues::ChatAlert>();
  for (int i = 0; i < 150; ++i) ASSERT_TRUE(sender.send("alert " + std::to_string(i)));
  { auto closing = std::move(sender); }
  std::thread job([receiver = std::move(receiver), url = url()]() mutable {
    test_support::run(start_publishing_discord_alerts(std::move(receiver), url));
  });

  ASSERT_TRUE(webhook_.wait_until_held(100)) << webhook_.held() << " posts held";
  auto first = webhook_.requests();
  EXPECT_EQ(first.size(), 100u);
  std::size_t most_in_flight = 0;
  for (const auto& request : first) most_in_flight = std::max(most_in_flight, request.in_flight);
  EXPECT_EQ(most_in_flight, 99u) << "the 100th post must arrive while the other 99 are still unanswered";

  // One answer does not let the next batch start: 99 of the first are still out.
  webhook_.release_replies(1);
  webhook_.open_gate();
  job.join();

  const auto requests = webhook_.requests();
  ASSERT_EQ(requests.size(), 150u);
  std::vector<std::string> first_batch, second_batch;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    (i < 100 ? first_batch : second_batch).push_back(content_of(requests[i]));
    if (i >= 100) {
      EXPECT_LT(requests[i].in_flight, 50u) << "post " << i << " started before the first batch ended";
    }
  }
  std::vector<std::string> expected_first, expected_second;
  for (int i = 0; i < 150; ++i) (i < 100 ? expected_first : expected_second).push_back("alert " + std::to_string(i));
  EXPECT_THAT(first_batch, ::testing::UnorderedElementsAreArray(expected_first));
  EXPECT_THAT(second_batch, ::testing::UnorderedElementsAreArray(expected_second));
  EXPECT_TRUE(logs_.lines().empty()) << logs_.text();
}

// A status outside 200-299 is a warning naming the status and the server, once per text in
// batch order, whatever order the answers came in; nothing is posted twice.
TEST_F(DiscordAlertsTest, AnErrorStatusIsLoggedOncePerTextInBatchOrderWithoutASecondPost) {
  webhook_.on("POST", kWebhookPath, [](const test_support::RecordedRequest& request) {
    const std::string text = content_of(request);
    if (text == "gone") return FakeReply::json(R"({"message":"Unknown Webhook"})", 404);
    if (text == "too many") return FakeReply::json(R"({"retry_after":1.5})", 429);
    if (text == "broken") return FakeReply::text("oops", 500);
    if (text == "accepted") return FakeReply::json("{}", 200);
    return FakeReply{204, {}, ""};
  });
  run_job({"gone", "accepted", "too many", "no content", "broken"}, url());

  EXPECT_EQ(webhook_.requests().size(), 5u);
  const std::string origin = webhook_.base_url();
  EXPECT_EQ(logs_.lines(), (std::vector<std::string>{
                               "warning Failed to publish message to discord due to: HTTP status client error (404 Not "
                               "Found) for " + origin,
                               "warning Failed to publish message to discord due to: HTTP status client error (429 Too "
                               "Many Requests) for " + origin,
                               "warning Failed to publish message to discord due to: HTTP status server error (500 "
                               "Internal Server Error) for " + origin,
                           }));
  EXPECT_THAT(logs_.text(), Not(HasSubstr(kToken)));
}

TEST_F(DiscordAlertsTest, AnUnreachableWebhookGivesOneWarningPerText) {
  const std::string origin = "http://127.0.0.1:" + std::to_string(test_support::unused_loopback_port());
  run_job({"one", "two", "three"}, origin + kWebhookPath);
  const std::string line =
      "warning Failed to publish message to discord due to: failed to connect to " + origin + ": Connection refused";
  EXPECT_EQ(logs_.lines(), (std::vector<std::string>{line, line, line}));
  EXPECT_THAT(logs_.text(), Not(HasSubstr(kToken)));
}

// A webhook that never answers holds each post only until its time-out; the alert queued
// meanwhile is posted in the next batch.
TEST_F(DiscordAlertsTest, APostThatGetsNoAnswerEndsAtItsTimeOutAndTheNextBatchFollows) {
  FakeReply hang;
  hang.hang = true;
  webhook_.on("POST", kWebhookPath, {hang});
  DiscordAlertOptions options;
  options.timeout = std::chrono::milliseconds(200);

  auto [sender, receiver] = queues::unbounded_channel<queues::ChatAlert>();
  std::optional<queues::ChatAlertSender> keep(std::move(sender));
  ASSERT_TRUE(keep->send("first"));
  std::thread job([receiver = std::move(receiver), url = url(), options]() mutable {
    test_support::run(start_publishing_discord_alerts(std::move(receiver), url, options));
  });
  ASSERT_TRUE(webhook_.wait_for_requests(1));
  ASSERT_TRUE(keep->send("second"));  // waits in the queue while the first batch is out
  keep.reset();
  job.join();

  const auto requests = webhook_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(content_of(requests[0]), "first");
  EXPECT_EQ(content_of(requests[1]), "second");
  const std::string line =
      "warning Failed to publish message to discord due to: request to " + webhook_.base_url() + " timed out";
  EXPECT_EQ(logs_.lines(), (std::vector<std::string>{line, line}));
}

// The service runs the job on its shared pool, where posts complete on other threads than
// the one that started them, often while the rest of the batch is still being started. Many
// batches against a webhook that answers at once: every text is posted once, nothing is
// logged, and (under AddressSanitizer) no batch's bookkeeping is read after it is freed.
TEST_F(DiscordAlertsTest, BatchesRunOnManyThreadsAgainstAWebhookThatAnswersAtOncePostEachTextOnce) {
  webhook_.on("POST", kWebhookPath, {FakeReply{204, {}, ""}});
  constexpr int kTexts = 2000;
  boost::asio::io_context pool;
  run_job_on_pool(kTexts, pool, pool.get_executor(), 8);

  std::vector<std::string> posted;
  for (const auto& request : webhook_.requests()) posted.push_back(content_of(request));
  std::vector<std::string> expected;
  for (int i = 0; i < kTexts; ++i) expected.push_back("alert " + std::to_string(i));
  EXPECT_THAT(posted, ::testing::UnorderedElementsAreArray(expected));
  EXPECT_TRUE(logs_.lines().empty()) << logs_.text();
}

// An executor of a pool that holds each thread for a moment after handing it work. A batch's
// posts then end while the job is still in the middle of starting them: every post of a batch
// answers before the thread that started the last one comes back.
class HoldingExecutor {
 public:
  using Inner = decltype(boost::asio::require(std::declval<boost::asio::io_context::executor_type>(),
                                              boost::asio::execution::blocking.never));
  HoldingExecutor(Inner inner, std::chrono::milliseconds hold) : inner_(inner), hold_(hold) {}

  boost::asio::execution_context& query(boost::asio::execution::context_t) const noexcept {
    return boost::asio::query(inner_, boost::asio::execution::context);
  }
  static constexpr boost::asio::execution::blocking_t::never_t query(boost::asio::execution::blocking_t) noexcept {
    return boost::asio::execution::blocking.never;
  }
  HoldingExecutor require(boost::asio::execution::blocking_t::never_t) const noexcept { return *this; }

  template <class Function>
  void execute(Function&& f) const {
    inner_.execute(std::forward<Function>(f));
    std::this_thread::sleep_for(hold_);
  }

  friend bool operator==(const HoldingExecutor& a, const HoldingExecutor& b) noexcept { return a.inner_ == b.inner_; }
  friend bool operator!=(const HoldingExecutor& a, const HoldingExecutor& b) noexcept { return !(a == b); }

 private:
  Inner inner_;
  std::chrono::milliseconds hold_;
};

TEST_F(DiscordAlertsTest, ABatchWhosePostsEndBeforeTheLastOneIsStartedIsWalkedWhole) {
  webhook_.on("POST", kWebhookPath, {FakeReply{204, {}, ""}});
  boost::asio::io_context pool;
  const HoldingExecutor executor(boost::asio::require(pool.get_executor(), boost::asio::execution::blocking.never),
                                 std::chrono::milliseconds(20));
  run_job_on_pool(10, pool, executor, 4);
  EXPECT_EQ(webhook_.requests().size(), 10u);
  EXPECT_TRUE(logs_.lines().empty()) << logs_.text();
}

TEST_F(DiscordAlertsTest, TheJobEndsWhenItsQueueIsClosedAndDrained) {
  run_job({}, url());
  EXPECT_TRUE(webhook_.requests().empty());
  EXPECT_TRUE(logs_.lines().empty()) << logs_.text();
}

}  // namespace
