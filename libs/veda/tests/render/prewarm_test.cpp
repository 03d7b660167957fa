#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <gpu/recording.hpp>
#include <veda/render/prewarm.hpp>
#include <veda/render/renderer.hpp>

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
  const Case cases[] = {{{}, false}, {{true, {}}, true}};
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
