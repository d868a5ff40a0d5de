#pragma once
// What the client's suites share: a client built or failed on the spot.
#include <memory>

#include <gtest/gtest.h>

#include "http_client/client.hpp"

namespace http_client_test {

inline std::shared_ptr<http_client::Client> make_client(http_client::ClientOptions options = {}) {
  auto client = http_client::Client::create(std::move(options));
  EXPECT_TRUE(client.has_value());
  return client ? *client : nullptr;
}

}  // namespace http_client_test
