#pragma once
// The service's HTTP application: the route table, the application factory (metrics
// outermost, then CORS, then the router) and the server that runs it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/system/result.hpp>

#include "http/route_table.hpp"
#include "http/server.hpp"
#include "models/metrics.hpp"

namespace services {
struct ServiceRegister;  // src/services/service_register.hpp
}

namespace server {

struct HttpServerSettings {
  std::uint16_t port;
  std::size_t workers;
};

using RouteTable = http_server::RouteTable<services::ServiceRegister>;

/// The API routes, in table order.
void register_routes(RouteTable& table);

/// Builds one worker's application: the routes over `registry`, inside permissive CORS,
/// inside the metrics layer.
http_server::ApplicationFactory application_factory(std::shared_ptr<const services::ServiceRegister> registry,
                                                    models::PrometheusMetricsMiddleware metrics);

/// Binds `address`:`settings.port` with the application of `application_factory`; the
/// server is not started yet (tests bind port 0, read `port()`, then `start()`).
boost::system::result<std::unique_ptr<http_server::Server>, std::string> make_http_server(
    const HttpServerSettings& settings, std::shared_ptr<const services::ServiceRegister> registry,
    models::PrometheusMetricsMiddleware metrics, const std::string& address = "0.0.0.0");

// Builds one application per worker with the factory, binds 0.0.0.0:port and serves until
// SIGTERM (graceful: stop accepting, finish in-flight requests), SIGINT or SIGQUIT (at once).
// Returns the bind or server error text on failure.
boost::system::result<void, std::string> run_http_server(const HttpServerSettings& settings,
                                                         std::shared_ptr<const services::ServiceRegister> registry,
                                                         models::PrometheusMetricsMiddleware metrics);

}  // namespace server
