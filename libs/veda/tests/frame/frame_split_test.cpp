#include <veda/el/el.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/el/scene_clock.hpp>
#include <veda/testkit/kit.hpp>
#include <zovu_rozur/pause.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using veda::testkit::Harness;
namespace act = veda::runtime::input::action;
namespace el = veda::el;
using Resting = veda::runtime::motion::timer_wake::RestingWake::State;

// Logs the clock at every poll, press and hover change it sees.
struct SplitApp {
  std::vector<double> polls;
  std::vector<std::string> log;  // "press 0.5", "hover 0.1"
};

std::string split_entry(const char* what, double at) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s %.6f", what, at);
  return buf;
}

el::El split_view(SplitApp&, veda::runtime::cx::CxCore&) {
  el::El target;
  target.style.set_width(flexgrid::Dim::length(100));
  target.style.set_height(flexgrid::Dim::length(40));
  target.set_on_press_tx<SplitApp>([](SplitApp& a, el::Tx& tx) { a.log.push_back(split_entry("press", tx.now)); });
  target = std::move(target)
               .on_hover_change<SplitApp>([](SplitApp& a, bool, el::Tx& tx) {
                 a.log.push_back(split_entry("hover", tx.now));
               })
               .key("target");
  el::El root;
  root.push_child(std::move(target));
  return root;
}

veda::runtime::driver::RuntimeHooks<SplitApp> split_hooks() {
  veda::runtime::driver::RuntimeHooks<SplitApp> h;
  h.view = &split_view;
  return h;
}

// A settled window on the manual clock, its clock back at 0, that logs each poll.
class FrameSplit : public ::testing::Test {
 protected:
  FrameSplit() {
    kit.set_poll([](SplitApp& a, el::Tx&, double now) {
      a.polls.push_back(now);
      return false;
    });
    kit.step();
    core().clock = 0;
    kit.app().polls.clear();
  }
  veda::runtime::RuntimeCore& core() { return kit.core; }
  veda::runtime::driver::AppRefMut<SplitApp> driver() {
    return {kit.app(), kit.runtime().hooks, &kit.runtime().poll, &kit.runtime().key};
  }
  bool split(double advance, double interval) {
    auto d = driver();
    return core().frame_split(d, advance, interval);
  }
  std::string target_path() { return kit.node("target")->path; }

  Harness<SplitApp> kit{SplitApp{}, split_hooks()};
};

TEST_F(FrameSplit, ManualClockCutsTheIntervalAtDeadlines) {
  struct Case {
    const char* name;
    std::vector<double> wakes;
    std::optional<double> motion_wake;
    double advance, interval;
    std::vector<double> ends;
  };
  const Case cases[] = {
      {"second deadline closer than the minimum piece", {0.1, 0.105}, {}, 0, 0.5, {0.1, 0.116667, 0.5}},
      {"no deadline: one step", {}, {}, 0, 0.5, {0.5}},
      {"deadline beyond the interval", {0.7}, {}, 0, 0.5, {0.5}},
      {"deadline within the first minimum piece", {0.01}, {}, 0, 0.5, {0.016667, 0.5}},
      {"motion wake splits too", {}, 0.25, 0, 0.5, {0.25, 0.5}},
      {"advance spent first", {0.1}, {}, 0.3, 0.2, {0.1, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core().clock = 0;
    core().frame.wakes.clear();
    for (double w : c.wakes) core().frame.add_wake(w);
    core().motion.motion_wake.reset();
    const double motion_before = core().motion_clock;
    // A resting motion wake whose target the clock reaches on its own: no jump.
    if (c.motion_wake) core().motion.motion_wake = std::pair{*c.motion_wake, motion_before + *c.motion_wake};
    core().animating = false;
    kit.app().polls.clear();
    split(c.advance, c.interval);
    ASSERT_EQ(kit.app().polls.size(), c.ends.size());
    for (std::size_t i = 0; i < c.ends.size(); ++i) EXPECT_NEAR(kit.app().polls[i], c.ends[i], 1e-9) << i;
    EXPECT_NEAR(core().clock, c.advance + c.interval, 1e-9);
    // Every piece's advance and interval reach the motion clock once.
    EXPECT_NEAR(core().motion_clock - motion_before, c.advance + c.interval, 1e-9);
  }
}

// The spelling pause asks for one wake a second after the last keystroke; the step that
// reaches it settles the pause and commits, so the word just typed is drawn with its underline.
TEST_F(FrameSplit, SpellingPauseWakesOnceAndRepaintsWhenItEnds) {
  auto& watch = core().text_input.spell_pause;
  zovu_rozur::pause::observe(watch, "field", "", 0, 0, 0.0);
  zovu_rozur::pause::observe(watch, "field", "helo", 4, 4, 0.2);
  ASSERT_EQ(watch->phase, zovu_rozur::pause::Phase::Pending);
  const std::uint64_t commits = core().commit.commits;
  split(0, 0.1);
  EXPECT_EQ(core().frame.wakes, (std::vector<double>{1.2}));
  EXPECT_FALSE(watch->wake.has_value()) << "the wake is asked for once";
  EXPECT_EQ(core().commit.commits, commits);
  kit.app().polls.clear();
  split(0, 1.4);
  ASSERT_EQ(kit.app().polls.size(), 2u);
  EXPECT_NEAR(kit.app().polls[0], 1.2, 1e-9);
  EXPECT_EQ(watch->phase, zovu_rozur::pause::Phase::Settled);
  EXPECT_EQ(core().commit.commits, commits + 1);
  EXPECT_TRUE(core().frame.wakes.empty());
}

TEST_F(FrameSplit, RealClockStepsOnceWhateverIsPending) {
  core().wall = &kit.clock.host;
  core().started = kit.clock.host.now();
  core().frame.add_wake(0.1);
  core().frame.add_wake(0.2);
  kit.clock.host.advance(std::chrono::milliseconds(500));
  split(0, 0.5);
  ASSERT_EQ(kit.app().polls.size(), 1u);
  EXPECT_NEAR(kit.app().polls[0], 0.5, 1e-9);
  EXPECT_TRUE(core().frame.wakes.empty());  // both reached by the one step
}

TEST_F(FrameSplit, InputWaitsForTheLastPieceAndHoverGoesFirst) {
  core().frame.add_wake(0.1);
  core().frame.add_wake(0.105);
  kit.queue(act::Action{act::Press{target_path(), {}, false}});
  kit.queue(act::Action{act::HoverChange{target_path(), true}});
  split(0, 0.5);
  EXPECT_EQ(kit.app().log, (std::vector<std::string>{"hover 0.100000", "press 0.500000"}));
  EXPECT_TRUE(core().frame.actions.empty());
}

TEST_F(FrameSplit, TimeScaleZeroStopsMotionAndTheWakeJump) {
  core().time_scale = 0;
  core().animating = false;
  const double motion = core().motion_clock;
  core().motion.motion_wake = std::pair{0.2, motion + 3};
  core().motion.loop_reasons = 0xffff;
  EXPECT_FALSE(split(0.1, 0.4));
  EXPECT_DOUBLE_EQ(core().motion_clock, motion);
  EXPECT_FALSE(core().motion.motion_wake.has_value());  // its deadline passed
  EXPECT_EQ(core().motion.loop_reasons, 0);
  EXPECT_FALSE(core().animating);
}

TEST_F(FrameSplit, ArmedPollGateSkipsExactlyOneStep) {
  auto d = driver();
  core().frame.resting_wake = {Resting::Armed, 0};
  core().frame_step(d, 0.1, 0, 0.1);
  EXPECT_TRUE(kit.app().polls.empty());
  EXPECT_EQ(core().frame.resting_wake.state, Resting::Skipped);
  core().frame_step(d, 0.1, 0, 0.1);
  EXPECT_EQ(kit.app().polls.size(), 1u);
  EXPECT_EQ(core().frame.resting_wake.state, Resting::Idle);

  // A due deadline lets an armed gate poll.
  core().frame.resting_wake = {Resting::Armed, 0};
  core().frame.add_wake(core().clock + 0.05);
  core().frame_step(d, 0.1, 0, 0.1);
  EXPECT_EQ(kit.app().polls.size(), 2u);
}

TEST_F(FrameSplit, StaleCountsQueuedActionsAndRelayoutNeedsCommitDoesNot) {
  struct Case {
    const char* name;
    void (*set)(veda::runtime::RuntimeCore&);
    bool needs_commit, stale;
  };
  const Case cases[] = {
      {"settled", [](veda::runtime::RuntimeCore&) {}, false, false},
      {"an action queued",
       [](veda::runtime::RuntimeCore& c) { c.frame.actions.push(act::Action{act::Blur{}}); }, false, true},
      {"relayout", [](veda::runtime::RuntimeCore& c) { c.commit.relayout = true; }, false, true},
      {"rebuild", [](veda::runtime::RuntimeCore& c) { c.commit.rebuild = true; }, true, true},
      {"a scroll request", [](veda::runtime::RuntimeCore& c) { c.frame.pending.scroll_into_view("target"); }, true,
       true},
      {"a select request",
       [](veda::runtime::RuntimeCore& c) { c.frame.pending.select_request = el::tx::SelectRequest{el::tx::SelectRequest::Clear{}}; }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    veda::runtime::RuntimeCore& rc = core();
    ASSERT_FALSE(rc.stale());
    c.set(rc);
    EXPECT_EQ(rc.needs_commit(), c.needs_commit);
    EXPECT_EQ(rc.stale(), c.stale);
    kit.step();  // settles again
    rc.frame.pending = el::Tx{};
  }
}

TEST_F(FrameSplit, SettledWindowWantsNoFrameAndNeverWakes) {
  const std::size_t wakes = kit.wakes;
  const std::uint64_t commits = core().commit.commits;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(split(0, 1.0 / 60));
  }
  EXPECT_EQ(core().commit.commits, commits);
  EXPECT_EQ(kit.wakes, wakes);
  EXPECT_TRUE(core().frame.wakes.empty());
  EXPECT_FALSE(core().motion.motion_wake.has_value());
  EXPECT_EQ(core().waiting_work(), std::nullopt);
}

TEST_F(FrameSplit, WakeDelaysNeverStopTheProgram) {
  el::Tx tx;
  tx.wake_after({~0ull, 999'999'999});
  tx.wake_after({0, 250'000'000});
  core().frame.pending = std::move(tx);
  split(0, 0.5);
  EXPECT_EQ(core().frame.wakes, (std::vector<double>{0.75, 0.5 + 86400.0}));
}

TEST_F(FrameSplit, CoveredWindowStepsOnlyForWork) {
  auto d = driver();
  const std::uint64_t commits = core().commit.commits;
  EXPECT_FALSE(core().covered_wake(d));  // nothing queued: an idle poll only
  EXPECT_EQ(core().commit.commits, commits);
  kit.queue(act::Action{act::Press{target_path(), {}, false}});
  EXPECT_TRUE(core().covered_wake(d));  // the press changed state
  EXPECT_EQ(kit.app().log.size(), 1u);
}

TEST_F(FrameSplit, SceneClockIsClearedForTheStepAndRestoredAfter) {
  std::vector<veda::SceneClock> seen;
  kit.set_poll([&seen](SplitApp&, el::Tx&, double) {
    seen.push_back(veda::SCENE_CLOCK);
    return false;
  });
  veda::SCENE_CLOCK = {7, 9};
  split(0, 0.1);
  EXPECT_EQ(seen, (std::vector<veda::SceneClock>{veda::SceneClock{}}));
  EXPECT_EQ(veda::SCENE_CLOCK, (veda::SceneClock{7, 9}));
  {
    const veda::with_scene_clock scope({1, 2});
    EXPECT_EQ(veda::SCENE_CLOCK, (veda::SceneClock{1, 2}));
  }
  EXPECT_EQ(veda::SCENE_CLOCK, (veda::SceneClock{7, 9}));
  veda::SCENE_CLOCK = {};
}

}  // namespace
