// The HTTP metrics on the request path, on one thread and on four at once (as the HTTP
// workers do): the three series a reply is recorded in, and the whole metrics layer around
// a handler that answers at once. Every thread records the same label sets, as the workers
// do for GET "/health".
#include <chrono>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "http/prometheus.hpp"
#include "http/router.hpp"
#include "models/metrics.hpp"

namespace {

// The families of the metrics layer, shared by every thread of a run.
struct HttpFamilies {
  prometheus::Registry registry;
  std::shared_ptr<prometheus::CounterFamily> incoming =
      *registry.counter("incoming_requests", "Incoming Requests", {"endpoint", "method", "status"});
  std::shared_ptr<prometheus::HistogramFamily> response_time =
      *registry.histogram("response_time", "Response Times", {"endpoint", "method", "status"},
                          {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10});
  std::shared_ptr<prometheus::CounterFamily> response_code =
      *registry.counter("response_code", "Response Codes", {"endpoint", "method", "statuscode", "type"});
};

HttpFamilies& families() {
  static HttpFamilies shared;
  return shared;
}

// What the metrics layer does once a reply has been sent.
void BM_RecordReply(benchmark::State& state) {
  auto& f = families();
  const std::string endpoint = "/health";
  const std::string method = "GET";
  double seconds = 0.0001;
  for (auto _ : state) {
    const std::string code = std::to_string(200u);
    f.response_time->with({endpoint, method, code}).observe(seconds);
    f.incoming->with({endpoint, method, code}).inc();
    f.response_code->with({endpoint, method, code, "200"}).inc();
    seconds += 1e-9;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordReply)->Threads(1)->Threads(4)->UseRealTime();

// One histogram observation of an existing series, looked up by its labels.
void BM_ObserveHistogram(benchmark::State& state) {
  auto& f = families();
  const std::string endpoint = "/health";
  for (auto _ : state) f.response_time->with({endpoint, "GET", "200"}).observe(0.0001);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ObserveHistogram)->Threads(1)->Threads(4)->UseRealTime();

// The whole metrics layer: a request through the wrapped service on this thread's own
// io_context, then its reply marked sent.
models::PrometheusMetricsMiddleware& middleware() {
  static models::PrometheusMetricsMiddleware shared = models::setup_prometheus_metrics(models::PromMetrics());
  return shared;
}

void BM_MetricsLayer(benchmark::State& state) {
  auto routes = std::make_shared<http_server::Router>();
  routes->add("GET", "/health", "health", nullptr);
  auto service = middleware().wrap(
      [](http_server::Request&) -> boost::asio::awaitable<http_server::Response> {
        co_return http_server::Response::empty(200);
      },
      routes);
  boost::asio::io_context io(1);
  http_server::Request request;
  request.method = "GET";
  request.path = "/health";
  for (auto _ : state) {
    http_server::Response response;
    boost::asio::co_spawn(io, service(request), [&](std::exception_ptr, http_server::Response r) {
      response = std::move(r);
    });
    io.restart();
    io.run();
    response.notify_sent();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MetricsLayer)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
