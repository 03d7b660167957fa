// The paint build of a 2,000-node window (the frame-step benchmark's board, its cards filled
// and bordered) at 920 × 660 points, scale 2: the first build into fresh lists, and a steady
// rebuild, which must allocate nothing. Then a screen of text in the built-in faces: its first
// build with an empty band glyph cache, and a steady build the cache serves.
#include <veda/el/el.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/testkit/kit.hpp>
#include <rivi_rodu/text_system.hpp>

#include <base/testing/alloc_count.hpp>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <string_view>

namespace {

using veda::el::El;

constexpr int CARDS = 100, LEAVES = 19;

struct Board {};

El board_view(Board&, veda::runtime::cx::CxCore&) {
  El root;
  root.style.flow = 1;
  root.visual.background = {0.9f, 0.9f, 0.92f, 1};
  for (int c = 0; c < CARDS; ++c) {
    El card = El().key(std::to_string(c)).radius(6).border({0.7f, 0.7f, 0.75f, 1}, 1);
    card.visual.background = {1, 1, 1, 1};
    card.style.flow = 1;
    for (int l = 0; l < LEAVES; ++l) {
      El t = veda::el::text(std::to_string(c * LEAVES + l));
      t.text.make_mut().style.size = 10;
      card.push_child(std::move(t));
    }
    root.push_child(std::move(card));
  }
  return root;
}

struct Window : veda::testkit::Harness<Board> {
  Window() : Harness<Board>(Board{}, hooks(), 920, 660, 2) { step_until_idle(60); }
  static veda::runtime::driver::RuntimeHooks<Board> hooks() {
    veda::runtime::driver::RuntimeHooks<Board> h;
    h.view = board_view;
    return h;
  }
  // The driver is made once, so that the counted allocations are the build's own.
  std::unique_ptr<veda::runtime::driver::AppDriver> driver = app_driver();
  bool build() { return core.build(*driver); }
};

void BM_PaintBuildFirst(benchmark::State& state) {
  Window w;
  w.core.painter = nullptr;  // the build alone
  for (auto _ : state) {
    state.PauseTiming();
    w.core.paint = {};
    w.core.instances = {};
    state.ResumeTiming();
    benchmark::DoNotOptimize(w.build());
  }
  state.counters["nodes"] = static_cast<double>(w.core.tree.nodes.size());
  state.counters["instances"] = static_cast<double>(w.core.instances.size());
}

void BM_PaintBuildSteady(benchmark::State& state) {
  Window w;
  w.core.painter = nullptr;
  w.build();
  w.build();
  const std::size_t before = test_alloc::count();
  for (auto _ : state) benchmark::DoNotOptimize(w.build());
  state.counters["allocs_per_build"] =
      static_cast<double>(test_alloc::count() - before) / static_cast<double>(state.iterations());
  state.counters["instances"] = static_cast<double>(w.core.instances.size());
}

// A window filled with 40 lines of text, 110 characters each.
constexpr int TEXT_LINES = 40;
constexpr std::string_view WORDS =
    "the quick brown fox jumps over the lazy dog, the quick brown fox jumps over the lazy dog, the quick brown fox "
    "jumps over";

El text_screen_view(Board&, veda::runtime::cx::CxCore&) {
  El root;
  root.style.flow = 1;
  root.visual.background = {1, 1, 1, 1};
  for (int l = 0; l < TEXT_LINES; ++l) {
    std::string line = std::to_string(l);
    line.append(": ").append(WORDS.substr(0, 110 - line.size()));
    El t = veda::el::text(line).color({0.1f, 0.1f, 0.12f, 1});
    t.text.make_mut().style.size = 12;
    root.push_child(std::move(t));
  }
  return root;
}

struct TextScreen : veda::testkit::Harness<Board> {
  TextScreen() : Harness<Board>(Board{}, hooks(), 920, 660, 2) {
    core.text = veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"})));
    step_until_idle(60);
  }
  static veda::runtime::driver::RuntimeHooks<Board> hooks() {
    veda::runtime::driver::RuntimeHooks<Board> h;
    h.view = text_screen_view;
    return h;
  }
  std::unique_ptr<veda::runtime::driver::AppDriver> driver = app_driver();
  bool build() { return core.build(*driver); }
};

void BM_PaintBuildTextFirst(benchmark::State& state) {
  TextScreen w;
  w.core.painter = nullptr;
  w.build();  // the atlas holds every glyph; each round starts with an empty band glyph cache
  for (auto _ : state) {
    state.PauseTiming();
    w.core.paint = {};
    w.core.instances = {};
    state.ResumeTiming();
    benchmark::DoNotOptimize(w.build());
  }
  state.counters["glyphs"] = static_cast<double>(w.core.paint.content.glyphs);
  state.counters["instances"] = static_cast<double>(w.core.instances.size());
}

void BM_PaintBuildTextSteady(benchmark::State& state) {
  TextScreen w;
  w.core.painter = nullptr;
  w.build();
  w.build();
  const std::size_t before = test_alloc::count();
  for (auto _ : state) benchmark::DoNotOptimize(w.build());
  state.counters["allocs_per_build"] =
      static_cast<double>(test_alloc::count() - before) / static_cast<double>(state.iterations());
  state.counters["glyphs"] = static_cast<double>(w.core.paint.content.glyphs);
  state.counters["instances"] = static_cast<double>(w.core.instances.size());
}

BENCHMARK(BM_PaintBuildFirst)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintBuildSteady)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintBuildTextFirst)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintBuildTextSteady)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
