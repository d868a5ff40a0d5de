#pragma once
// Typed route registration over the application's shared state: one line per route, with
// the handler's input decoded before it runs.
//
//   RouteTable<services::ServiceRegister> table(registry);
//   table.get("/health", "health", &controllers::health);
//   table.get_query<GetUserDepositAddressesRequest>("/deposit-addresses", "get_or_...", &handler);
//   table.post_json<RequestSwapBody>("/quote", "get_quote", &controllers::get_quote);
//
// Handlers take their decoded input (if any) and the shared state handle, in that order,
// and return `boost::asio::awaitable<Response>`.
#include <memory>
#include <string>
#include <utility>

#include "http/extract.hpp"
#include "http/router.hpp"

namespace http_server {

template <class State>
class RouteTable {
 public:
  using StatePtr = std::shared_ptr<const State>;

  explicit RouteTable(StatePtr state) : state_(std::move(state)) {}

  /// GET route without input: `handler(StatePtr)`.
  template <class Handler>
  void get(std::string path, std::string name, Handler handler) {
    auto shared = std::make_shared<const Handler>(std::move(handler));
    router_.add("GET", std::move(path), std::move(name),
                [shared, state = state_](Request&) { return (*shared)(state); });
  }

  /// GET route whose query string is read into `Query`: `handler(Query, StatePtr)`.
  template <class Query, class Handler>
  void get_query(std::string path, std::string name, Handler handler) {
    auto shared = std::make_shared<const Handler>(std::move(handler));
    router_.add("GET", std::move(path), std::move(name),
                [shared, state = state_](Request& request) { return run_query<Query>(shared, state, request); });
  }

  /// POST route whose JSON body is read into `Body`: `handler(Body, StatePtr)`.
  template <class Body, class Handler>
  void post_json(std::string path, std::string name, Handler handler) {
    auto shared = std::make_shared<const Handler>(std::move(handler));
    router_.add("POST", std::move(path), std::move(name),
                [shared, state = state_](Request& request) { return run_json<Body>(shared, state, request); });
  }

  /// Any other route, for services that read the request themselves (documentation pages).
  void raw(std::string method, std::string pattern, std::string name, Service service) {
    router_.add(std::move(method), std::move(pattern), std::move(name), std::move(service));
  }

  const Router& router() const { return router_; }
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
  Router router_;
};

}  // namespace http_server
