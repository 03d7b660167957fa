// The paint build of a 2,000-node window (the frame-step benchmark's board, its cards filled
// and bordered) at 920 × 660 points, scale 2: the first build into fresh lists, and a steady
// rebuild, which must allocate nothing. Then a screen of text in the built-in faces: its first
// build with an empty band glyph cache, and a steady build the cache serves. Last, a list of
// 2,000 nodes scrolled one wheel step a frame: the whole frame, the build of a scrolled frame,
// and the renderer's layer planning over its list on the recording device. The frames with
// paint keep on and off beside each other.
#include "card_board.hpp"

#include <gpu/device.hpp>
#include <gpu/recording.hpp>
#include <rivi_rodu/atlas/atlas.hpp>
#include <veda/el/el.hpp>
#include <veda/render/layers.hpp>
#include <veda/render/renderer.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <flexgrid/style.hpp>
#include <veda/testkit/kit.hpp>
#include <rivi_rodu/text_system.hpp>

#include <base/testing/alloc_count.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace {

using veda::el::El;


struct Board {};

El board_view(Board&, veda::runtime::cx::CxCore&) { return bench_board::card_board(); }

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

// A build from nothing each round: no kept paint, no instances.
template <class W>
void fresh_builds(benchmark::State& state, W& w) {
  w.core.painter = nullptr;  // the build alone
  for (auto _ : state) {
    state.PauseTiming();
    w.core.paint = {};
    w.core.instances = {};
    state.ResumeTiming();
    benchmark::DoNotOptimize(w.build());
  }
  state.counters["instances"] = static_cast<double>(w.core.instances.size());
}

// The same build again and again, with the allocations it makes counted.
template <class W>
void steady_builds(benchmark::State& state, W& w) {
  w.core.painter = nullptr;
  w.build();
  w.build();
  const std::size_t before = test_alloc::count();
  for (auto _ : state) benchmark::DoNotOptimize(w.build());
  state.counters["allocs_per_build"] =
      static_cast<double>(test_alloc::count() - before) / static_cast<double>(state.iterations());
  state.counters["instances"] = static_cast<double>(w.core.instances.size());
}

void BM_PaintBuildFirst(benchmark::State& state) {
  Window w;
  fresh_builds(state, w);
  state.counters["nodes"] = static_cast<double>(w.core.tree.nodes.size());
}

void BM_PaintBuildSteady(benchmark::State& state) {
  Window w;
  steady_builds(state, w);
}

// The unchanged board painted frame after frame, paint keep on (1) or off (0).
void BM_PaintBuildKept(benchmark::State& state) {
  Window w;
  w.core.painter = nullptr;
  w.core.paint.keep.disabled_override = state.range(0) == 0;
  const auto next = [&] {
    w.core.clock += 1.0 / 120;
    w.core.motion_clock += 1.0 / 120;
    return w.build();
  };
  next();
  next();
  const std::size_t before = test_alloc::count();
  for (auto _ : state) benchmark::DoNotOptimize(next());
  state.counters["allocs_per_build"] =
      static_cast<double>(test_alloc::count() - before) / static_cast<double>(state.iterations());
  state.counters["copied"] = static_cast<double>(w.core.paint.keep.copied);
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
  fresh_builds(state, w);
  state.counters["glyphs"] = static_cast<double>(w.core.paint.content.glyphs);
}

void BM_PaintBuildTextSteady(benchmark::State& state) {
  TextScreen w;
  steady_builds(state, w);
  state.counters["glyphs"] = static_cast<double>(w.core.paint.content.glyphs);
}

// 1,000 rows of a filled box and a label: 2,000 nodes under one scrolling area.
constexpr int LIST_ROWS = 1000;

El scroll_list_view(Board&, veda::runtime::cx::CxCore&) {
  El root;
  veda_layout::style::modify_cold(root.style, [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  El list;
  veda_layout::style::modify_cold(list.style, [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  list.style.set_flex_shrink(0);
  for (int i = 0; i < LIST_ROWS; ++i) {
    El row = El().radius(4);
    row.visual.background = {i % 2 ? 0.96f : 1.f, 0.97f, 0.98f, 1};
    row.style.set_width(flexgrid::Dim::length(900));
    row.style.set_height(flexgrid::Dim::length(24));
    row.style.set_flex_shrink(0);
    row.set_on_press_tx<Board>([](Board&, veda::el::Tx&) {});
    El t = veda::el::text("row " + std::to_string(i));
    t.text.make_mut().style.size = 11;
    row.push_child(std::move(t));
    list.push_child(std::move(row).key("row-" + std::to_string(i)));
  }
  El area;
  area.set_scroll(0);
  veda_layout::style::modify_cold(area.style, [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  area.style.set_width(flexgrid::Dim::length(920));
  area.style.set_height(flexgrid::Dim::length(660));
  area.style.set_flex_shrink(0);
  area.push_child(std::move(list).key("list"));
  root.push_child(std::move(area).key("area"));
  return root;
}

struct ScrollingList : veda::testkit::Harness<Board> {
  ScrollingList() : Harness<Board>(Board{}, hooks(), 920, 660, 2) { step_until_idle(60); }
  static veda::runtime::driver::RuntimeHooks<Board> hooks() {
    veda::runtime::driver::RuntimeHooks<Board> h;
    h.view = scroll_list_view;
    return h;
  }
  std::unique_ptr<veda::runtime::driver::AppDriver> driver = app_driver();
  bool build() { return core.build(*driver); }
  // One precise wheel step, down for 400 frames, then back up.
  int frame = 0;
  void scroll_step() {
    const float dy = (frame++ / 400) % 2 ? 24.f : -24.f;
    wheel(400, 300, 0, dy);
    step();
  }
};

// Argument 1: paint keep on, 0: off.
void BM_ScrollingFrame(benchmark::State& state) {
  ScrollingList w;
  w.core.painter = nullptr;
  w.core.paint.keep.disabled_override = state.range(0) == 0;
  for (int i = 0; i < 3; ++i) w.scroll_step();
  std::uint64_t copied = 0;
  for (auto _ : state) {
    w.scroll_step();
    copied += w.core.paint.keep.copied;
  }
  state.counters["nodes"] = static_cast<double>(w.core.tree.nodes.size());
  state.counters["copied_per_frame"] = static_cast<double>(copied) / static_cast<double>(state.iterations());
}

// The build of a frame the wheel has just scrolled.
void BM_PaintBuildScrolling(benchmark::State& state) {
  ScrollingList w;
  w.core.painter = nullptr;
  for (int i = 0; i < 3; ++i) w.scroll_step();
  std::size_t allocs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.scroll_step();
    const std::size_t before = test_alloc::count();
    state.ResumeTiming();
    benchmark::DoNotOptimize(w.build());
    state.PauseTiming();
    allocs += test_alloc::count() - before;
    state.ResumeTiming();
  }
  state.counters["allocs_per_build"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
  state.counters["instances"] = static_cast<double>(w.core.instances.size());
}

// The renderer's layer planning over the scrolled list, on the recording device.
void BM_PrepareLayersScrolling(benchmark::State& state) {
  ScrollingList w;
  w.core.painter = nullptr;
  for (int i = 0; i < 3; ++i) w.scroll_step();
  const auto list = w.core.instances;
  auto recording = gpu::recording::create({});
  auto adapter = recording.instance->enumerate_adapters().front();
  gpu::DeviceDescriptor d;
  d.required_features = adapter->features();
  d.required_limits = adapter->limits();
  auto device = *adapter->request_device(d);
  auto queue = device->queue();
  auto renderer = veda::render::Renderer::new_classic(device, gpu::TextureFormat::Bgra8Unorm);
  auto atlas = rivi_rodu::atlas::Atlas::empty();
  renderer->prepare_with_precision(*device, *queue, atlas, list, 1840, 1320, false);
  const auto n = static_cast<std::uint32_t>(list.size());
  renderer->prepare_layers(*device, *queue, list, n, 1840, 1320);
  const std::size_t before = test_alloc::count();
  for (auto _ : state) renderer->prepare_layers(*device, *queue, list, n, 1840, 1320);
  state.counters["allocs_per_plan"] =
      static_cast<double>(test_alloc::count() - before) / static_cast<double>(state.iterations());
  state.counters["scopes"] = static_cast<double>(renderer->layer_state().scopes.size());
  state.counters["instances"] = static_cast<double>(n);
  renderer.reset();
  device->poll({true, std::nullopt, std::nullopt});
}

BENCHMARK(BM_PaintBuildFirst)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintBuildSteady)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintBuildKept)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintBuildTextFirst)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintBuildTextSteady)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollingFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintBuildScrolling)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrepareLayersScrolling)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
