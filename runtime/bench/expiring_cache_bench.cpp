// Inserts of new keys into an expiring cache at its capacity, as the request transaction
// caches see them under a steady stream of quotes: every insert drops the oldest write.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "pellar_runtime/clock.hpp"
#include "pellar_runtime/expiring_cache.hpp"

namespace {

void BM_InsertIntoFullCache(benchmark::State& state) {
  const auto capacity = static_cast<std::size_t>(state.range(0));
  pellar_runtime::ExpiringCache<std::string, std::string> cache(pellar_runtime::system_clock(), std::chrono::hours(1),
                                                                std::nullopt, 16, capacity);
  std::size_t next = 0;
  const std::string value(600, 'x');
  for (; next < capacity; ++next) cache.insert("request-" + std::to_string(next), value);
  for (auto _ : state) {
    cache.insert("request-" + std::to_string(next++), value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InsertIntoFullCache)->Arg(1024)->Arg(65536);

}  // namespace
