// Live values on the frame path: a binding read of a source nobody changed, and a follow
// write of the value the source already holds. Goal: 20 ns or less each, no lock, no
// allocation (1,000 bindings then cost 20 µs of an 8.3 ms frame at 120 Hz).
#include <zevo_zovi/live.hpp>

#include <benchmark/benchmark.h>

namespace {

void BM_BoundReadUnchanged(benchmark::State& state) {
  auto source = zevo_zovi::live::Source::make(zevo_zovi::live::Slot{1, 2, 3, 4});
  auto wake = zevo_zovi::live::Wake::make([] {});
  source->subscribe(wake);
  zevo_zovi::live::Bound bound;
  bound.source = source;
  bound.read(wake, 0);
  for (auto _ : state) {
    auto latch = bound.read(wake, 0);
    benchmark::DoNotOptimize(latch);
  }
}
BENCHMARK(BM_BoundReadUnchanged);

void BM_FollowWriteUnchanged(benchmark::State& state) {
  auto source = zevo_zovi::live::Source::make(zevo_zovi::live::Slot{1, 2, 3, 4});
  auto wake = zevo_zovi::live::Wake::make([] {});
  source->subscribe(wake);
  for (auto _ : state) {
    source->follow({1, 2, 3, 4});
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FollowWriteUnchanged);

}  // namespace

BENCHMARK_MAIN();
