// The live lane as the window host sees it while workers publish values; also run under
// ThreadSanitizer.
#include <veda/runtime/motion/live_latch.hpp>
#include <zevo_zovi/live.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

namespace lane = veda::runtime::motion::live_latch;
namespace live = zevo_zovi::live;

TEST(LiveLaneThreads, WorkerValuesWakeTheIdleLaneUntilTaken) {
  std::atomic<int> woken{0};
  lane::LiveLane l{live::Wake::make([&] { woken.fetch_add(1); }), lane::IDLE, 0};
  auto source = live::Source::make();
  auto subscription = source->subscribe(l.wake);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 1; i <= 200; ++i) source->follow({static_cast<float>(i), 0, 0, 0});
    done.store(true, std::memory_order_release);
  });
  int frames = 0;
  while (!done.load(std::memory_order_acquire)) {
    if (l.pending()) {
      l.wake->take();  // the frame step's latch
      ++frames;
    }
  }
  worker.join();
  if (l.pending()) {
    l.wake->take();
    ++frames;
  }
  EXPECT_GE(woken.load(), 1);
  EXPECT_LE(woken.load(), frames);  // once per taken wake at most
  EXPECT_FALSE(l.pending());
  EXPECT_EQ(source->value()[0], 200.0f);
}

TEST(LiveLaneThreads, HiddenWakeHoldsTheWakerBackUntilVisible) {
  std::atomic<int> woken{0};
  lane::LiveLane l{live::Wake::make([&] { woken.fetch_add(1); }), lane::HIDDEN, 0};
  l.wake->visible(false);
  auto source = live::Source::make();
  auto subscription = source->subscribe(l.wake);
  std::thread worker([&] { source->follow({1, 0, 0, 0}); });
  worker.join();
  EXPECT_EQ(woken.load(), 0);
  EXPECT_FALSE(l.pending());
  l.state = lane::IDLE;
  l.wake->visible(true);
  EXPECT_EQ(woken.load(), 1);
  EXPECT_TRUE(l.pending());
}

}  // namespace
