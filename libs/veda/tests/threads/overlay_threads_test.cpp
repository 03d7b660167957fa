// An overlay's handle used from other threads, and the present worker that runs an overlay's
// last frame step on "veda present"; also run under ThreadSanitizer.
#include <veda/runtime/frame/present_worker.hpp>
#include <veda/host/overlay/shared.hpp>

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using veda::overlay::DisplayTarget;
using veda::overlay::PresenceRequest;

TEST(OverlayHandleThreads, ALaterRequestOfAFieldReplacesTheEarlierOne) {
  struct Case {
    const char* name;
    bool hide_first;
    bool fade_in;
  };
  const Case cases[] = {{"hide then fade in", true, true}, {"fade in then hide", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    veda::overlay::SharedCore core;
    std::thread poster([&] {
      if (c.hide_first) {
        core.hide();
        core.fade_in(250ms);
      } else {
        core.fade_in(250ms);
        core.hide();
      }
    });
    poster.join();
    const auto taken = core.take_requests();
    ASSERT_TRUE(taken.presence);
    EXPECT_EQ(std::holds_alternative<PresenceRequest::FadeIn>(taken.presence->v), c.fade_in);
    if (c.fade_in) {
      EXPECT_EQ(std::get<PresenceRequest::FadeIn>(taken.presence->v).duration, 250ms);
    }
    EXPECT_FALSE(core.take_requests().presence) << "taking leaves a default record";
  }
}

TEST(OverlayHandleThreads, TheSecondDisplayWinsAndTheFirstMonitorIsReleased) {
  veda::overlay::SharedCore core;
  auto handle = std::make_shared<int>(7);
  std::weak_ptr<int> watch = handle;
  std::thread poster([&, h = std::move(handle)]() mutable {
    core.set_display(DisplayTarget{DisplayTarget::Monitor{std::move(h), 7}});
    core.set_display(DisplayTarget{DisplayTarget::Display{2}});
  });
  poster.join();
  EXPECT_TRUE(watch.expired()) << "the replaced monitor handle is let go";
  const auto taken = core.take_requests();
  ASSERT_TRUE(taken.display);
  EXPECT_EQ(std::get<DisplayTarget::Display>(taken.display->v).id, 2u);
}

TEST(OverlayHandleThreads, WakesReachTheHostOnlyOnceConnected) {
  veda::overlay::OverlayHandle<int> handle;
  std::thread before([&] {
    handle.core().fade_in(1ms);  // no waker yet: nothing happens, nothing fails
    handle.update([](int& v, veda::el::Tx&) { v = 1; });
  });
  before.join();
  EXPECT_FALSE(handle.core().window_number());
  std::atomic<int> wakes{0};
  handle.core().set_waker(std::make_shared<const std::function<void()>>([&] { wakes.fetch_add(1); }));
  std::thread after([&] {
    handle.core().set_edge(1);
    handle.core().hide();
  });
  after.join();
  EXPECT_EQ(wakes.load(), 2);
  EXPECT_EQ(handle.shared()->take().size(), 1u) << "the update posted before the host connected waits";
  const auto taken = handle.core().take_requests();
  EXPECT_EQ(taken.edge, 1);
}

namespace pw = veda::frame::present_worker;

TEST(PresentWorkerStep, Transitions) {
  struct Case {
    pw::State from;
    pw::Event event;
    pw::State to;
  };
  const Case cases[] = {
      {pw::State::Idle, pw::Event::Finished, pw::State::Idle},   {pw::State::Idle, pw::Event::Sent, pw::State::Busy},
      {pw::State::Idle, pw::Event::Failed, pw::State::Closed},   {pw::State::Busy, pw::Event::Finished, pw::State::Idle},
      {pw::State::Busy, pw::Event::Sent, pw::State::Busy},       {pw::State::Busy, pw::Event::Failed, pw::State::Closed},
      {pw::State::Closed, pw::Event::Sent, pw::State::Closed},   {pw::State::Closed, pw::Event::Finished, pw::State::Closed},
  };
  for (const auto& c : cases) {
    pw::State s = c.from;
    (void)pw::step(s, c.event);
    EXPECT_EQ(s, c.to);
  }
}

// A job that waits until the test lets it finish.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return open; });
  }
};

TEST(PresentWorkerThreads, ASecondRunWaitsForTheFirstOutcome) {
  auto worker = pw::PresentWorker::spawn();
  ASSERT_TRUE(worker);
  EXPECT_EQ(worker->state(), pw::State::Idle);
  EXPECT_FALSE(worker->wait()) << "idle: at once";
  Gate gate;
  std::atomic<int> order{0};
  std::atomic<int> first_done{0}, second_seen_first{0};
  std::string name;
  EXPECT_FALSE(worker->run([&]() -> std::optional<std::string> {
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    gate.wait();
    first_done = ++order;
    return std::nullopt;
  }));
  EXPECT_EQ(worker->state(), pw::State::Busy);
  std::thread opener([&] {
    std::this_thread::sleep_for(20ms);
    gate.release();
  });
  EXPECT_FALSE(worker->run([&]() -> std::optional<std::string> {
    second_seen_first = first_done.load();
    return std::nullopt;
  }));
  // The second run could only be handed over once the first had finished.
  EXPECT_EQ(first_done.load(), 1);
  EXPECT_FALSE(worker->wait());
  EXPECT_EQ(second_seen_first.load(), 1);
  EXPECT_EQ(name, "veda present");
  opener.join();
}

TEST(PresentWorkerThreads, AFailedJobClosesTheWorkerAndLaterJobsRunHere) {
  struct Case {
    const char* name;
    bool throws;
  };
  for (const Case c : {Case{"a failure answered", false}, Case{"a throw", true}}) {
    SCOPED_TRACE(c.name);
    auto worker = pw::PresentWorker::spawn();
    ASSERT_TRUE(worker);
    EXPECT_FALSE(worker->run([throws = c.throws]() -> std::optional<std::string> {
      if (throws) throw std::runtime_error("device lost");
      return std::string("device lost");
    }));
    std::atomic<bool> dropped_ran{false};
    const auto failure = worker->run([&]() -> std::optional<std::string> {
      dropped_ran = true;
      return std::nullopt;
    });
    ASSERT_TRUE(failure) << "the next run answers the failure instead of throwing";
    EXPECT_EQ(*failure, "device lost");
    EXPECT_FALSE(dropped_ran.load()) << "the frame handed over with the failure is dropped";
    EXPECT_EQ(worker->state(), pw::State::Closed);
    EXPECT_FALSE(worker->wait()) << "closed: at once";
    const auto here = std::this_thread::get_id();
    std::thread::id ran_on;
    EXPECT_FALSE(worker->run([&]() -> std::optional<std::string> {
      ran_on = std::this_thread::get_id();
      return std::nullopt;
    }));
    EXPECT_EQ(ran_on, here);
  }
}

TEST(PresentWorkerThreads, WithItsThreadGoneJobsRunInline) {
  auto worker = pw::PresentWorker::spawn();
  ASSERT_TRUE(worker);
  worker->end_thread();
  const auto here = std::this_thread::get_id();
  for (int i = 0; i < 2; ++i) {
    std::thread::id ran_on;
    EXPECT_FALSE(worker->run([&]() -> std::optional<std::string> {
      ran_on = std::this_thread::get_id();
      return std::nullopt;
    }));
    EXPECT_EQ(ran_on, here);
    EXPECT_EQ(worker->state(), pw::State::Idle) << "the next frame tries the channel again";
  }
}

TEST(PresentWorkerThreads, DroppingABusyWorkerWaitsThenJoins) {
  std::atomic<bool> finished{false};
  {
    auto worker = pw::PresentWorker::spawn();
    ASSERT_TRUE(worker);
    EXPECT_FALSE(worker->run([&]() -> std::optional<std::string> {
      std::this_thread::sleep_for(30ms);
      finished = true;
      return std::string("failed late");  // a failure seen at drop is discarded
    }));
  }
  EXPECT_TRUE(finished.load());
}

}  // namespace
