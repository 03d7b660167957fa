#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <gpu/encoder.hpp>
#include <gpu/recording.hpp>
#include <rivi_rodu/atlas/atlas.hpp>
#include <veda/render/prewarm.hpp>
#include <veda/render/renderer.hpp>
#include <veda/render/shader_text.hpp>

#include "rig.hpp"

namespace {

namespace prewarm = veda::render::prewarm;

struct CountingOpener {
  std::atomic<int> calls{0};
  gpu::recording::Recording recording = gpu::recording::create();
  prewarm::Opener opener() {
    return [this]() -> std::optional<prewarm::Opened> {
      ++calls;
      auto adapter = recording.instance->enumerate_adapters().front();
      auto device = *adapter->request_device({});
      return prewarm::Opened{nullptr, device, device->queue()};
    };
  }
};

TEST(Prewarm, TakeBeforeStartClosesTheSlot) {
  CountingOpener open;
  prewarm::Slot slot;
  EXPECT_FALSE(slot.take());
  slot.start(open.opener());
  EXPECT_FALSE(slot.take());
  EXPECT_EQ(open.calls, 0);
}

TEST(Prewarm, FirstTakerGetsTheWarmRendererTheSecondNothing) {
  CountingOpener open;
  std::atomic<int> hooked{-1};
  veda::render::gpu_events::HOOK = [&](int v) { hooked = v; };
  veda::render::gpu_events::WAITING = false;
  prewarm::Slot slot;
  slot.start(open.opener());
  slot.start(open.opener());  // already running: nothing
  auto warm = slot.take();
  veda::render::gpu_events::HOOK = nullptr;
  ASSERT_TRUE(warm);
  ASSERT_TRUE(warm->renderer);
  // The format every surface draws in: the first window compiles no pipeline of its own.
  EXPECT_EQ(warm->renderer->target_format(), gpu::TextureFormat::Bgra8UnormSrgb);
  EXPECT_TRUE(warm->renderer->main_pipeline()->is_valid());
  EXPECT_EQ(open.calls, 1);
  EXPECT_EQ(hooked, 0);
  EXPECT_TRUE(veda::render::gpu_events::WAITING.load());
  EXPECT_FALSE(slot.take());
}

TEST(Prewarm, TheWarmRendererBuildsWhatItIsAskedFor) {
  struct Case {
    prewarm::Warm warm;
    bool layers;
  };
  const Case cases[] = {{{}, false}, {{true, {}, {}, {}}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layers);
    CountingOpener open;
    prewarm::Slot slot;
    slot.start(open.opener(), c.warm);
    auto warm = slot.take();
    ASSERT_TRUE(warm);
    EXPECT_EQ(warm->renderer->pipeline_for(gpu::TextureFormat::Rgba16Float) != nullptr, c.layers);
  }
}

// A shadow under a box, the two kinds a capsule's first showing draws with their own programs.
prewarm::Warm rehearsing() {
  using veda::render::shader_text::Pin;
  veda::render::instance::Instance shadow;
  shadow.rect = {4, 8, 40, 20};
  shadow.radii = {10, 10, 10, 10};
  shadow.fill = {0, 0, 0, 0.5f};
  shadow.params = {0, 1, 6, 1};
  veda::render::instance::Instance box;
  box.rect = {4, 4, 40, 20};
  box.radii = {10, 10, 10, 10};
  box.fill = {0.1f, 0.1f, 0.1f, 1};
  box.params = {0, 0, 0, 1};
  return {false, {static_cast<std::size_t>(Pin::Shadow), static_cast<std::size_t>(Pin::Box)}, {}, {shadow, box}};
}

TEST(Prewarm, ARehearsalDrawsWithThePinnedProgramsBeforeTheRendererIsTaken) {
  using veda::render::shader_text::Pin;
  CountingOpener open;
  prewarm::Slot slot;
  slot.start(open.opener(), rehearsing());
  auto warm = slot.take();
  ASSERT_TRUE(warm);
  auto& renderer = *warm->renderer;
  // Built on the warm-up thread, not left to the shader thread: the rehearsal drew with them.
  for (const Pin pin : {Pin::Shadow, Pin::Box}) {
    const auto made = renderer.pinned_pipeline(static_cast<std::size_t>(pin));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->is_valid());
  }
  const auto log = gpu::recording::command_log(*warm->gpu.device);
  const auto drew = [&](std::string_view pipeline) {
    return std::any_of(log.begin(), log.end(), [&](const std::string& line) {
      return line.find("set_pipeline '" + std::string(pipeline) + "'") != std::string::npos;
    });
  };
  EXPECT_TRUE(drew("uber shadow"));
  EXPECT_TRUE(drew("uber box"));
  // The rehearsal's image is not the window's: a first frame of the same records and size
  // still draws whole.
  auto atlas = rivi_rodu::atlas::Atlas::empty();
  const auto frame = rehearsing().rehearsal;
  renderer.prepare_with_precision(*warm->gpu.device, *warm->gpu.queue, atlas, frame, 45, 29, renderer.srgb_blend());
  auto encoder = warm->gpu.device->create_command_encoder({"first frame"});
  renderer.draw_kept_image(encoder, 45, 29, renderer.target_format(), gpu::Color{0, 0, 0, 0});
  EXPECT_TRUE(renderer.last_repaint().whole);
  renderer.submit(*warm->gpu.queue, encoder);
  (void)warm->gpu.device->poll({true, std::nullopt, std::nullopt});
}

TEST(Prewarm, ARehearsedRendererBuildsItsUberPipelineOnlyForARecordThatNeedsOne) {
  CountingOpener open;
  prewarm::Slot slot;
  auto config = rehearsing();
  config.layers = true;
  slot.start(open.opener(), config);
  auto warm = slot.take();
  ASSERT_TRUE(warm);
  auto& renderer = *warm->renderer;
  EXPECT_EQ(renderer.main_pipeline(), nullptr);
  EXPECT_EQ(renderer.pipeline_for(gpu::TextureFormat::Rgba16Float), nullptr);
  // A kind without a pinned program (an inset shadow) draws with the uber pipeline, built then.
  auto records = rehearsing().rehearsal;
  records.back().params = {0, 3, 6, 1};
  auto atlas = rivi_rodu::atlas::Atlas::empty();
  renderer.prepare_with_precision(*warm->gpu.device, *warm->gpu.queue, atlas, records, 45, 29, renderer.srgb_blend());
  auto encoder = warm->gpu.device->create_command_encoder({"first frame"});
  renderer.draw_kept_image(encoder, 45, 29, renderer.target_format(), gpu::Color{0, 0, 0, 0});
  renderer.submit(*warm->gpu.queue, encoder);
  (void)warm->gpu.device->poll({true, std::nullopt, std::nullopt});
  ASSERT_NE(renderer.main_pipeline(), nullptr);
  EXPECT_TRUE(renderer.main_pipeline()->is_valid());
  const auto log = gpu::recording::command_log(*warm->gpu.device);
  EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                          [](const std::string& line) { return line.find("set_pipeline 'uber'") != std::string::npos; }));
}

TEST(Prewarm, WithoutARehearsalNothingIsDrawn) {
  CountingOpener open;
  prewarm::Slot slot;
  auto warm_config = rehearsing();
  warm_config.rehearsal.clear();
  slot.start(open.opener(), warm_config);
  auto warm = slot.take();
  ASSERT_TRUE(warm);
  for (const auto& line : gpu::recording::command_log(*warm->gpu.device))
    EXPECT_EQ(line.find("render pass"), std::string::npos) << line;
}

TEST(Prewarm, ReadinessTellsOfTheWarmUpsEndOnceWithoutWaitingForIt) {
  CountingOpener open;
  auto release = std::make_shared<std::promise<void>>();
  auto inner = open.opener();
  prewarm::Slot slot;
  EXPECT_EQ(slot.readiness(), prewarm::Readiness::None);
  slot.start([release, inner] {
    release->get_future().wait();
    return inner();
  });
  std::promise<void> told;
  std::atomic<int> calls{0};
  EXPECT_EQ(slot.readiness([&] {
    if (calls++ == 0) told.set_value();
  }),
            prewarm::Readiness::Running);
  EXPECT_EQ(slot.readiness(), prewarm::Readiness::Running);
  release->set_value();
  told.get_future().wait();
  EXPECT_EQ(slot.readiness(), prewarm::Readiness::Ready);
  EXPECT_TRUE(slot.take());
  EXPECT_EQ(slot.readiness(), prewarm::Readiness::None) << "taken: nothing waits any more";
  EXPECT_EQ(calls, 1);
}

TEST(Prewarm, NoDeviceGivesNothing) {
  prewarm::Slot slot;
  slot.start([]() -> std::optional<prewarm::Opened> { return std::nullopt; });
  EXPECT_FALSE(slot.take());
}

TEST(Prewarm, DiscardWhileRunningReturnsAtOnce) {
  // The thread goes on building its renderer on the recording device after the opener
  // returns: it holds the opener until its very end.
  auto open = std::make_shared<CountingOpener>();
  auto release = std::make_shared<std::promise<void>>();
  auto inner = open->opener();
  auto slot = std::make_unique<prewarm::Slot>();
  slot->start([release, inner, open]() {
    release->get_future().wait();
    return inner();
  });
  slot->discard();  // the thread is still waiting: this must not wait for it
  EXPECT_FALSE(slot->take());
  release->set_value();
  while (open.use_count() > 1) std::this_thread::yield();
  EXPECT_EQ(open->calls, 1);
}

}  // namespace
