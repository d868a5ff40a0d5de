/*
 * Wraps a Service in CORS handling. The inner service is kept in a shared pointer that every copy
 * of the wrapper captures. An OPTIONS request with an Origin is answered directly. Any other
 * request goes to the inner service, and the reply gets allow and expose headers when an Origin
 * was sent. Every reply gets the Vary fields, with or without Origin, so caches keep responses for
 * different origins apart.
 */
#include "http/cors.hpp"

#include <memory>
#include <string>

namespace http_server {

namespace {

constexpr const char* kVary = "Origin, Access-Control-Request-Method, Access-Control-Request-Headers";

void add_vary(Response& response) {
  // An existing Vary value is kept and extended rather than replaced.
  if (auto existing = response.headers.find("Vary"); existing && !existing->empty()) {
    response.headers.set("Vary", std::string(*existing) + ", " + kVary);
  } else {
    response.headers.set("Vary", kVary);
  }
}

Response preflight(const Request& request, std::string_view origin) {
  Response response = Response::empty(200);
  response.headers.set("Access-Control-Allow-Origin", std::string(origin));
  response.headers.set("Access-Control-Allow-Credentials", "true");
  auto method = request.headers.find("Access-Control-Request-Method");
  // The requested method is echoed back; without one, the full list is offered.
  response.headers.set("Access-Control-Allow-Methods",
                       method && !method->empty() ? std::string(*method)
                                                  : "GET, HEAD, POST, PUT, DELETE, PATCH, OPTIONS");
  if (auto headers = request.headers.find("Access-Control-Request-Headers"); headers && !headers->empty()) {
    response.headers.set("Access-Control-Allow-Headers", std::string(*headers));
  }
  response.headers.set("Access-Control-Max-Age", std::to_string(kCorsMaxAgeSeconds));
  add_vary(response);
  return response;
}

void decorate(Response& response, std::string_view origin) {
  std::string exposed;
  // Names are collected before the CORS headers are set, so the exposed list holds only the inner
  // service's own reply headers.
  for (const auto& field : response.headers.fields()) {
    if (!exposed.empty()) exposed += ", ";
    exposed += field.name;
  }
  response.headers.set("Access-Control-Allow-Origin", std::string(origin));
  response.headers.set("Access-Control-Allow-Credentials", "true");
  if (!exposed.empty()) response.headers.set("Access-Control-Expose-Headers", exposed);
}

boost::asio::awaitable<Response> cors_call(std::shared_ptr<const Service> inner, Request& request) {
  std::optional<std::string> origin;
  if (auto value = request.headers.find("Origin")) origin = std::string(*value);
  // A preflight never reaches the inner service; an OPTIONS without Origin does.
  if (request.method == "OPTIONS" && origin) co_return preflight(request, *origin);
  Response response = co_await (*inner)(request);
  if (origin) decorate(response, *origin);
  add_vary(response);
  co_return response;
}

}  // namespace

Service permissive_cors(Service inner) {
  auto shared = std::make_shared<const Service>(std::move(inner));
  // Only the shared pointer is captured, so copies of the returned Service share one inner
  // service.
  return [shared](Request& request) { return cors_call(shared, request); };
}

}  // namespace http_server
