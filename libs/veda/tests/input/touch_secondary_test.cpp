// Touches as clicks, long presses and touch scrolls; the autoscroll machine; secondary presses
// and the drawn title bar.
#include "boxes.hpp"

#include <veda/el/el.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/input/autoscroll.hpp>
#include <veda/runtime/input/titlebar.hpp>
#include <veda/testkit/kit.hpp>

#include <flexgrid/style.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

namespace touch_secondary {

namespace act = veda::runtime::input::action;
namespace as = veda::runtime::input::autoscroll;
using veda::el::El;
using veda::el::Tx;
using veda::runtime::input::titlebar::Titlebar;
using veda::runtime::input::touch::TouchPhase;
using Button = veda::input::canvas_input::PointerButton;

struct Pad {
  std::vector<std::string> calls;
};

using input_boxes::box;
using input_boxes::column;

// A button (0–40) with a press and a secondary press, a 100-high list of 20 rows of 20 below
// it (40–140), and a 30-high title-bar strip (140–170).
El pad_view(Pad&, veda::runtime::cx::CxCore&) {
  El root = column("root");
  El button = box(100, 40, "button");
  button.set_on_press_tx<Pad>([](Pad& p, Tx& tx) { p.calls.push_back(tx.from_touch ? "press touch" : "press"); });
  button = std::move(button).on_secondary_press<Pad>([](Pad& p, veda::el::handlers::PointerEvent e, Tx&) {
    p.calls.push_back("menu " + std::to_string(static_cast<int>(e.x())) + "," + std::to_string(static_cast<int>(e.y())));
  });
  root.push_child(std::move(button));
  El rows = column("rows");
  for (int i = 0; i < 20; ++i) {
    El row = box(300, 20, "row-" + std::to_string(i));
    row.set_on_press_tx<Pad>([i](Pad& p, Tx&) { p.calls.push_back("press row " + std::to_string(i)); });
    rows.push_child(std::move(row));
  }
  El list = column("list");
  list.set_scroll(0);
  list.style.set_width(flexgrid::Dim::length(300));
  list.style.set_height(flexgrid::Dim::length(100));
  list.push_child(std::move(rows));
  root.push_child(std::move(list));
  root.push_child(box(300, 30, "bar"));
  root.push_child(veda::el::text("hello world").selectable().key("para"));
  return root;
}

veda::runtime::driver::RuntimeHooks<Pad> pad_hooks() {
  veda::runtime::driver::RuntimeHooks<Pad> h;
  h.view = &pad_view;
  return h;
}

struct Touches : ::testing::Test {
  veda::testkit::Harness<Pad> kit{Pad{}, pad_hooks()};
  double t = 0;  // the touch clock
  Touches() {
    kit.step();
    kit.step();
  }
  void finger(TouchPhase phase, float x, float y, double dt = 0.02) {
    t += dt;
    kit.core.touch(7, phase, x, y, t);
  }
  veda::runtime::scroll::ScrollState& list() { return kit.core.scroll.states[kit.node("list")->id]; }
};

TEST_F(Touches, AFingerThatBarelyMovesAndLiftsSoonClicks) {
  finger(TouchPhase::Started, 10, 10);
  finger(TouchPhase::Moved, 15, 15);  // 7.1 points
  finger(TouchPhase::Ended, 15, 15, 0.2);
  kit.step();
  EXPECT_EQ(kit.app().calls, (std::vector<std::string>{"press touch"}));
}

TEST_F(Touches, AHeldFingerOpensTheMenuAtItsStartAndItsLiftReleasesNothing) {
  finger(TouchPhase::Started, 10, 12);
  ASSERT_TRUE(kit.next_wake());
  EXPECT_NEAR(*kit.next_wake(), kit.now() + 0.5, 1e-9);
  kit.advance(0.5);
  kit.step();
  finger(TouchPhase::Ended, 11, 12, 0.6);
  kit.step();
  EXPECT_EQ(kit.app().calls, (std::vector<std::string>{"menu 10,12"}));
}

TEST_F(Touches, AVerticalSwipeScrollsAndTheRowUnderTheFingerSeesNoPress) {
  finger(TouchPhase::Started, 50, 130);
  for (float y = 120; y >= 60; y -= 10) finger(TouchPhase::Moved, 50, y);
  finger(TouchPhase::Ended, 50, 60, 0.01);
  kit.step();
  EXPECT_GT(list().offset_y, 60);
  EXPECT_TRUE(kit.app().calls.empty());
  const auto* m = std::get_if<veda::runtime::scroll::ScrollMode::Momentum>(&list().mode.v);
  ASSERT_TRUE(m);
  EXPECT_NE(m->velocity, 0);
}

TEST_F(Touches, AFlickWhoseLastSampleIsATenthOfASecondOldEndsWithoutMomentum) {
  finger(TouchPhase::Started, 50, 130);
  for (float y = 120; y >= 60; y -= 10) finger(TouchPhase::Moved, 50, y);
  finger(TouchPhase::Ended, 50, 60, 0.1);
  const auto* m = std::get_if<veda::runtime::scroll::ScrollMode::Momentum>(&list().mode.v);
  if (m) {
    EXPECT_EQ(m->velocity, 0);
  }
}

TEST_F(Touches, ALostTouchNoLongerBlocksTheNextOne) {
  kit.window_focus(true);
  finger(TouchPhase::Started, 10, 10);
  // The finger-up never comes; the window loses key status.
  kit.window_focus(false);
  kit.step();
  EXPECT_EQ(kit.core.pointer.touch.state, veda::runtime::input::touch::Touch::State::None);
  kit.window_focus(true);
  kit.step();
  kit.core.touch(8, TouchPhase::Started, 10, 10, t += 0.1);
  kit.core.touch(8, TouchPhase::Ended, 10, 10, t += 0.1);
  kit.step();
  EXPECT_EQ(kit.app().calls, (std::vector<std::string>{"press touch"}));
}

TEST(Autoscroll, SpeedGrowsWithDistanceBeyondTheDeadZone) {
  struct Case {
    float d;
    float speed;
  };
  const Case cases[] = {{15, 0}, {-15, 0}, {25, 0.04f * std::pow(25.0f, 2.2f)}, {-25, -0.04f * std::pow(25.0f, 2.2f)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    EXPECT_FLOAT_EQ(as::speed(c.d), c.speed);
  }
  EXPECT_NEAR(as::speed(25), 47.6f, 0.05f);
}

TEST(Autoscroll, ALongFrameGapScrollsOnlyAFiftiethOfASecondWorth) {
  as::Autoscroll s;
  EXPECT_TRUE(as::step(s, as::Event{as::Event::Arm{std::nullopt, 9, 100, 100, 1.0}}).first);
  // Within the dead zone nothing ticks.
  EXPECT_EQ(as::step(s, as::Event{as::Event::Move{110, 114, 1.0}}).second.size(), 0u);
  EXPECT_FALSE(s.ticking);
  auto moved = as::step(s, as::Event{as::Event::Move{100, 125, 1.0}});
  EXPECT_TRUE(s.ticking);
  EXPECT_EQ(moved.second.size(), 1u);  // the first wake
  auto effects = as::due(s, false, true, 1.2);
  auto it = std::move(effects).into_iter();
  const auto first = it.next();
  ASSERT_TRUE(first);
  const auto* scroll = std::get_if<as::Effect::Scroll>(&first->v);
  ASSERT_TRUE(scroll);
  EXPECT_NEAR(scroll->dy, 0.05 * as::speed(25), 1e-4);
  EXPECT_EQ(scroll->dx, 0);
  // A key ends it; a gone target resets it.
  EXPECT_TRUE(as::step(s, as::Event{as::Event::Cancel{}}).first);
  EXPECT_EQ(s.mode, as::Autoscroll::Mode::Idle);
  as::step(s, as::Event{as::Event::Arm{std::nullopt, 9, 100, 100, 2.0}});
  as::step(s, as::Event{as::Event::Move{100, 140, 2.0}});
  EXPECT_EQ(as::due(s, false, false, 2.1).size(), 0u);
  EXPECT_EQ(s.mode, as::Autoscroll::Mode::Idle);
}

TEST(Autoscroll, AClickAfterAnUnmovedMiddleReleaseEndsIt) {
  as::Autoscroll s;
  as::step(s, as::Event{as::Event::Arm{std::nullopt, 9, 100, 100, 1.0}});
  EXPECT_TRUE(as::step(s, as::Event{as::Event::Release{Button{Button::Kind::Middle}}}).first);
  EXPECT_EQ(s.mode, as::Autoscroll::Mode::Armed);
  EXPECT_TRUE(as::step(s, as::Event{as::Event::Hold{Button{}}}).first);
  EXPECT_TRUE(as::step(s, as::Event{as::Event::Release{Button{}}}).first);
  EXPECT_EQ(s.mode, as::Autoscroll::Mode::Idle);
}

TEST(TitlebarPresses, TwoPressesCloseInTimeAndPlaceDoubleClick) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    bool flag;
    double dt;
    float dx;
    std::uint8_t first, second;
  };
  const Case cases[] = {
      {"3 points apart", 0, false, 0.2, 3, 0, 1},
      {"4.5 points apart", 0, false, 0.2, 4.5f, 0, 0},
      {"too late", 0, false, 0.6, 0, 0, 0},
      {"inside the native band", 1, true, 0.2, 0, 2, 1},
      {"outside the band", 1, false, 0.2, 0, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Titlebar bar;
    bar.result = 2;
    bar.act({c.kind, c.flag, 1.0, 10, 10, 0.5});
    EXPECT_EQ(bar.result, c.first);
    bar.result = 2;
    bar.act({c.kind, c.flag, 1.0 + c.dt, 10 + c.dx, 10, 0.5});
    EXPECT_EQ(bar.result, c.second);
  }
  // A cancel forgets the recorded press.
  Titlebar bar;
  bar.act({0, false, 1.0, 10, 10, 0.5});
  bar.act({4, false, 1.1, 0, 0, 0.5});
  bar.result = 2;
  bar.act({0, false, 1.2, 10, 10, 0.5});
  EXPECT_EQ(bar.result, 0);
}

TEST_F(Touches, ADrawnTitleBarElementMovesTheWindow) {
  kit.core.tree.nodes[*kit.core.tree.index_of_path(kit.node("bar")->path)].title_bar = 1;
  kit.press(50, 150);
  EXPECT_EQ(kit.core.titlebar.result, 0);
  kit.release(50, 150);
  kit.advance(0.2);
  kit.press(52, 150);
  EXPECT_EQ(kit.core.titlebar.result, 1);
}

TEST_F(Touches, ASecondaryPressEndingElsewhereQueuesNothing) {
  kit.core.button_down({Button::Kind::Secondary}, 10, 10);
  kit.core.button_up({Button::Kind::Secondary}, 10, 60);
  kit.step();
  EXPECT_TRUE(kit.app().calls.empty());
  kit.core.button_down({Button::Kind::Secondary}, 10, 10);
  kit.core.button_up({Button::Kind::Secondary}, 12, 11);
  kit.step();
  EXPECT_EQ(kit.app().calls, (std::vector<std::string>{"menu 12,11"}));
}

TEST_F(Touches, ARightClickOnPlainTextSelectsTheWordAndOffersCopy) {
  kit.core.frame.trace_channels.emplace();
  const auto r = *kit.rect("para");
  const float x = r[0] + r[2] * 0.8f, y = r[1] + r[3] / 2;
  kit.core.button_down({Button::Kind::Secondary}, x, y);
  kit.core.button_up({Button::Kind::Secondary}, x, y);
  kit.step();
  ASSERT_EQ(kit.host_log.menus.size(), 1u);
  const auto& entries = kit.host_log.menus[0];
  ASSERT_EQ(entries.size(), 1u);
  const auto* copy = std::get_if<veda::popup_menu::PopupItem>(&entries[0].v);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->id, "copy");
  EXPECT_EQ(copy->title, "Copy");
  EXPECT_TRUE(copy->enabled);
  EXPECT_EQ(kit.core.copy_text(), std::optional<std::string>("world"));
  EXPECT_NE(std::find(kit.core.event_log.begin(), kit.core.event_log.end(), "selection menu " + kit.node("para")->path),
            kit.core.event_log.end());
}

}  // namespace touch_secondary
