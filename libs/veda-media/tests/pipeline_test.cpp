// The surface renderer on the recording device: imports, entries, bind groups, blocks and
// the timing reports.
#include "support.hpp"

#include <veda_media/native_surface/pipeline.hpp>

#include <gpu/encoder.hpp>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

using namespace media_test;
using nsf::NativeSurface;
using nsf::SurfaceDraw;
using veda_media::native_surface::pipeline::SurfaceRenderer;

SurfaceDraw draw_of(const NativeSurface& s, std::array<float, 4> rect, std::uint32_t position = 0) {
  SurfaceDraw d;
  d.rect = rect;
  d.clip = {-1e6f, -1e6f, 1e6f, 1e6f};
  d.surface = s;
  d.position = position;
  return d;
}

struct Frame {
  Recorder& rec;
  SurfaceRenderer& r;
  std::shared_ptr<gpu::Texture> target;
  explicit Frame(Recorder& recorder, SurfaceRenderer& renderer) : rec(recorder), r(renderer) {
    gpu::TextureDescriptor d;
    d.label = "target";
    d.width = 64;
    d.height = 64;
    d.format = gpu::TextureFormat::Bgra8Unorm;
    d.usage = gpu::texture_usage::RENDER_ATTACHMENT;
    target = rec.device->create_texture(d);
  }
  // Prepares, draws every entry in one pass and submits.
  void run(std::span<const SurfaceDraw> draws) {
    r.prepare(*rec.device, *rec.queue, draws, 64, 64);
    auto encoder = rec.device->create_command_encoder({"frame"});
    gpu::RenderPassDescriptor pd;
    pd.label = "frame";
    pd.color_attachments.push_back({target->create_view({}), gpu::LoadOp::Clear, {}, gpu::StoreOp::Store});
    pd.timestamp_writes = r.timestamp_writes();
    {
      auto pass = encoder->begin_render_pass(pd);
      for (std::uint32_t i = 0; i < r.positions().size(); ++i) r.draw_main(*pass, i, gpu::TextureFormat::Bgra8Unorm);
      pass->end();
    }
    r.submit(*rec.queue, encoder);
  }
  void settle() { (void)rec.device->poll({.wait = true, .timeout_ns = std::nullopt, .submission_index = std::nullopt}); }
};

TEST(SurfaceRenderer, AFrameBeyondTheTextureLimitSetsTheErrorUntilAGoodOne) {
  Recorder rec;
  auto r = SurfaceRenderer::make(*rec.device, gpu::TextureFormat::Bgra8Unorm);
  Frame frame(rec, *r);
  auto s = NativeSurface::make();
  auto big = std::make_shared<nsf::Frame>();
  big->width = 20000;
  big->height = 10;
  big->content = nsf::ByteFrame{filled(20000 * 10 * 4), {}, 20000, 10, false, false, false};
  s.replace(big);
  const SurfaceDraw draws[] = {draw_of(s, {0, 0, 32, 32})};
  frame.run(draws);
  EXPECT_EQ(s.error(), "video dimensions exceed this GPU device's texture limit");
  EXPECT_EQ(r->counts().prepared, 0u);
  EXPECT_TRUE(rec.log("draw 4").empty());
  ASSERT_TRUE(s.push_bytes(bgra(4, 4), 2));
  frame.run(draws);
  EXPECT_EQ(s.error(), std::nullopt);
  EXPECT_EQ(r->counts().prepared, 1u);
}

TEST(SurfaceRenderer, EmptyBoxesAndFramelessSurfacesTakeNoEntry) {
  Recorder rec;
  auto r = SurfaceRenderer::make(*rec.device, gpu::TextureFormat::Bgra8Unorm);
  auto a = NativeSurface::make(), b = NativeSurface::make(), none = NativeSurface::make();
  ASSERT_TRUE(a.push_bytes(bgra(2, 2), 1));
  ASSERT_TRUE(b.push_bytes(bgra(2, 2), 2));
  const SurfaceDraw draws[] = {draw_of(a, {0, 0, 0, 10}, 3), draw_of(none, {0, 0, 8, 8}, 4),
                               draw_of(b, {4, 4, 10, 10}, 5)};
  r->prepare(*rec.device, *rec.queue, draws, 64, 64);
  EXPECT_EQ(std::vector<std::uint32_t>(r->positions().begin(), r->positions().end()), std::vector<std::uint32_t>{5});
  EXPECT_EQ(r->block(0).node, (std::array<float, 4>{4, 4, 10, 10}));
  // The zero-width surface was imported? No: it is skipped before importing.
  EXPECT_EQ(r->counts().imports, 1u);
}

TEST(SurfaceRenderer, AnUnchangedFrameIsNotImportedAgain) {
  Recorder rec;
  auto r = SurfaceRenderer::make(*rec.device, gpu::TextureFormat::Bgra8Unorm);
  Frame frame(rec, *r);
  auto s = NativeSurface::make();
  ASSERT_TRUE(s.push_bytes(bgra(8, 8), 1));
  const SurfaceDraw draws[] = {draw_of(s, {0, 0, 8, 8})};
  for (int i = 0; i < 3; ++i) frame.run(draws);
  EXPECT_EQ(r->counts().imports, 1u);
  EXPECT_EQ(r->counts().bind_groups, 1u);
  EXPECT_EQ(rec.log("write_texture").size(), 1u);
  // A surface no longer drawn loses its import.
  r->prepare(*rec.device, *rec.queue, {}, 64, 64);
  EXPECT_EQ(r->counts().cached, 0u);
}

TEST(SurfaceRenderer, ThreeCyclingFramesReuseTheirBindGroups) {
  Recorder rec;
  auto r = SurfaceRenderer::make(*rec.device, gpu::TextureFormat::Bgra8Unorm);
  Frame frame(rec, *r);
  auto s = NativeSurface::make();
  std::vector<std::shared_ptr<const nsf::Frame>> pool;
  for (std::uint64_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(s.push_bytes(bgra(4, 4), i));
    pool.push_back(s.latest_mirrored()->first);
  }
  const SurfaceDraw draws[] = {draw_of(s, {0, 0, 4, 4})};
  for (int round = 0; round < 4; ++round)
    for (const auto& f : pool) {
      s.replace(f);
      frame.run(draws);
    }
  EXPECT_EQ(r->counts().imports, 3u);
  EXPECT_EQ(r->counts().bind_groups, 3u);
}

TEST(SurfaceRenderer, BlocksCarryFitColourAndTheExactFlag) {
  Recorder rec;
  auto r = SurfaceRenderer::make(*rec.device, gpu::TextureFormat::Bgra8Unorm);
  struct Case {
    const char* name;
    std::array<float, 4> rect;
    bool exact;
    std::array<float, 4> image;
  };
  const Case cases[] = {
      {"1:1 on whole pixels", {0, 0, 1080, 1920}, true, {0, 0, 1080, 1920}},
      {"half size", {0, 0, 540, 960}, false, {0, 0, 540, 960}},
      {"1:1 off the grid lands on it", {0.25f, 0, 1080, 1920}, true, {0, 0, 1080, 1920}},
      {"just under 1:1", {0, 0, 1080, 1919}, false, {0, 0, 1080 * (1919 / 1920.f), 1919}},
  };
  auto s = NativeSurface::make();
  auto f = std::make_shared<nsf::Frame>();
  f->width = 1920;
  f->height = 1080;
  f->orient = {0, 1, -1, 0};
  f->kind = nsf::FormatKind::Nv12Video;
  f->bt709 = true;
  f->transfer709 = true;
  f->content = nv12(1920, 1080, 16);
  s.replace(f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = draw_of(s, c.rect);
    d.opacity = 0.5f;
    const SurfaceDraw draws[] = {d};
    r->prepare(*rec.device, *rec.queue, draws, 2000, 2000);
    const auto b = r->block(0);
    EXPECT_EQ(b.sampling, (std::array<float, 4>{c.exact ? 1.f : 0.f, 1920, 1080, 0}));
    EXPECT_EQ(b.image, c.image);
    EXPECT_EQ(b.color, (std::array<float, 4>{1, 1, 1, 0.5f}));
    EXPECT_EQ(b.orient, (std::array<float, 4>{0, 1, -1, 0}));
    EXPECT_EQ(b.viewport, (std::array<float, 4>{2000, 2000, 0, 0}));
  }
  r->set_unconverted(true);
  const SurfaceDraw draws[] = {draw_of(s, {0, 0, 10, 10})};
  r->prepare(*rec.device, *rec.queue, draws, 64, 64);
  EXPECT_EQ(r->block(0).color[2], 2.f);
  r->target(*rec.queue, 0, {10, 20, 30, 40});
  EXPECT_EQ(r->block(0).viewport, (std::array<float, 4>{30, 40, 10, 20}));
}

TEST(SurfaceRenderer, NineObservedSurfacesTakeOneTimingSlot) {
  Recorder rec(false);
  auto r = SurfaceRenderer::make(*rec.device, gpu::TextureFormat::Bgra8Unorm);
  std::vector<NativeSurface> surfaces;
  std::vector<SurfaceDraw> draws;
  for (int i = 0; i < 9; ++i) {
    auto s = NativeSurface::make();
    s.set_observer([](const nsf::FrameTiming&) {});
    ASSERT_TRUE(s.push_bytes(bgra(2, 2), std::uint64_t(i)));
    surfaces.push_back(s);
    draws.push_back(draw_of(s, {float(i), 0, 2, 2}));
  }
  r->prepare(*rec.device, *rec.queue, draws, 64, 64);
  EXPECT_EQ(r->counts().free_slots, 7u);
  r->prepare(*rec.device, *rec.queue, draws, 64, 64);
  EXPECT_EQ(r->counts().free_slots, 7u);  // the last frame's unused slot came back first
}

// Timings per token as the observer saw them.
struct Seen {
  std::mutex mutex;
  std::vector<nsf::FrameTiming> all;
  void add(const nsf::FrameTiming& t) {
    std::lock_guard l(mutex);
    all.push_back(t);
  }
  std::vector<nsf::FrameTiming> completed() {
    std::lock_guard l(mutex);
    std::vector<nsf::FrameTiming> out;
    for (const auto& t : all)
      if (t.completed) out.push_back(t);
    return out;
  }
  bool wait_completed(std::size_t n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (completed().size() < n)
      if (std::chrono::steady_clock::now() > until) return false;
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }
};

TEST(SurfaceRendererThreads, TimedFramesReportSubmissionThenGpuTimes) {
  Recorder rec;
  auto r = SurfaceRenderer::make(*rec.device, gpu::TextureFormat::Bgra8Unorm);
  Frame frame(rec, *r);
  auto s = NativeSurface::make();
  Seen seen;
  s.set_observer([&](const nsf::FrameTiming& t) { seen.add(t); });
  ASSERT_TRUE(s.push_bytes(bgra(2, 2), 42));
  const SurfaceDraw draws[] = {draw_of(s, {0, 0, 2, 2})};
  frame.run(draws);
  ASSERT_TRUE(seen.wait_completed(1));
  std::lock_guard l(seen.mutex);
  ASSERT_EQ(seen.all.size(), 2u);
  EXPECT_FALSE(seen.all[0].completed);
  EXPECT_EQ(seen.all[0].token, 42u);
  const auto& done = seen.all[1];
  EXPECT_EQ(done.token, 42u);
  EXPECT_EQ(done.submitted, seen.all[0].submitted);
  ASSERT_TRUE(done.gpu_start && done.gpu_end);
  EXPECT_LE(*done.gpu_start, *done.gpu_end);
}

TEST(SurfaceRendererThreads, AllSlotsInFlightOrAFailedReadbackGiveNoGpuTimes) {
  Recorder rec(false);
  auto r = SurfaceRenderer::make(*rec.device, gpu::TextureFormat::Bgra8Unorm);
  Frame frame(rec, *r);
  auto s = NativeSurface::make();
  Seen seen;
  s.set_observer([&](const nsf::FrameTiming& t) { seen.add(t); });
  const SurfaceDraw draws[] = {draw_of(s, {0, 0, 2, 2})};
  for (std::uint64_t i = 0; i < 9; ++i) {
    ASSERT_TRUE(s.push_bytes(bgra(2, 2), i));
    frame.run(draws);
    if (i == 7) {
      EXPECT_EQ(r->counts().free_slots, 0u);
    }
  }
  rec.rec.control->fail_mapping(1);
  // The readbacks are submissions of their own: keep completing until every frame reported.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (seen.completed().size() < 9 && std::chrono::steady_clock::now() < until) {
    gpu::recording::complete_work(*rec.device);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(seen.completed().size(), 9u);
  std::size_t timed = 0;
  for (const auto& t : seen.completed()) {
    SCOPED_TRACE(t.token);
    if (t.token == 8 || t.token == 0) {
      EXPECT_FALSE(t.gpu_start);  // no slot; the failed mapping
    }
    timed += t.gpu_start ? 1 : 0;
  }
  EXPECT_EQ(timed, 7u);
  while (r->counts().free_slots < 8 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(r->counts().free_slots, 8u);
}

TEST(SurfaceRendererThreads, DroppingTheRendererInFlightReportsWithoutGpuTimes) {
  Recorder rec(false);
  auto r = SurfaceRenderer::make(*rec.device, gpu::TextureFormat::Bgra8Unorm);
  auto s = NativeSurface::make();
  Seen seen;
  s.set_observer([&](const nsf::FrameTiming& t) { seen.add(t); });
  ASSERT_TRUE(s.push_bytes(bgra(2, 2), 3));
  const SurfaceDraw draws[] = {draw_of(s, {0, 0, 2, 2})};
  {
    Frame frame(rec, *r);
    frame.run(draws);
  }
  r.reset();
  gpu::recording::complete_work(*rec.device);
  (void)rec.device->poll({.wait = true, .timeout_ns = std::nullopt, .submission_index = std::nullopt});
  const auto done = seen.completed();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_FALSE(done[0].gpu_start);
  EXPECT_EQ(done[0].token, 3u);
}

}  // namespace
