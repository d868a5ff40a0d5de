#pragma once
// The job that posts queued chat alerts to the Discord webhook.
//
// It takes at most `queues::kBatchLimit` texts at a time and posts all of them at once over
// one HTTP client, waiting for every post of the batch to end before it takes the next
// batch; it ends once the queue is closed (every sender gone) and drained. Posting is best
// effort: a post that fails, or that the webhook answers with a status outside 200-299, is
// logged at warn level "Failed to publish message to discord due to: {error}" and dropped,
// with no second attempt. Each post is bounded by a time-out, so that a webhook that never
// answers holds the queue back by that long at most.
//
// The webhook URL carries its token in the path: no log line or error text holds it; they
// name the server by scheme, host and port only.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include "http_client/client.hpp"
#include "queues.hpp"

namespace background::discord_alerts {

struct DiscordAlertOptions {
  /// Bound on each post, from connecting to the reply.
  std::chrono::milliseconds timeout = std::chrono::seconds(10);
  /// Extra PEM file of trusted CAs (tests); the system roots are always trusted.
  std::optional<std::string> extra_ca_file;
};

/// The webhook body: {"username": username, "content": text, "allowed_mentions": {"parse":
/// ["roles"]}}, written compactly in that order; the text is sent as it is.
std::string discord_alert_body(std::string_view text, std::string_view username);

/// POSTs the alert to `url` as "application/json", adding nothing else; returns the reply,
/// whatever its status, or the error when no reply arrived.
boost::asio::awaitable<boost::system::result<http_client::Response, http_client::Error>> send_discord_alert(
    std::string text, std::string username, http_client::Client& client, std::string url);

/// Posts every queued alert under this service's name.
boost::asio::awaitable<void> start_publishing_discord_alerts(queues::ChatAlertReceiver receiver,
                                                             std::string discord_url,
                                                             DiscordAlertOptions options = {});

}  // namespace background::discord_alerts
