/*
 * Reads test settings from the environment: service_env treats an unset or empty variable as
 * absent, and services_required is true only when PELLAR_REQUIRE_SERVICES is exactly "1".
 */
#include "test_support/services.hpp"

#include <cstdlib>
#include <string_view>

namespace test_support {

std::optional<std::string> service_env(const char* var) {
  const char* value = std::getenv(var);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

bool services_required() {
  const char* value = std::getenv("PELLAR_REQUIRE_SERVICES");
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace test_support
