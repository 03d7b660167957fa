// Stick-to-bottom: the slack, the stuck paint offset, pinning near the end, easing to an end
// that moved up, and the at-bottom report.
#include "scroll_rig.hpp"

#include <veda/el/handler_set.hpp>
#include <veda/runtime/scroll/bottom.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <variant>

namespace {

using scroll_rig::ScrollRig;
using veda::runtime::scroll::ScrollMode;
namespace act = veda::runtime::input::action;

TEST(StickSlack, SmallSlackDropsLargeOneWaitsThenShrinks) {
  veda::runtime::scroll::bottom::Slack small;
  small.track.position = 0.005f;
  small.settle(false, 0.3f, 0, 1.0, 1.0f / 60);
  EXPECT_EQ(small.track.position, 0);

  veda::runtime::scroll::bottom::Slack slack;
  slack.track.position = 10;
  double now = 1.0;
  slack.settle(false, 0.3f, 0, now, 1.0f / 60);  // first seen
  EXPECT_EQ(slack.track.position, 10);
  for (; now < 1.11; now += 1.0 / 60) slack.settle(false, 0.3f, 0, now, 1.0f / 60);
  EXPECT_EQ(slack.track.position, 10);  // still waiting
  float last = 10;
  int frames = 0;
  for (now = 1.125; slack.track.position > 0 && frames < 600; now += 1.0 / 60, ++frames) {
    slack.settle(false, 0.3f, 0, now, 1.0f / 60);
    EXPECT_LE(slack.track.position, last);
    last = slack.track.position;
  }
  EXPECT_GT(frames, 3);  // shrinks over several frames
  EXPECT_EQ(slack.track.position, 0);
  EXPECT_FALSE(slack.active);
}

// A sticking area 100 high whose content is a growth stack of one row of `content` points.
struct StickRig : ScrollRig {
  std::size_t a = area("a", {0, 0, 100, 100}, 1);
  std::size_t c;
  std::size_t row;
  explicit StickRig(float content = 200, float laid_out = 200) {
    c = add("a/c", {0, 0, 100, laid_out}, a);
    row = add("a/c/r", {0, 0, 100, laid_out}, c);
    core.tree.nodes[c].cold.deref_mut().rare.growth_stack = zevo_zovi::Rc<std::string>::make("rows");
    auto& stack = core.motion.stacks[id(c)];
    stack.rows = {id(row)};
    auto& track = core.motion.grow_tracks[id(row)];
    track.position = content;
    track.target = content;
  }
  veda::runtime::types::Stack& stack() { return core.motion.stacks[id(c)]; }
};

TEST(StickStep, EarlyCallLeavesTheSlackAlone) {
  StickRig rig;
  rig.step();  // presented records, max_y 100, pinned at the end
  ASSERT_EQ(rig.state(rig.a).max_y, 100);
  ASSERT_EQ(rig.state(rig.a).offset_y, 100);
  rig.state(rig.a).slack.track.position = 10;
  rig.state(rig.a).has_previous = false;
  rig.core.motion.scroll_time = 0;
  rig.core.step_scroll_by(1.0f / 60, true);
  EXPECT_EQ(rig.state(rig.a).slack.track.position, 10);
  EXPECT_FALSE(rig.state(rig.a).has_previous);
  // The frame's own call has owed time: it measures and starts the wait.
  rig.core.motion.scroll_time = 1.0f / 60;
  EXPECT_TRUE(rig.core.step_scroll_by(1.0f / 60, false));
  EXPECT_TRUE(rig.state(rig.a).has_previous);
  EXPECT_EQ(rig.state(rig.a).slack.since, rig.core.motion_clock);
}

TEST(StickStep, GrowthFillsTheSlack) {
  StickRig rig;
  rig.step();
  rig.state(rig.a).slack.track.position = 10;
  rig.stack().growth = 4;
  rig.step();
  EXPECT_FLOAT_EQ(rig.state(rig.a).slack.track.position, 6);
  EXPECT_EQ(rig.stack().growth, 0);  // taken
}

TEST(StickStep, PinsNearTheEnd) {
  struct Case {
    const char* name;
    float laid_out;  // the stack's final extent; the rows are still 200
    bool moving;
    double offset;
    std::uint8_t tag;
  };
  const Case cases[] = {
      {"0.3 short", 200, false, 99.7, 1},
      {"0.6 short", 200, false, 99.4, 0},
      {"moving to an end 0.5 lower: 0.3 short rests", 199.4999f, true, 99.7, 0},
      {"moving: within 0.001 pins", 199.4999f, true, 99.9995, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StickRig rig(200, c.laid_out);
    rig.step();
    rig.stack().moving = c.moving;
    auto& s = rig.state(rig.a);
    s.mode.v = ScrollMode::Resting{};
    s.offset_y = c.offset;
    rig.core.motion.scroll_time = 1.0f / 60;
    rig.core.step_scroll_by(1.0f / 60, false);  // growth would settle the stack first
    EXPECT_EQ(s.mode.tag(), c.tag);
    if (c.moving) {
      ASSERT_TRUE(s.mode.record.heading);
      EXPECT_NEAR(*s.mode.record.heading, c.laid_out - 100, 1e-4);
    }
  }
}

TEST(StickStep, EasesToAnEndThatMovedUp) {
  struct Case {
    const char* name;
    bool reduced;
    bool keep;
    std::uint8_t tag;
  };
  const Case cases[] = {{"glides", false, false, 3}, {"reduced motion", true, false, 0}, {"kept", false, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScrollRig rig;
    const auto a = rig.area("a", {0, 0, 100, 100});  // does not stick: nothing pins it
    const auto content = rig.add("a/c", {0, 0, 100, 150}, a);
    const auto row = rig.add("a/c/r", {0, 0, 100, 150}, content);
    rig.core.tree.nodes[content].cold.deref_mut().rare.growth_stack = zevo_zovi::Rc<std::string>::make("rows");
    auto& stack = rig.core.motion.stacks[rig.id(content)];
    stack.rows = {rig.id(row)};
    stack.moving = true;
    rig.core.motion.grow_tracks[rig.id(row)].position = 200;  // collapsing from 200 to 150
    rig.core.reduced_motion = c.reduced;
    if (c.keep) {
      veda::runtime::scroll::requests::Keep k;
      k.element = "a/c/r";
      k.scroller = "a";
      rig.core.scroll.requests.keeps.push_back(k);
    }
    auto& s = rig.state(a);
    s.max_y = 100;
    s.offset_y = 100;
    rig.core.motion.scroll_time = 1.0f / 60;
    rig.core.step_scroll_by(1.0f / 60, false);
    EXPECT_EQ(s.mode.tag(), c.tag);
    if (c.tag == 3) {
      EXPECT_LT(s.offset_y, 100);
      EXPECT_FALSE(s.spring);
    }
  }
}

TEST(StickOffset, ContentDrawnLowPaintsPastTheEnd) {
  ScrollRig rig;
  const auto a = rig.area("a", {0, 0, 100, 100}, 1);
  const auto c = rig.add("a/c", {0, 0, 100, 300}, a);
  rig.step();
  ASSERT_EQ(rig.state(a).max_y, 200);
  EXPECT_NEAR(*rig.core.stuck_offset(a, 100), 200, 1e-6);
  rig.draw_at(c, {0, 30, 100, 300});
  rig.step();
  const auto stuck = rig.core.stuck_offset(a, 100);
  ASSERT_TRUE(stuck);
  EXPECT_NEAR(*stuck, 230, 1e-4);
  rig.state(a).mode.v = ScrollMode::Resting{};
  EXPECT_FALSE(rig.core.stuck_offset(a, 100));  // only a stuck area
}

TEST(AtBottom, ReportsOnceLeavingAndOnceReturning) {
  ScrollRig rig;
  const auto a = rig.area("a", {0, 0, 100, 100});
  rig.add("a/c", {0, 0, 100, 200}, a);
  veda::el::handler_set::Handlers h;
  h.at_bottom = veda::el::Fn<bool(veda::States, bool)>::make([](veda::States, bool) { return false; });
  rig.core.tree.nodes[a].handlers = zevo_zovi::Rc<veda::el::handler_set::Handlers>::make(h);
  const auto reports = [&] {
    std::vector<bool> out;
    for (auto& q : rig.core.frame.actions.take())
      if (const auto* r = std::get_if<act::AtBottom>(&q.action.v)) out.push_back(r->at_bottom);
    return out;
  };
  struct Case {
    double offset;
    std::vector<bool> heard;
  };
  const Case cases[] = {{100, {true}}, {99.5, {}}, {50, {false}}, {40, {}}, {100, {true}}, {100, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    rig.state(a).offset_y = c.offset;
    rig.step();
    EXPECT_EQ(reports(), c.heard);
  }
}

TEST(AtBottom, ThresholdAndTailWidenTheEnd) {
  struct Case {
    const char* name;
    float threshold;
    bool tail;  // a 60 pt last element keyed "tail"
    double offset;
    bool at_end;
  };
  const Case cases[] = {
      {"within the threshold", 50, false, 60, true},
      {"past the threshold", 50, false, 40, false},
      {"a taller tail in view", 10, true, 50, true},
      {"the tail scrolled out", 10, true, 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScrollRig rig;
    const auto a = rig.area("a", {0, 0, 100, 100});
    const auto content = rig.add("a/c", {0, 0, 100, 200}, a);
    const auto tail = rig.add("a/c/t", {0, 140, 100, 60}, content);
    if (c.tail) rig.core.tree.nodes[tail].key = "tail";
    veda::el::handler_set::Handlers h;
    h.at_bottom = veda::el::Fn<bool(veda::States, bool)>::make([](veda::States, bool) { return false; });
    h.at_bottom_threshold = c.threshold;
    if (c.tail) h.at_bottom_tail = "tail";
    rig.core.tree.nodes[a].handlers = zevo_zovi::Rc<veda::el::handler_set::Handlers>::make(h);
    rig.state(a).offset_y = c.offset;
    rig.step();
    std::vector<bool> heard;
    for (auto& q : rig.core.frame.actions.take())
      if (const auto* r = std::get_if<act::AtBottom>(&q.action.v)) heard.push_back(r->at_bottom);
    EXPECT_EQ(heard, std::vector<bool>{c.at_end});
  }
}

TEST(Glide, EndsAtTheEndOrTheTarget) {
  veda::runtime::scroll::ScrollState s;
  s.max_y = 100;
  s.offset_y = 0;
  s.mode.v = ScrollMode::Glide{400, 0};  // beyond the end: ends at max_y
  int frames = 0;
  while (veda::runtime::scroll::bottom::glide(s, 1.0f / 60) && frames < 300) ++frames;
  EXPECT_GT(frames, 5);
  EXPECT_EQ(s.offset_y, 100);
  EXPECT_EQ(s.mode.tag(), 0);
  s.mode.v = ScrollMode::Glide{};  // at the end already: rests at once
  EXPECT_FALSE(veda::runtime::scroll::bottom::glide(s, 1.0f / 60));
  EXPECT_EQ(s.mode.tag(), 0);
}

}  // namespace
