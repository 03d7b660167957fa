// The surface renderer's per-frame prepare: eight surfaces whose frames did not change (no
// import, no allocation), and one surface cycling three frames (bind groups from the cache).
#include <veda_media/native_surface.hpp>
#include <veda_media/native_surface/pipeline.hpp>

#include <base/testing/alloc_count.hpp>
#include <gpu/device.hpp>
#include <gpu/instance.hpp>
#include <gpu/recording.hpp>

#include <benchmark/benchmark.h>

namespace {

namespace nsf = veda_media::native_surface;

struct Rig {
  gpu::recording::Recording rec = gpu::recording::create();
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;
  std::unique_ptr<nsf::pipeline::SurfaceRenderer> renderer;
  Rig() {
    auto adapter = rec.instance->enumerate_adapters().front();
    device = *adapter->request_device({});
    queue = device->queue();
    renderer = nsf::pipeline::SurfaceRenderer::make(*device, gpu::TextureFormat::Bgra8Unorm);
  }
};

nsf::SurfaceDraw draw_of(const nsf::NativeSurface& s, float x) {
  nsf::SurfaceDraw d;
  d.rect = {x, 0, 64, 36};
  d.clip = {0, 0, 4096, 4096};
  d.surface = s;
  return d;
}

nsf::ByteFrame frame_of(std::uint32_t w, std::uint32_t h) {
  nsf::ByteFrame f;
  f.width = w;
  f.height = h;
  f.plane0.assign(std::size_t(w) * h * 4, std::byte{90});
  return f;
}

void BM_PrepareEightUnchanged(benchmark::State& state) {
  Rig rig;
  std::vector<nsf::SurfaceDraw> draws;
  for (int i = 0; i < 8; ++i) {
    auto s = nsf::NativeSurface::make();
    (void)s.push_bytes(frame_of(128, 72), std::uint64_t(i));
    draws.push_back(draw_of(s, float(i * 70)));
  }
  rig.renderer->prepare(*rig.device, *rig.queue, draws, 1280, 720);
  const auto imports = rig.renderer->counts().imports;
  const std::size_t before = test_alloc::count();
  std::size_t ops = 0;
  for (auto _ : state) {
    rig.renderer->prepare(*rig.device, *rig.queue, draws, 1280, 720);
    ++ops;
  }
  state.counters["allocs_per_prepare"] = double(test_alloc::count() - before) / double(ops);
  state.counters["imports"] = double(rig.renderer->counts().imports - imports);
}
BENCHMARK(BM_PrepareEightUnchanged);

void BM_PrepareThreeCyclingFrames(benchmark::State& state) {
  Rig rig;
  auto s = nsf::NativeSurface::make();
  std::vector<std::shared_ptr<const nsf::Frame>> pool;
  for (std::uint64_t i = 0; i < 3; ++i) {
    (void)s.push_bytes(frame_of(128, 72), i);
    pool.push_back(s.latest_mirrored()->first);
  }
  const nsf::SurfaceDraw draws[] = {draw_of(s, 0)};
  for (const auto& f : pool) {
    s.replace(f);
    rig.renderer->prepare(*rig.device, *rig.queue, draws, 1280, 720);
  }
  const auto counts = rig.renderer->counts();
  std::size_t k = 0;
  for (auto _ : state) {
    s.replace(pool[k++ % 3]);
    rig.renderer->prepare(*rig.device, *rig.queue, draws, 1280, 720);
  }
  state.counters["imports"] = double(rig.renderer->counts().imports - counts.imports);
  state.counters["bind_groups"] = double(rig.renderer->counts().bind_groups - counts.bind_groups);
}
BENCHMARK(BM_PrepareThreeCyclingFrames);

}  // namespace

BENCHMARK_MAIN();
