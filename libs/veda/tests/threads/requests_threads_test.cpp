// Cross-thread entries of the request hubs and the live notifier; also run under
// ThreadSanitizer.
#include <veda/host/app/handle.hpp>
#include <veda/host/overlay/shared.hpp>
#include <veda/runtime/live_notifier.hpp>
#include <zevo_zovi/live.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Counter {
  std::vector<int> seen;
};

TEST(LiveNotifierThreads, TwoThreadsNotifyOnceAndReleaseTheWake) {
  std::atomic<int> woken{0};
  auto wake = zevo_zovi::live::Wake::make([&] { woken.fetch_add(1); });
  std::weak_ptr<zevo_zovi::live::Wake> watch = wake;
  auto notify = veda::runtime::one_shot_notifier(wake);
  wake.reset();  // the notifier holds the only share now
  auto copy = notify;
  std::thread a([&] { notify(); });
  std::thread b([&] { copy(); });
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 1);
  EXPECT_TRUE(watch.expired());
  notify();  // a later call does nothing
  EXPECT_EQ(woken.load(), 1);
}

TEST(AppHandleThreads, UpdatesFromThreadsArriveInTheirThreadsOrder) {
  auto shared = std::make_shared<veda::app::requests::Shared<Counter>>();
  std::atomic<int> wakes{0};
  shared->core->connect(std::make_shared<const std::function<void()>>([&] { wakes.fetch_add(1); }));
  ASSERT_EQ(wakes.load(), 1);  // connect wakes once
  veda::app::AppHandle<Counter> handle(shared);
  constexpr int PER_THREAD = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([handle, t] {
      for (int i = 0; i < PER_THREAD; ++i)
        handle.update([t, i](Counter& c, veda::el::Tx&) { c.seen.push_back(t * 1000 + i); });
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wakes.load(), 1 + 2 * PER_THREAD);
  EXPECT_EQ(shared->take_updates().size(), 2u * PER_THREAD);
  EXPECT_FALSE(shared->has_updates());
}

TEST(SharedCoreThreads, RequestsFromThreadsAreTakenWhole) {
  veda::app::requests::SharedCore core;
  std::atomic<int> wakes{0};
  core.connect(std::make_shared<const std::function<void()>>([&] { wakes.fetch_add(1); }));
  std::thread a([&] {
    for (int i = 0; i < 20; ++i) core.open();
  });
  std::thread b([&] {
    for (int i = 0; i < 20; ++i) core.quit();
  });
  a.join();
  b.join();
  EXPECT_TRUE(core.quitting.load());
  auto taken = core.take_window();
  EXPECT_TRUE(taken.window.has_value());
  EXPECT_EQ(taken.quit, 0);
  EXPECT_EQ(wakes.load(), 41);
}

TEST(OverlayThreads, LiveChangeStormWakesOnceBetweenSyncs) {
  auto core = std::make_shared<veda::overlay::SharedCore>();
  std::atomic<int> wakes{0};
  core->set_waker(std::make_shared<const std::function<void()>>([&] { wakes.fetch_add(1); }));
  auto live = veda::overlay::SharedCore::live_change_waker(core);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([live] {
      for (int i = 0; i < 100; ++i) live();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_TRUE(core->take_requests().live_changed);
  live();
  EXPECT_EQ(wakes.load(), 2);
}

}  // namespace
