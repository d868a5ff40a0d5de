#pragma once
// The service's metrics: one registry for the whole process, the landing-time histogram
// fed by intent execution, and the HTTP metrics layer that records every request and
// serves the registry at GET "/metrics".
#include <memory>
#include <string>
#include <string_view>

#include "http/message.hpp"

namespace pellar_runtime {
class Clock;
}
namespace prometheus {
class Registry;
class Histogram;
template <class Metric>
class Family;
class Counter;
}  // namespace prometheus
namespace http_server {
class Router;
}

namespace models {

inline constexpr std::string_view kMetricsNamespace = "pellar_api";
inline constexpr std::string_view kMetricsEndpoint = "/metrics";
/// The "endpoint" label of requests whose path matches no route: one shared value, so that
/// callers cannot create series without bound by inventing paths.
inline constexpr std::string_view kUnmatchedEndpoint = "unmatched";

/// The metrics registry and the landing-time histogram; copies share both.
class PromMetrics {
 public:
  /// An empty registry holding "tarvo_tx_landing_duration_millis" (buckets 100 to 700 ms).
  PromMetrics();

  std::shared_ptr<prometheus::Registry> registry;
  /// Time to land a Tarvo transaction, in whole milliseconds.
  std::shared_ptr<prometheus::Histogram> tarvo_tx_landing_duration_millis;
};

/// The HTTP metrics layer; copies share the registry and the series.
class PrometheusMetricsMiddleware {
 public:
  struct State;
  explicit PrometheusMetricsMiddleware(std::shared_ptr<const State> state) : state_(std::move(state)) {}

  /// Wraps `inner` (the rest of one application) so that every request is timed and
  /// counted once its reply has been sent, and GET "/metrics" is answered with the
  /// registry's text. `routes` gives the "endpoint" label: the pattern of the route whose
  /// pattern matches the path, whatever the method.
  http_server::Service wrap(http_server::Service inner, std::shared_ptr<const http_server::Router> routes) const;

 private:
  std::shared_ptr<const State> state_;
};

/// Builds the HTTP metrics layer over `metrics`' registry with the namespace "pellar_api"
/// and the endpoint "/metrics"; durations come from the system's monotonic clock.
PrometheusMetricsMiddleware setup_prometheus_metrics(PromMetrics metrics);
/// The same, timing requests with `clock` (which must outlive the middleware).
PrometheusMetricsMiddleware setup_prometheus_metrics(PromMetrics metrics, pellar_runtime::Clock& clock);

}  // namespace models
