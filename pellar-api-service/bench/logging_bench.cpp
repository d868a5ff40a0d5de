// A log line handed to the log writer by request threads that do a little work between
// lines, as the routes do: what a line costs its caller, on one thread and on four. The
// lines go to /dev/null, so the writer always keeps up and sleeps between batches.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "logging.hpp"

namespace {

struct NullOutput {
  int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ~NullOutput() { ::close(fd); }
};

logging::LineWriter& writer() {
  static NullOutput output;
  static logging::LineWriter shared(output.fd);
  return shared;
}

// About a microsecond of work between two lines.
void work() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(1);
  while (std::chrono::steady_clock::now() < until) benchmark::ClobberMemory();
}

void BM_LogLineBetweenWork(benchmark::State& state) {
  auto& w = writer();
  const std::string line =
      "2026-01-01T00:00:00.000000Z  info Quote for 5000000 of EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v done\n";
  for (auto _ : state) {
    w.write(line);
    work();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLineBetweenWork)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
