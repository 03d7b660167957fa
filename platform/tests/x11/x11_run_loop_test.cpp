// The main loop's repeating timers: at their interval on the simulated loop's clock, held until
// due or news, gone once cancelled, and still firing while an X11 pop-up menu tracks; the X11
// loop at rest blocks in the kernel until a timer is due or news comes.
#include <gpu_test/xvfb.hpp>

#include <platform/ui/popup.hpp>
#include <platform/ui/run_loop.hpp>
#include <platform/ui/sim.hpp>
#include <platform/ui/vsync.hpp>
#include <platform/ui/x11.hpp>

#include <SDL.h>
#include <poll.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

namespace run_loop = platform::ui::run_loop;
using std::chrono::milliseconds;

// A deadline this far ahead, with this leeway.
using Ask = std::pair<base::Duration, base::Duration>;

// Waits for nothing, or for the deadline `ask` gives, asked again at every turn.
struct Idle final : platform::ui::Handler {
  std::optional<Ask> ask;
  void resumed(platform::ui::Loop&) override {}
  void new_events(platform::ui::Loop&, const platform::ui::StartCause&) override {}
  void window_event(platform::ui::Loop&, platform::ui::WindowId, const platform::ui::WindowEvent&) override {}
  void user_event(platform::ui::Loop&, std::any) override {}
  void about_to_wait(platform::ui::Loop& loop) override {
    loop.set_control_flow(ask ? platform::ui::ControlFlow::wait_until(loop.clock().now() + ask->first, ask->second)
                              : platform::ui::ControlFlow::wait());
  }
  void exiting(platform::ui::Loop&) override {}
};

// Milliseconds after `start` of each firing.
std::vector<long> since(base::Instant start, const std::vector<base::Instant>& at) {
  std::vector<long> out;
  for (const auto& a : at) out.push_back(static_cast<long>(a.saturating_since(start).count() / 1'000'000));
  return out;
}

TEST(RunLoop, ATimerRepeatsAtItsIntervalUntilCancelled) {
  platform::ui::sim::SimLoop loop;
  const base::Instant start = loop.clock().now();
  loop.set_horizon(start + std::chrono::seconds(1));
  std::vector<base::Instant> fired;
  run_loop::Timer timer;
  timer = run_loop::repeating(milliseconds(25), [&] {
    fired.push_back(loop.clock().now());
    if (fired.size() == 4) timer.cancel();
  });
  ASSERT_TRUE(timer.scheduled());
  Idle idle;
  ASSERT_TRUE(loop.run(idle));
  EXPECT_EQ(since(start, fired), (std::vector<long>{25, 50, 75, 100}));
  EXPECT_FALSE(timer.scheduled());
  EXPECT_FALSE(run_loop::any_scheduled());
  EXPECT_TRUE(loop.reached_horizon()) << "nothing woke the loop once the timer was gone";
}

// A held timer fires at once, then not before its work is due, except right after news.
TEST(RunLoop, AHeldTimerWaitsForItsWorkOrForNews) {
  platform::ui::sim::SimLoop loop;
  const base::Instant start = loop.clock().now();
  loop.set_horizon(start + std::chrono::seconds(1));
  const base::Instant work_at = start + milliseconds(200);
  std::vector<base::Instant> fired;
  run_loop::Timer timer = run_loop::repeating(
      milliseconds(25),
      [&] {
        fired.push_back(loop.clock().now());
        if (fired.size() == 5) timer.cancel();
      },
      [&]() -> std::optional<base::Duration> { return work_at.saturating_since(loop.clock().now()); });
  loop.at(start + milliseconds(60), [](platform::ui::sim::SimLoop&) { run_loop::news(); });
  Idle idle;
  ASSERT_TRUE(loop.run(idle));
  EXPECT_EQ(since(start, fired), (std::vector<long>{0, 60, 200, 225, 250}));
}

TEST(RunLoop, AFiringIsNeverReenteredAndDroppingATimerCancelsIt) {
  const base::Instant now{5'000'000'000};
  int outer = 0, inner = 0;
  run_loop::Timer other;
  run_loop::Timer timer = run_loop::repeating(milliseconds(10), [&] {
    ++outer;
    // A loop nested in the firing (a menu opened from it) runs the other timers only.
    (void)run_loop::fire_due(now + std::chrono::hours(1));
  });
  other = run_loop::repeating(milliseconds(10), [&] { ++inner; });
  EXPECT_EQ(run_loop::next_firing(now), now + milliseconds(10));
  EXPECT_FALSE(run_loop::fire_due(now + milliseconds(5)));
  EXPECT_TRUE(run_loop::fire_due(now + milliseconds(10)));
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(inner, 1);
  { run_loop::Timer moved = std::move(timer); }
  EXPECT_FALSE(timer.scheduled());
  other.cancel();
  other.cancel();
  EXPECT_EQ(run_loop::next_firing(now), std::nullopt);
}

class RunLoopOnX11 : public gpu_test::XvfbWindow {};

// The menu's tracking holds the main thread; the timers fire from it, and news ends its wait.
TEST_F(RunLoopOnX11, TimersFireWhileAPopUpMenuTracks) {
  auto opened = platform::ui::x11::open();
  ASSERT_TRUE(opened) << opened.error();
  auto& loop = **opened;
  platform::ui::WindowAttributes attributes;
  attributes.title = "owner";
  attributes.inner_size = {200, 120};
  auto window = loop.create_window(attributes);
  ASSERT_TRUE(window) << window.error();
  platform::ui::popup::Tracker* tracker = (*window)->popup_tracker();
  ASSERT_NE(tracker, nullptr);
  platform::ui::popup::Menu menu;
  for (const char* title : {"First", "Second"}) {
    platform::ui::popup::Item item;
    item.title = title;
    item.tag = static_cast<std::int64_t>(menu.items.size()) + 1;
    menu.items.push_back(item);
  }

  int ticks = 0;
  run_loop::Timer timer = run_loop::repeating(milliseconds(10), [&] {
    if (++ticks == 5) tracker->cancel_tracking();
  });
  const auto tracked = tracker->track(menu, std::nullopt, 10, 10);
  EXPECT_EQ(ticks, 5);
  EXPECT_FALSE(tracked.picked_tag);
  timer.cancel();

  // A held timer fires on the news another thread brings, long before its work is due.
  int held = 0;
  bool fallback = false;
  run_loop::Timer waits = run_loop::repeating(
      milliseconds(10),
      [&] {
        if (++held == 2) tracker->cancel_tracking();
      },
      [] { return std::optional<base::Duration>(std::chrono::hours(1)); });
  run_loop::Timer limit = run_loop::repeating(std::chrono::seconds(10), [&] {
    fallback = true;
    tracker->cancel_tracking();
  });
  std::thread news([] {
    std::this_thread::sleep_for(milliseconds(100));
    run_loop::news();
  });
  (void)tracker->track(menu, std::nullopt, 10, 10);
  news.join();
  EXPECT_EQ(held, 2);
  EXPECT_FALSE(fallback);
}

// Runs the X11 loop on a virtual clock whose kernel waits pass no real time: each wait moves the
// clock to its deadline, or to the end of the watch when it has none, where the loop is told to
// exit. Counts the waits that returned before then.
struct Watch {
  base::VirtualClock clock;
  base::Instant end = clock.now() + std::chrono::seconds(2);
  platform::ui::EventLoop* loop = nullptr;
  int wakes = 0;
  std::vector<std::optional<base::Duration>> timeouts;

  platform::ui::x11::Ready wait(std::optional<base::Duration> timeout) {
    timeouts.push_back(timeout);
    const base::Instant now = clock.now();
    if (timeout && now + *timeout < end) {
      clock.advance(*timeout);
      ++wakes;
      return {};
    }
    clock.advance(end.saturating_since(now));
    loop->exit();
    return {};
  }
};

TEST_F(RunLoopOnX11, AtRestTheLoopWakesOnlyForWhatIsDue) {
  struct Case {
    const char* name;
    std::optional<base::Duration> interval;  // a repeating timer; none: no timer
    std::optional<base::Duration> due_in;    // the timer holds until its work is due
    std::optional<Ask> ask;                  // asked again at every turn
    int wakes;                               // kernel waits that ended within the 2 s
  };
  const Case cases[] = {
      {"no timer, no window", std::nullopt, std::nullopt, std::nullopt, 0},
      {"a held pump whose work is not due", milliseconds(25), std::chrono::hours(1), std::nullopt, 0},
      {"a timer every 600 ms", milliseconds(600), std::nullopt, std::nullopt, 3},
      {"a deadline every 300 ms beside it", milliseconds(600), std::nullopt, Ask{milliseconds(300), {}}, 6},
      {"the same deadline with a second's leeway", milliseconds(600), std::nullopt,
       Ask{milliseconds(300), std::chrono::seconds(1)}, 3},
      {"that deadline alone", std::nullopt, std::nullopt, Ask{milliseconds(300), std::chrono::seconds(1)}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Watch watch;
    const std::uint64_t before = platform::ui::x11::wakes();
    auto opened = platform::ui::x11::open(
        {&watch.clock, [&](int x, int wake, std::optional<base::Duration> timeout) {
           EXPECT_GE(x, 0) << "the loop watches the X connection with no window open";
           EXPECT_GE(wake, 0);
           return watch.wait(timeout);
         }});
    ASSERT_TRUE(opened) << opened.error();
    watch.loop = opened->get();
    int fired = 0;
    run_loop::Timer timer;
    if (c.interval) {
      run_loop::DueIn due;
      if (c.due_in) due = [d = *c.due_in] { return std::optional<base::Duration>(d); };
      timer = run_loop::repeating(*c.interval, [&] { ++fired; }, due);
    }
    Idle idle;
    idle.ask = c.ask;
    ASSERT_TRUE((*opened)->run(idle));
    timer.cancel();
    EXPECT_EQ(watch.wakes, c.wakes);
    EXPECT_EQ(platform::ui::x11::wakes() - before, static_cast<std::uint64_t>(c.wakes) + 1)
        << "the loop's own count of returned waits";
    if (!c.interval && !c.ask) {
      EXPECT_EQ(watch.timeouts, (std::vector<std::optional<base::Duration>>{std::nullopt}));
    }
    if (c.interval && !c.due_in) {
      EXPECT_EQ(fired, 3);  // every 600 ms over the 2 s, whatever deadline the loop was asked for
    }
    opened->reset();
  }
}

// The program runs beside every other window all session long: it leaves the screen saver to
// the desktop, where a toolkit's default would hold the screen awake while it runs.
TEST_F(RunLoopOnX11, TheLoopLeavesTheScreenSaverOn) {
  auto opened = platform::ui::x11::open();
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(SDL_IsScreenSaverEnabled(), SDL_TRUE);
}

// A window manager changes a root property for nearly every step it takes; were the loop's
// connection told of them, each would wake it, dozens of times a workspace switch.
TEST_F(RunLoopOnX11, TheLoopIsNotToldOfTheRootsPropertyChanges) {
  ::Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const auto selected = [&] {
    XWindowAttributes a{};
    XGetWindowAttributes(other, DefaultRootWindow(other), &a);
    return a.all_event_masks & PropertyChangeMask;
  };
  ASSERT_EQ(selected(), 0) << "another client of this server watches the root";
  auto opened = platform::ui::x11::open();
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(selected(), 0);
  XCloseDisplay(other);
}

// A thread's news ends a wait with no deadline at once, through the wake descriptor.
TEST_F(RunLoopOnX11, NewsEndsAWaitWithNoDeadline) {
  auto opened = platform::ui::x11::open();
  ASSERT_TRUE(opened) << opened.error();
  struct Quits final : platform::ui::Handler {
    void resumed(platform::ui::Loop&) override {}
    void new_events(platform::ui::Loop&, const platform::ui::StartCause&) override {}
    void window_event(platform::ui::Loop&, platform::ui::WindowId, const platform::ui::WindowEvent&) override {}
    void user_event(platform::ui::Loop& loop, std::any) override { loop.exit(); }
    void about_to_wait(platform::ui::Loop& loop) override { loop.set_control_flow(platform::ui::ControlFlow::wait()); }
    void exiting(platform::ui::Loop&) override {}
  } quits;
  int fired = 0;
  run_loop::Timer held = run_loop::repeating(
      milliseconds(25), [&] { ++fired; }, [] { return std::optional<base::Duration>(std::chrono::hours(1)); });
  auto proxy = (*opened)->proxy();
  std::thread news([&] {
    run_loop::news();
    (void)proxy->send(std::any(1));
  });
  ASSERT_TRUE((*opened)->run(quits));
  news.join();
  EXPECT_GE(fired, 1) << "the held timer fired at once, then on the news";
}

// A frame's tick sends its user event from the loop's own thread: the loop takes it before it
// waits, and the send leaves no wake behind to end the next wait at once, an empty turn a frame.
TEST_F(RunLoopOnX11, AnEventSentOnTheLoopsOwnThreadIsTakenWithoutAWake) {
  struct Case {
    const char* name;
    bool as_it_waits;  // sent from about_to_wait, after the turn took the queue; else from a timer
  };
  const Case cases[] = {{"sent from a timer", false}, {"sent as the loop is about to wait", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Watch watch;
    int woken = 0;  // waits that ended on the wake descriptor
    auto opened = platform::ui::x11::open(
        {&watch.clock, [&](int, int wake, std::optional<base::Duration> timeout) -> platform::ui::x11::Ready {
           pollfd p{wake, POLLIN, 0};
           if (::poll(&p, 1, 0) > 0) {
             ++woken;
             return {false, true};
           }
           return watch.wait(timeout);
         }});
    ASSERT_TRUE(opened) << opened.error();
    watch.loop = opened->get();
    struct Sends final : platform::ui::Handler {
      std::shared_ptr<platform::ui::Proxy> proxy;
      bool as_it_waits = false, sent = false;
      int handled = 0;
      void resumed(platform::ui::Loop&) override {}
      void new_events(platform::ui::Loop&, const platform::ui::StartCause&) override {}
      void window_event(platform::ui::Loop&, platform::ui::WindowId, const platform::ui::WindowEvent&) override {}
      void user_event(platform::ui::Loop&, std::any) override { ++handled; }
      void about_to_wait(platform::ui::Loop& loop) override {
        if (as_it_waits && !std::exchange(sent, true)) EXPECT_TRUE(proxy->send(std::any(1)));
        loop.set_control_flow(platform::ui::ControlFlow::wait());
      }
      void exiting(platform::ui::Loop&) override {}
    } sends;
    sends.proxy = (*opened)->proxy();
    sends.as_it_waits = c.as_it_waits;
    run_loop::Timer tick;
    if (!c.as_it_waits)
      tick = run_loop::repeating(milliseconds(10), [&] {
        EXPECT_TRUE(sends.proxy->send(std::any(1)));
        tick.cancel();
      });
    ASSERT_TRUE((*opened)->run(sends));
    tick.cancel();
    EXPECT_EQ(sends.handled, 1);
    EXPECT_EQ(woken, 0);
    opened->reset();
  }
}

// A turn that draws several windows, or handles several wake-ups, takes news that came during
// one of them (a control command waiting for its reply) before it goes on to the next.
TEST_F(RunLoopOnX11, NewsDuringATurnIsTakenBeforeItsNextFrame) {
  struct Case {
    const char* name;
    bool from_wake;  // the news comes while a wake-up is handled, else while a window draws
  };
  const Case cases[] = {{"news while a window draws", false}, {"news while a wake-up is handled", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = platform::ui::x11::open();
    ASSERT_TRUE(opened) << opened.error();
    auto& loop = **opened;
    std::vector<std::shared_ptr<platform::ui::Window>> windows;
    for (const char* title : {"first", "second"}) {
      platform::ui::WindowAttributes attributes;
      attributes.title = title;
      attributes.inner_size = {80, 60};
      attributes.visible = false;
      auto made = loop.create_window(attributes);
      ASSERT_TRUE(made) << made.error();
      windows.push_back(std::move(*made));
    }
    struct Turns final : platform::ui::Handler {
      std::vector<std::string> seen;
      bool armed = false;
      bool from_wake = false;
      void resumed(platform::ui::Loop&) override {}
      void new_events(platform::ui::Loop&, const platform::ui::StartCause&) override {}
      void window_event(platform::ui::Loop& loop, platform::ui::WindowId, const platform::ui::WindowEvent& e) override {
        if (e.kind != platform::ui::WindowEvent::Kind::RedrawRequested || !armed) return;
        seen.push_back("frame");
        if (!from_wake && seen.size() == 1) run_loop::news();
        if (std::count(seen.begin(), seen.end(), "frame") == 2) loop.exit();
      }
      void user_event(platform::ui::Loop&, std::any) override {
        if (!armed) return;
        seen.push_back("wake");
        run_loop::news();
      }
      void about_to_wait(platform::ui::Loop& loop) override { loop.set_control_flow(platform::ui::ControlFlow::wait()); }
      void exiting(platform::ui::Loop&) override {}
    } turns;
    turns.from_wake = c.from_wake;
    // The held timer fires at the loop's start; after that only news makes it due.
    run_loop::Timer held = run_loop::repeating(
        milliseconds(25),
        [&] {
          if (turns.armed) turns.seen.push_back("timer");
        },
        [] { return std::optional<base::Duration>(std::chrono::hours(1)); });
    run_loop::Timer start = run_loop::repeating(milliseconds(1), [&] {
      if (turns.armed) return;
      turns.armed = true;
      for (auto& w : windows) w->request_redraw();
      if (turns.from_wake) (void)loop.proxy()->send(std::any(1));
    });
    ASSERT_TRUE(loop.run(turns));
    held.cancel();
    start.cancel();
    const std::vector<std::string> expected = c.from_wake ? std::vector<std::string>{"wake", "timer", "frame", "frame"}
                                                          : std::vector<std::string>{"frame", "timer", "frame"};
    EXPECT_EQ(turns.seen, expected);
    windows.clear();
    opened->reset();
  }
}

// The timer-paced display link ticks from the loop's timers: its callback runs on the loop's
// thread, which waits for nothing else, each tick naming the period boundary after it, and a
// stopped or dropped link leaves no timer and never started a thread.
TEST_F(RunLoopOnX11, TheTimerDisplayLinkTicksFromTheLoop) {
  auto opened = platform::ui::x11::open();
  ASSERT_TRUE(opened) << opened.error();
  const auto threads = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator{});
  };
  const auto before = threads();
  auto vsync = platform::ui::x11::timer_vsync();
  platform::ui::CVReturn error = -1;
  auto link = vsync->create(error);
  ASSERT_TRUE(link);
  ASSERT_EQ(error, platform::ui::CV_SUCCESS);
  const auto period = static_cast<std::uint64_t>(link->nominal_period().value);
  struct Tick {
    std::uint64_t at, names;
    std::thread::id thread;
  };
  std::vector<Tick> ticks;
  struct QuitsAfterThree final : platform::ui::Handler {
    std::vector<Tick>* ticks = nullptr;
    void resumed(platform::ui::Loop&) override {}
    void new_events(platform::ui::Loop&, const platform::ui::StartCause&) override {}
    void window_event(platform::ui::Loop&, platform::ui::WindowId, const platform::ui::WindowEvent&) override {}
    void user_event(platform::ui::Loop&, std::any) override {}
    void about_to_wait(platform::ui::Loop& loop) override {
      if (ticks->size() >= 3) loop.exit();
      // Only the link wakes the loop; the deadline ends a test whose link does not.
      loop.set_control_flow(platform::ui::ControlFlow::wait_until(loop.clock().now() + std::chrono::seconds(10)));
    }
    void exiting(platform::ui::Loop&) override {}
  } quits;
  quits.ticks = &ticks;
  ASSERT_EQ(link->set_callback([&](const platform::ui::VsyncStamp& stamp) {
    EXPECT_EQ(stamp.flags & platform::ui::HOST_TIME_VALID, platform::ui::HOST_TIME_VALID);
    ticks.push_back({vsync->host_time(), stamp.host_time, std::this_thread::get_id()});
  }), platform::ui::CV_SUCCESS);
  ASSERT_EQ(link->start(), platform::ui::CV_SUCCESS);
  EXPECT_TRUE(link->running());
  EXPECT_EQ(threads(), before) << "the link ticks without a thread of its own";
  ASSERT_TRUE((*opened)->run(quits));
  ASSERT_EQ(ticks.size(), 3u);
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ticks[i].thread, std::this_thread::get_id());
    EXPECT_EQ(ticks[i].names % period, 0u) << "a period boundary";
    EXPECT_GT(ticks[i].names, ticks[i].at);
    EXPECT_LE(ticks[i].names, ticks[i].at + period);
    if (i > 0) {
      EXPECT_GE(ticks[i].names, ticks[i - 1].names + period) << "one tick a vsync";
    }
  }
  EXPECT_EQ(link->stop(), platform::ui::CV_SUCCESS);
  EXPECT_FALSE(link->running());
  EXPECT_FALSE(run_loop::any_scheduled());
  ASSERT_EQ(link->start(), platform::ui::CV_SUCCESS);
  EXPECT_TRUE(run_loop::any_scheduled());
  link.reset();
  EXPECT_FALSE(run_loop::any_scheduled()) << "a dropped link's timer goes with it";
}

// An event another thread pushes into SDL's queue ends the wait as well.
TEST_F(RunLoopOnX11, AnEventPushedFromAnotherThreadEndsTheWait) {
  auto opened = platform::ui::x11::open();
  ASSERT_TRUE(opened) << opened.error();
  static std::atomic<bool> pushed{false};
  pushed = false;
  struct QuitsOnPush final : platform::ui::Handler {
    void resumed(platform::ui::Loop&) override {}
    void new_events(platform::ui::Loop&, const platform::ui::StartCause&) override {}
    void window_event(platform::ui::Loop&, platform::ui::WindowId, const platform::ui::WindowEvent&) override {}
    void user_event(platform::ui::Loop&, std::any) override {}
    void about_to_wait(platform::ui::Loop& loop) override {
      if (pushed) loop.exit();
      loop.set_control_flow(platform::ui::ControlFlow::wait());
    }
    void exiting(platform::ui::Loop&) override {}
  } quits;
  std::thread pusher([] {
    pushed = true;
    SDL_Event e{};
    e.type = SDL_USEREVENT;
    SDL_PushEvent(&e);
  });
  ASSERT_TRUE((*opened)->run(quits));
  pusher.join();
}

}  // namespace
