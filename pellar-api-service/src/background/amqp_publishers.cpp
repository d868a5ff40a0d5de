/*
 * Each job loops on its receiver: it awaits up to `queues::kBatchLimit` elements, serializes each
 * one and awaits its publish before starting the next, so one job has one publish in flight at a
 * time and messages leave in queue order. The intent job gives each message a decimal chain-id
 * routing key and a header table built by `intent_properties`. The checkpoint job flattens each
 * queued list of events into one message per event. A failed publish is logged and the loop
 * carries on, so no error ever ends a job.
 */
#include "background/amqp_publishers.hpp"

#include <string>
#include <utility>

#include <spdlog/spdlog.h>

#include "common/amqp/types.hpp"
#include "common/shared_structs/checkpoint_event_struct.hpp"
#include "common/transaction_execution_struct.hpp"

namespace background::amqp_publishers {
namespace {

using common::amqp::BasicProperties;
using common::amqp::FieldTable;
using common::amqp::LongString;
using common::clients::amqp_publisher::AmqpPublisher;

constexpr std::string_view kDeduplicationHeader = "x-deduplication-header";

// Only the header table is set; the publisher adds its delivery mode.
BasicProperties intent_properties(const common::transaction_execution_struct::TransactionExecutionRequest& request) {
  // The table holds only this one entry, so any other property stays at its default.
  FieldTable headers;
  // A key this short always fits a field table.
  (void)headers.insert(std::string(kDeduplicationHeader), LongString{request.deduplication_header()});
  BasicProperties properties;
  properties.headers = std::move(headers);
  return properties;
}

}  // namespace

boost::asio::awaitable<void> start_intent_execution_payload_publisher(queues::IntentExecutionReceiver receiver,
                                                                      AmqpPublisher publisher) {
  // The loop has a single exit, the empty batch below.
  for (;;) {
    auto batch = co_await receiver.receive_many(queues::kBatchLimit);
    if (batch.empty()) co_return;
    for (const auto& [chain_id, request] : batch) {
      const std::string body = request.serialize();
      // A chain id of 900, for example, routes with key "900".
      std::optional<std::string> routing_key = std::to_string(chain_id);
      BasicProperties properties = intent_properties(request);
      // Awaiting here, rather than spawning, is what keeps every publish of this job strictly one
      // after the other.
      auto published = co_await publisher.publish_message(std::string_view(body), std::move(routing_key),
                                                          std::move(properties));
      // The message is not re-queued: after this log line it is gone.
      if (!published) {
        spdlog::error("Failed to publish intent execution payload to rabbitmq due to: {}", published.error().message);
      }
    }
  }
}

boost::asio::awaitable<void> start_checkpoint_events_publisher(queues::CheckpointEventReceiver receiver,
                                                               AmqpPublisher publisher) {
  for (;;) {
    auto batch = co_await receiver.receive_many(queues::kBatchLimit);
    if (batch.empty()) co_return;
    for (const auto& events : batch) {
      for (const auto& event : events) {
        const std::string body = event.serialize();
        // Events carry no routing key and empty properties.
        auto published = co_await publisher.publish_message(std::string_view(body), std::nullopt, BasicProperties{});
        if (!published) {
          spdlog::error("Failed to publish checkpoint events payload to rabbitmq due to: {}", published.error().message);
        }
      }
    }
  }
}

}  // namespace background::amqp_publishers
