#include <veda/testkit/kit.hpp>
#include <veda/runtime/core.hpp>
#include <veda/testkit/kit.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/motion/live_latch.hpp>
#include <veda/runtime/motion/loop_reasons.hpp>
#include <zevo_zovi/live.hpp>

#include <dovu_diradi/curve.hpp>
#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/spring.hpp>
#include <dovu_diradi/transition.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/states.hpp>

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

using veda::runtime::Node;
using veda::runtime::NodeId;
using veda::runtime::RuntimeCore;
using veda::runtime::driver::AppRefMut;
using veda::runtime::driver::RuntimeHooks;
namespace act = veda::runtime::input::action;
namespace reasons = veda::runtime::loop_reasons;
namespace sc = dovu_diradi::scene;
using Rect4 = std::array<float, 4>;
using Handlers = veda::el::handler_set::Handlers;

struct StepApp {};

// Top-level nodes placed by hand in the store and the scene, stepped without a commit.
struct MotionRig {
  RuntimeCore core{true, nullptr, 400, 300, 1};
  StepApp app;
  RuntimeHooks<StepApp> hooks;
  AppRefMut<StepApp> driver{app, hooks};
  NodeId next_id = 1;
  std::size_t paints = 0;

  MotionRig() {
    core.painter = [this](RuntimeCore&, veda::runtime::driver::AppDriver&) {
      ++paints;
      return false;
    };
  }

  // rect: x, y, width, height in window points.
  std::size_t add(const std::string& path, Rect4 r, std::optional<std::size_t> parent = std::nullopt) {
    Node n;
    n.id = next_id++;
    n.path = path;
    n.parent = parent;
    n.rect = {r[0], r[1], r[0] + r[2], r[1] + r[3]};
    core.tree.path_ids[path] = n.id;
    core.tree.nodes.push_back(n);
    core.tree.index.rebuild(core.tree.nodes);
    sc::InsertSpec spec;
    if (parent) spec.parent = core.tree.nodes[*parent].id;
    spec.frame = {r[0], r[1], r[2], r[3]};
    core.scene.insert_delayed(n.id, spec, false, 0);
    return core.tree.nodes.size() - 1;
  }
  template <class F>
  void watch(std::size_t i, F set) {
    Node& n = core.tree.nodes[i];
    Handlers h = n.handlers ? *n.handlers : Handlers{};
    set(h);
    n.handlers = zevo_zovi::Rc<Handlers>::make(h);
    core.tree.summary.watchers = 1;
  }
  void watch_drawn(std::size_t i) {
    watch(i, [](Handlers& h) { h.on_drawn_layout = veda::el::handlers::share<void(veda::States, veda::el::Rect4, veda::el::Tx&)>([](auto&&...) {}); });
  }
  void watch_visible(std::size_t i) {
    watch(i, [](Handlers& h) { h.on_visible = veda::el::handlers::share<void(veda::States, bool, veda::el::Tx&)>([](auto&&...) {}); });
  }
  NodeId id(std::size_t i) const { return core.tree.nodes[i].id; }
  // Frame lanes are left, top, right, bottom.
  static Rect4 lanes(Rect4 r) { return {r[0], r[1], r[0] + r[2], r[1] + r[3]}; }
  void spring_frame(std::size_t i, Rect4 to, float duration) {
    dovu_diradi::curve::Anim anim;
    anim.curve = dovu_diradi::curve::Curve{dovu_diradi::spring::Spring::make(duration, 0)};
    const Rect4 l = lanes(to);
    core.scene.animate(id(i), sc::prop::FRAME, std::span<const float>(l), anim);
  }
  void set_frame(std::size_t i, Rect4 to) {
    const Rect4 l = lanes(to);
    core.scene.set(id(i), sc::prop::FRAME, std::span<const float>(l));
  }
  // Exits that take a second.
  void slow_exit(std::size_t i) {
    dovu_diradi::transition::Transition t;
    t.exit_spring = dovu_diradi::spring::Spring::make(1.0f, 0);
    core.scene.set_transition(id(i), t);
  }
  bool step(double dt = 1.0 / 60) { return core.step_motion(driver, false, dt); }
  std::vector<act::Action> take_reports() {
    std::vector<act::Action> out;
    for (auto& q : core.frame.actions.take()) out.push_back(std::move(q.action));
    return out;
  }
  template <class T>
  std::vector<T> reports() {
    std::vector<T> out;
    for (auto& a : take_reports())
      if (auto* r = std::get_if<T>(&a.v)) out.push_back(*r);
    return out;
  }
};

struct MotionStep : ::testing::Test, MotionRig {};

TEST(LoopReasons, TextsFollowTheBitTable) {
  using V = std::vector<std::string_view>;
  struct Case {
    std::uint16_t bits;
    V texts;
  };
  const Case cases[] = {
      {0, {}},
      {reasons::PAINTER, {}},
      {reasons::TRACK, {"motion: a track"}},
      {reasons::TRACK | reasons::PAINTER, {"motion: a track"}},
      {reasons::GROWTH | reasons::TEXT_FILLING, {"motion: growth", "motion: text filling"}},
      {reasons::LIST_FILLING, {"motion: a list filling"}},
      {0x1000, {"motion: unknown"}},
      {0x1000 | reasons::PAINTER, {"motion: unknown"}},
      {0x0fff,
       {"motion: a track", "motion: growth", "motion: a scroll", "motion: a reveal", "motion: a scale settling",
        "motion: a video", "motion: a text flight", "motion: a live value", "motion: a list filling",
        "motion: text filling", "motion: an animated icon"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bits 0x" << std::hex << c.bits);
    EXPECT_EQ(reasons::texts(c.bits), c.texts);
  }
}

TEST_F(MotionStep, ClockScalesTheIntervalAndZeroStillPaintsAndFrames) {
  add("a", {0, 0, 10, 10});
  core.time_scale = 2;
  core.motion.early_time = 0.25f;
  step(0.5);
  EXPECT_DOUBLE_EQ(core.motion_clock, 1.0);
  EXPECT_DOUBLE_EQ(core.last_scaled_interval, 1.0);
  EXPECT_FLOAT_EQ(core.motion.early_time, 0);
  EXPECT_EQ(core.frame_counter, 1u);
  EXPECT_EQ(paints, 1u);

  watch_drawn(0);
  step(0);
  EXPECT_DOUBLE_EQ(core.motion_clock, 1.0);
  EXPECT_EQ(core.frame_counter, 2u);
  EXPECT_EQ(paints, 2u);
  EXPECT_EQ(reports<act::DrawnLayoutTx>().size(), 1u);  // reports still run
}

TEST_F(MotionStep, RunningTrackSetsItsBitUntilItSettles) {
  const auto a = add("a", {0, 0, 10, 10});
  step();
  EXPECT_EQ(core.motion.loop_reasons, 0);
  spring_frame(a, {50, 0, 10, 10}, 0.2f);
  EXPECT_TRUE(step());
  EXPECT_EQ(core.motion.loop_reasons, reasons::TRACK);
  for (int i = 0; i < 120 && step(); ++i) {
  }
  EXPECT_FALSE(step());
  EXPECT_EQ(core.motion.loop_reasons, 0);

  core.painter = [](RuntimeCore&, veda::runtime::driver::AppDriver&) { return true; };
  EXPECT_TRUE(step());
  EXPECT_EQ(core.motion.loop_reasons, reasons::PAINTER);
}

TEST_F(MotionStep, TimeScaleZeroRecordsNoWakeButReportsMotion) {
  const auto a = add("a", {0, 0, 10, 10});
  step();
  spring_frame(a, {50, 0, 10, 10}, 0.2f);
  core.time_scale = 0;
  core.painter_deadline = 3.0;
  const double before = core.motion_clock;
  EXPECT_TRUE(step());
  EXPECT_EQ(core.motion.loop_reasons & reasons::TRACK, reasons::TRACK);
  EXPECT_FALSE(core.next_wake);
  EXPECT_DOUBLE_EQ(core.motion_clock, before);
}

TEST_F(MotionStep, PainterDeadlineBecomesAWallWakeThatOnlyMovesEarlier) {
  add("a", {0, 0, 10, 10});
  step();
  core.clock = 10;
  core.time_scale = 0.5f;
  struct Case {
    std::optional<std::pair<double, double>> before;
    double expected_wall;
  };
  // Motion time 2 at motion clock 0 and time scale 0.5 is 4 s of wall time away.
  const Case cases[] = {{std::nullopt, 14}, {std::pair{20.0, 9.0}, 14}, {std::pair{12.0, 1.0}, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "expected " << c.expected_wall);
    core.motion_clock = 0;
    core.next_wake = c.before;
    core.painter_deadline = 2.0;
    EXPECT_FALSE(step(0));
    ASSERT_TRUE(core.next_wake);
    EXPECT_DOUBLE_EQ(core.next_wake->first, c.expected_wall);
    EXPECT_FALSE(core.painter_deadline);  // read once
  }
}

TEST_F(MotionStep, DelayedStartAsksNoFrameButWakesAtItsWallTime) {
  core.time_scale = 0.5f;
  core.clock = 2;
  sc::InsertSpec spec;
  spec.frame = {0, 0, 10, 10};
  spec.transition.enter_spring = dovu_diradi::spring::Spring::make(0.2f, 0);
  spec.transition.enter.opacity = 0;
  Node n;
  n.id = next_id++;
  n.path = "late";
  core.tree.nodes.push_back(n);
  core.tree.index.rebuild(core.tree.nodes);
  core.scene.insert_delayed(n.id, spec, true, 0.5f);
  EXPECT_FALSE(step(0));
  EXPECT_EQ(core.motion.loop_reasons & reasons::TRACK, 0);
  ASSERT_TRUE(core.next_wake);
  // Motion time 0.5 is 1 s of wall time away at half speed.
  EXPECT_DOUBLE_EQ(core.next_wake->first, 3.0);
  EXPECT_DOUBLE_EQ(core.next_wake->second, 0.5);
  EXPECT_TRUE(core.wake_pending);
}

TEST_F(MotionStep, ExpiredJumpPulseClearsAndTheNextOneWakes) {
  const auto a = add("area", {0, 0, 100, 100});
  const auto b = add("other", {0, 0, 100, 100});
  core.clock = 5;
  auto& done = core.scroll.states[id(a)].jump_pulse;
  done = {1, 1, 5.0};
  core.scroll.states[id(b)].jump_pulse = {1, 1, 5.5};
  EXPECT_FALSE(step(0));
  EXPECT_EQ(done.active, 0u);
  ASSERT_TRUE(core.next_wake);
  EXPECT_DOUBLE_EQ(core.next_wake->first, 5.5);
  EXPECT_TRUE(core.wake_pending);
}

TEST_F(MotionStep, AtEndTurnsTrueOnePointBeforeTheEnd) {
  const auto a = add("list", {0, 0, 100, 100});
  int calls = 0;
  watch(a, [&](Handlers& h) {
    h.at_bottom = veda::el::handlers::share<bool(veda::States, bool)>([&](auto&&...) { ++calls;
      return false; });
  });
  auto& state = core.scroll.states[id(a)];
  state.max_y = 100;
  struct Case {
    double offset;
    std::optional<bool> reported;  // none: no report (unchanged)
  };
  const Case cases[] = {{98.9, false}, {98.95, std::nullopt}, {99.0, true}, {100, std::nullopt}, {50, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset);
    state.offset_y = c.offset;
    step();
    const auto got = reports<act::AtBottom>();
    if (!c.reported) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, "list");
    EXPECT_EQ(got[0].at_bottom, *c.reported);
  }
  EXPECT_EQ(calls, 0);  // reports are queued, not run
}

TEST_F(MotionStep, DrawnWatcherWaitsForTheSpringToSettle) {
  const auto a = add("card", {0, 0, 40, 40});
  watch_drawn(a);
  step();
  auto first = reports<act::DrawnLayoutTx>();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_FALSE(first[0].flag);  // no earlier record

  spring_frame(a, {100, 0, 40, 40}, 0.3f);
  std::size_t frames = 0;
  std::vector<act::DrawnLayoutTx> settled;
  while (frames < 200) {
    step();
    settled = reports<act::DrawnLayoutTx>();
    if (!core.rect_springing(a)) break;
    ++frames;
    EXPECT_TRUE(settled.empty()) << "frame " << frames;
  }
  EXPECT_GT(frames, 5u);
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_NEAR(settled[0].rect[0], 100, 0.01);
  EXPECT_TRUE(settled[0].flag);  // the layout itself did not move
}

TEST_F(MotionStep, DrawnMovesOfHalfAPointOrLessAreNotReported) {
  const auto a = add("card", {10, 10, 40, 40});
  // The moves are fractions of a pixel: the card is drawn off the pixel grid.
  core.tree.nodes[a].visual.cold.deref_mut().unsnapped = true;
  watch_drawn(a);
  step();
  reports<act::DrawnLayoutTx>();
  struct Case {
    Rect4 frame;
    bool reported;
  };
  // Each move is measured from the last report.
  const Case cases[] = {{{10.5f, 10, 40, 40}, false},
                        {{10.5f, 9.5f, 40.5f, 40}, false},
                        {{10.7f, 10, 40, 40}, true},
                        {{11.1f, 10, 40, 40}, false},
                        {{10.7f, 10, 40, 39.1f}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.frame[0] << " h " << c.frame[3]);
    set_frame(a, c.frame);
    step();
    EXPECT_EQ(reports<act::DrawnLayoutTx>().size(), c.reported ? 1u : 0u);
  }
}

TEST_F(MotionStep, DrawnReportNamesALayoutMove) {
  const auto a = add("card", {10, 10, 40, 40});
  watch_drawn(a);
  step();
  reports<act::DrawnLayoutTx>();
  core.tree.nodes[a].rect = {60, 10, 100, 50};
  set_frame(a, {60, 10, 40, 40});
  step();
  const auto got = reports<act::DrawnLayoutTx>();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].flag);
}

TEST_F(MotionStep, VisibleWhenCoveringHalfOfTheSmallerArea) {
  // The viewport is 400 × 300.
  struct Case {
    Rect4 rect;
    bool visible;
  };
  const Case cases[] = {
      {{-100, -100, 1000, 1000}, true},  // larger than the viewport, covers all of it
      {{0, 150, 1000, 1000}, true},      // covers exactly half of the viewport
      {{0, 151, 1000, 1000}, false},
      {{200, 150, 1000, 1000}, false},  // a quarter
      {{395, 10, 10, 10}, true},        // half of itself
      {{396, 10, 10, 10}, false},
      {{400, 10, 10, 10}, false},  // touches the edge only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "at " << c.rect[0] << ", " << c.rect[1] << " size " << c.rect[2]);
    MotionRig rig;
    const auto a = rig.add("box", c.rect);
    rig.watch_visible(a);
    rig.step();
    const auto got = rig.reports<act::Visible>();
    // A first record reports only when visible.
    ASSERT_EQ(got.size(), c.visible ? 1u : 0u);
    if (c.visible) {
      EXPECT_TRUE(got[0].visible);
    }
  }
}

TEST_F(MotionStep, VisibilityReportsChangesAndFollowsTheVisibleArea) {
  const auto a = add("box", {0, 200, 100, 50});
  watch_visible(a);
  step();
  ASSERT_EQ(reports<act::Visible>().size(), 1u);
  step();
  EXPECT_TRUE(reports<act::Visible>().empty());
  core.visible_area = std::array<float, 2>{0, 100};
  step();
  auto hidden = reports<act::Visible>();
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_FALSE(hidden[0].visible);
  core.visible_area = std::array<float, 2>{180, 0};  // no height: the viewport's
  step();
  auto shown = reports<act::Visible>();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].visible);
}

TEST_F(MotionStep, WhileSettledMapsFollowWithoutDrawnReports) {
  const auto a = add("card", {10, 10, 40, 40});
  const auto b = add("box", {0, 0, 10, 10});
  watch_drawn(a);
  watch_visible(b);
  step();
  take_reports();
  core.layout_settle.settled = 1;
  set_frame(a, {30, 10, 40, 40});
  set_frame(b, {500, 0, 10, 10});
  step();
  auto while_settled = take_reports();
  ASSERT_EQ(while_settled.size(), 1u);  // visibility is not held back
  EXPECT_TRUE(std::holds_alternative<act::Visible>(while_settled[0].v));
  core.layout_settle.settled = 0;
  step();
  EXPECT_TRUE(reports<act::DrawnLayoutTx>().empty());  // the move made while settled stays unreported
}

TEST_F(MotionStep, LiveRectangleSourceFollowsThePaintedBox) {
  const auto a = add("tip", {20, 30, 40, 10});
  auto source = zevo_zovi::live::Source::make();
  watch(a, [&](Handlers& h) { h.live_source = source; });
  core.tree.summary.watchers = 0;  // a source alone does not raise the flag
  core.frame.live.state = veda::runtime::motion::live_latch::BUSY;
  EXPECT_TRUE(step());
  EXPECT_EQ(source->value(), (zevo_zovi::live::Slot{20, 30, 40, 10}));
  const auto seq = source->seq();
  EXPECT_FALSE(step());  // unchanged: nobody is told
  EXPECT_EQ(source->seq(), seq);
  set_frame(a, {25, 30, 40, 10});
  core.frame.live.state = veda::runtime::motion::live_latch::HIDDEN;
  EXPECT_FALSE(step());  // told, but a hidden window wants no frame for it
  EXPECT_EQ(source->value()[0], 25);
}

TEST_F(MotionStep, FinishedExitLeavesTheStoreBeforePaintingAndUnhovers) {
  add("keep", {0, 0, 10, 10});
  const auto gone = add("gone", {0, 20, 10, 10});
  watch(gone, [](Handlers& h) { h.on_hover_change = veda::el::handlers::share<void(veda::States, bool, veda::el::Tx&)>([](auto&&...) {}); });
  step();
  core.pointer.hovered = "gone";
  std::vector<std::size_t> painted_counts;
  core.painter = [&](RuntimeCore& c, veda::runtime::driver::AppDriver&) {
    painted_counts.push_back(c.tree.nodes.size());
    return false;
  };
  core.scene.remove(id(gone));
  for (int i = 0; i < 200 && core.tree.nodes.size() == 2; ++i) step();
  ASSERT_EQ(core.tree.nodes.size(), 1u);
  EXPECT_EQ(painted_counts.back(), 1u);
  EXPECT_EQ(core.tree.nodes[0].path, "keep");
  EXPECT_EQ(core.tree.index.get(core.tree.nodes[0].id), std::optional<std::size_t>(0));
  const auto unhover = reports<act::HoverChange>();
  ASSERT_EQ(unhover.size(), 1u);
  EXPECT_EQ(unhover[0].path, "gone");
  EXPECT_FALSE(unhover[0].hovered);
  EXPECT_FALSE(core.pointer.hovered);
}

TEST_F(MotionStep, UnseenExitEndsAtOnceUnlessInFlight) {
  const auto a = add("faded", {0, 0, 10, 10});
  const auto b = add("flying", {0, 20, 10, 10});
  core.unseen_exits = true;
  step();
  for (const auto i : {a, b}) {
    slow_exit(i);
    core.scene.remove(id(i));
  }
  core.motion.landing.push_back({id(b), {0, 20, 10, 10}});
  for (const auto i : {a, b}) core.paint.records[i].opacity = 1.0f / 1024;
  step();
  ASSERT_EQ(core.tree.nodes.size(), 1u);
  EXPECT_EQ(core.tree.nodes[0].path, "flying");
  EXPECT_TRUE(core.scene.contains(id(0)));
}

// A scroll area at the top with one element inside it.
struct KeepRig : MotionRig {
  std::size_t area = add("area", {0, 0, 200, 200});
  std::size_t item = add("area/item", {0, 100, 50, 20}, area);
  veda::runtime::scroll::ScrollState& state() { return core.scroll.states[id(area)]; }
  void keep_at(float distance) {
    veda::runtime::scroll::requests::Keep k;
    k.element = "area/item";
    k.scroller = "area";
    k.view_offset = distance;
    core.scroll.requests.keeps.push_back(k);
  }
  KeepRig() { state().max_y = 500; }
};

TEST(MotionStepKeeps, KeptElementReturnsToItsDistance) {
  struct Case {
    float recorded;
    double offset;
  };
  const Case cases[] = {{90, 10}, {100.01f, 0}, {99.99f, 0}, {120, 0}, {-450, 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "recorded " << c.recorded);
    KeepRig rig;
    rig.keep_at(c.recorded);
    rig.step();
    EXPECT_NEAR(rig.state().offset_y, c.offset, 1e-4);
    EXPECT_EQ(rig.paints, c.offset != 0 ? 2u : 1u);  // a moving pass repaints
  }
}

TEST(MotionStepKeeps, AtMostThreePasses) {
  KeepRig rig;
  rig.keep_at(90);
  // Layout under the keep moves on every paint, so every pass moves again.
  rig.core.painter = [&](RuntimeCore& c, veda::runtime::driver::AppDriver&) {
    ++rig.paints;
    auto& r = c.tree.nodes[rig.item].rect;
    r[1] += 10;
    r[3] += 10;
    return false;
  };
  rig.step();
  EXPECT_EQ(rig.paints, 4u);
  EXPECT_NEAR(rig.state().offset_y, 40, 1e-4);  // 20 after the first paint, then 10 a pass
}

TEST(MotionStepKeeps, FiltersKeepWhatTheirRulesKeep) {
  using Keep = veda::runtime::scroll::requests::Keep;
  KeepRig rig;
  auto& core = rig.core;
  const auto keep = [](std::string element, float distance) {
    Keep k;
    k.element = std::move(element);
    k.scroller = "area";
    k.view_offset = distance;
    return k;
  };
  auto names = [](const std::vector<Keep>& keeps) {
    std::vector<std::string> out;
    for (const auto& k : keeps) out.push_back(k.element);
    return out;
  };
  using S = std::vector<std::string>;

  std::vector<Keep> keeps{keep("area", 0), keep("area/item", 100), keep("area/item", 99)};
  core.end_clamps(keeps);  // not riding the end: only the root goes
  EXPECT_EQ(names(keeps), (S{"area/item", "area/item"}));
  rig.state().mode.v = veda::runtime::scroll::ScrollMode::PinnedToEnd{};
  core.end_clamps(keeps);  // 100 lies more than 0.5 pt below 99
  EXPECT_EQ(names(keeps), (S{"area/item"}));
  EXPECT_FLOAT_EQ(keeps[0].view_offset, 100);

  std::vector<Keep> ends{keep("area/item", 100), keep("area/other", 0)};
  core.riding_ends = {"area/item"};
  core.end_takes_over(ends);
  EXPECT_EQ(names(ends), (S{"area/other"}));

  std::vector<Keep> fold{keep("area", 0), keep("area/item", 0)};
  core.fold_opens(fold, "area", 1);
  EXPECT_EQ(names(fold), (S{"area/item"}));

  std::vector<Keep> finish{keep("area/item", 0)};
  core.finish_keeps(finish);  // nothing under the area moves
  EXPECT_TRUE(finish.empty());
  finish = {keep("area/item", 0)};
  rig.spring_frame(rig.item, {0, 150, 50, 20}, 0.3f);
  core.finish_keeps(finish);
  EXPECT_EQ(finish.size(), 1u);
}

}  // namespace

// Motion on a runtime that runs on real time follows the clock, not the count of frames.
namespace motion_by_clock_test {
namespace {

struct Pages {
  int page = 0;
};

veda::el::El paged_view(Pages& app, veda::runtime::cx::CxCore&) {
  dovu_diradi::transition::Transition t;
  t.enter_spring = dovu_diradi::spring::Spring::make(0.3f, 0);
  t.exit_spring = dovu_diradi::spring::Spring::make(0.25f, 0);
  t.enter.opacity = 0;
  t.enter.shift = {24, 0, 0, 0};
  t.exit.opacity = 0;
  t.exit.shift = {-24, 0, 0, 0};
  veda::el::El page = veda::el::El().key("page-" + std::to_string(app.page)).transition(t);
  page.style.set_width(flexgrid::Dim::length(200));
  page.style.set_height(flexgrid::Dim::length(100));
  page.visual.background = {1, 1, 1, 1};
  veda::el::El root;
  root.push_child(std::move(page));
  return root;
}

// A settings window that draws one frame a second: the 0.3 s page change is over at the first
// frame after it, and the page it replaced is gone by then.
TEST(MotionByTheClock, APageChangeDrivenAtOneFrameASecondEndsOnTime) {
  RuntimeHooks<Pages> hooks;
  hooks.view = &paged_view;
  veda::testkit::Harness<Pages> kit{Pages{}, std::move(hooks)};
  kit.host_frame(1.0 / 60);
  for (int i = 0; i < 200 && kit.host_frame(1.0 / 60); ++i) {
  }
  const auto* first = kit.node("page-0");
  ASSERT_NE(first, nullptr);
  const NodeId old_page = first->id;

  kit.app().page = 1;
  kit.core.commit.rebuild = true;
  kit.host_frame(1.0);  // the frame that commits the change starts both transitions
  const auto* second = kit.node("page-1");
  ASSERT_NE(second, nullptr);
  const NodeId new_page = second->id;
  ASSERT_TRUE(kit.core.scene.contains(old_page)) << "the old page plays its exit";

  kit.host_frame(1.0);  // one second later: both transitions are over
  if (kit.core.scene.contains(old_page)) {
    const auto leaving = kit.core.scene.presented(old_page);
    EXPECT_TRUE(!leaving || leaving->opacity == 0) << "the old page still shows under the new one\n"
                                                   << kit.scene_dump();
  }
  const auto shown = kit.core.scene.presented(new_page);
  ASSERT_TRUE(shown);
  EXPECT_FLOAT_EQ(shown->opacity, 1);
  EXPECT_FLOAT_EQ(shown->rect.x, 0);
}

}  // namespace
}  // namespace motion_by_clock_test
