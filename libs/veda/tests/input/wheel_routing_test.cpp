// Wheel routing through the host's entry: gesture owners, nested scrollers, redirects, the
// control-wheel pinch, gestures and the accessibility scroll acts.
#include "boxes.hpp"

#include <veda/el/el.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/input/canvas_input.hpp>
#include <veda/host/input/host_events.hpp>
#include <veda/runtime/core.hpp>
#include <veda/testkit/kit.hpp>
#include <veda/tooling/script.hpp>

#include <flexgrid/style.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace wheel_routing {

namespace act = veda::runtime::input::action;
namespace ci = veda::input::canvas_input;
using veda::el::El;
using veda::el::Tx;
using Phase = ci::GesturePhase;

struct Board {
  std::vector<std::string> calls;
  bool consume = true;     // what the pad's on_wheel answers
  bool pad_wheel = true;   // the pad has an on_wheel handler
};

using input_boxes::box;
using input_boxes::column;

El scroller(float w, float h, std::string key, El content) {
  El area = column(std::move(key));
  area.set_scroll(0);
  area.style.set_width(flexgrid::Dim::length(w));
  area.style.set_height(flexgrid::Dim::length(h));
  area.push_child(std::move(content));
  return area;
}

ci::CanvasInput& canvas(El& e) {
  auto& g = e.handlers.deref_mut().gestures;
  if (!g) g = zevo_zovi::Boxed<ci::CanvasInput>::make();
  return *g;
}

// Outer scroller (300 × 200 at the top): the pad (60, with on_wheel), the inner scroller
// (100 high, 400 of rows) and 400 of filler. Below it the redirect strip and the zoomer.
El board_view(Board& b, veda::runtime::cx::CxCore&) {
  El root = column("root");
  El inner_rows = column("inner-rows");
  for (int i = 0; i < 20; ++i) inner_rows.push_child(box(300, 20, "in-" + std::to_string(i)));
  El outer_rows = column("outer-rows");
  El pad = box(300, 60, "pad");
  if (b.pad_wheel)
    canvas(pad).on_wheel = veda::el::Fn<bool(veda::States, const ci::WheelEvent&, Tx&)>::make(
        [](veda::States s, const ci::WheelEvent& e, Tx&) {
          auto& a = s.as<Board>();
          a.calls.push_back("wheel " + std::to_string(static_cast<int>(e.dy)) + (e.momentum ? " momentum" : "") +
                            (e.phase == Phase::Began ? " began" : ""));
          return a.consume;
        });
  outer_rows.push_child(std::move(pad));
  outer_rows.push_child(scroller(300, 100, "inner", std::move(inner_rows)));
  for (int i = 0; i < 10; ++i) outer_rows.push_child(box(300, 40, "out-" + std::to_string(i)));
  root.push_child(scroller(300, 200, "outer", std::move(outer_rows)));
  root.push_child(std::move(box(300, 30, "redirect")).set_wheel_scrolls("inner"));
  El zoomer = box(300, 30, "zoomer");
  canvas(zoomer).on_magnify = veda::el::Fn<void(veda::States, const ci::MagnifyEvent&, Tx&)>::make(
      [](veda::States s, const ci::MagnifyEvent& e, Tx&) {
        s.as<Board>().calls.push_back("magnify " + std::to_string(e.delta).substr(0, 4) + (e.wheel ? " wheel" : ""));
      });
  El inner_zoom = box(100, 30, "inner-zoom");
  canvas(inner_zoom).on_rotate = veda::el::Fn<void(veda::States, const ci::RotateEvent&, Tx&)>::make(
      [](veda::States s, const ci::RotateEvent&, Tx&) { s.as<Board>().calls.push_back("rotate inner"); });
  canvas(zoomer).on_rotate = veda::el::Fn<void(veda::States, const ci::RotateEvent&, Tx&)>::make(
      [](veda::States s, const ci::RotateEvent&, Tx&) { s.as<Board>().calls.push_back("rotate outer"); });
  zoomer.push_child(std::move(inner_zoom));
  root.push_child(std::move(zoomer));
  return root;
}

veda::runtime::driver::RuntimeHooks<Board> board_hooks() {
  veda::runtime::driver::RuntimeHooks<Board> h;
  h.view = &board_view;
  return h;
}

struct WheelRouting : ::testing::Test {
  veda::testkit::Harness<Board> kit{Board{}, board_hooks()};
  WheelRouting() {
    kit.step();
    kit.step();
  }
  double offset(std::string_view key) { return kit.core.scroll.states[kit.node(key)->id].offset_y; }
  void wheel(float x, float y, float dy, Phase phase = Phase::Moved) {
    ci::WheelEvent e;
    e.x = x;
    e.y = y;
    e.dy = dy;
    e.phase = phase;
    e.precise = true;
    kit.core.wheel_event(e);
  }
};

TEST_F(WheelRouting, AHandlerThatTookTheFirstEventKeepsTheSwipeThroughItsMomentum) {
  ASSERT_GT(kit.core.scroll.states[kit.node("outer")->id].max_y, 0) << kit.tree_dump();
  wheel(50, 30, -10, Phase::Began);
  kit.step();
  kit.app().consume = false;  // declining later events does not give the gesture away
  wheel(50, 30, -10);
  wheel(50, 30, -10, Phase::Ended);
  kit.step();
  kit.advance(0.02);
  wheel(50, 30, -6, Phase::Began);  // momentum within 0.05 s of the end
  wheel(50, 30, -4);
  kit.step();
  EXPECT_EQ(kit.app().calls,
            (std::vector<std::string>{"wheel -10 began", "wheel -10", "wheel -10", "wheel -6 momentum began",
                                      "wheel -4 momentum"}));
  EXPECT_EQ(offset("outer"), 0);
}

TEST_F(WheelRouting, AGestureWhoseHandlerWasRemovedScrolls) {
  wheel(50, 30, -10, Phase::Began);
  kit.step();
  kit.app().pad_wheel = false;
  kit.core.commit.rebuild = true;
  kit.step();
  wheel(50, 30, -25);
  kit.step();
  EXPECT_EQ(kit.app().calls, (std::vector<std::string>{"wheel -10 began"}));
  EXPECT_EQ(offset("outer"), 25);
}

TEST_F(WheelRouting, NestedScrollersHandOverAtTheInnerEndAfterAPause) {
  // The inner one runs 300 points; within 0.5 s and 10 points it stays the target.
  for (int i = 0; i < 4; ++i) {
    wheel(50, 100, -100);
    kit.advance(0.05);
  }
  EXPECT_EQ(offset("inner"), 300);
  EXPECT_EQ(offset("outer"), 0);
  kit.advance(0.6);
  wheel(50, 100, -40);
  EXPECT_EQ(offset("outer"), 40);
  // A reused target that keeps moving takes the other direction too.
  wheel(50, 100, 30);
  EXPECT_EQ(offset("outer"), 10);
}

TEST_F(WheelRouting, AScriptedWheelStepOffersListenersElseScrollsAtOnce) {
  const float scale = kit.core.host.scale > 0 ? kit.core.host.scale : 1.0f;
  const veda::tooling::Kind step{veda::tooling::kind::Wheel{0, -20 * scale}};
  veda::runtime::driver::AppRefMut<Board> driver(kit.app(), kit.runtime().hooks);
  ASSERT_TRUE(veda::tooling::script_input(kit.core, driver, step, {50, 30}));
  kit.step();
  EXPECT_EQ(kit.app().calls, (std::vector<std::string>{"wheel -20"}));
  EXPECT_EQ(offset("outer"), 0);

  kit.app().pad_wheel = false;  // nothing in the window listens to the wheel now
  kit.core.commit.rebuild = true;
  kit.step();
  kit.advance(0.6);
  ASSERT_TRUE(veda::tooling::script_input(kit.core, driver, step, {50, 100}));
  EXPECT_EQ(kit.core.frame.actions.size(), 0u);
  EXPECT_EQ(offset("inner"), 20);
}

TEST_F(WheelRouting, ZeroDeltasReachHandlersOnlyAtPhaseChanges) {
  wheel(50, 30, 0, Phase::Began);
  const std::size_t queued = kit.core.frame.actions.size();
  wheel(50, 30, 0, Phase::Moved);
  EXPECT_EQ(kit.core.frame.actions.size(), queued);
  kit.step();
  EXPECT_EQ(kit.app().calls, (std::vector<std::string>{"wheel 0 began"}));
}

TEST_F(WheelRouting, ARedirectScrollsItsKeyedContainer) {
  wheel(50, 215, -20);
  EXPECT_EQ(offset("inner"), 20);
  EXPECT_EQ(offset("outer"), 0);
}

TEST_F(WheelRouting, ControlWheelMagnifiesByADyOf200) {
  EXPECT_TRUE(kit.core.pinch_wheel(250, 245, 40));
  EXPECT_FALSE(kit.core.pinch_wheel(50, 100, 40));  // nothing there magnifies
  EXPECT_FALSE(kit.core.pinch_wheel(250, 245, 0));
  kit.step();
  EXPECT_EQ(kit.app().calls, (std::vector<std::string>{"magnify 0.20 wheel"}));
}

TEST_F(WheelRouting, AHostPinchMagnifiesOnlyWithThePointerInside) {
  namespace he = veda::input::host_events;
  he::magnify(kit.core, 1, 0.25f);  // no pointer position yet
  kit.pointer_move(250, 245);
  kit.step();
  he::magnify(kit.core, 1, 0.25f);
  kit.pointer_move(250, -5);  // above the window
  kit.step();
  he::magnify(kit.core, 1, 0.5f);
  kit.step();
  EXPECT_EQ(kit.app().calls, (std::vector<std::string>{"magnify 0.25"}));
}

TEST_F(WheelRouting, ARotateOffersTheInnerHandlerFirst) {
  ci::RotateEvent e;
  e.x = 50;
  e.y = 245;
  e.degrees = 5;
  kit.core.rotate_event(e);
  kit.step();
  EXPECT_EQ(kit.app().calls, (std::vector<std::string>{"rotate inner"}));
}

TEST_F(WheelRouting, AccessibilityScrollActsStepByLinesOrAskForAPage) {
  struct Case {
    const char* name;
    act::A11yAct act;
    double offset;  // -1: more than a line
  };
  act::A11yAct line;
  line.kind = 6;
  line.steps = {0, 1};
  act::A11yAct page = line;
  page.page = true;
  act::A11yAct to;
  to.kind = 7;
  to.offset = {0, 120};
  const Case cases[] = {{"line down", line, 40}, {"page down", page, -1}, {"to offset", to, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit.core.scroll.states[kit.node("inner")->id].offset_y = 0;
    kit.queue(act::Action{act::A11y{kit.node("inner")->path, c.act}});
    kit.step();
    kit.step();
    if (c.offset < 0) {
      EXPECT_GT(offset("inner"), 40);
    } else {
      EXPECT_EQ(offset("inner"), c.offset);
    }
  }
}

TEST_F(WheelRouting, ScrollsAndFocusActsWriteTheEventLog) {
  kit.core.frame.trace_channels.emplace();
  wheel(50, 100, -20);
  EXPECT_EQ(kit.core.event_log.back(), "wheel -20.0");
  kit.core.fling(50, 100, 300);
  EXPECT_EQ(kit.core.event_log.back(), "fling 300");
  act::A11yAct focus;
  kit.queue(act::Action{act::A11y{kit.node("pad")->path, focus}});
  kit.step();
  EXPECT_NE(std::find(kit.core.event_log.begin(), kit.core.event_log.end(), "a11y focus " + kit.node("pad")->path),
            kit.core.event_log.end());
}

}  // namespace wheel_routing
