// Motion within a 120 Hz frame: the frame has 8.3 ms, most of it for input, commit, layout,
// paint and GPU submission, so motion may take 1 ms (12%). Goals: the store's tick with
// 10,000 running one-lane springs within 1 ms (100 ns a spring), and a scene frame
// presenting 1,000 nodes with FRAME and OPACITY running within 1 ms.
#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/store.hpp>

#include <benchmark/benchmark.h>

#include <array>

namespace {

namespace curve = dovu_diradi::curve;
namespace scene = dovu_diradi::scene;
using dovu_diradi::spring::Spring;

// Frames sample within the first half second of one-second springs, so every track keeps
// running whatever the iteration count (samples are closed form: time may go back).
double frame_time(std::int64_t i) { return static_cast<double>(i % 60) / 120.0; }

void BM_TickRunningSprings(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  dovu_diradi::store::AnimationStore store;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t t = store.ensure(i, 0, 0, std::array<float, 1>{0});
    curve::Anim a;
    a.curve = curve::Curve{Spring::make(1, 0.2f)};
    store.animate_raw(t, std::array<float, 1>{100.0f + static_cast<float>(i % 50)}, a);
  }
  std::int64_t i = 1;
  for (auto _ : state) {
    store.set_time(frame_time(i++));
    store.tick();
    benchmark::DoNotOptimize(store.current(0)[0]);
  }
  state.counters["running"] = static_cast<double>(store.active_count());
  state.counters["per_spring"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_TickRunningSprings)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_SceneFrameMovingNodes(benchmark::State& state) {
  const auto n = static_cast<scene::NodeId>(state.range(0));
  scene::Scene s;
  s.set_pixel_scale(2);
  for (scene::NodeId id = 1; id <= n; ++id) {
    scene::InsertSpec spec;
    if (id > 20) spec.parent = id % 20 + 1;  // twenty panels holding the rest
    spec.frame = {0, static_cast<float>(id % 40) * 20, 100, 18};
    s.insert_delayed(id, spec, false, 0);
  }
  s.frame();
  for (scene::NodeId id = 1; id <= n; ++id) {
    s.animate(id, scene::prop::OPACITY, 3, 0.5f, Spring::make(1, 0));
    s.animate(id, scene::prop::FRAME, 0, scene::Rect{40, static_cast<float>(id % 40) * 20 + 5, 120, 18},
              Spring::make(1, 0));
  }
  scene::FrameOut out;
  std::int64_t i = 1;
  for (auto _ : state) {
    s.set_time(frame_time(i++));
    s.frame(out);
    benchmark::DoNotOptimize(out.presented.data());
  }
  state.counters["presented"] = static_cast<double>(out.presented.size());
}
BENCHMARK(BM_SceneFrameMovingNodes)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
