#include "models/metrics.hpp"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/prometheus.hpp"
#include "http/router.hpp"
#include "pellar_runtime/clock.hpp"

namespace models {

namespace {

template <class T>
T must(boost::system::result<T, std::string> value) {
  if (!value) {
    // Only a defect in the fixed names below can get here; the process cannot run without
    // its metrics.
    std::fprintf(stderr, "Error: Failed to register metrics: %s\n", value.error().c_str());
    std::abort();
  }
  return std::move(*value);
}

const std::vector<double> kLandingBucketsMillis = {100, 200, 300, 400, 500, 600, 700};
const std::vector<double> kResponseTimeBucketsSeconds = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                         0.5,   1,    2.5,   5,    10};

// The status's class ("200" for 2xx), or nothing outside 100 to 599.
std::string_view status_class(unsigned status) {
  static constexpr std::string_view kClasses[] = {"100", "200", "300", "400", "500"};
  if (status < 100 || status > 599) return {};
  return kClasses[status / 100 - 1];
}

// Methods outside the standard set share one label value, like unmatched paths.
std::string_view method_label(const std::string& method) {
  static constexpr std::string_view kStandard[] = {"GET",     "HEAD",    "POST",  "PUT",  "DELETE",
                                                   "CONNECT", "OPTIONS", "TRACE", "PATCH"};
  for (auto standard : kStandard) {
    if (method == standard) return standard;
  }
  return "OTHER";
}

}  // namespace

struct PrometheusMetricsMiddleware::State {
  std::shared_ptr<prometheus::Registry> registry;
  std::shared_ptr<prometheus::CounterFamily> incoming_requests;
  std::shared_ptr<prometheus::HistogramFamily> response_time;
  std::shared_ptr<prometheus::CounterFamily> response_code;
  pellar_runtime::Clock* clock;

  void record(std::string_view endpoint, std::string_view method, unsigned status, double seconds) const {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, status).ptr;
    const std::string_view code(digits, static_cast<std::size_t>(end - digits));
    response_time->with({endpoint, method, code}).observe(seconds);
    incoming_requests->with({endpoint, method, code}).inc();
    if (auto type = status_class(status); !type.empty()) response_code->with({endpoint, method, code, type}).inc();
  }
};

PromMetrics::PromMetrics() : registry(std::make_shared<prometheus::Registry>()) {
  auto family = must(registry->histogram("tarvo_tx_landing_duration_millis",
                                         "Time taken for pellar to land a tarvo transaction", {},
                                         kLandingBucketsMillis));
  // A family without labels has its one series from the start; keep a handle on it.
  tarvo_tx_landing_duration_millis =
      std::shared_ptr<prometheus::Histogram>(family, &family->with({}));
}

namespace {

// One wrapped application (one per HTTP worker): its requests share this object's count of
// owners, not the one of the state that every worker shares.
struct Layer {
  std::shared_ptr<const PrometheusMetricsMiddleware::State> state;
  http_server::Service inner;
  std::shared_ptr<const http_server::Router> routes;
};

boost::asio::awaitable<http_server::Response> metrics_call(std::shared_ptr<const Layer> layer,
                                                           http_server::Request& request) {
  const auto& state = *layer->state;
  const auto started = state.clock->steady_now();
  // A handler that throws is answered here, so that its 500 is counted like any reply.
  http_server::Response response =
      co_await http_server::replying_on_throw(request, [&] { return layer->inner(request); });

  // Label values that outlive the request: the route's pattern, kept by the layer's router,
  // and fixed texts.
  std::string_view endpoint;
  if (auto pattern = layer->routes ? layer->routes->match_pattern(request.path) : std::nullopt) {
    endpoint = *pattern;
  } else if (request.path == kMetricsEndpoint) {
    endpoint = kMetricsEndpoint;
  } else {
    endpoint = kUnmatchedEndpoint;
  }

  if (request.method == "GET" && request.path == kMetricsEndpoint) {
    response = http_server::Response::empty(200);
    response.headers.set("Content-Type", std::string(prometheus::kTextContentType));
    response.body = state.registry->encode();
  }

  response.on_sent.push_back([layer, started, endpoint, method = method_label(request.method)](unsigned status) {
    const auto& state = *layer->state;
    std::chrono::duration<double> elapsed = state.clock->steady_now() - started;
    state.record(endpoint, method, status, elapsed.count());
  });
  co_return response;
}

}  // namespace

http_server::Service PrometheusMetricsMiddleware::wrap(http_server::Service inner,
                                                       std::shared_ptr<const http_server::Router> routes) const {
  auto layer = std::make_shared<const Layer>(Layer{state_, std::move(inner), std::move(routes)});
  return [layer](http_server::Request& request) { return metrics_call(layer, request); };
}

PrometheusMetricsMiddleware setup_prometheus_metrics(PromMetrics metrics) {
  return setup_prometheus_metrics(std::move(metrics), pellar_runtime::system_clock());
}

PrometheusMetricsMiddleware setup_prometheus_metrics(PromMetrics metrics, pellar_runtime::Clock& clock) {
  auto state = std::make_shared<PrometheusMetricsMiddleware::State>();
  const std::string prefix = std::string(kMetricsNamespace) + "_";
  state->registry = metrics.registry;
  state->incoming_requests =
      must(metrics.registry->counter(prefix + "incoming_requests", "Incoming Requests", {"endpoint", "method", "status"}));
  state->response_time = must(metrics.registry->histogram(prefix + "response_time", "Response Times",
                                                          {"endpoint", "method", "status"}, kResponseTimeBucketsSeconds));
  state->response_code = must(metrics.registry->counter(prefix + "response_code", "Response Codes",
                                                        {"endpoint", "method", "statuscode", "type"}));
  state->clock = &clock;
  return PrometheusMetricsMiddleware(std::move(state));
}

}  // namespace models
