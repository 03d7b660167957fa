#include <functional>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include <rivi_rodu/atlas/render_mode.hpp>
#include <veda/render/renderer.hpp>
#include <veda/render/variant.hpp>
#include <zevo_zovi/live.hpp>

#include "rig.hpp"

namespace {

using render_rig::Rig;
using veda::render::Lcd;

const std::string SUBPIXEL_HEAD = "veda: subpixel text can't blend by channel here (";

// A rig whose atlas wants subpixel text and whose outline variant is built.
struct SubpixelRig : Rig {
  std::promise<void> woken;
  std::atomic<int> wakes{0};
  std::shared_ptr<zevo_zovi::live::Wake> wake;
  explicit SubpixelRig(gpu::recording::Script script = {}) : Rig(std::move(script)) {
    wake = zevo_zovi::live::Wake::make([this] {
      if (wakes++ == 0) woken.set_value();
    });
    renderer->set_wake(wake);
    atlas.outlines.used = 2;
    atlas.subpixel_wanted = 1;
    atlas.subpixel = 1;
  }
};

TEST(Subpixel, RefusedWithItsReasonOnceAndDrawsGrayscale) {
  const std::system_error no_thread(std::make_error_code(std::errc::resource_unavailable_try_again), "clone");
  struct Case {
    const char* name;
    bool dual_source;
    veda::render::LcdStart start;
    std::string reason;
  };
  const Case cases[] = {
      {"no dual-source blending", false, {}, "the device has no dual-source blending)"},
      {"a text without the fragment entry", true, {[] { return std::optional<std::string>(); }, {}},
       "shader.wgsl's fragment entry moved)"},
      {"no thread to spawn", true, {{}, [&](const char*, std::function<void()>) { throw no_thread; }},
       std::string("no thread to compile it on: ") + no_thread.what() + ")"},
      {"a job dropped before it ran", true, {{}, [](const char*, std::function<void()>) {}},
       "its compile ended without a pipeline)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gpu::recording::Script script;
    if (!c.dual_source) script.adapters[0].features = script.adapters[0].features.without(gpu::Feature::DualSourceBlending);
    SubpixelRig rig(std::move(script));
    rig.renderer->set_lcd_start(c.start);
    testing::internal::CaptureStderr();
    rig.frame({});
    rig.frame({});
    const auto err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, SUBPIXEL_HEAD + c.reason + "; it draws grayscale\n");
    EXPECT_EQ(rig.renderer->lcd(), Lcd::Refused);
    EXPECT_FALSE(rig.renderer->subpixel_frame());
  }
}

TEST(Subpixel, ThreadIsNamedAndItsCompileReachesTheFrame) {
  // A spawner that runs the job inline: the pipeline is there for the same frame's poll.
  SubpixelRig rig;
  std::string named;
  rig.renderer->set_lcd_start({{}, [&](const char* name, std::function<void()> job) {
    named = name;
    job();
  }});
  rig.frame({});
  EXPECT_EQ(named, "veda-subpixel-shader");
  EXPECT_EQ(rig.renderer->lcd(), Lcd::Ready);
}

TEST(Subpixel, CompiledOffThreadThenDrawsWithItsPipeline) {
  SubpixelRig rig;
  // The compile thread starts only after the first frame is checked, so a fast thread cannot
  // finish inside that frame.
  std::function<void()> held;
  rig.renderer->set_lcd_start({{}, [&](const char*, std::function<void()> job) { held = std::move(job); }});
  auto woken = rig.woken.get_future();
  rig.frame({});
  EXPECT_EQ(rig.renderer->lcd(), Lcd::Compiling);
  ASSERT_TRUE(held);
  std::thread compile(std::move(held));
  woken.wait();
  compile.join();
  rig.wake->take();
  // Boxes draw with their pinned pipeline, which blends as the subpixel one does for them; a
  // record with none takes the subpixel pipeline.
  auto list = render_rig::rects(3);
  list[1].params[1] = 5;
  const auto log = rig.frame(list);
  EXPECT_EQ(rig.renderer->lcd(), Lcd::Ready);
  EXPECT_EQ(rig.wakes, 2);  // the compile thread, then the renderer that took the pipeline
  EXPECT_TRUE(rig.renderer->subpixel_frame());
  EXPECT_EQ(render_rig::lines_with(log, "set_pipeline 'uber subpixel'").size(), 1u);
  // Text that is not subpixel this frame draws with the premultiplied pipeline again.
  rig.atlas.subpixel = 0;
  EXPECT_TRUE(render_rig::lines_with(rig.frame(render_rig::rects(3)), "uber subpixel").empty());
}

TEST(Subpixel, CompileErrorIsPrintedAndRefuses) {
  SubpixelRig rig;
  rig.recording.control->refuse_pipeline({"uber subpixel", std::nullopt, gpu::ErrorFilter::Validation, "two outputs"});
  auto woken = rig.woken.get_future();
  testing::internal::CaptureStderr();
  rig.frame({});
  woken.wait();
  rig.frame({});
  const auto err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind(SUBPIXEL_HEAD, 0), 0u) << err;
  EXPECT_NE(err.find("two outputs"), std::string::npos) << err;
  EXPECT_EQ(rig.renderer->lcd(), Lcd::Refused);
}

TEST(Subpixel, TellsTheRasterWhetherItCanBlendByChannel) {
  namespace support = rivi_rodu::raster::support;
  struct Case {
    const char* name;
    bool dual_source;
    bool refuse_compile;
    int frames;      // after creation
    int dual_after;  // 0 unknown, 1 available, 2 not
  };
  const Case cases[] = {
      {"a device without it, at creation", false, false, 0, 2},
      {"a compile that fails", true, true, 2, 2},
      {"a compile that succeeds", true, false, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::DUAL.store(0);
    gpu::recording::Script script;
    if (!c.dual_source) script.adapters[0].features = script.adapters[0].features.without(gpu::Feature::DualSourceBlending);
    SubpixelRig rig(std::move(script));
    if (c.refuse_compile)
      rig.recording.control->refuse_pipeline({"uber subpixel", std::nullopt, gpu::ErrorFilter::Validation, "no"});
    auto woken = rig.woken.get_future();
    testing::internal::CaptureStderr();
    for (int f = 0; f < c.frames; ++f) {
      rig.frame({});
      if (f == 0) woken.wait();
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(support::DUAL.load(), c.dual_after);
  }
  support::DUAL.store(0);
}

TEST(Subpixel, FormatChangeDropsTheVariant) {
  SubpixelRig rig;
  auto woken = rig.woken.get_future();
  rig.frame({});
  woken.wait();
  rig.frame({});
  ASSERT_EQ(rig.renderer->lcd(), Lcd::Ready);
  rig.renderer->set_format(*rig.device, gpu::TextureFormat::Rgba8Unorm);
  EXPECT_EQ(rig.renderer->lcd(), Lcd::NotStarted);
  EXPECT_FALSE(rig.renderer->subpixel_frame() && rig.renderer->lcd() == Lcd::Ready);
}

}  // namespace
