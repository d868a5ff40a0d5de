#pragma once
// Helpers for the broker suites: running a coroutine to completion, capturing log lines,
// a small blocking AMQP client that declares queues and reads messages back, and shell
// commands (rabbitmqctl).
#include <amqp.h>
#include <amqp_framing.h>
#include <amqp_tcp_socket.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/detached.hpp>
#include <exception>
#include <spdlog/spdlog.h>

#include "test_support/log_capture.hpp"

namespace amqp_test {

template <class T>
T run(boost::asio::awaitable<T> aw) {
  boost::asio::io_context ctx;
  std::optional<T> out;
  std::exception_ptr error;
  boost::asio::co_spawn(
      ctx, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(aw)); },
      [&](std::exception_ptr e) { error = e; });
  ctx.run();
  if (error) std::rethrow_exception(error);
  return std::move(*out);
}

/// Captures log records as "level|text" lines.
class LogCapture : public test_support::LogCapture {
 public:
  LogCapture() : test_support::LogCapture("|") {}
};

/// A name no other test run uses.
inline std::string unique_name(const std::string& stem) {
  static std::atomic<int> counter{0};
  return "pellar-test-" + stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

/// Output of a shell command, and whether it exited with status 0.
inline std::pair<bool, std::string> shell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {false, out};
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int status = ::pclose(pipe);
  return {status == 0, out};
}

struct ReceivedMessage {
  std::string body;
  std::string exchange;
  std::string routing_key;
  std::optional<std::uint8_t> delivery_mode;
  /// Header entries as (key, kind, text form of the value).
  std::vector<std::tuple<std::string, char, std::string>> headers;
};

/// A blocking consumer-side client for checking what reached the broker.
class BrokerClient {
 public:
  explicit BrokerClient(const std::string& url) {
    std::string buffer = url;
    amqp_connection_info info;
    amqp_default_connection_info(&info);
    if (amqp_parse_url(buffer.data(), &info) != AMQP_STATUS_OK) throw std::runtime_error("bad test broker URL");
    state_ = amqp_new_connection();
    auto* socket = amqp_tcp_socket_new(state_);
    timeval tv{10, 0};
    if (amqp_socket_open_noblock(socket, info.host, info.port, &tv) != AMQP_STATUS_OK)
      throw std::runtime_error("test client cannot reach the broker");
    check(amqp_login(state_, info.vhost, 0, AMQP_DEFAULT_FRAME_SIZE, 0, AMQP_SASL_METHOD_PLAIN, info.user,
                     info.password),
          "login");
    amqp_channel_open(state_, 1);
    check(amqp_get_rpc_reply(state_), "channel.open");
  }
  ~BrokerClient() {
    amqp_channel_close(state_, 1, AMQP_REPLY_SUCCESS);
    amqp_connection_close(state_, AMQP_REPLY_SUCCESS);
    amqp_destroy_connection(state_);
  }
  BrokerClient(const BrokerClient&) = delete;
  BrokerClient& operator=(const BrokerClient&) = delete;

  void declare_queue(const std::string& queue, bool durable) {
    amqp_queue_declare(state_, 1, amqp_cstring_bytes(queue.c_str()), 0, durable ? 1 : 0, 0, 0, amqp_empty_table);
    check(amqp_get_rpc_reply(state_), "queue.declare");
  }
  void bind(const std::string& queue, const std::string& exchange, const std::string& key) {
    amqp_queue_bind(state_, 1, amqp_cstring_bytes(queue.c_str()), amqp_cstring_bytes(exchange.c_str()),
                    amqp_cstring_bytes(key.c_str()), amqp_empty_table);
    check(amqp_get_rpc_reply(state_), "queue.bind");
  }
  void delete_queue(const std::string& queue) {
    amqp_queue_delete(state_, 1, amqp_cstring_bytes(queue.c_str()), 0, 0);
    check(amqp_get_rpc_reply(state_), "queue.delete");
  }
  void delete_exchange(const std::string& exchange) {
    amqp_exchange_delete(state_, 1, amqp_cstring_bytes(exchange.c_str()), 0);
    check(amqp_get_rpc_reply(state_), "exchange.delete");
  }
  void declare_exchange(const std::string& exchange, const std::string& type) {
    amqp_exchange_declare(state_, 1, amqp_cstring_bytes(exchange.c_str()), amqp_cstring_bytes(type.c_str()), 0, 1, 0,
                          0, amqp_empty_table);
    check(amqp_get_rpc_reply(state_), "exchange.declare");
  }

  /// The next message of `queue`, or nothing when it is empty.
  std::optional<ReceivedMessage> get(const std::string& queue) {
    amqp_rpc_reply_t reply = amqp_basic_get(state_, 1, amqp_cstring_bytes(queue.c_str()), /*no_ack=*/1);
    check(reply, "basic.get");
    if (reply.reply.id == AMQP_BASIC_GET_EMPTY_METHOD) return std::nullopt;
    auto* ok = static_cast<amqp_basic_get_ok_t*>(reply.reply.decoded);
    ReceivedMessage out;
    out.exchange = text(ok->exchange);
    out.routing_key = text(ok->routing_key);
    amqp_message_t message;
    check(amqp_read_message(state_, 1, &message, 0), "read message");
    out.body = text(message.body);
    if (message.properties._flags & AMQP_BASIC_DELIVERY_MODE_FLAG) out.delivery_mode = message.properties.delivery_mode;
    if (message.properties._flags & AMQP_BASIC_HEADERS_FLAG) {
      const auto& table = message.properties.headers;
      for (int i = 0; i < table.num_entries; ++i) {
        const auto& e = table.entries[i];
        std::string value;
        if (e.value.kind == AMQP_FIELD_KIND_UTF8 || e.value.kind == AMQP_FIELD_KIND_BYTES) value = text(e.value.value.bytes);
        out.headers.emplace_back(text(e.key), static_cast<char>(e.value.kind), value);
      }
    }
    amqp_destroy_message(&message);
    return out;
  }

 private:
  static std::string text(amqp_bytes_t b) { return std::string(static_cast<const char*>(b.bytes), b.len); }
  void check(const amqp_rpc_reply_t& reply, const char* what) {
    if (reply.reply_type != AMQP_RESPONSE_NORMAL) throw std::runtime_error(std::string("test client: ") + what + " failed");
  }
  amqp_connection_state_t state_ = nullptr;
};

}  // namespace amqp_test
