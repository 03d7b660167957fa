// A 2,000-node board at 920 × 660 whose only motion is one breathing dot: the ordinary frame
// (step, paint) beside the loop frame that rewrites the dot's instance alone. Allocations per
// frame are counted.
#include "card_board.hpp"

#include <veda/el/el.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/runtime/core.hpp>
#include <veda/testkit/kit.hpp>
#include <base/testing/alloc_count.hpp>
#include <flexgrid/style.hpp>
#include <dovu_diradi/looping.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <variant>
#include <vector>

namespace {

using veda::el::El;
namespace lp = dovu_diradi::looping;

constexpr double DT = 1.0 / 120;

struct Board {};

El board_view(Board&, veda::runtime::cx::CxCore&) {
  El root = bench_board::card_board();
  dovu_diradi::cycle::Cycle breath;
  breath.stops = zevo_zovi::Rc<std::vector<dovu_diradi::cycle::CycleStop>>::make(
      std::vector<dovu_diradi::cycle::CycleStop>{{0, 1}, {0.5f, 0.3f}, {1, 1}});
  breath.period = 2;
  El dot = El().absolute(880, 20).key("dot").looping(lp::LoopSpec{lp::LoopKind{lp::CycleLoop{breath, 1}}, 2, 0});
  dot.style.set_width(flexgrid::Dim::length(12));
  dot.style.set_height(flexgrid::Dim::length(12));
  dot.visual.background = {0.2f, 0.6f, 1, 1};
  root.push_child(std::move(dot).a11y_hidden());
  return root;
}

struct Window : veda::testkit::Harness<Board> {
  Window() : Harness<Board>(Board{}, hooks(), 920, 660, 2) {
    core.wall = &clock.host;
    core.started = clock.host.now();
    for (int i = 0; i < 30; ++i) step(DT);
  }
  static veda::runtime::driver::RuntimeHooks<Board> hooks() {
    veda::runtime::driver::RuntimeHooks<Board> h;
    h.view = board_view;
    return h;
  }
};

// Arg 0: the ordinary frame; 1: the loop frame.
void BM_BreathingDotFrame(benchmark::State& state) {
  Window w;
  const bool loop = state.range(0) == 1;
  std::uint64_t allocations = 0;
  std::int64_t refused = 0;
  for (auto _ : state) {
    const auto before = test_alloc::count();
    if (loop) {
      w.clock.host.advance(std::chrono::nanoseconds(8'333'333));
      const auto r = w.core.loop_step(DT);
      if (!std::holds_alternative<std::vector<std::uint32_t>>(r)) ++refused;
      benchmark::DoNotOptimize(r);
    } else {
      w.step(DT);
    }
    allocations += test_alloc::count() - before;
  }
  if (refused > 0) state.SkipWithError("the loop frame was refused");
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  state.counters["instances"] = static_cast<double>(w.core.instances.size());
}

}  // namespace

BENCHMARK(BM_BreathingDotFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
