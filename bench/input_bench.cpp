// Pointer input on frame_step_bench's 2,000-node board at 920 × 660 points, every leaf
// pressable and hover-tracked: one pointer move (hit test, hover chain, queued actions), a
// frame step that dispatches 100 queued actions (and, apart, those 100 dispatches alone), and
// the cursor choice. Hit queries report their heap allocations, which must be none.
#include <veda/el/el.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/input/cursor_choice.hpp>
#include <veda/testkit/kit.hpp>

#include <base/testing/alloc_count.hpp>

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using veda::el::El;

constexpr int CARDS = 100, LEAVES = 19;

struct Board {
  int presses = 0;
  int hovers = 0;
};

El board_view(Board&, veda::runtime::cx::CxCore&) {
  El root;
  root.style.flow = 1;
  for (int c = 0; c < CARDS; ++c) {
    El card = El().key(std::to_string(c));
    card.style.flow = 1;
    for (int l = 0; l < LEAVES; ++l) {
      El t = veda::el::text(std::to_string(c * LEAVES + l)).key("l" + std::to_string(l));
      t.text.make_mut().style.size = 10;
      t.set_on_press_tx<Board>([](Board& b, veda::el::Tx&) { ++b.presses; });
      t = std::move(t).on_hover_change<Board>([](Board& b, bool, veda::el::Tx&) { ++b.hovers; });
      card.push_child(std::move(t));
    }
    root.push_child(std::move(card));
  }
  return root;
}

struct Window {
  veda::testkit::Harness<Board> kit{Board{}, hooks(), 920, 660, 2};

  static veda::runtime::driver::RuntimeHooks<Board> hooks() {
    veda::runtime::driver::RuntimeHooks<Board> h;
    h.view = board_view;
    return h;
  }
  Window() { kit.step_until_idle(60); }
  // The centre of the n-th leaf.
  std::array<float, 2> leaf(int n) const {
    const auto& node = kit.core.tree.nodes[static_cast<std::size_t>(2 + (n / LEAVES) * (LEAVES + 1) + n % LEAVES)];
    return {(node.rect[0] + node.rect[2]) / 2, (node.rect[1] + node.rect[3]) / 2};
  }
};

void BM_MovePointer(benchmark::State& state) {
  Window w;
  const auto a = w.leaf(700), b = w.leaf(1400);
  bool flip = false;
  for (auto _ : state) {
    const auto& p = flip ? a : b;
    w.kit.core.move_pointer(p[0], p[1], true);
    flip = !flip;
    state.PauseTiming();
    w.kit.core.frame.actions.take();
    state.ResumeTiming();
  }
  state.counters["nodes"] = static_cast<double>(w.kit.core.tree.nodes.size());
  state.counters["targets"] = static_cast<double>(w.kit.core.hit.targets.size());
}

void BM_HitQueriesAllocateNothing(benchmark::State& state) {
  Window w;
  const auto p = w.leaf(1400);
  std::size_t allocs = 0;
  for (auto _ : state) {
    const std::size_t before = test_alloc::count();
    benchmark::DoNotOptimize(w.kit.core.top_target(p[0], p[1]));
    benchmark::DoNotOptimize(w.kit.core.top_hit(p[0], p[1]));
    benchmark::DoNotOptimize(w.kit.core.primary_target(p[0], p[1]));
    allocs += test_alloc::count() - before;
  }
  state.counters["allocs_per_query"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
}

// The 100 leaves the dispatch benchmarks press.
std::vector<std::string> pressed_paths(const Window& w) {
  std::vector<std::string> paths;
  for (int i = 0; i < 100; ++i) {
    const auto& n = w.kit.core.tree.nodes[static_cast<std::size_t>(2 + i * (LEAVES + 1) / 2)];
    paths.push_back(n.path);
  }
  return paths;
}

void BM_FrameDispatching100Actions(benchmark::State& state) {
  Window w;
  const std::vector<std::string> paths = pressed_paths(w);
  namespace act = veda::runtime::input::action;
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& path : paths) w.kit.queue(act::Action{act::Press{path, {}, false}});
    state.ResumeTiming();
    benchmark::DoNotOptimize(w.kit.step());
  }
  state.counters["presses"] = static_cast<double>(w.kit.app().presses);
}

// The dispatch half of that frame: the same 100 presses through `run_action` into one effects
// record, with no frame step and so no rebuild.
void BM_Dispatch100Actions(benchmark::State& state) {
  Window w;
  auto& rt = w.kit.runtime();
  veda::runtime::driver::AppRefMut<Board> driver(rt.app, rt.hooks, &rt.poll, &rt.key);
  const std::vector<std::string> paths = pressed_paths(w);
  namespace act = veda::runtime::input::action;
  std::vector<act::Queued> items;
  std::optional<veda::el::Tx> effects;
  for (auto _ : state) {
    state.PauseTiming();
    effects.reset();
    effects.emplace();
    items.clear();
    for (const auto& path : paths) items.push_back(act::Queued{act::Action{act::Press{path, {}, false}}, {}, false});
    state.ResumeTiming();
    for (auto& item : items) benchmark::DoNotOptimize(w.kit.core.run_action(driver, item, *effects));
  }
  state.counters["presses"] = static_cast<double>(w.kit.app().presses);
}

void BM_Cursor(benchmark::State& state) {
  Window w;
  const auto p = w.leaf(1400);
  w.kit.core.move_pointer(p[0], p[1], true);
  for (auto _ : state) benchmark::DoNotOptimize(w.kit.core.cursor());
}

BENCHMARK(BM_MovePointer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitQueriesAllocateNothing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameDispatching100Actions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dispatch100Actions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cursor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
