#pragma once
// Requests as the server hands them to the extractors, for the record suites: the records
// are read through the same path (and give the same refusals) as on a live route.
#include <string>

#include "http/extract.hpp"
#include "http/message.hpp"

namespace models_test {

inline http_server::Request json_request(std::string body) {
  http_server::Request request;
  request.method = "POST";
  request.headers.add("Content-Type", "application/json");
  request.body = std::move(body);
  return request;
}

inline http_server::Request query_request(std::string query) {
  http_server::Request request;
  request.method = "GET";
  request.query = std::move(query);
  return request;
}

/// The text of the framework's refusal, or "" when the body reads.
template <class T>
std::string json_refusal(const std::string& body, unsigned* status = nullptr) {
  auto read = http_server::extract_json<T>(json_request(body));
  if (read) return "";
  if (status) *status = read.error().status;
  return read.error().body;
}

template <class T>
std::string query_refusal(const std::string& query, unsigned* status = nullptr) {
  auto read = http_server::extract_query<T>(query_request(query));
  if (read) return "";
  if (status) *status = read.error().status;
  return read.error().body;
}

/// Nested arrays past the reader's depth limit.
inline std::string deeply_nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace models_test
