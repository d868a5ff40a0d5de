/*
 * Implements the header list and the reply helpers declared alongside it. Header lookups scan the
 * fields in arrival order and compare names case-insensitively through an ASCII-only lowering.
 * Because of that, `set` first removes every field whose name matches in any letter case and then
 * appends one new field. The Response factories fill in the status, the content type and the body.
 * `handler_failure` logs the method and path and answers with a plain 500. `notify_sent` empties
 * `on_sent` before it runs the callbacks.
 */
#include "http/message.hpp"

#include <algorithm>

#include <spdlog/spdlog.h>

namespace http_server {

namespace {
// Only 'A' to 'Z' are lowered; every other byte, including non-ASCII ones, is compared unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::optional<std::string_view> Headers::find(std::string_view name) const {
  for (const auto& field : fields_) {
    if (iequals(field.name, name)) return std::string_view(field.value);
  }
  return std::nullopt;
}

void Headers::add(std::string name, std::string value) { fields_.push_back({std::move(name), std::move(value)}); }

void Headers::set(std::string name, std::string value) {
  erase(name);
  add(std::move(name), std::move(value));
}

void Headers::erase(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return iequals(f.name, name); });
}

Response Response::empty(unsigned status) {
  Response r;
  r.status = status;
  return r;
}

Response Response::text(unsigned status, std::string body) {
  Response r;
  r.status = status;
  r.headers.set("Content-Type", "text/plain; charset=utf-8");
  r.body = std::move(body);
  return r;
}

Response Response::json(unsigned status, std::string body) {
  Response r;
  r.status = status;
  r.headers.set("Content-Type", "application/json");
  r.body = std::move(body);
  return r;
}

Response handler_failure(const Request& request, std::string_view what) {
  spdlog::error("HTTP handler for {} {} failed due to: {}", request.method, request.path, what);
  return Response::text(500, "Internal Server Error");
}

void Response::notify_sent() {
  // Moving out and clearing before the loop leaves `on_sent` empty even if a callback throws, and
  // a second call then runs nothing.
  auto callbacks = std::move(on_sent);
  on_sent.clear();
  for (auto& callback : callbacks) {
    if (callback) callback(status);
  }
}

}  // namespace http_server
