// Parking runs for every hidden window on every display change; it must stay cheap.
#include <benchmark/benchmark.h>
#include <velloran/geometry.hpp>

namespace {

using velloran::geometry::Rect;

void BM_ParkedFrameThreeDisplays(benchmark::State& state) {
  const std::vector<Rect> screens{{-1920, 0, 1920, 1080}, {0, 0, 1440, 900}, {1440, 0, 1920, 1080}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        velloran::geometry::parked_frame_clear_of(screens[1], screens, screens, Rect{0, 0, 800, 600}));
  }
}
BENCHMARK(BM_ParkedFrameThreeDisplays);

}  // namespace

BENCHMARK_MAIN();
