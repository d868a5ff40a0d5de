#pragma once
// The fixture of the suites that publish to the real test broker: it needs the broker of
// ./scripts/test (skipping, or failing under PELLAR_REQUIRE_SERVICES=1, without it), names
// exchanges and queues no other run uses, binds queues for the test to read, and deletes
// them all afterwards. Publishers built on `clock_` pause on a manual clock.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/broker_client.hpp"
#include "test_support/manual_clock.hpp"
#include "test_support/services.hpp"

namespace test_support {

class BrokerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PELLAR_REQUIRE_SERVICE(url_, kAmqpUrlVar);
    client_ = std::make_unique<BrokerClient>(url_);
  }
  void TearDown() override {
    if (!client_) return;
    for (auto& q : queues_) client_->delete_queue(q);
    for (auto& e : exchanges_) client_->delete_exchange(e);
  }

  /// A fresh exchange name, deleted after the test.
  std::string exchange(const std::string& stem) {
    exchanges_.push_back(unique_name(stem));
    return exchanges_.back();
  }
  /// A fresh queue bound to `exchange` with `key`, deleted after the test.
  std::string queue_bound_to(const std::string& exchange, const std::string& key) {
    queues_.push_back(unique_name("queue"));
    client_->declare_queue(queues_.back(), false);
    client_->bind(queues_.back(), exchange, key);
    return queues_.back();
  }

  std::string url_;
  ManualClock clock_;
  std::unique_ptr<BrokerClient> client_;
  std::vector<std::string> exchanges_;
  std::vector<std::string> queues_;
};

}  // namespace test_support
