// The pointer autoscroll machine: its dead zone and speed curve, the ticks it asks for, and
// the clicks and keys that end it.
#include <veda/runtime/input/autoscroll.hpp>
#include <veda/runtime/core.hpp>
#include <veda/testkit/kit.hpp>

#include "boxes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace autoscroll_tests {

namespace as = veda::runtime::input::autoscroll;
using Mode = as::Autoscroll::Mode;
using Kind = as::PointerButton::Kind;

using E = as::Event;

bool changed(as::Autoscroll& s, E e) { return as::step(s, e).first; }

std::vector<as::Effect> effects_of(as::Autoscroll& s, E e) {
  std::vector<as::Effect> out;
  auto it = as::step(s, e).second.into_iter();
  while (auto x = it.next()) out.push_back(*x);
  return out;
}

as::Autoscroll armed(float x = 100, float y = 100) {
  as::Autoscroll s;
  EXPECT_TRUE(changed(s, E{E::Arm{std::nullopt, 7, x, y, 1.0}}));
  return s;
}

TEST(Autoscroll, SpeedGrowsPastTheDeadZone) {
  EXPECT_EQ(as::speed(15.0f), 0.0f);
  EXPECT_EQ(as::speed(-15.0f), 0.0f);
  EXPECT_NEAR(as::speed(25.0f), 47.6f, 0.1f);
  EXPECT_NEAR(as::speed(-25.0f), -47.6f, 0.1f);
  EXPECT_TRUE(std::isnan(as::speed(std::nanf(""))));
}

TEST(Autoscroll, MovesOutsideTheDeadZoneTickAndAFrameGapIsCapped) {
  auto s = armed();
  EXPECT_TRUE(effects_of(s, E{E::Move{100, 110, 1.1}}).empty()) << "within 15 points";
  EXPECT_FALSE(s.ticking);
  const auto start = effects_of(s, E{E::Move{100, 125, 1.2}});
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(std::get<as::Effect::Wake>(start[0].v).at, 1.2);
  const std::uint32_t generation = s.generation;
  const auto tick = effects_of(s, E{E::Tick{1.4, generation}});
  ASSERT_EQ(tick.size(), 2u);
  const auto& scroll = std::get<as::Effect::Scroll>(tick[0].v);
  EXPECT_EQ(scroll.vertical, 7u);
  EXPECT_NEAR(scroll.dy, 0.05 * as::speed(25.0f), 1e-6) << "0.2 s scrolls only 0.05 s worth";
  EXPECT_EQ(scroll.dx, 0);
  EXPECT_TRUE(effects_of(s, E{E::Tick{1.5, generation}}).empty()) << "a stale tick";
}

TEST(Autoscroll, ClicksAndKeysEndIt) {
  struct Case {
    const char* name;
    std::vector<E> events;
    std::vector<bool> changed;
    Mode mode;
  };
  const as::PointerButton middle{Kind::Middle, 0}, primary{Kind::Primary, 0};
  const Case cases[] = {
      {"a key", {E{E::Cancel{}}}, {true}, Mode::Idle},
      {"the arming click, unmoved, then a click",
       {E{E::Release{middle}}, E{E::Hold{primary}}, E{E::Release{primary}}},
       {true, true, true},
       Mode::Idle},
      {"a drag with the arming button", {E{E::Move{100, 140, 1.1}}, E{E::Release{middle}}}, {false, true}, Mode::Idle},
      {"another button's release while held", {E{E::Hold{primary}}, E{E::Release{middle}}}, {true, false}, Mode::Held},
      {"a reset", {E{E::Reset{}}}, {false}, Mode::Idle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = armed();
    for (std::size_t i = 0; i < c.events.size(); ++i) EXPECT_EQ(changed(s, c.events[i]), c.changed[i]) << i;
    EXPECT_EQ(s.mode, c.mode);
  }
  as::Autoscroll idle;
  EXPECT_FALSE(changed(idle, E{E::Cancel{}})) << "a key while idle is an ordinary key";
}

struct Blank {};

veda::el::El blank_view(Blank&, veda::runtime::cx::CxCore&) { return veda::el::El(); }

TEST(Autoscroll, AKeyPressWhileArmedIsTakenAndEndsIt) {
  veda::runtime::driver::RuntimeHooks<Blank> hooks;
  hooks.view = &blank_view;
  veda::testkit::Harness<Blank> kit(Blank{}, std::move(hooks));
  kit.step();
  kit.core.pointer.autoscroll = armed();
  const std::size_t queued = kit.core.frame.actions.size();
  kit.key(dudo_veru::keys::KeyEvent{dudo_veru::keys::Key{dudo_veru::keys::Key::Text{dudo_veru::Wiped("x")}}, {}});
  EXPECT_EQ(kit.core.frame.actions.size(), queued);
  EXPECT_EQ(kit.core.pointer.autoscroll.mode, Mode::Idle);
  kit.key(dudo_veru::keys::KeyEvent{dudo_veru::keys::Key{dudo_veru::keys::Key::Text{dudo_veru::Wiped("x")}}, {}});
  EXPECT_EQ(kit.core.frame.actions.size(), queued + 1) << "the next key is queued";

  // A raw press without a logical key ends it the same way; a release does not.
  namespace pi = veda::input::physical_input;
  kit.core.pointer.autoscroll = armed();
  const std::size_t before = kit.core.frame.actions.size();
  kit.core.physical_input(veda::input::PhysicalInput{pi::Key{30, {}, false, false}});
  EXPECT_EQ(kit.core.pointer.autoscroll.mode, Mode::Armed);
  kit.core.physical_input(veda::input::PhysicalInput{pi::Key{30, {}, true, false}});
  EXPECT_EQ(kit.core.pointer.autoscroll.mode, Mode::Idle);
  EXPECT_EQ(kit.core.frame.actions.size(), before + 1) << "only the release is queued";
}

// A 200 pt tall scroller of ten 100 pt rows, then a plain box below it.
veda::el::El scrolling_view(Blank&, veda::runtime::cx::CxCore&) {
  auto root = input_boxes::column("root");
  auto rows = input_boxes::column("rows");
  for (int i = 0; i < 10; ++i) rows.push_child(input_boxes::box(300, 100, "row" + std::to_string(i)));
  auto area = input_boxes::column("area");
  area.set_scroll(0);
  area.style.set_width(flexgrid::Dim::length(300));
  area.style.set_height(flexgrid::Dim::length(200));
  area.push_child(std::move(rows));
  root.push_child(std::move(area));
  root.push_child(input_boxes::box(300, 50, "below"));
  return root;
}

TEST(Autoscroll, AMiddlePressOverScrollingContentArmsItThere) {
  struct Case {
    const char* name;
    float y;
    bool armed;
  };
  const Case cases[] = {{"over the scroller", 100, true}, {"over the box below it", 225, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    veda::runtime::driver::RuntimeHooks<Blank> hooks;
    hooks.view = &scrolling_view;
    veda::testkit::Harness<Blank> kit(Blank{}, std::move(hooks), 400, 400);
    kit.step();
    const veda::input::canvas_input::PointerButton middle{veda::input::canvas_input::PointerButton::Kind::Middle, 0};
    kit.core.button_down(middle, 150, c.y);
    EXPECT_EQ(kit.core.pointer.autoscroll.mode, c.armed ? Mode::Armed : Mode::Idle);
    if (!c.armed) continue;
    // 40 points below the arming point the content scrolls down, frame by frame.
    kit.core.move_pointer(150, c.y + 40, true);
    for (int i = 0; i < 6; ++i) kit.step();
    const auto* area = kit.node("area");
    ASSERT_TRUE(area);
    EXPECT_GT(kit.core.scroll.states.at(area->id).offset_y, 0.5f);
  }
}

}  // namespace autoscroll_tests
