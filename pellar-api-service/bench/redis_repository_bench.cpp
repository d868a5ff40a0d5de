// Counter increments through RedisRepository against the real Redis of the test services
// (PELLAR_TEST_REDIS_URL, or PELLAR_TEST_REDIS_TLS_URL with PELLAR_TEST_CA_FILE), with 1 and
// 64 increments in flight at once. Each iteration counts a fresh key, so every run also sets
// the key's expiry once.
#include <atomic>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "repositories/redis_repository.hpp"

namespace {

namespace asio = boost::asio;
using repositories::redis_repository::RedisRepository;

// url_variable picks the plain or the TLS Redis. A missing variable, or a repository that cannot
// be created, skips the run with a message.
void increments(benchmark::State& state, const char* url_variable) {
  const char* url = std::getenv(url_variable);
  if (!url || !*url) {
    state.SkipWithError("the test Redis is not running (start it with scripts/services)");
    return;
  }
  config::AppConfig config;
  config.redis_url = url;
  redis_client::PoolOptions options;
  // The extra CA file is used only when PELLAR_TEST_CA_FILE is set; otherwise the pool options
  // keep their defaults.
  if (const char* ca = std::getenv("PELLAR_TEST_CA_FILE")) options.extra_ca_file = std::string(ca);
  auto repository = RedisRepository::create(config, options);
  if (!repository) {
    state.SkipWithError(repository.error().c_str());
    return;
  }
  // The benchmark argument is the number of increments started together on one key: 1 or 64.
  const auto in_flight = static_cast<int>(state.range(0));
  std::int64_t failures = 0;
  std::uint64_t round = 0;
  // The process id in the prefix keeps keys from two runs at once apart.
  const std::string prefix = "bench:increment:" + std::to_string(::getpid()) + ":";
  for (auto _ : state) {
    // round grows each iteration, so every iteration counts a new key and the first increment on
    // it also sets its 60-second expiry.
    const std::string key = prefix + std::to_string(round++);
    // A new io_context per iteration; run() returns once all in_flight coroutines have finished,
    // which marks the end of the timed part.
    asio::io_context io;
    for (int i = 0; i < in_flight; ++i) {
      // The coroutines capture by reference and all run on this thread inside io.run(), so key,
      // repository and failures outlive them.
      asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        auto count = co_await repository->increment_with_ttl(key, 60);
        if (!count) ++failures;
      }, asio::detached);
    }
    io.run();
  }
  // Failures are only checked after timing, and a single one marks the whole run as an error
  // instead of reporting its numbers.
  if (failures != 0) state.SkipWithError("an increment failed");
  state.SetItemsProcessed(state.iterations() * in_flight);
  // kIsRate divides the total increments by the elapsed time, giving increments per second across
  // all in-flight coroutines.
  state.counters["increments_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations() * in_flight), benchmark::Counter::kIsRate);
}

// Both variants share the same body and differ only in which environment variable names the Redis
// URL.
void BM_IncrementWithTtl(benchmark::State& state) { increments(state, "PELLAR_TEST_REDIS_URL"); }
void BM_IncrementWithTtlTls(benchmark::State& state) { increments(state, "PELLAR_TEST_REDIS_TLS_URL"); }

BENCHMARK(BM_IncrementWithTtl)->Arg(1)->Arg(64)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IncrementWithTtlTls)->Arg(1)->Arg(64)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
