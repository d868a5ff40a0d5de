#pragma once
// Helpers for the broker suites: running a coroutine to completion and capturing log
// lines. The consumer-side broker client is test_support::BrokerClient.
#include "test_support/broker_client.hpp"
#include "test_support/log_capture.hpp"
#include "test_support/run.hpp"

namespace amqp_test {

using test_support::run;

/// Captures log records as "level|text" lines.
class LogCapture : public test_support::LogCapture {
 public:
  LogCapture() : test_support::LogCapture("|") {}
};

}  // namespace amqp_test
