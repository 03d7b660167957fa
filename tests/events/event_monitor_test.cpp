#include <velloran/macos/event_monitor.hpp>
#include <velloran/macos/spaces.hpp>

#include <platform/main_loop.hpp>
#include <platform/sim/desktop.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using velloran::macos::events::EventFlags;
using velloran::macos::events::EventLoop;
using velloran::macos::events::WindowEventMonitor;
using velloran::model::AppInstanceId;
namespace events = velloran::macos::events;
namespace spaces = velloran::macos::spaces;
namespace sim = platform::sim;

sim::AppSpec app_spec(std::int32_t pid, double launch_date = 1'700'000'000.0) {
  sim::AppSpec app;
  app.pid = pid;
  app.launch_date = launch_date;
  app.bundle_id = "com.example.app" + std::to_string(pid);
  app.name = "App " + std::to_string(pid);
  return app;
}

sim::WindowSpec window_spec(std::uint32_t number) {
  sim::WindowSpec w;
  w.number = number;
  w.title = "window";
  w.frame = sim::Frame{100, 100, 400, 300};
  return w;
}

AppInstanceId id_of(std::int32_t pid) { return AppInstanceId{pid, 1'700'000'000'000}; }

struct Shared {
  std::shared_ptr<EventFlags> flags = std::make_shared<EventFlags>();
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
};

// ---------------------------------------------------------------- take_dirty

TEST(TakeDirty, TitleChangesWaitOutTheQuietPeriodWhileOtherChangesDoNot) {
  struct Step {
    int at_ms;
    bool dirty;
    bool pending;
    bool expected;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"initial dirty is taken once", {{0, false, false, true}, {10, false, false, false}, {900, false, false, false}}},
      {"a burst of titles gives one take per 500 ms",
       {{0, false, false, true},
        {600, false, true, true},
        {650, false, true, false},
        {900, false, false, false},
        {1099, false, false, false},
        {1100, false, false, true},
        {1200, false, false, false}}},
      {"dirty within the quiet period is taken at once",
       {{0, false, false, true}, {100, true, false, true}, {150, true, false, true}}},
      {"a dirty take clears a waiting title change",
       {{0, false, true, true}, {600, false, false, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EventFlags flags;
    std::optional<base::Instant> last_take;
    base::Instant start{5'000'000'000};
    for (const auto& s : c.steps) {
      SCOPED_TRACE(s.at_ms);
      if (s.dirty) flags.dirty.store(true);
      if (s.pending) flags.pending.store(true);
      EXPECT_EQ(events::take_dirty(flags, last_take, start + std::chrono::milliseconds(s.at_ms)), s.expected);
    }
  }
}

// ---------------------------------------------------------------- the event loop core

class EventLoopTest : public ::testing::Test {
 protected:
  base::VirtualClock clock;
  sim::Desktop desktop{clock, 1};
  Shared shared;
  EventLoop loop{desktop.services(), shared.flags, shared.stop};

  // Steps like the thread: a pass, then straight on to its deadline.
  base::Instant run_to_next() {
    auto deadline = loop.pass(clock.now());
    clock.advance(deadline.saturating_since(clock.now()));
    return deadline;
  }
};

TEST_F(EventLoopTest, RefusedSubscriptionsBackOffFromHalfASecondToAMinute) {
  auto app = app_spec(40);
  app.refuses_observers = true;
  desktop.launch(app);
  const base::Instant start = clock.now();
  std::vector<double> attempts;
  std::optional<events::Retry> seen;
  while (clock.now().saturating_since(start) < 200s) {
    loop.pass(clock.now());
    auto& retries = loop.subscriptions().retries;
    ASSERT_TRUE(retries.contains(id_of(40)));
    ASSERT_FALSE(loop.subscriptions().registrations.contains(id_of(40)));
    auto retry = retries.at(id_of(40));
    if (!seen || retry != *seen) {
      attempts.push_back(std::chrono::duration<double>(clock.now().saturating_since(start)).count());
      seen = retry;
    }
    run_to_next();
  }
  const std::vector<double> expected = {0, 0.5, 1.5, 3.5, 7.5, 15.5, 31.5, 63.5, 123.5, 183.5};
  EXPECT_EQ(attempts, expected);
}

TEST_F(EventLoopTest, AnApplicationThatQuitsWhileWaitingLeavesTheRetriesAtTheNextRefresh) {
  struct Case {
    const char* name;
    bool apps_changed;  // a termination notice, or just the periodic refresh
  };
  const Case cases[] = {{"notice", true}, {"periodic", false}};
  std::int32_t pid = 50;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = app_spec(++pid);
    app.refuses_observers = true;
    desktop.launch(app);
    shared.flags->apps_changed.store(true);
    loop.pass(clock.now());
    ASSERT_TRUE(loop.subscriptions().retries.contains(id_of(pid)));
    desktop.quit(pid);
    if (c.apps_changed) {
      shared.flags->apps_changed.store(true);
      loop.pass(clock.now());
    } else {
      clock.advance(10s);
      loop.pass(clock.now());
      EXPECT_TRUE(loop.subscriptions().retries.contains(id_of(pid)));  // not refreshed yet
      clock.advance(5s);
      loop.pass(clock.now());
    }
    EXPECT_FALSE(loop.subscriptions().retries.contains(id_of(pid)));
    EXPECT_FALSE(loop.subscriptions().known.contains(id_of(pid)));
  }
}

TEST_F(EventLoopTest, ALaunchNoticeRefreshesBeforeThePeriodicRefreshIsDue) {
  loop.pass(clock.now());
  desktop.launch(app_spec(60));
  clock.advance(1s);
  loop.pass(clock.now());
  EXPECT_FALSE(loop.subscriptions().registrations.contains(id_of(60)));
  shared.flags->apps_changed.store(true);
  shared.flags->dirty.store(false);
  loop.pass(clock.now());
  EXPECT_TRUE(loop.subscriptions().registrations.contains(id_of(60)));
  EXPECT_TRUE(shared.flags->dirty.load());  // the set changed
}

// Where the registry reports every launch and exit, the list is never read on the period:
// an application that appeared unannounced stays unread however long the wait, the wait has
// no refresh deadline, and the notice brings the read; retries keep their own deadlines.
TEST(EventLoopOfReportedLaunches, ReadsTheListOnlyWhenALaunchOrExitIsReported) {
  base::VirtualClock clock;
  sim::Desktop desktop{clock, 1};
  Shared shared;
  EventLoop loop{desktop.services(), shared.flags, shared.stop, nullptr, true};
  const base::Instant first = loop.pass(clock.now());
  EXPECT_GE(first, clock.now() + std::chrono::minutes(30)) << "a refresh deadline";
  desktop.launch(app_spec(80));
  shared.flags->apps_changed.store(false);  // as if the notice had not come
  clock.advance(60s);
  loop.pass(clock.now());
  EXPECT_FALSE(loop.subscriptions().known.contains(id_of(80))) << "read on the period";
  shared.flags->apps_changed.store(true);
  loop.pass(clock.now());
  EXPECT_TRUE(loop.subscriptions().registrations.contains(id_of(80)));
  auto refusing = app_spec(81);
  refusing.refuses_observers = true;
  desktop.launch(refusing);
  shared.flags->apps_changed.store(true);
  EXPECT_EQ(loop.pass(clock.now()), clock.now() + 500ms) << "the retry keeps its deadline";
}

TEST_F(EventLoopTest, TheDeadlineIsTheEarlierOfRefreshAndRetry) {
  auto first = loop.pass(clock.now());
  EXPECT_EQ(first, clock.now() + 15s);
  auto app = app_spec(70);
  app.refuses_observers = true;
  desktop.launch(app);
  shared.flags->apps_changed.store(true);
  EXPECT_EQ(loop.pass(clock.now()), clock.now() + 500ms);
  EXPECT_EQ(events::wait_slice(clock.now(), clock.now() + 500ms), 100ms);
  EXPECT_EQ(events::wait_slice(clock.now(), clock.now() + 30ms), 30ms);
  EXPECT_EQ(events::wait_slice(clock.now(), clock.now() - 1s), 0ms);
}

TEST_F(EventLoopTest, NotificationsRaiseTheirFlagsAndNewWindowsAreSubscribed) {
  desktop.launch(app_spec(80));
  auto existing = desktop.open_window(80, window_spec(801));
  loop.pass(clock.now());
  ASSERT_TRUE(loop.subscriptions().registrations.contains(id_of(80)));
  auto& flags = *shared.flags;
  auto reset = [&] {
    flags.dirty.store(false);
    flags.created.store(false);
    flags.pending.store(false);
  };

  reset();
  desktop.set_title(existing, "renamed");
  loop.dispatch();
  EXPECT_TRUE(flags.pending.load());
  EXPECT_FALSE(flags.dirty.load());

  reset();
  desktop.set_window_frame(existing, sim::Frame{120, 100, 400, 300});
  loop.dispatch();
  EXPECT_TRUE(flags.dirty.load());
  EXPECT_FALSE(flags.created.load());

  reset();
  auto added = desktop.open_window(80, window_spec(802));
  loop.dispatch();
  EXPECT_TRUE(flags.created.load());
  EXPECT_TRUE(flags.dirty.load());

  reset();
  desktop.set_minimized(added, true);  // only a subscribed window reports this
  loop.dispatch();
  EXPECT_TRUE(flags.dirty.load());
}

TEST_F(EventLoopTest, TheApplicationSetSkipsThisProgramAndTakesWindowOwnersTheRegistryHides) {
  auto own_bundle = app_spec(90);
  own_bundle.bundle_id = "halvorn.velloran";
  desktop.launch(own_bundle);
  auto prohibited = app_spec(91);
  prohibited.policy = platform::apps::ActivationPolicy::Prohibited;
  desktop.launch(prohibited);
  auto prohibited_with_window = app_spec(92);
  prohibited_with_window.policy = platform::apps::ActivationPolicy::Prohibited;
  desktop.launch(prohibited_with_window);
  desktop.open_window(92, window_spec(921));
  desktop.launch(app_spec(93));
  auto own_pid = app_spec(1);
  desktop.launch(own_pid);

  auto apps = events::running_application_instances(desktop, desktop);
  std::vector<std::int32_t> pids;
  for (const auto& a : apps) pids.push_back(a.pid);
  EXPECT_EQ(pids, (std::vector<std::int32_t>{93, 92}));
}

// ---------------------------------------------------------------- the thread and the monitor

// With a waker the sources write to the pipe themselves, one byte per batch of queued
// notifications, so the thread may wait for its deadline instead of in slices; a raised
// flag wakes the main loop once, on its rise.
TEST(EventLoopWake, QueuedNotificationsWakeTheThreadAndRaisedFlagsTheMainLoop) {
  base::VirtualClock clock;
  sim::Desktop desktop{clock, 1};
  Shared shared;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  auto waker = std::make_shared<events::Waker>(fds[1]);
  EventLoop loop{desktop.services(), shared.flags, shared.stop, waker};
  desktop.launch(app_spec(80));
  auto window = desktop.open_window(80, window_spec(801));
  loop.pass(clock.now());
  loop.dispatch();
  ASSERT_TRUE(loop.subscriptions().registrations.contains(id_of(80)));
  EXPECT_TRUE(loop.sources_signal());
  (void)events::wait_for_wake(fds[0], 0ms);
  shared.flags->dirty.store(false);

  const auto main_wakes = platform::main_loop::wakes();
  desktop.set_window_frame(window, sim::Frame{120, 100, 400, 300});
  desktop.set_window_frame(window, sim::Frame{140, 100, 400, 300});
  EXPECT_EQ(events::wait_for_wake(fds[0], 0ms), events::WaitResult::Woken);
  EXPECT_EQ(events::wait_for_wake(fds[0], 0ms), events::WaitResult::TimedOut) << "one byte for the batch";
  EXPECT_EQ(loop.dispatch(), 2u);
  EXPECT_EQ(platform::main_loop::wakes(), main_wakes + 1) << "the second change found the flag raised";

  desktop.set_window_frame(window, sim::Frame{160, 100, 400, 300});
  EXPECT_EQ(events::wait_for_wake(fds[0], 0ms), events::WaitResult::Woken) << "a new batch after the dispatch";

  const base::Instant now{1'000'000'000};
  EXPECT_EQ(events::wait_time(now, now + 15s, true), 15s);
  EXPECT_EQ(events::wait_time(now, now + 15s, false), events::MAX_SLICE);
  waker->close();
  close(fds[0]);
}

// A loop without a waker keeps its wait to slices.
TEST_F(EventLoopTest, WithoutAWakerTheSourcesDoNotSignal) {
  desktop.launch(app_spec(80));
  loop.pass(clock.now());
  ASSERT_TRUE(loop.subscriptions().registrations.contains(id_of(80)));
  EXPECT_FALSE(loop.sources_signal());
}

TEST(WaitForWake, EndsOnAWakeByteAndOnTheClosedWriteEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  EXPECT_EQ(events::wait_for_wake(fds[0], 0ms), events::WaitResult::TimedOut);
  events::Waker waker(fds[1]);
  waker.wake();
  waker.wake();
  EXPECT_EQ(events::wait_for_wake(fds[0], 60s), events::WaitResult::Woken);
  EXPECT_EQ(events::wait_for_wake(fds[0], 0ms), events::WaitResult::TimedOut);  // drained

  // A long wait ends when the write end closes, not when its time runs out.
  events::WaitResult result = events::WaitResult::TimedOut;
  std::thread waiter([&] { result = events::wait_for_wake(fds[0], 60s); });
  waker.close();
  waker.wake();  // after the close: writes nothing, fails nothing
  waiter.join();
  EXPECT_EQ(result, events::WaitResult::Closed);
  close(fds[0]);
}

// Waits for a condition the event thread brings about; never for a time rule.
template <class F>
bool eventually(F condition) {
  for (int i = 0; i < 20'000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return condition();
}

TEST(WindowEventMonitor, TakesTheInitialDirtyOnceAndStopsWhenDropped) {
  base::VirtualClock clock;
  sim::Desktop desktop(clock, 1);
  {
    WindowEventMonitor monitor(desktop.services(), clock);
    EXPECT_TRUE(monitor.has_thread());
    EXPECT_TRUE(monitor.take_dirty());
    EXPECT_FALSE(monitor.take_dirty());
    clock.advance(2s);
    EXPECT_FALSE(monitor.take_dirty());
  }  // the destructor closes the pipe and joins; reaching here is the test
  SUCCEED();
}

// A child started while the monitor lives inherits none of its descriptors: one holding the
// pipe's write end would keep the loop from seeing it closed until the next refresh.
TEST(WindowEventMonitor, ItsDescriptorsCloseOnExec) {
  auto open_fds = [] {
    std::vector<int> listed;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
      listed.push_back(std::stoi(entry.path().filename().string()));
    // The listing's own descriptor is closed by now.
    std::erase_if(listed, [](int fd) { return fcntl(fd, F_GETFD) == -1; });
    return listed;
  };
  base::VirtualClock clock;
  sim::Desktop desktop(clock, 1);
  const auto before = open_fds();
  WindowEventMonitor monitor(desktop.services(), clock);
  ASSERT_TRUE(monitor.has_thread());
  int added = 0;
  for (int fd : open_fds()) {
    if (std::find(before.begin(), before.end(), fd) != before.end()) continue;
    ++added;
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
  }
  EXPECT_GE(added, 1);
}

TEST(WindowEventMonitor, ALaunchIsSubscribedWithoutWaitingForTheRefresh) {
  base::VirtualClock clock;  // never advanced: the 15 s refresh cannot come due
  sim::Desktop desktop(clock, 1);
  WindowEventMonitor monitor(desktop.services(), clock);
  ASSERT_TRUE(monitor.take_dirty());
  desktop.launch(app_spec(100));
  auto key = desktop.open_window(100, window_spec(1001));
  ASSERT_TRUE(eventually([&] { return monitor.take_dirty(); }));  // the application set changed
  // Subscribed: moving its window reaches the flags through the thread.
  clock.advance(1s);
  desktop.set_window_frame(key, sim::Frame{300, 100, 400, 300});
  EXPECT_TRUE(eventually([&] { return monitor.take_dirty(); }));
}

TEST(WindowEventMonitor, WorkspaceNoticesRaiseTheirFlags) {
  base::VirtualClock clock;
  sim::Desktop desktop(clock, 1);
  desktop.launch(app_spec(110));
  WindowEventMonitor monitor(desktop.services(), clock);
  ASSERT_TRUE(eventually([&] { return monitor.take_dirty() && !monitor.take_dirty(); }));

  desktop.activate(110);
  EXPECT_TRUE(monitor.flags().activated.exchange(false));

  desktop.set_hidden(110, true);
  EXPECT_TRUE(monitor.take_dirty());

  spaces::PENDING.store(false);
  spaces::CHANGED_AT.store(0);
  desktop.change_space();
  EXPECT_NE(spaces::CHANGED_AT.load(), 0u);
  EXPECT_TRUE(spaces::PENDING.exchange(false));
}

TEST(Spaces, StampsAreNonZeroFromTheFirstNanosecondAndSaturate) {
  const base::Instant epoch{1'000};
  EXPECT_EQ(spaces::stamp_between(epoch, epoch), 1u);
  EXPECT_EQ(spaces::stamp_between(epoch, epoch - 5ns), 1u);  // never before the epoch
  EXPECT_EQ(spaces::stamp_between(epoch, epoch + 2s), 2'000'000'001u);
  EXPECT_EQ(spaces::stamp_between(base::Instant{std::numeric_limits<std::int64_t>::min()},
                                  base::Instant{std::numeric_limits<std::int64_t>::max()}),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(spaces::instant_of(0, epoch), std::nullopt);
  EXPECT_EQ(spaces::instant_of(2'000'000'001u, epoch), epoch + 2s);
}

}  // namespace
