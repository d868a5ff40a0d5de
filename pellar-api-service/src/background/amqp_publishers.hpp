#pragma once
// The two jobs that hand what request handling queued over to the AMQP broker, each through
// a publisher of its own, one message at a time, in queue order:
//
// - the intent execution publisher: one message per execution request, body the request's
//   JSON, routing key the external chain id in decimal, and a header table holding only
//   "x-deduplication-header" (a long string: request account address, ":", request type in
//   lower case), so that the broker can drop a second message for the same intent;
// - the checkpoint events publisher: one message per event of each queued list, body the
//   event's JSON, no routing key, no properties.
//
// Each job takes at most `queues::kBatchLimit` queue elements at a time and ends once its
// queue is closed (every sender gone) and drained. Publishing is best effort: the publisher
// itself retries a message the broker did not take; a message that still fails is logged
// here and dropped, and the job goes on with the next one.
#include <boost/asio/awaitable.hpp>

#include "common/clients/amqp_publisher.hpp"
#include "queues.hpp"

namespace background::amqp_publishers {

/// Publishes every queued execution request to the intent exchange. A failed publish logs
/// at error level "Failed to publish intent execution payload to rabbitmq due to: {error}".
boost::asio::awaitable<void> start_intent_execution_payload_publisher(
    queues::IntentExecutionReceiver receiver, common::clients::amqp_publisher::AmqpPublisher publisher);

/// Publishes every event of every queued list to the checkpoint exchange, lists in queue
/// order and events in list order. A failed publish logs at error level "Failed to publish
/// checkpoint events payload to rabbitmq due to: {error}".
boost::asio::awaitable<void> start_checkpoint_events_publisher(
    queues::CheckpointEventReceiver receiver, common::clients::amqp_publisher::AmqpPublisher publisher);

}  // namespace background::amqp_publishers
