#pragma once
// The service's application on a loopback port, for the suites of the documentation routes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "http/test_client.hpp"
#include "models/metrics.hpp"
#include "server.hpp"

namespace documentation_test {

class ServedApplication {
 public:
  ServedApplication() {
    auto server =
        server::make_http_server({.port = 0, .workers = 2}, nullptr, models::setup_prometheus_metrics({}), "127.0.0.1");
    if (!server) throw std::runtime_error("cannot bind the test server: " + server.error());
    server_ = std::move(*server);
    server_->start();
  }
  ~ServedApplication() {
    server_->stop(http_server::StopMode::immediate);
    (void)server_->wait();
  }

  std::uint16_t port() const { return server_->port(); }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port()); }

  /// GET `target` on a connection of its own.
  http_test::Reply get(const std::string& target) const {
    http_test::RawClient client(port());
    return client.roundtrip(http_test::request("GET", target));
  }

 private:
  std::unique_ptr<http_server::Server> server_;
};

}  // namespace documentation_test
