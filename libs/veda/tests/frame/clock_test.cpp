#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>

#include <dovu_diradi/looping.hpp>
#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/store.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace {

using veda::runtime::RuntimeCore;
using veda::runtime::driver::AppRefMut;
using veda::runtime::driver::PollFn;
using veda::runtime::driver::RuntimeHooks;
using veda::el::tx::Duration;
namespace looping = dovu_diradi::looping;

struct ClockApp {
  int polls = 0;
};

RuntimeCore clock_core() { return RuntimeCore(true, nullptr, 400, 300, 2); }

TEST(WakeDelays, NumbersFollowTheWakeAtRule) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double delay;
    std::optional<double> at;  // deadline from now = 10
  };
  const Case cases[] = {
      {"+inf never comes", inf, std::nullopt},
      {"far clamps to one day", 1e300, 10 + 86400.0},
      {"NaN wakes at once", std::nan(""), 10},
      {"negative wakes at once", -5, 10},
      {"-inf wakes at once", -inf, 10},
      {"ordinary", 0.25, 10.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    veda::runtime::motion::timer_wake::FrameState frame;
    frame.schedule_delay(c.delay, 10);
    if (c.at) {
      ASSERT_EQ(frame.wakes.size(), 1u);
      EXPECT_DOUBLE_EQ(frame.wakes[0], *c.at);
    } else {
      EXPECT_TRUE(frame.wakes.empty());
    }
  }
}

TEST(WakeDelays, ScheduledDurationsAreSortedOnceEachAndClamped) {
  veda::runtime::motion::timer_wake::FrameState frame;
  std::vector<Duration> delays{{2, 0}, {0, 500'000'000}, {2, 0}, {~0ull, 999'999'999}};
  frame.schedule_wakes_from(delays, 1);
  EXPECT_TRUE(delays.empty());  // consumed
  EXPECT_EQ(frame.wakes, (std::vector<double>{1.5, 3, 1 + 86400.0}));
  frame.add_wake(std::nan(""));
  frame.add_wake(std::nan(""));
  ASSERT_EQ(frame.wakes.size(), 4u);
  EXPECT_TRUE(std::isnan(frame.wakes.back()));  // after every number
}

TEST(RestingWake, PendingDelaysCountFromTheRecordedRestingTime) {
  RuntimeCore core = clock_core();
  core.clock = 4;
  core.frame.wake_delays = {{1, 0}};
  core.resting_wake_frame(true);
  EXPECT_TRUE(core.frame.wakes.empty());
  core.clock = 7;  // the event comes later
  core.cancel_timer_frame();
  EXPECT_EQ(core.frame.wakes, (std::vector<double>{5}));
  EXPECT_TRUE(core.frame.wake_delays.empty());

  core.frame.wake_delays = {{1, 0}};
  core.resting_wake_frame(false);  // an active turn schedules from now
  EXPECT_EQ(core.frame.wakes, (std::vector<double>{5, 8}));
}

TEST(IdlePoll, SettledWindowHasNothingToWaitFor) {
  RuntimeCore core = clock_core();
  EXPECT_EQ(core.waiting_work(), std::nullopt);
  ClockApp app;
  RuntimeHooks<ClockApp> hooks;
  AppRefMut<ClockApp> driver(app, hooks);
  core.frame.wakes = {0.5, 2};
  core.clock = 1;
  // No poll hook: false, but the due deadline is gone.
  EXPECT_FALSE(core.poll_alone(driver));
  EXPECT_EQ(core.frame.wakes, (std::vector<double>{2}));
  EXPECT_EQ(core.waiting_work(), std::nullopt);
}

TEST(IdlePoll, AnswersByWhatTheHookAsked) {
  struct Case {
    const char* name;
    std::function<bool(veda::el::Tx&)> hook;
    bool due;
    std::optional<std::string_view> then;
  };
  const Case cases[] = {
      {"nothing", [](veda::el::Tx&) { return false; }, false, std::nullopt},
      {"a change", [](veda::el::Tx&) { return true; }, true, "a commit or input"},
      {"focus only", [](veda::el::Tx& tx) { tx.focus("field", false); return false; }, false, "a commit or input"},
      {"the smoothing in force", [](veda::el::Tx& tx) { tx.font_smoothing = 0; return false; }, false, std::nullopt},
      {"another smoothing", [](veda::el::Tx& tx) { tx.font_smoothing = 1; return false; }, true, "a commit or input"},
      {"a wake", [](veda::el::Tx& tx) { tx.wake_after({1, 0}); return false; }, false, std::nullopt},
      {"a link", [](veda::el::Tx& tx) { tx.links.emplace_back(); return false; }, true, "a commit or input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeCore core = clock_core();
    ClockApp app;
    RuntimeHooks<ClockApp> hooks;
    PollFn<ClockApp> poll = [&](ClockApp& a, veda::el::Tx& tx, double) {
      ++a.polls;
      return c.hook(tx);
    };
    AppRefMut<ClockApp> driver(app, hooks, &poll);
    EXPECT_EQ(core.poll_alone(driver), c.due);
    EXPECT_EQ(app.polls, 1);
    EXPECT_EQ(core.waiting_work(), c.then);
  }
}

TEST(IdlePoll, HiddenWindowConvertsFromRestingTimeWithoutPolling) {
  RuntimeCore core = clock_core();
  ClockApp app;
  RuntimeHooks<ClockApp> hooks;
  PollFn<ClockApp> poll = [](ClockApp& a, veda::el::Tx&, double) { return ++a.polls, true; };
  AppRefMut<ClockApp> driver(app, hooks, &poll);
  core.clock = 3;
  core.frame.wake_delays = {{2, 0}};
  core.resting_wake_frame(true);
  core.clock = 4;
  EXPECT_FALSE(core.poll_hidden(driver));
  EXPECT_EQ(app.polls, 0);
  EXPECT_EQ(core.frame.wakes, (std::vector<double>{5}));

  core.frame.pending.links.emplace_back();  // pending work reports a frame
  core.resting_wake_frame(true);
  EXPECT_TRUE(core.poll_hidden(driver));
  EXPECT_EQ(app.polls, 0);

  // Without a resting wake the poll runs.
  EXPECT_TRUE(core.poll_hidden(driver));
  EXPECT_EQ(app.polls, 1);
}

TEST(MotionWake, CatchUpJumpsIdleTimeUnlessMotionIsStopped) {
  struct Case {
    const char* name;
    float time_scale;
    double clock;
    double motion_after;
    bool wake_left;
  };
  // The wake: wall 2 s, motion 5 s; the motion clock stands at 1.
  const Case cases[] = {
      {"before the deadline", 1, 1.5, 4.5, true},
      {"at the deadline", 1, 2, 5, false},
      {"half speed", 0.5, 1, 4.5, true},
      {"stopped, before", 0, 1.5, 1, true},
      {"stopped, past", 0, 3, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeCore core = clock_core();
    core.time_scale = c.time_scale;
    core.motion_clock = 1;
    core.clock = c.clock;
    core.motion.motion_wake = std::pair{2.0, 5.0};
    core.catch_up_motion_wake(0, 0);
    EXPECT_DOUBLE_EQ(core.motion_clock, c.motion_after);
    EXPECT_EQ(core.motion.motion_wake.has_value(), c.wake_left);
  }
}

struct LoopClock : ::testing::Test {
  dovu_diradi::scene::Scene scene;
  veda::runtime::motion::tracks::MotionState motion;

  void add_loop(veda::runtime::NodeId id, looping::LoopSpec spec) {
    motion.loops.emplace(id, looping::LoopTrack::make(spec, 0));
  }
  static looping::LoopSpec spin() {
    looping::LoopSpec spec;
    spec.kind.v = looping::Spin{};
    spec.period = 1;
    return spec;
  }
};

TEST_F(LoopClock, LagBeyondOneFrameMovesFreeLoopsOnly) {
  add_loop(1, spin());
  looping::LoopTrack parked = looping::LoopTrack::make(spin(), 0);
  parked.parked = true;
  motion.loops.emplace(2, parked);
  looping::LoopSpec once = spin();
  once.kind.v = dovu_diradi::sequence::Sequence{};
  looping::LoopTrack sequence;
  sequence.spec = once;
  motion.loops.emplace(3, sequence);

  motion.catch_loops_up(scene, 0, 0, 1);  // the first frame only records
  EXPECT_EQ(motion.loops.at(1).start, 0);
  motion.catch_loops_up(scene, 0, 1.0 / 30.0, 1);  // exactly one frame behind
  EXPECT_EQ(motion.loops.at(1).start, 0);
  EXPECT_DOUBLE_EQ(motion.lag, 1.0 / 30.0);

  motion.catch_loops_up(scene, 0, 1.0 / 30.0 + 0.01, 1);
  EXPECT_NEAR(motion.loops.at(1).start, -(1.0 / 30.0 + 0.01), 1e-12);
  EXPECT_EQ(motion.lag, 0);
  EXPECT_EQ(motion.loops.at(2).start, 0);
  EXPECT_EQ(motion.loops.at(3).start, 0);
}

TEST_F(LoopClock, RunningAheadBuildsNoLargeNegativeLag) {
  motion.catch_loops_up(scene, 0, 0, 1);
  motion.catch_loops_up(scene, 5, 0.1, 1);
  EXPECT_DOUBLE_EQ(motion.lag, -1.0 / 30.0);
}

TEST_F(LoopClock, TimeScaleChangeKeepsLoopPhaseContinuous) {
  std::vector<veda::runtime::types::Node> nodes(2);
  nodes[0].id = 10;
  nodes[0].clock_scale = 0.5f;
  nodes[1].id = 11;
  nodes[1].parent = 0;
  nodes[1].clock_scale = 2;
  add_loop(10, spin());
  std::vector<float> scales;
  motion.sync_time_scales(scene, nodes, nodes.size(), scales, false);
  EXPECT_EQ(scales, (std::vector<float>{0.5f, 1.0f}));  // the child inherits

  scene.set_time(10);
  auto& store = scene.store();
  const double before = store.node_time(10);
  EXPECT_DOUBLE_EQ(before, 5);
  const double phase_before = motion.loops.at(10).phase(before);

  nodes[0].clock_scale = 1;
  scales.clear();
  motion.sync_time_scales(scene, nodes, 1, scales, false);
  EXPECT_DOUBLE_EQ(store.node_time(10), 10);
  EXPECT_DOUBLE_EQ(motion.loops.at(10).phase(store.node_time(10)), phase_before);
}

}  // namespace
