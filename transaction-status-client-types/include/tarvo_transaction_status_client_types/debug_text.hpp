#pragma once
// Helpers for the debug forms of the records: `Some(…)`/`None` for optional values and
// list rendering, in the style the service's log lines use.
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <json_record/value.hpp>

namespace tarvo_transaction_status_client_types::debug_text {

/// A JSON value as compact JSON text.
std::string json(const json_record::Value& value);

template <class T, class Render>
std::string option(const std::optional<T>& value, Render render) {
  if (!value) return "None";
  return fmt::format("Some({})", render(*value));
}

template <class T>
std::string option(const std::optional<T>& value) {
  return option(value, [](const T& v) { return fmt::format("{}", v); });
}

template <class T, class Render>
std::string list(const std::vector<T>& values, Render render) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) out += ", ";
    out += render(values[i]);
  }
  out += "]";
  return out;
}

}  // namespace tarvo_transaction_status_client_types::debug_text
