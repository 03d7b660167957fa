// The renderer's CPU cost per frame on the Vulkan device (lavapipe without a GPU): 10,000
// instances of the common kinds in a window-sized target. The timed part is prepare, draw and
// submit; the wait for the GPU runs outside it and is reported beside it as gpu_ms. Each case
// runs a fixed number of frames: lavapipe takes far longer per frame than the timed part.
// The capsule cases are a HUD's whole frames while it fades or its content moves: a group with
// a blurred shadow and a nested group, timed as the process's CPU per frame, waits included
// (the software rasterizer's threads do most of the work). The highlight repaint cases are one
// frame of a HUD whose highlight still settles: only the rectangles it changed are drawn again.
#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <gpu/instance.hpp>
#include <gpu/vulkan.hpp>
#include <rivi_rodu/atlas/atlas.hpp>
#include <veda/render/instance.hpp>
#include <veda/render/renderer.hpp>

namespace {

namespace inst = veda::render::instance;
constexpr std::uint32_t WIDTH = 1600, HEIGHT = 1000, COUNT = 10'000;

struct Device {
  std::shared_ptr<gpu::Instance> instance;
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;
  std::shared_ptr<gpu::Texture> target;
};

Device* open_device() {
  static Device* shared = [] () -> Device* {
    auto made = gpu::vulkan::create_instance();
    if (!made) return nullptr;
    auto adapter = (*made)->request_adapter({});
    if (!adapter) return nullptr;
    auto device = (*adapter)->request_device({});
    if (!device) return nullptr;
    auto* d = new Device{*made, *device, (*device)->queue(), nullptr};
    gpu::TextureDescriptor td;
    td.label = "window";
    td.width = WIDTH;
    td.height = HEIGHT;
    td.format = gpu::TextureFormat::Bgra8Unorm;
    td.usage = gpu::texture_usage::RENDER_ATTACHMENT;
    d->target = d->device->create_texture(td);
    return d;
  }();
  return shared;
}

// The common kinds in turn: boxes, shadows, glyphs and images.
std::vector<inst::Instance> window_list() {
  const float kinds[] = {0, 1, 2, 7};
  std::vector<inst::Instance> list(COUNT);
  for (std::uint32_t i = 0; i < COUNT; ++i) {
    auto& r = list[i];
    const float kind = kinds[i % 4];
    r.rect = {static_cast<float>(i * 37 % (WIDTH - 40)), static_cast<float>(i * 13 % (HEIGHT - 20)), 36, 18};
    r.radii = {4, 4, 4, 4};
    r.fill = {0.2f, 0.3f, 0.4f, 1};
    r.params = {0, kind, kind == 1 ? 4.f : 0.5f, kind == 2 ? 1.f : 0};
    if (kind == 2) r.uv = {0, 0, 8, 8};
    if (kind == 7) r.uv = {0, 0, 1, 1};
  }
  return list;
}

// Rounded boxes alone, opaque and without border: a settings window's backgrounds and controls.
std::vector<inst::Instance> box_list() {
  auto list = window_list();
  for (auto& r : list) {
    r.params = {0, 0, 0.5f, 0};
    r.uv = {0, 0, 0, 0};
  }
  return list;
}

enum class Change { FirstFrame, Unchanged, FillWithHint, Kind };

void frame(benchmark::State& state, Change change, bool boxes = false, bool in_order = false) {
  auto* d = open_device();
  if (!d) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  auto atlas = rivi_rodu::atlas::Atlas::empty();
  auto list = boxes ? box_list() : window_list();
  auto view = d->target->create_view({});
  std::unique_ptr<veda::render::Renderer> renderer;
  auto make = [&] {
    renderer = veda::render::Renderer::new_classic(d->device, gpu::TextureFormat::Bgra8Unorm);
    renderer->set_reorder(!in_order);
  };
  // Seconds in prepare, draw and submit over the timed frames.
  double parts[3] = {0, 0, 0};
  bool timed = false;
  auto run = [&] {
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    renderer->prepare_with_precision(*d->device, *d->queue, atlas, list, WIDTH, HEIGHT, true);
    const auto t1 = clock::now();
    auto encoder = d->device->create_command_encoder({"frame"});
    renderer->draw_load(encoder, view, gpu::LoadOp::Clear, {1, 1, 1, 1}, std::nullopt);
    const auto t2 = clock::now();
    renderer->submit(*d->queue, encoder);
    const auto t3 = clock::now();
    if (!timed) return;
    parts[0] += std::chrono::duration<double>(t1 - t0).count();
    parts[1] += std::chrono::duration<double>(t2 - t1).count();
    parts[2] += std::chrono::duration<double>(t3 - t2).count();
  };
  auto settle = [&] { d->device->poll({true, std::nullopt, std::nullopt}); };
  make();
  // The steady frames draw with the pinned pipelines, which a window's first frames only ask for.
  if (change != Change::FirstFrame) renderer->build_pinned();
  run();
  settle();
  timed = true;
  const auto before = renderer->draw_stats();
  double gpu_seconds = 0;
  std::uint64_t frame_no = 0;
  for (auto _ : state) {
    ++frame_no;
    const std::uint32_t at = static_cast<std::uint32_t>(frame_no * 7919 % COUNT);
    switch (change) {
      case Change::FirstFrame:
        state.PauseTiming();
        make();
        state.ResumeTiming();
        break;
      case Change::Unchanged:
        break;
      case Change::FillWithHint:
        list[at].fill[0] = static_cast<float>(frame_no % 100) / 100.f;
        renderer->set_hint({1, std::vector<std::uint32_t>{at}});
        break;
      case Change::Kind:
        list[at].params[1] = list[at].params[1] == 0 ? 1.f : 0.f;
        break;
    }
    run();
    state.PauseTiming();
    const auto t0 = std::chrono::steady_clock::now();
    settle();
    gpu_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["gpu_ms"] = benchmark::Counter(gpu_seconds * 1e3 / n);
  state.counters["prepare_ms"] = benchmark::Counter(parts[0] * 1e3 / n);
  state.counters["draw_ms"] = benchmark::Counter(parts[1] * 1e3 / n);
  state.counters["submit_ms"] = benchmark::Counter(parts[2] * 1e3 / n);
  // Binds and draws per frame; a first frame's renderer is new each time.
  if (change != Change::FirstFrame) {
    const auto after = renderer->draw_stats();
    state.counters["pipelines"] = benchmark::Counter(static_cast<double>(after.pipelines - before.pipelines) / n);
    state.counters["groups"] = benchmark::Counter(static_cast<double>(after.groups - before.groups) / n);
    state.counters["draws"] = benchmark::Counter(static_cast<double>(after.draws - before.draws) / n);
  }
}

void BM_FirstFrame(benchmark::State& state) { frame(state, Change::FirstFrame); }
void BM_UnchangedNoHint(benchmark::State& state) { frame(state, Change::Unchanged); }
void BM_OneFillWithHint(benchmark::State& state) { frame(state, Change::FillWithHint); }
void BM_OneKindChanged(benchmark::State& state) { frame(state, Change::Kind); }
void BM_RoundedBoxes(benchmark::State& state) { frame(state, Change::Unchanged, true); }
// The same list drawn in list order, every record with its kind's pipeline in turn.
void BM_UnchangedInListOrder(benchmark::State& state) { frame(state, Change::Unchanged, false, true); }

BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_UnchangedNoHint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_OneFillWithHint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_OneKindChanged)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_RoundedBoxes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_UnchangedInListOrder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A HUD's capsule: a group holding a blurred shadow, the capsule, a highlight and a nested group
// of icons, in an 860 × 140 panel.
std::vector<inst::Instance> capsule_list() {
  auto box = [](std::array<float, 4> rect, std::array<float, 4> fill, float radius) {
    inst::Instance r;
    r.rect = rect;
    r.radii = {radius, radius, radius, radius};
    r.fill = fill;
    r.params = {0, 0, 0.5f, 0};
    return r;
  };
  auto group = [](std::array<float, 4> rect, float opacity) {
    inst::Instance r;
    r.rect = rect;
    r.fill = {0, 0, 0, opacity};
    r.params = {0, 8, 0, 0};
    return r;
  };
  inst::Instance close;
  close.params = {0, 9, 0, 0};
  auto shadow = box({330, 48, 200, 44}, {0, 0, 0, 0.49f}, 22);
  shadow.params = {0, 1, 12, 1};
  std::vector<inst::Instance> list{group({330, 48, 200, 44}, 0.9f), shadow,
                                   box({330, 48, 200, 44}, {0.03f, 0.03f, 0.04f, 1}, 22),
                                   box({338, 55, 60, 30}, {0.1f, 0.1f, 0.1f, 0.1f}, 15), group({400, 56, 120, 28}, 0.42f)};
  for (int i = 0; i < 4; ++i)
    list.push_back(box({404.f + 28.f * static_cast<float>(i), 60, 20, 20}, {0.16f, 0.16f, 0.16f, 0.16f}, 4));
  list.push_back(close);
  list.push_back(close);
  return list;
}

enum class Capsule { Fades, Moves };

void capsule(benchmark::State& state, Capsule change) {
  auto* d = open_device();
  if (!d) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  gpu::TextureDescriptor td;
  td.label = "panel";
  td.width = 860;
  td.height = 140;
  td.format = gpu::TextureFormat::Bgra8Unorm;
  td.usage = gpu::texture_usage::RENDER_ATTACHMENT;
  auto view = d->device->create_texture(td)->create_view({});
  auto atlas = rivi_rodu::atlas::Atlas::empty();
  auto renderer = veda::render::Renderer::new_classic(d->device, td.format);
  auto list = capsule_list();
  auto run = [&] {
    renderer->prepare_with_precision(*d->device, *d->queue, atlas, list, td.width, td.height, false);
    auto encoder = d->device->create_command_encoder({"panel"});
    renderer->draw_load(encoder, view, gpu::LoadOp::Clear, {0, 0, 0, 0}, std::nullopt);
    renderer->submit(*d->queue, encoder);
    d->device->poll({true, std::nullopt, std::nullopt});
  };
  run();
  renderer->build_pinned();  // the formats exist once a frame drew its layers
  run();
  std::uint64_t frame_no = 0;
  for (auto _ : state) {
    ++frame_no;
    const float t = static_cast<float>(frame_no % 50) / 50.f;
    list[0].fill[3] = 0.9f - 0.8f * t;
    // Content that moves a fraction of a pixel, as a settling spring does.
    if (change == Capsule::Moves)
      for (std::size_t i = 1; i < list.size(); ++i)
        if (list[i].params[1] != 9) list[i].rect[0] += frame_no % 2 == 0 ? 0.25f : -0.25f;
    const double c0 = process_cpu_seconds();
    run();
    state.SetIterationTime(process_cpu_seconds() - c0);
  }
}

// A frame of a HUD on a CPU adapter while its highlight settles: the highlight alone moves a
// fraction of a pixel and the kept image repaints only the rectangles that changed, while the
// panel still fades (its group drawn in a texture of its own) and once it is shown.
void capsule_repaint(benchmark::State& state, bool shown) {
  auto* d = open_device();
  if (!d) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  constexpr std::uint32_t W = 860, H = 140;
  auto atlas = rivi_rodu::atlas::Atlas::empty();
  auto renderer = veda::render::Renderer::new_classic(d->device, gpu::TextureFormat::Bgra8Unorm);
  auto list = capsule_list();
  // Once shown, the panel's own group is gone: nothing is drawn in a texture of its own.
  if (shown) {
    list.erase(list.begin());
    list.pop_back();
  }
  const std::size_t highlight = shown ? 2 : 3;
  std::uint64_t repainted = 0, whole = 0, layers = 0, instances = 0;
  auto run = [&] {
    renderer->prepare_with_precision(*d->device, *d->queue, atlas, list, W, H, false);
    auto encoder = d->device->create_command_encoder({"panel"});
    renderer->draw_kept_image(encoder, W, H, gpu::TextureFormat::Bgra8Unorm, {0, 0, 0, 0});
    const auto& repaint = renderer->last_repaint();
    layers += repaint.layers;
    instances += repaint.instances;
    for (const auto& r : repaint.rects) repainted += std::uint64_t{r.width} * r.height;
    if (repaint.whole) ++whole;
    renderer->submit(*d->queue, encoder);
    d->device->poll({true, std::nullopt, std::nullopt});
  };
  run();
  renderer->build_pinned();
  run();
  repainted = whole = layers = instances = 0;
  std::uint64_t frame_no = 0;
  for (auto _ : state) {
    ++frame_no;
    list[highlight].rect[0] += frame_no % 2 == 0 ? 0.25f : -0.25f;
    const double c0 = process_cpu_seconds();
    run();
    state.SetIterationTime(process_cpu_seconds() - c0);
  }
  state.counters["repainted_px"] = static_cast<double>(repainted) / static_cast<double>(state.iterations());
  state.counters["whole_frames"] = static_cast<double>(whole);
  state.counters["layers"] = static_cast<double>(layers) / static_cast<double>(state.iterations());
  state.counters["instances"] = static_cast<double>(instances) / static_cast<double>(state.iterations());
}

void BM_CapsuleHighlightRepaintFading(benchmark::State& state) { capsule_repaint(state, false); }
void BM_CapsuleHighlightRepaintShown(benchmark::State& state) { capsule_repaint(state, true); }

BENCHMARK(BM_CapsuleHighlightRepaintFading)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_CapsuleHighlightRepaintShown)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

void BM_CapsuleFades(benchmark::State& state) { capsule(state, Capsule::Fades); }
void BM_CapsuleMoves(benchmark::State& state) { capsule(state, Capsule::Moves); }

BENCHMARK(BM_CapsuleFades)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(100);
BENCHMARK(BM_CapsuleMoves)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(100);

}  // namespace

BENCHMARK_MAIN();
