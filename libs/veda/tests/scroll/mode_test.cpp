// The mode machine, landing, jumps, bounds and the horizontal axis's frame step.
#include "scroll_rig.hpp"

#include <veda/runtime/scroll/mode.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>

namespace {

using scroll_rig::ScrollRig;
using veda::runtime::scroll::Jump;
using veda::runtime::scroll::ScrollMode;
using veda::runtime::scroll::XMotion;
namespace md = veda::runtime::scroll::mode;
using K = md::ModeEvent::Kind;

TEST(ScrollMode, EventsKeepTheRecordAcrossVariants) {
  ScrollMode m;
  // A resting, undriven area takes no latch; after Driven it does.
  md::step(m, {K::Latch, true});
  EXPECT_FALSE(m.record.latched);
  md::step(m, K::Driven);
  md::step(m, {K::Latch, true});
  EXPECT_TRUE(m.record.latched);
  md::step(m, {K::Latch, false});
  EXPECT_FALSE(m.record.latched);

  // Unpin on a resting area changes nothing; Settle leaves a pinned one pinned.
  md::step(m, K::Unpin);
  EXPECT_TRUE(std::holds_alternative<ScrollMode::Resting>(m.v));
  md::step(m, K::Pin);
  md::step(m, K::Settle);
  EXPECT_TRUE(std::holds_alternative<ScrollMode::PinnedToEnd>(m.v));
  md::step(m, K::Unpin);
  EXPECT_TRUE(std::holds_alternative<ScrollMode::Resting>(m.v));
  EXPECT_TRUE(m.record.driven);  // kept across every change

  // Coast gathers touching into moved, which TakeMoved answers once.
  md::step(m, {K::Coast, false, 5.0f});
  EXPECT_TRUE(m.record.touching);
  EXPECT_FALSE(m.record.driven);
  EXPECT_EQ(md::step(m, K::TakeMoved), std::optional<bool>(true));
  EXPECT_EQ(md::step(m, K::TakeMoved), std::optional<bool>(false));
  EXPECT_EQ(md::step(m, K::Rest), std::nullopt);

  m.v = ScrollMode::Momentum{-30};
  EXPECT_TRUE(std::holds_alternative<ScrollMode::Resting>(md::to_rest(m).v));
}

TEST(ScrollMode, LandPinsWithinHalfAPointOfTheEnd) {
  struct Case {
    double offset;
    bool sticks;
    bool wheel;
    bool keep;
    std::uint8_t tag;
  };
  const Case cases[] = {
      {99.5, true, false, false, 1},  {99.4, true, false, false, 0}, {100, false, false, false, 0},
      {100, true, true, true, 4},     {100, true, true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " sticks " << c.sticks << " wheel " << c.wheel);
    veda::runtime::scroll::ScrollState s;
    s.max_y = 100;
    s.offset_y = c.offset;
    if (c.wheel) s.mode.v = ScrollMode::Wheel{};
    if (c.keep) s.keep_land(c.sticks);
    else s.land(c.sticks);
    EXPECT_EQ(s.mode.tag(), c.tag);
  }
}

TEST(ScrollJumps, ClampPinAndPulse) {
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double start;
    double target;
    bool sticks;
    double offset;
    std::uint8_t tag;
    std::uint32_t pulses;
  };
  const Case cases[] = {
      {0, 99.5, true, 99.5, 1, 1},      // max - 0.5 pins
      {0, 99.4, true, 99.4, 0, 1},      // max - 0.6 rests
      {50, 50.0009, false, 50.0009, 0, 0},  // under 0.001: no pulse, no count
      {50, 400, false, 100, 0, 1},      // clamped to the end
      {50, -20, false, 0, 0, 1},        // a negative target lands on 0
      {50, NaN, false, 0, 0, 1},        // so does NaN
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "target " << c.target);
    ScrollRig rig;
    const auto a = rig.area("a", {0, 0, 100, 100}, c.sticks ? 1 : 0);
    rig.state(a).mode.v = ScrollMode::Resting{};
    rig.state(a).max_y = 100;
    rig.state(a).offset_y = c.start;
    rig.core.scroll.apply_jumps(rig.core.tree.nodes, {Jump{rig.id(a), false, c.target}}, 2.0);
    const auto& s = rig.state(a);
    EXPECT_NEAR(s.offset_y, c.offset, 1e-9);
    EXPECT_EQ(s.mode.tag(), c.tag);
    EXPECT_EQ(s.jump_count, c.pulses);
    EXPECT_EQ(s.jump_pulse.active, c.pulses);
    if (c.pulses != 0) {
      EXPECT_DOUBLE_EQ(s.jump_pulse.until, 2.0 + 1.0 / 30);
    }
    EXPECT_TRUE(s.mode.record.driven);
  }
  // A jump for an area with no state is skipped.
  ScrollRig rig;
  rig.core.scroll.apply_jumps(rig.core.tree.nodes, {Jump{77, false, 5}}, 0);
  EXPECT_TRUE(rig.core.scroll.states.empty());
}

TEST(ScrollBounds, NaNAndNegativesBecomeZero) {
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(md::bound(NaN), 0);
  EXPECT_EQ(md::bound(-3), 0);
  EXPECT_EQ(md::bound(7), 7);
  EXPECT_EQ(md::clamp_offset(NaN, 10), 0);
  EXPECT_EQ(md::clamp_offset(5, NaN), 0);
  EXPECT_EQ(md::clamp_offset(5, -1), 0);
  EXPECT_EQ(md::clamp_offset(12, 10), 10);
}

TEST(ScrollX, FlingsDecayAndStopAtEdges) {
  struct Case {
    double offset;
    float velocity;
    bool moving;
    std::uint8_t tag;
    double at_least, at_most;
  };
  const Case cases[] = {
      {50, 1.0f, false, 0, 50, 50},     // at 1 pt/s it rests before moving
      {50, -600, true, 1, 55, 65},      // moves by (1 - k) v / 2.002 and keeps flinging
      {1, 600, true, 0, 0, 0},          // passes 0: stops on the edge
      {99, -600, true, 0, 100, 100},    // passes max_x: stops on the edge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " at " << c.velocity);
    ScrollRig rig;
    const auto a = rig.area("a", {0, 0, 100, 100}, 0, 1);
    auto& s = rig.state(a);
    s.offset_x = c.offset;
    s.x_motion.v = XMotion::Fling{-c.velocity};
    EXPECT_EQ(rig.core.scroll.step_x_state(rig.id(a), false, false, 100, 1.0 / 60, 1), c.moving);
    EXPECT_EQ(s.x_motion.tag(), c.tag);
    EXPECT_GE(s.offset_x, c.at_least);
    EXPECT_LE(s.offset_x, c.at_most);
  }
  // A negative or NaN overflow leaves a bound of 0.
  ScrollRig rig;
  const auto a = rig.area("a", {0, 0, 100, 100}, 0, 1);
  rig.core.scroll.step_x_state(rig.id(a), false, false, std::numeric_limits<double>::quiet_NaN(), 0, 1);
  EXPECT_EQ(rig.state(a).max_x, 0);
  rig.core.scroll.step_x_state(rig.id(a), false, false, -40, 0, 1);
  EXPECT_EQ(rig.state(a).max_x, 0);
}

TEST(ScrollX, SettlingSpringsOntoItsTarget) {
  ScrollRig rig;
  const auto a = rig.area("a", {0, 0, 100, 100}, 0, 1);
  auto& s = rig.state(a);
  s.x_motion.v = XMotion::Settling{40, 0};
  int frames = 0;
  while (rig.core.scroll.step_x_state(rig.id(a), false, false, 100, 1.0 / 60, 1) && frames < 200) ++frames;
  EXPECT_GT(frames, 5);
  EXPECT_EQ(s.offset_x, 40);
  EXPECT_EQ(s.x_motion.tag(), 0);
}

}  // namespace
