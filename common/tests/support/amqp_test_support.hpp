#pragma once
// Helpers for the broker suites: running a coroutine to completion and capturing log
// lines. The consumer-side broker client is test_support::BrokerClient.
#include <exception>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "test_support/broker_client.hpp"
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

}  // namespace amqp_test
