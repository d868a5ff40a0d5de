#pragma once
// Access to the real services (PostgreSQL, Redis, RabbitMQ) that ./scripts/test starts.
//
// Each service is handed to the suites through an environment variable. A suite run by
// hand without the service is skipped with the reason; under ./scripts/test
// (PELLAR_REQUIRE_SERVICES=1) a missing service fails the test instead.
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace test_support {

/// PELLAR_TEST_DATABASE_URL: postgresql://… with sslmode=verify-full and sslrootcert set.
inline constexpr const char* kDatabaseUrlVar = "PELLAR_TEST_DATABASE_URL";
/// PELLAR_TEST_REDIS_URL: redis://127.0.0.1:PORT
inline constexpr const char* kRedisUrlVar = "PELLAR_TEST_REDIS_URL";
/// PELLAR_TEST_REDIS_TLS_URL: rediss://localhost:PORT (server certificate signed by the test CA)
inline constexpr const char* kRedisTlsUrlVar = "PELLAR_TEST_REDIS_TLS_URL";
/// PELLAR_TEST_AMQP_URL: amqp://user:password@127.0.0.1:PORT/%2f
inline constexpr const char* kAmqpUrlVar = "PELLAR_TEST_AMQP_URL";
/// PELLAR_TEST_AMQPS_URL: amqps://user:password@localhost:PORT/%2f, the same broker over TLS
inline constexpr const char* kAmqpsUrlVar = "PELLAR_TEST_AMQPS_URL";
/// PELLAR_TEST_CA_FILE: PEM file of the CA that signed every test server certificate.
inline constexpr const char* kCaFileVar = "PELLAR_TEST_CA_FILE";
/// PELLAR_TEST_RABBITMQCTL: a command line that runs rabbitmqctl against the test node.
inline constexpr const char* kRabbitmqctlVar = "PELLAR_TEST_RABBITMQCTL";

/// The value of `var`, or nothing when unset or empty.
std::optional<std::string> service_env(const char* var);

/// True when ./scripts/test runs the suites: every service must then be present.
bool services_required();

}  // namespace test_support

/// Fetches the service variable `var` into `out` (a std::string), or skips the test
/// (fails it under ./scripts/test) when the service is not provided.
#define PELLAR_REQUIRE_SERVICE(out, var)                                              \
  do {                                                                               \
    auto pellar_service_value_ = ::test_support::service_env(var);                   \
    if (!pellar_service_value_) {                                                    \
      if (::test_support::services_required()) {                                     \
        FAIL() << var << " is not set, but ./scripts/test must provide it";          \
      }                                                                              \
      GTEST_SKIP() << var << " is not set: this test needs the service it names "    \
                          "(run ./scripts/test to start it)";                        \
    }                                                                                \
    (out) = *pellar_service_value_;                                                  \
  } while (0)
