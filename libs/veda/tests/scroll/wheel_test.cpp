// Wheel scrolling on the fixture's manual clock: notched curves, their retargets and grid,
// the gesture lock, immediate deltas and horizontal flings.
#include <veda/el/el.hpp>
#include <veda/el/rare.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/scroll/wheel.hpp>
#include <veda/testkit/kit.hpp>

#include <flexgrid/style.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>

namespace {

using veda::runtime::scroll::ScrollMode;
using veda::runtime::scroll::wheel::on_grid_or_end;
using veda::runtime::scroll::wheel::WheelCurve;
using veda::runtime::scroll::wheel::WheelLock;
namespace el = veda::el;
namespace act = veda::runtime::input::action;

struct WheelApp {
  int rows = 50;
  static el::El view(WheelApp& app, veda::runtime::cx::CxCore&) {
    el::El root;
    veda_layout::style::modify_cold(root.style,
                                    [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
    el::El list;
    veda_layout::style::modify_cold(list.style,
                                    [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
    list.style.set_flex_shrink(0);
    for (int i = 0; i < app.rows; ++i) {
      el::El row;
      row.style.set_width(flexgrid::Dim::length(300));
      row.style.set_height(flexgrid::Dim::length(20));
      row.style.set_flex_shrink(0);
      // Rows take the pointer, so the fixture's wheel finds them.
      row.set_on_press_tx<WheelApp>([](WheelApp&, el::Tx&) {});
      list.push_child(std::move(row).key("row-" + std::to_string(i)));
    }
    el::El area;
    area.set_scroll(0);
    veda_layout::style::modify_cold(area.style,
                                    [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
    area.style.set_width(flexgrid::Dim::length(300));
    area.style.set_height(flexgrid::Dim::length(200));
    area.style.set_flex_shrink(0);
    area.push_child(std::move(list).key("list"));
    root.push_child(std::move(area).key("area"));
    return root;
  }
  static veda::runtime::driver::RuntimeHooks<WheelApp> hooks() {
    veda::runtime::driver::RuntimeHooks<WheelApp> h;
    h.view = &WheelApp::view;
    return h;
  }
};

struct WheelKit : ::testing::Test {
  veda::testkit::Harness<WheelApp> kit{WheelApp{}, WheelApp::hooks()};
  WheelKit() { kit.step(); kit.step(); }
  veda::runtime::scroll::ScrollState& state() { return kit.core.scroll.states[kit.node("area")->id]; }
  void notch(float dy) {
    act::Wheel w;
    w.paths = {kit.node("row-3")->path};
    w.event.dy = dy;
    w.event.x = 50;
    w.event.y = 50;
    w.event.notch = true;
    kit.queue(act::Action{std::move(w)});
  }
  // Frames until the area stops following the wheel.
  int frames_to_land(int limit = 60) {
    int frames = 0;
    while (frames < limit) {
      kit.step();
      ++frames;
      if (!std::holds_alternative<ScrollMode::Wheel>(state().mode.v)) break;
    }
    return frames;
  }
};

TEST_F(WheelKit, NotchesAccumulateInTheTarget) {
  ASSERT_EQ(state().max_y, 800) << kit.tree_dump().substr(0, 200);
  notch(-100);
  kit.step();
  const auto* w = std::get_if<ScrollMode::Wheel>(&state().mode.v);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->curve.to, 100);
  // A second notch while the first runs moves the target on.
  kit.step();
  notch(-100);
  kit.step();
  w = std::get_if<ScrollMode::Wheel>(&state().mode.v);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->curve.to, 200);
  const int frames = frames_to_land();
  EXPECT_GE(frames, 5);
  EXPECT_LE(frames, 13);
  EXPECT_EQ(state().offset_y, 200);
  EXPECT_EQ(state().mode.tag(), 0);

  // Past the end the target clamps to max_y; past the top to 0.
  notch(-5000);
  kit.step();
  frames_to_land();
  EXPECT_EQ(state().offset_y, 800);
  notch(9000);
  kit.step();
  frames_to_land();
  EXPECT_EQ(state().offset_y, 0);
}

TEST_F(WheelKit, OneNotchRunsSixToTwelveFrames) {
  notch(-30);
  const int frames = frames_to_land();
  // The notch's frame starts the curve; 30 device pixels take 12 frames.
  EXPECT_GE(frames, 12);
  EXPECT_LE(frames, 14);
  EXPECT_EQ(state().offset_y, 30);
}

TEST_F(WheelKit, NotchesWriteTheEventLogWhileTracing) {
  kit.core.frame.trace_channels.emplace();
  notch(-12.34f);
  kit.step();
  ASSERT_FALSE(kit.core.event_log.empty());
  EXPECT_EQ(kit.core.event_log.back(), "wheel-notch -12.3");
}

TEST_F(WheelKit, PreciseDeltasMoveAtOnce) {
  kit.wheel(50, 50, 0, -45);
  kit.step();
  EXPECT_EQ(state().offset_y, 45);
  EXPECT_EQ(state().mode.tag(), 0);
  kit.wheel(50, 50, 0, 100);
  kit.step();
  EXPECT_EQ(state().offset_y, 0);
}

TEST_F(WheelKit, ReducedMotionMovesNotchesAtOnce) {
  kit.reduce_motion(true);
  notch(-60);
  kit.step();
  EXPECT_EQ(state().offset_y, 60);
  EXPECT_EQ(state().mode.tag(), 0);
}

TEST(WheelGrid, SnapsToPixelsOrTheEnd) {
  struct Case {
    double value, end, scale, answer;
  };
  const Case cases[] = {
      {10.26, 50, 2, 10.5}, {49.6, 50, 2, 49.5}, {49.8, 50, 2, 50}, {60, 50, 2, 50}, {-3, 50, 2, 0},
      // Without a scale nothing snaps and nothing jumps to the end.
      {10.26, 50, 0, 10.26}, {10.26, 50, -1, 10.26}, {-3, 50, 0, 0}, {70, 50, 0, 50}, {std::nan(""), 50, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " scale " << c.scale);
    EXPECT_DOUBLE_EQ(on_grid_or_end(c.value, c.end, c.scale), c.answer);
  }
}

TEST(WheelCurveRetarget, KeepsMotionContinuous) {
  WheelCurve c = WheelCurve::at_rest(0);
  ASSERT_TRUE(c.retarget(100, 1));
  EXPECT_NEAR(c.duration, 12.0 / 60, 1e-12);  // 100 px: clamp(14 - 100/60, 6, 12) frames
  EXPECT_TRUE(c.fresh);
  c.elapsed = 0.05;
  const double v = c.value(), u = c.velocity();
  ASSERT_GT(u, 0);

  // A second notch the same way keeps the current speed.
  WheelCurve second = c;
  ASSERT_TRUE(second.retarget(200, 1));
  EXPECT_DOUBLE_EQ(second.from, v);
  EXPECT_EQ(second.elapsed, 0);
  const double k = second.ease.y1 / 0.42;
  EXPECT_LE(std::fabs(k), 1000);
  EXPECT_NEAR(second.velocity(), u, std::fabs(u) * 1e-3);

  // Against the motion: the nominal duration.
  WheelCurve back = c;
  ASSERT_TRUE(back.retarget(0, 1));
  EXPECT_NEAR(back.duration, std::clamp(14 - v / 60, 6.0, 12.0) / 60, 1e-9);

  // Under 0.01 device pixels: only the target moves, the time runs on.
  WheelCurve tiny = c;
  EXPECT_TRUE(tiny.retarget(100.004, 1));
  EXPECT_EQ(tiny.elapsed, 0.05);
  EXPECT_EQ(tiny.to, 100.004);

  // A target within 0.01 device pixels of where the curve is ends it there.
  WheelCurve done = c;
  EXPECT_FALSE(done.retarget(v + 0.001, 2));
  EXPECT_EQ(done.duration, 0);
  EXPECT_EQ(done.value(), v + 0.001);
}

TEST(WheelLockPhases, ContinuationWindowAfterAnEnd) {
  struct Case {
    double pause;
    std::uint8_t ended_from;
    std::uint8_t state;
    bool same_generation;
  };
  const Case cases[] = {{0.04, 1, 2, true}, {0.06, 1, 1, false}, {0.04, 2, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pause << " from " << int(c.ended_from));
    veda::runtime::RuntimeCore core{true, nullptr, 400, 300, 1};
    WheelLock& lock = core.scroll.wheel_lock;
    core.wheel_began();
    lock.set_owner(lock.generation, WheelLock::Vertical{});
    const std::uint32_t generation = lock.generation;
    lock.state = 3;
    lock.ended_from = c.ended_from;
    lock.stamp = core.now_clock();
    core.clock += c.pause;
    core.wheel_began();
    EXPECT_EQ(lock.state, c.state);
    EXPECT_EQ(lock.generation == generation, c.same_generation);
    EXPECT_EQ(std::holds_alternative<WheelLock::Vertical>(lock.target), c.same_generation);
  }
}

TEST(WheelLockPlain, PausesAndAcrossEventsRestart) {
  WheelLock lock;
  lock.delta(1.0, 0, -3);
  const std::uint32_t g = lock.generation;
  lock.target = WheelLock::Vertical{};
  lock.delta(1.05, 0, -3);  // keeps coming
  EXPECT_EQ(lock.generation, g);
  lock.delta(1.1, 5, 0);  // no vertical movement: across the vertical lock
  EXPECT_EQ(lock.generation, g + 1);
  EXPECT_TRUE(std::holds_alternative<WheelLock::Nothing>(lock.target));
  lock.delta(1.3, 0, -3);  // a pause of more than 0.1 s
  EXPECT_EQ(lock.generation, g + 2);
}

}  // namespace
