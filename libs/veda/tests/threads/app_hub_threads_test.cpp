// The app hub while the main thread takes work as other threads queue it; also run under
// ThreadSanitizer.
#include <veda/host/app/handle.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace hub = veda::app::requests;

struct Seen {
  std::vector<int> values;
};

// Records its value when the update holding it is released; copies made on the way into
// the queue are disarmed, so only the queued update's own token counts.
struct HandOver {
  Seen* seen;
  int value;
  HandOver(Seen* s, int v) : seen(s), value(v) {}
  HandOver(HandOver&& o) noexcept : seen(std::exchange(o.seen, nullptr)), value(o.value) {}
  HandOver& operator=(HandOver&&) = delete;
  ~HandOver() {
    if (seen != nullptr) seen->values.push_back(value);
  }
};

TEST(AppHubThreads, UpdatesTakenWhileThreadsQueueArriveOnceInEachThreadsOrder) {
  auto shared = std::make_shared<hub::Shared<Seen>>();
  std::atomic<int> wakes{0};
  // The host's waker looks at the hub from the queuing thread, as a host asking itself
  // whether to post a turn would.
  shared->core->connect(std::make_shared<const std::function<void()>>([&] {
    (void)shared->has_updates();
    (void)shared->core->asks_window();
    wakes.fetch_add(1);
  }));
  veda::app::AppHandle<Seen> handle(shared);
  constexpr int THREADS = 3;
  constexpr int PER_THREAD = 200;
  Seen state;  // written only by the taking thread
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([handle, t, &done, &state] {
      for (int i = 0; i < PER_THREAD; ++i)
        handle.update_if([token = HandOver(&state, t * 1000 + i)](Seen&, veda::el::Tx&) { return true; });
      done.fetch_add(1);
    });
  // The taking thread releases each update in the order it was handed over.
  auto run_all = [&] {
    for (auto& update : shared->take_updates()) update = hub::Update<Seen>();
  };
  while (done.load() < THREADS) run_all();
  for (auto& t : threads) t.join();
  run_all();

  ASSERT_EQ(state.values.size(), static_cast<std::size_t>(THREADS * PER_THREAD));
  std::vector<int> next(THREADS, 0);
  for (int v : state.values) {
    const int t = v / 1000;
    EXPECT_EQ(v % 1000, next[t]) << "thread " << t;
    next[t] = v % 1000 + 1;
  }
  EXPECT_EQ(wakes.load(), 1 + THREADS * PER_THREAD);
}

TEST(AppHubThreads, OpenNumbersTakenWhileThreadsOpenOnlyGrow) {
  hub::SharedCore core;
  constexpr int THREADS = 3;
  constexpr int PER_THREAD = 10000;
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < PER_THREAD; ++i) core.open();
      done.fetch_add(1);
    });
  std::uint64_t last = 0;
  std::size_t taken = 0;
  std::size_t older = 0;  // records carrying a number older than one already taken
  auto take = [&] {
    const hub::HostRequests r = core.take_window();
    if (!r.window) return;
    ++taken;
    if (r.order <= last) ++older;
    last = std::max(last, r.order);
  };
  while (done.load() < THREADS) take();
  for (auto& t : threads) t.join();
  take();
  EXPECT_GE(taken, 1u);
  EXPECT_EQ(older, 0u);
  EXPECT_FALSE(core.asks_window());
}

}  // namespace
