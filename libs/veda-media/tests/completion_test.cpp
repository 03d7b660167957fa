// The completion worker's signal, and its thread against a poll the test holds.
#include <veda_media/native_surface/completion.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace veda_media::native_surface::pipeline::completion;

TEST(CompletionSignal, WakesAbsorbIntoOnePollOrOneMore) {
  struct Case {
    Signal from, to;
  };
  const Case cases[] = {
      {Signal::Sleeping, Signal::Woken},
      {Signal::Woken, Signal::Woken},  // a second wake while sleeping adds no poll
      {Signal::Polling, Signal::PollingWake},
      {Signal::PollingWake, Signal::PollingWake},
      {Signal::Stopped, Signal::Stopped},
  };
  for (const auto& c : cases) EXPECT_EQ(on_wake(c.from), c.to) << int(c.from);
}

// A poll that waits for the test's go-ahead, answering as told.
struct HeldPoll {
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0, released = 0;
  bool in_flight = false;

  std::expected<gpu::PollStatus, gpu::PollError> poll() {
    std::unique_lock l(mutex);
    const int mine = ++started;
    changed.notify_all();
    changed.wait(l, [&] { return released >= mine; });
    return in_flight ? gpu::PollStatus::Poll : gpu::PollStatus::QueueEmpty;
  }
  bool wait_started(int n) {
    std::unique_lock l(mutex);
    return changed.wait_for(l, std::chrono::seconds(30), [&] { return started >= n; });
  }
  void release() {
    std::lock_guard l(mutex);
    ++released;
    changed.notify_all();
  }
};

bool wait_for(const CompletionWorker& w, Signal s) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (w.signal() != s)
    if (std::chrono::steady_clock::now() > until) return false;
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

TEST(CompletionThreads, AWakeWhilePollingPollsAgainBeforeSleeping) {
  HeldPoll held;
  auto worker = CompletionWorker::spawn_with([&] { return held.poll(); });
  EXPECT_EQ(worker.signal(), Signal::Sleeping);
  worker.wake();
  ASSERT_TRUE(held.wait_started(1));
  worker.wake();
  worker.wake();
  EXPECT_EQ(worker.signal(), Signal::PollingWake);
  held.release();
  ASSERT_TRUE(held.wait_started(2));
  held.release();
  ASSERT_TRUE(wait_for(worker, Signal::Sleeping));
  EXPECT_EQ(worker.polls(), 2u);
  worker.stop();
  EXPECT_EQ(worker.signal(), Signal::Stopped);
}

TEST(CompletionThreads, WorkInFlightKeepsPollingUntilTheQueueEmpties) {
  HeldPoll held;
  held.in_flight = true;
  auto worker = CompletionWorker::spawn_with([&] { return held.poll(); });
  worker.wake();
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(held.wait_started(i));
    if (i == 3) {
      std::lock_guard l(held.mutex);
      held.in_flight = false;
    }
    held.release();
  }
  ASSERT_TRUE(wait_for(worker, Signal::Sleeping));
  EXPECT_EQ(worker.polls(), 3u);
}

TEST(CompletionThreads, StopOnItsOwnThreadReturnsWithoutJoining) {
  std::optional<CompletionWorker> worker;
  std::mutex m;
  std::condition_variable cv;
  bool stopped = false;
  worker.emplace(CompletionWorker::spawn_with([&]() -> std::expected<gpu::PollStatus, gpu::PollError> {
    worker->stop();  // as a work-done callback dropping the renderer would
    std::lock_guard l(m);
    stopped = true;
    cv.notify_all();
    return gpu::PollStatus::QueueEmpty;
  }));
  worker->wake();
  std::unique_lock l(m);
  ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(30), [&] { return stopped; }));
  l.unlock();
  ASSERT_TRUE(wait_for(*worker, Signal::Stopped));
  worker.reset();
}

TEST(CompletionThreads, ALostDeviceEndsTheThread) {
  auto worker = CompletionWorker::spawn_with([]() -> std::expected<gpu::PollStatus, gpu::PollError> {
    return std::unexpected(gpu::PollError::Lost);
  });
  worker.wake();
  EXPECT_TRUE(wait_for(worker, Signal::Stopped));
}

}  // namespace
