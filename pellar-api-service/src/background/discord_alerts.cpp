#include "background/discord_alerts.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include "common/shared_structs/checkpoint_event_struct.hpp"
#include "json_record/write.hpp"

namespace background::discord_alerts {
namespace {

namespace asio = boost::asio;
using SendResult = boost::system::result<http_client::Response, http_client::Error>;

void warn(const std::string& error) { spdlog::warn("Failed to publish message to discord due to: {}", error); }

// The text of a post's outcome worth a warning: a transport failure or a status outside
// 200-299; nothing for a post the webhook took.
std::optional<std::string> failure_of(const SendResult& sent) {
  if (!sent) return sent.error().message;
  if (!sent->success()) return http_client::status_error(*sent).message;
  return std::nullopt;
}

struct PostOutcome {
  std::exception_ptr error;
  SendResult sent;
};
// Room for every post of a batch, so that a post's report never waits.
using PostsDone = asio::experimental::concurrent_channel<void(boost::system::error_code, std::size_t, PostOutcome)>;

std::string exception_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an unknown exception";
  }
}

}  // namespace

std::string discord_alert_body(std::string_view text, std::string_view username) {
  json_record::Writer w;
  w.begin_object();
  w.key("username");
  w.string(username);
  w.key("content");
  w.string(text);
  w.key("allowed_mentions");
  w.begin_object();
  w.key("parse");
  w.begin_array();
  w.string("roles");
  w.end_array();
  w.end_object();
  w.end_object();
  return std::move(w).take();
}

asio::awaitable<SendResult> send_discord_alert(std::string text, std::string username, http_client::Client& client,
                                               std::string url) {
  http_client::Request request = http_client::Request::post_json(std::move(url), discord_alert_body(text, username));
  co_return co_await client.send(std::move(request));
}

asio::awaitable<void> start_publishing_discord_alerts(queues::ChatAlertReceiver receiver, std::string discord_url,
                                                      DiscordAlertOptions options) {
  http_client::ClientOptions client_options;
  client_options.timeout = options.timeout;
  client_options.extra_ca_file = std::move(options.extra_ca_file);
  // The reply's body is never read: nothing to decompress.
  client_options.accept_compressed = false;
  auto client = http_client::Client::create(std::move(client_options));
  if (!client) {
    spdlog::error("Failed to create the discord alert client due to: {}", client.error().message);
    co_return;
  }
  const std::string username =
      to_string(common::shared_structs::checkpoint_event_struct::MicroserviceName::PellarApiService);
  const auto executor = co_await asio::this_coro::executor;

  for (;;) {
    auto batch = co_await receiver.receive_many(queues::kBatchLimit);
    if (batch.empty()) co_return;
    // Every post of the batch is in flight at once. The job runs on the shared pool, so posts
    // end on other threads, possibly before the last one has started: each reports its slot
    // through a channel that holds a place for every post, and the job takes them all.
    auto done = std::make_shared<PostsDone>(executor, batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
      asio::co_spawn(executor, send_discord_alert(std::move(batch[i]), username, **client, discord_url),
                     [done, i](std::exception_ptr error, SendResult sent) {
                       done->try_send(boost::system::error_code{}, i, PostOutcome{error, std::move(sent)});
                     });
    }
    std::vector<std::optional<PostOutcome>> outcomes(batch.size());
    for (std::size_t received = 0; received < batch.size(); ++received) {
      auto [ignored, i, outcome] = co_await done->async_receive(asio::as_tuple(asio::use_awaitable));
      (void)ignored;
      outcomes[i].emplace(std::move(outcome));
    }
    // Walked in batch order, whatever order the answers came in.
    for (const auto& outcome : outcomes) {
      if (outcome->error) {
        warn(exception_text(outcome->error));
      } else if (auto failure = failure_of(outcome->sent)) {
        warn(*failure);
      }
    }
  }
}

}  // namespace background::discord_alerts
