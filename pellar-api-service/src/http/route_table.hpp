#pragma once
// Typed route registration over the application's shared state: one line per route, with
// the handler's input decoded before it runs. Each route brings its documented operation
// (path, name and the components of its records), which the table adds to the OpenAPI
// document it collects; a route cannot be registered without one.
//
//   RouteTable<services::ServiceRegister> table(registry);
//   table.get(operations::health, &controllers::health);
//   table.get_query<GetUserDepositAddressesRequest>(operations::get_or_..., &handler);
//   table.post_json<RequestSwapBody>(operations::get_quote, &controllers::get_quote);
//
// Handlers take their decoded input (if any) and the shared state handle, in that order,
// and return `boost::asio::awaitable<Response>`.
#include <memory>
#include <string>
#include <utility>

#include "controllers/openapi/document.hpp"
#include "http/extract.hpp"
#include "http/router.hpp"

namespace http_server {

template <class State>
class RouteTable {
 public:
  using StatePtr = std::shared_ptr<const State>;

  using GetOperation = controllers::openapi::GetOperation;
  using PostOperation = controllers::openapi::PostOperation;

  explicit RouteTable(StatePtr state, controllers::openapi::Document document = controllers::openapi::Document())
      : state_(std::move(state)), document_(std::move(document)) {}

  /// GET route without input: `handler(StatePtr)`.
  template <class Handler>
  void get(const GetOperation& operation, Handler handler) {
    auto shared = std::make_shared<const Handler>(std::move(handler));
    document_.add(operation);
    router_.add("GET", std::string(operation.doc.path), std::string(operation.doc.operation_id),
                [shared, state = state_](Request&) { return (*shared)(state); });
  }

  /// GET route whose query string is read into `Query`: `handler(Query, StatePtr)`.
  template <class Query, class Handler>
  void get_query(const GetOperation& operation, Handler handler) {
    auto shared = std::make_shared<const Handler>(std::move(handler));
    document_.add(operation);
    router_.add("GET", std::string(operation.doc.path), std::string(operation.doc.operation_id),
                [shared, state = state_](Request& request) { return run_query<Query>(shared, state, request); });
  }

  /// POST route whose JSON body is read into `Body`: `handler(Body, StatePtr)`.
  template <class Body, class Handler>
  void post_json(const PostOperation& operation, Handler handler) {
    auto shared = std::make_shared<const Handler>(std::move(handler));
    document_.add(operation);
    router_.add("POST", std::string(operation.doc.path), std::string(operation.doc.operation_id),
                [shared, state = state_](Request& request) { return run_json<Body>(shared, state, request); });
  }

  /// Any other route, for services that read the request themselves and are not API
  /// operations (the documentation routes).
  void raw(std::string method, std::string pattern, std::string name, Service service) {
    router_.add(std::move(method), std::move(pattern), std::move(name), std::move(service));
  }

  const Router& router() const { return router_; }
  /// The document of the operations registered so far.
  const controllers::openapi::Document& document() const { return document_; }
  Router take_router() { return std::move(router_); }

 private:
  template <class Query, class Handler>
  static boost::asio::awaitable<Response> run_query(std::shared_ptr<const Handler> handler, StatePtr state,
                                                    Request& request) {
    auto input = extract_query<Query>(request);
    if (!input) co_return std::move(input).error();
    co_return co_await (*handler)(std::move(*input), std::move(state));
  }

  template <class Body, class Handler>
  static boost::asio::awaitable<Response> run_json(std::shared_ptr<const Handler> handler, StatePtr state,
                                                   Request& request) {
    auto input = extract_json<Body>(request);
    if (!input) co_return std::move(input).error();
    co_return co_await (*handler)(std::move(*input), std::move(state));
  }

  StatePtr state_;
  controllers::openapi::Document document_;
  Router router_;
};

}  // namespace http_server
