/*
 * Gives tests a blocking AMQP client built on the rabbitmq-c library, plus two helpers:
 * unique_name builds names for broker objects and shell runs a command and captures its output.
 * BrokerClient connects, logs in and opens channel 1 in its constructor, and every later call uses
 * that channel. Each call checks the broker's reply and throws std::runtime_error naming the
 * method that failed. get() fetches one message with basic.get and copies out what the tests
 * inspect; drain() repeats get() until the queue is empty. The destructor closes the channel and
 * the connection without checking either reply.
 */
#include "test_support/broker_client.hpp"

#include <amqp.h>
#include <amqp_framing.h>
#include <amqp_tcp_socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace test_support {
namespace {

// Copies by length, because AMQP byte strings are not NUL-terminated.
std::string text(amqp_bytes_t b) { return std::string(static_cast<const char*>(b.bytes), b.len); }

// Only AMQP_RESPONSE_NORMAL passes; library errors and server exceptions throw the same message.
void check(const amqp_rpc_reply_t& reply, const char* what) {
  if (reply.reply_type != AMQP_RESPONSE_NORMAL) throw std::runtime_error(std::string("test client: ") + what + " failed");
}

}  // namespace

std::string unique_name(const std::string& stem) {
  static std::atomic<int> counter{0};
  // For stem "orders" in process 4242, the first call gives "pellar-test-orders-4242-0". The pid
  // separates concurrent test processes, and the atomic counter separates calls within one
  // process.
  return "pellar-test-" + stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

std::pair<bool, std::string> shell(const std::string& command) {
  std::string out;
  // Appending 2>&1 merges the command's stderr into the captured output.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  // If the pipe cannot be opened, returns failure with empty output.
  if (pipe == nullptr) return {false, out};
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // Success means exit status zero; the output is returned either way.
  const int status = ::pclose(pipe);
  return {status == 0, out};
}

BrokerClient::BrokerClient(const std::string& url) {
  // amqp_parse_url parses in place and points info's fields into the buffer. The copy must
  // therefore be mutable and must outlive every use of info below.
  std::string buffer = url;
  amqp_connection_info info;
  amqp_default_connection_info(&info);
  if (amqp_parse_url(buffer.data(), &info) != AMQP_STATUS_OK) throw std::runtime_error("bad test broker URL");
  state_ = amqp_new_connection();
  auto* socket = amqp_tcp_socket_new(state_);
  // Connecting gives up after ten seconds.
  timeval tv{10, 0};
  if (socket == nullptr || amqp_socket_open_noblock(socket, info.host, info.port, &tv) != AMQP_STATUS_OK) {
    amqp_destroy_connection(state_);
    throw std::runtime_error("test client cannot reach the broker");
  }
  // Passes channel max 0, the default frame size and heartbeat 0, and logs in with the URL's user
  // and password over PLAIN.
  const amqp_rpc_reply_t login = amqp_login(state_, info.vhost, 0, AMQP_DEFAULT_FRAME_SIZE, 0, AMQP_SASL_METHOD_PLAIN,
                                            info.user, info.password);
  if (login.reply_type == AMQP_RESPONSE_NORMAL) {
    // The result of channel.open is read through amqp_get_rpc_reply; only a normal reply keeps the
    // connection.
    amqp_channel_open(state_, 1);
    if (amqp_get_rpc_reply(state_).reply_type == AMQP_RESPONSE_NORMAL) return;
  }
  amqp_destroy_connection(state_);
  throw std::runtime_error("test client: login or channel.open failed");
}

BrokerClient::~BrokerClient() {
  // Closes the channel before the connection, then frees the connection state.
  amqp_channel_close(state_, 1, AMQP_REPLY_SUCCESS);
  amqp_connection_close(state_, AMQP_REPLY_SUCCESS);
  amqp_destroy_connection(state_);
}

void BrokerClient::declare_queue(const std::string& queue, bool durable) {
  // The queue is declared not passive, durable as asked, not exclusive and not auto-delete.
  amqp_queue_declare(state_, 1, amqp_cstring_bytes(queue.c_str()), 0, durable ? 1 : 0, 0, 0, amqp_empty_table);
  check(amqp_get_rpc_reply(state_), "queue.declare");
}

void BrokerClient::bind(const std::string& queue, const std::string& exchange, const std::string& key) {
  amqp_queue_bind(state_, 1, amqp_cstring_bytes(queue.c_str()), amqp_cstring_bytes(exchange.c_str()),
                  amqp_cstring_bytes(key.c_str()), amqp_empty_table);
  check(amqp_get_rpc_reply(state_), "queue.bind");
}

void BrokerClient::delete_queue(const std::string& queue) {
  amqp_queue_delete(state_, 1, amqp_cstring_bytes(queue.c_str()), 0, 0);
  check(amqp_get_rpc_reply(state_), "queue.delete");
}

void BrokerClient::delete_exchange(const std::string& exchange) {
  amqp_exchange_delete(state_, 1, amqp_cstring_bytes(exchange.c_str()), 0);
  check(amqp_get_rpc_reply(state_), "exchange.delete");
}

void BrokerClient::declare_exchange(const std::string& exchange, const std::string& type) {
  // Exchanges are always declared durable and not auto-delete, whatever the caller passes.
  amqp_exchange_declare(state_, 1, amqp_cstring_bytes(exchange.c_str()), amqp_cstring_bytes(type.c_str()), 0, 1, 0, 0,
                        amqp_empty_table);
  check(amqp_get_rpc_reply(state_), "exchange.declare");
}

std::optional<ReceivedMessage> BrokerClient::get(const std::string& queue) {
  // With no_ack, the broker treats the message as delivered once it is fetched, so nothing needs
  // to be acknowledged.
  amqp_rpc_reply_t reply = amqp_basic_get(state_, 1, amqp_cstring_bytes(queue.c_str()), /*no_ack=*/1);
  check(reply, "basic.get");
  // An empty queue gives nullopt, not an error.
  if (reply.reply.id == AMQP_BASIC_GET_EMPTY_METHOD) return std::nullopt;
  // The get-ok method carries the exchange and the routing key, which are copied before the
  // content frames are read.
  auto* ok = static_cast<amqp_basic_get_ok_t*>(reply.reply.decoded);
  ReceivedMessage out;
  out.exchange = text(ok->exchange);
  out.routing_key = text(ok->routing_key);
  amqp_message_t message;
  // The body and the properties arrive in the frames that follow; amqp_read_message collects them.
  check(amqp_read_message(state_, 1, &message, 0), "read message");
  out.body = text(message.body);
  const amqp_basic_properties_t& p = message.properties;
  static constexpr std::pair<amqp_flags_t, const char*> kNames[] = {
      {AMQP_BASIC_CONTENT_TYPE_FLAG, "content_type"},   {AMQP_BASIC_CONTENT_ENCODING_FLAG, "content_encoding"},
      {AMQP_BASIC_HEADERS_FLAG, "headers"},             {AMQP_BASIC_DELIVERY_MODE_FLAG, "delivery_mode"},
      {AMQP_BASIC_PRIORITY_FLAG, "priority"},           {AMQP_BASIC_CORRELATION_ID_FLAG, "correlation_id"},
      {AMQP_BASIC_REPLY_TO_FLAG, "reply_to"},           {AMQP_BASIC_EXPIRATION_FLAG, "expiration"},
      {AMQP_BASIC_MESSAGE_ID_FLAG, "message_id"},       {AMQP_BASIC_TIMESTAMP_FLAG, "timestamp"},
      {AMQP_BASIC_TYPE_FLAG, "type"},                   {AMQP_BASIC_USER_ID_FLAG, "user_id"},
      {AMQP_BASIC_APP_ID_FLAG, "app_id"},               {AMQP_BASIC_CLUSTER_ID_FLAG, "cluster_id"},
  };
  // Records the name of each property that is set, in the order of the table.
  for (const auto& [flag, name] : kNames) {
    if (p._flags & flag) out.properties.emplace_back(name);
  }
  if (p._flags & AMQP_BASIC_DELIVERY_MODE_FLAG) out.delivery_mode = p.delivery_mode;
  if (p._flags & AMQP_BASIC_HEADERS_FLAG) {
    for (int i = 0; i < p.headers.num_entries; ++i) {
      const auto& e = p.headers.entries[i];
      std::string value;
      // Only string and byte values are copied; any other kind is recorded with its kind character
      // and an empty value.
      if (e.value.kind == AMQP_FIELD_KIND_UTF8 || e.value.kind == AMQP_FIELD_KIND_BYTES) value = text(e.value.value.bytes);
      out.headers.emplace_back(text(e.key), static_cast<char>(e.value.kind), value);
    }
  }
  amqp_destroy_message(&message);
  // Frees the message and the connection's buffer pool after each fetch, so draining a long queue
  // does not keep every frame in memory.
  amqp_maybe_release_buffers(state_);
  return out;
}

// Keeps calling get() until basic.get reports the queue empty, so messages that arrive during the
// loop are collected too.
std::vector<ReceivedMessage> BrokerClient::drain(const std::string& queue) {
  std::vector<ReceivedMessage> out;
  while (auto message = get(queue)) out.push_back(std::move(*message));
  return out;
}

}  // namespace test_support
