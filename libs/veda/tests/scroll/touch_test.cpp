// Touch scrolling: the gesture machine and its effects on scroll states.
#include "scroll_rig.hpp"

#include <veda/runtime/scroll/touch.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <variant>
#include <vector>

namespace {

using scroll_rig::ScrollRig;
using veda::runtime::scroll::ScrollMode;
using veda::runtime::scroll::XMotion;
namespace tc = veda::runtime::scroll::touch;
using Ev = tc::TouchEvent;

std::vector<tc::TouchEffect> effects_of(tc::Effects e) {
  std::vector<tc::TouchEffect> out;
  auto it = std::move(e).into_iter();
  while (auto x = it.next()) out.push_back(*x);
  return out;
}

// One vertical area, 500 points of overflow, and the gesture on it.
struct TouchRig : ScrollRig {
  std::size_t a = area("a", {0, 0, 100, 100});
  TouchRig() { state(a).max_y = 500; }
  std::uint8_t send(const Ev& e) { return core.apply_touch(tc::step(core.scroll.touch, e)); }
  void down_and_pan(double offset) {
    state(a).offset_y = offset;
    send(Ev{Ev::Down{std::nullopt, std::pair{id(a), offset}}});
    send(Ev{Ev::Pan{std::nullopt, std::pair{id(a), offset}, false}});
  }
};

TEST(TouchStep, EventsByPhase) {
  tc::TouchScroll s;
  // A Move before Pan does nothing; a Tick for another area or axis neither.
  auto e = effects_of(tc::step(s, Ev{Ev::Down{std::pair{tc::NodeId(7), 3.0}, std::pair{tc::NodeId(9), 40.0}}}));
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].kind, tc::TouchEffect::Kind::CatchHorizontal);
  EXPECT_EQ(e[1].kind, tc::TouchEffect::Kind::CatchVertical);
  EXPECT_EQ(s.phase, tc::TouchPhase::Pending);
  EXPECT_EQ(s.owner, 9u);
  EXPECT_EQ(s.base, 40);
  EXPECT_TRUE(effects_of(tc::step(s, Ev{Ev::Move{9, 10}})).empty());
  EXPECT_TRUE(effects_of(tc::step(s, Ev{Ev::Tick{7, 100, 0.016f, false}})).empty());
  EXPECT_TRUE(effects_of(tc::step(s, Ev{Ev::Tick{9, 100, 0.016f, true}})).empty());
  e = effects_of(tc::step(s, Ev{Ev::Tick{9, 100, 0.016f, false}}));
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].kind, tc::TouchEffect::Kind::Hold);
  // Pan keeps the base Down captured.
  tc::step(s, Ev{Ev::Pan{std::nullopt, std::pair{tc::NodeId(9), 55.0}, false}});
  EXPECT_EQ(s.phase, tc::TouchPhase::Dragging);
  EXPECT_EQ(s.base, 40);
  e = effects_of(tc::step(s, Ev{Ev::Move{9, 10}}));
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].offset, 40);
  tc::step(s, Ev{Ev::Lift{tc::NodeId(9), 300}});
  EXPECT_EQ(s.phase, tc::TouchPhase::Coasting);
  tc::step(s, Ev{Ev::Settled{true}});
  EXPECT_EQ(s.phase, tc::TouchPhase::Coasting);
  tc::step(s, Ev{Ev::Settled{false}});
  EXPECT_EQ(s.phase, tc::TouchPhase::Idle);
  EXPECT_TRUE(effects_of(tc::step(s, Ev{Ev::Lift{tc::NodeId(9), 300}})).empty());
}

TEST(TouchApply, DragsWithARubberBand) {
  struct Case {
    double base;
    float finger;  // travel; moving the finger up scrolls down
    double offset;
  };
  const Case cases[] = {
      {200, -50, 250},                         // inside: exactly the travel
      {400, -200, 500 + 55 / (1 + 55.0 / 300)},  // 100 past the end: about 546.48
      {50, 150, -55 / (1 + 55.0 / 300)},       // 100 past the start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.finger);
    TouchRig rig;
    rig.state(rig.a).mode.v = ScrollMode::PinnedToEnd{};
    rig.down_and_pan(c.base);
    EXPECT_EQ(rig.send(Ev{Ev::Move{rig.id(rig.a), c.finger}}), 2);
    EXPECT_NEAR(rig.state(rig.a).offset_y, c.offset, 1e-9);
    EXPECT_TRUE(std::holds_alternative<ScrollMode::Resting>(rig.state(rig.a).mode.v));  // unpinned
    EXPECT_TRUE(rig.state(rig.a).mode.record.driven);
  }
  TouchRig rig;
  rig.down_and_pan(400);
  rig.send(Ev{Ev::Move{rig.id(rig.a), -200}});
  EXPECT_NEAR(rig.state(rig.a).offset_y, 546.48, 0.01);
}

TEST(TouchApply, ReleaseClampsAndMomentumCoasts) {
  TouchRig rig;
  rig.down_and_pan(200);
  rig.send(Ev{Ev::Lift{rig.id(rig.a), 12000}});
  const auto* m = std::get_if<ScrollMode::Momentum>(&rig.state(rig.a).mode.v);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->velocity, -8000);

  // Each tick of the owner's axis advances it while it coasts.
  const double before = rig.state(rig.a).offset_y;
  EXPECT_EQ(rig.send(Ev{Ev::Tick{rig.id(rig.a), 500, 1.0f / 60, false}}), 1);
  EXPECT_LT(rig.state(rig.a).offset_y, before);  // -8000 pt/s scrolls up
}

TEST(TouchApply, PastTheEndSpringsBackAndEndsTheGesture) {
  TouchRig rig;
  rig.down_and_pan(500);
  rig.send(Ev{Ev::Lift{std::nullopt, 0}});
  rig.state(rig.a).offset_y = 510;
  int frames = 0;
  std::uint8_t answer = 1;
  double last = 510;
  while (answer == 1 && frames < 600) {
    answer = rig.send(Ev{Ev::Tick{rig.id(rig.a), 500, 1.0f / 60, false}});
    if (answer == 1) {
      EXPECT_LT(rig.state(rig.a).offset_y, last);
      EXPECT_GT(rig.state(rig.a).offset_y, 500);
    }
    last = rig.state(rig.a).offset_y;
    ++frames;
  }
  EXPECT_GT(frames, 1);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(rig.state(rig.a).offset_y, 500);  // snapped within 0.1 pt
  EXPECT_EQ(rig.core.scroll.touch.phase, tc::TouchPhase::Idle);
}

TEST(TouchApply, HorizontalAreasFollowTheirDirection) {
  struct Case {
    std::uint8_t reversed;
    double offset;
  };
  const Case cases[] = {{1, 60}, {0, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.reversed));
    ScrollRig rig;
    const auto h = rig.area("h", {0, 0, 100, 100}, 0, 1);
    auto& s = rig.state(h);
    s.max_x = 100;
    s.offset_x = 50;
    s.x_reversed = c.reversed;
    auto& t = rig.core.scroll.touch;
    rig.core.apply_touch(tc::step(t, Ev{Ev::Pan{std::pair{rig.id(h), 50.0}, std::nullopt, true}}));
    rig.core.apply_touch(tc::step(t, Ev{Ev::Move{rig.id(h), 10}}));
    EXPECT_EQ(s.offset_x, c.offset);
    // A release with velocity 0 ends a running fling and starts nothing.
    s.x_motion.v = XMotion::Fling{300};
    rig.core.apply_touch(tc::step(t, Ev{Ev::Lift{rig.id(h), 0}}));
    EXPECT_EQ(s.x_motion.tag(), 0);
  }
}

}  // namespace
