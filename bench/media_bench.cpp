// The surface renderer's per-frame prepare: eight surfaces whose frames did not change (no
// import, no allocation), and one surface cycling three frames (bind groups from the cache).
// The GStreamer player: process CPU per decoded 320 × 180 frame through the import, and what
// a paused video costs (frames and wakes over a quiet spell; both should be 0).
#include "gst_media.hpp"

#include <veda_media/native_surface.hpp>
#include <veda_media/native_surface/pipeline.hpp>

#include <base/testing/alloc_count.hpp>
#include <gpu/device.hpp>
#include <gpu/instance.hpp>
#include <gpu/recording.hpp>

#include <platform/media/av.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <sys/resource.h>
#include <thread>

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


namespace av = platform::media::av;

double process_cpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

long context_switches() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_nvcsw + u.ru_nivcsw;
}

struct Player {
  std::shared_ptr<av::Item> item;
  std::shared_ptr<av::Output> output;
  std::shared_ptr<av::Player> player;
  explicit Player(const std::string& path) {
    item = av::make_item(av::url_asset("file://" + path, {}));
    output = av::make_output({platform::media::FORMAT_420V, true, true});
    av::add_output(*item, output);
    player = av::make_player(item);
    while (av::status(*item, nullptr) == av::Status::Unknown) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

void BM_DecodedFrameThroughImport(benchmark::State& state) {
  const auto& path = media_test::test_movie(media_test::Container::WebmVp8Vorbis);
  if (path.empty() || av::backend() != av::Backend::Gstreamer) return state.SkipWithError("no GStreamer");
  Rig rig;
  Player p(path);
  av::set_rate(*p.player, 1);
  auto surface = nsf::NativeSurface::make();
  std::vector<nsf::SurfaceDraw> draws{draw_of(surface, 0)};
  std::uint64_t frames = 0;
  const double cpu0 = process_cpu();
  for (auto _ : state) {
    // The next decoded frame; past the end the movie starts again.
    while (!av::has_new_pixel_buffer(*p.output, 0)) {
      if (av::rate(*p.player) == 0) {
        av::seek(*p.player, 0, 0, 0);
        av::set_rate(*p.player, 1);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    auto* buffer = av::copy_pixel_buffer(*p.output, 0, nullptr);
    if (!buffer || !surface.push_oriented(buffer, ++frames, {})) return state.SkipWithError("no frame");
    rig.renderer->prepare(*rig.device, *rig.queue, draws, 320, 180);
  }
  state.counters["process_cpu_us_per_frame"] = (process_cpu() - cpu0) * 1e6 / double(std::max<std::uint64_t>(frames, 1));
}
BENCHMARK(BM_DecodedFrameThroughImport)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PausedVideoIdle(benchmark::State& state) {
  const auto& path = media_test::test_movie(media_test::Container::WebmVp8Vorbis);
  if (path.empty() || av::backend() != av::Backend::Gstreamer) return state.SkipWithError("no GStreamer");
  Player p(path);
  std::uint64_t serial_frames = 0;
  while (av::has_new_pixel_buffer(*p.output, 0)) platform::media::release(av::copy_pixel_buffer(*p.output, 0, nullptr));
  long wakes = 0;
  double cpu = 0;
  for (auto _ : state) {
    const long s0 = context_switches();
    const double c0 = process_cpu();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the quiet spell measured
    cpu += process_cpu() - c0;
    wakes += context_switches() - s0 - 1;  // less this thread's own sleep
    if (av::has_new_pixel_buffer(*p.output, 0)) {
      ++serial_frames;
      platform::media::release(av::copy_pixel_buffer(*p.output, 0, nullptr));
    }
  }
  const double n = double(state.iterations());
  state.counters["frames_per_100ms"] = double(serial_frames) / n;
  state.counters["wakes_per_100ms"] = double(wakes) / n;
  state.counters["process_cpu_us_per_100ms"] = cpu * 1e6 / n;
}
BENCHMARK(BM_PausedVideoIdle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
