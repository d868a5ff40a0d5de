// Look-ups in a map of 10000 text keys (EVM deposit addresses), with one thread replacing
// entries all the while when the benchmark runs with more than one thread: thread 0 writes,
// the others read.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pellar_runtime/concurrent_map.hpp"

namespace {

constexpr std::size_t kKeys = 10000;

std::vector<std::string> make_keys() {
  std::vector<std::string> keys;
  keys.reserve(kKeys);
  char text[43];
  for (std::size_t i = 0; i < kKeys; ++i) {
    std::snprintf(text, sizeof text, "0x%040zx", i * 2654435761u);
    keys.emplace_back(text);
  }
  return keys;
}

const std::vector<std::string>& keys() {
  static const std::vector<std::string> k = make_keys();
  return k;
}

struct Record {
  std::array<std::uint8_t, 32> user{};
};

pellar_runtime::ConcurrentMap<std::string, Record>& shared_map() {
  static auto* map = [] {
    auto* m = new pellar_runtime::ConcurrentMap<std::string, Record>();
    for (const auto& k : keys()) m->insert_or_assign(k, Record{});
    return m;
  }();
  return *map;
}

void BM_LookupWithOneWriter(benchmark::State& state) {
  auto& map = shared_map();
  const auto& k = keys();
  const bool writer = state.threads() > 1 && state.thread_index() == 0;
  std::size_t i = static_cast<std::size_t>(state.thread_index()) * 7919;
  std::int64_t reads = 0;
  for (auto _ : state) {
    const auto& key = k[i++ % kKeys];
    if (writer) {
      map.insert_or_assign(key, Record{});
    } else {
      benchmark::DoNotOptimize(map.get(key));
      ++reads;
    }
  }
  state.SetItemsProcessed(reads);
}

// 1 reader alone; 1 reader and 1 writer; 8 readers and 1 writer.
BENCHMARK(BM_LookupWithOneWriter)->Threads(1)->Threads(2)->Threads(9)->UseRealTime();

void BM_LookupMiss(benchmark::State& state) {
  auto& map = shared_map();
  const std::string absent = "0x" + std::string(40, 'f');
  for (auto _ : state) benchmark::DoNotOptimize(map.get(absent));
}
BENCHMARK(BM_LookupMiss);

}  // namespace
