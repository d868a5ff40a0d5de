/*
 * Assembles the HTTP application and runs the server. register_routes adds every API operation to
 * a RouteTable bound to the service registry. register_documentation then publishes the OpenAPI
 * document built from those same routes. build_application wraps the resulting router in CORS and
 * then in metrics. application_factory captures the registry and metrics so the server can build
 * the application on demand, and run_http_server binds, starts and blocks until the server stops.
 */
#include "server.hpp"

#include <utility>

#include <spdlog/spdlog.h>

#include "controllers/deposit_addresses.hpp"
#include "controllers/documentation.hpp"
#include "controllers/health.hpp"
#include "controllers/openapi/operations.hpp"
#include "controllers/post_intent_execution.hpp"
#include "controllers/post_intent_execution_claim.hpp"
#include "controllers/post_request_swap.hpp"
#include "controllers/post_request_withdrawal.hpp"
#include "controllers/post_sweep_deposits.hpp"
#include "controllers/post_tarvo_deposit_tx.hpp"
#include "http/cors.hpp"

namespace server {

namespace operations = controllers::openapi::operations;

// Each call both routes the operation and records it in the table's document, so a route added
// after register_documentation would be served but missing from the published document.
void register_routes(RouteTable& table) {
  // The health route, then the API routes in the order of the document.
  table.get(operations::health, &controllers::health);
  table.get_query<models::deposit_addresses::GetUserDepositAddressesRequest>(
      operations::get_or_initialise_user_deposit_addresses, &controllers::get_or_initialise_user_deposit_addresses);
  table.get_query<models::deposit_addresses::GetMultichainDepositAddressesRequest>(
      operations::get_multichain_receiver_deposit_addresses, &controllers::get_multichain_receiver_deposit_addresses);
  table.post_json<models::tarvo_deposit_tx::VerifyTarvoDepositTxRequest>(
      operations::create_tarvo_deposit, &controllers::post_tarvo_deposit_tx::create_tarvo_deposit);
  table.post_json<models::withdrawal::RequestWithdrawalBody>(
      operations::post_request_withdrawal, &controllers::post_request_withdrawal::post_request_withdrawal);
  table.post_json<models::swap::RequestSwapBody>(operations::get_quote, &controllers::get_quote);
  table.post_json<models::intent_execution::ClaimIntentExecutionRequest>(operations::execute_claim,
                                                                          &controllers::execute_claim);
  table.post_json<models::intent_execution::SwapIntentExecutionRequest>(
      operations::execute_swap, &controllers::post_intent_execution::execute_swap);
  table.post_json<models::intent_execution::WithdrawalIntentExecutionRequest>(
      operations::execute_withdrawal, &controllers::post_intent_execution::execute_withdrawal);
  table.post_json<models::sweep_deposit::SweepDepositRequest>(operations::sweep_deposit_from_deposit_address,
                                                              &controllers::sweep_deposit_from_deposit_address);
}

namespace {

// The documentation routes come after the API routes: the OpenAPI document at
// "/api-docs/openapi.json" and the documentation page on "/swagger-ui/{_:.*}".
void register_documentation(RouteTable& table) {
  namespace docs = controllers::documentation;
  // The document is serialised once per application build rather than once per request.
  const std::string json = docs::complete_document(table.document()).to_json();
  table.raw("GET", std::string(docs::kDocumentUrl), "openapi_json", docs::document_service(json));
  table.raw("GET", std::string(docs::kPagePattern), "swagger_ui", docs::page_service(docs::page_files()));
}

http_server::Service build_application(const std::shared_ptr<const services::ServiceRegister>& registry,
                                       const models::PrometheusMetricsMiddleware& metrics) {
  RouteTable table(registry);
  register_routes(table);
  register_documentation(table);
  // The router is moved out of the table into a shared const object, so the copies of the service
  // lambda and the metrics layer all use one router.
  auto routes = std::make_shared<const http_server::Router>(table.take_router());
  http_server::Service app = [routes](http_server::Request& request) { return routes->handle(request); };
  // CORS wraps the router directly and metrics wraps the CORS layer, so metrics is the outermost
  // layer of the returned service.
  app = http_server::permissive_cors(std::move(app));
  return metrics.wrap(std::move(app), routes);
}

}  // namespace

http_server::ApplicationFactory application_factory(std::shared_ptr<const services::ServiceRegister> registry,
                                                    models::PrometheusMetricsMiddleware metrics) {
  // Each call of the factory runs build_application again, producing a fresh route table, document
  // and router from the captured registry and metrics.
  return [registry = std::move(registry), metrics = std::move(metrics)] { return build_application(registry, metrics); };
}

boost::system::result<std::unique_ptr<http_server::Server>, std::string> make_http_server(
    const HttpServerSettings& settings, std::shared_ptr<const services::ServiceRegister> registry,
    models::PrometheusMetricsMiddleware metrics, const std::string& address) {
  http_server::ServerOptions options;
  options.address = address;
  options.port = settings.port;
  options.workers = settings.workers;
  // Any failure of bind is returned unchanged to the caller.
  return http_server::Server::bind(std::move(options), application_factory(std::move(registry), std::move(metrics)));
}

boost::system::result<void, std::string> run_http_server(const HttpServerSettings& settings,
                                                         std::shared_ptr<const services::ServiceRegister> registry,
                                                         models::PrometheusMetricsMiddleware metrics) {
  // No address is passed, so the server uses the default argument declared for make_http_server.
  auto server = make_http_server(settings, std::move(registry), std::move(metrics));
  if (!server) return server.error();
  (*server)->stop_on_signals();
  (*server)->start();
  // The log line is written after start returns and reports the port the server reports. wait then
  // blocks until the server stops, and its result becomes this function's result.
  spdlog::info("HTTP server listening on 0.0.0.0:{} with {} workers", (*server)->port(), settings.workers);
  return (*server)->wait();
}

}  // namespace server
