#include <veda/el/el.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/cx.hpp>
#include <veda/runtime/motion/growth_runs.hpp>
#include <veda/runtime/motion/reveal_phase.hpp>
#include <veda/runtime/motion/tracks.hpp>
#include <veda/runtime/types.hpp>

#include <dovu_diradi/curve.hpp>
#include <dovu_diradi/looping.hpp>
#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/store.hpp>
#include <veda/testkit/kit.hpp>
#include <zevo_zovi/growth.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tracks_tests {

using veda::runtime::RuntimeCore;
using veda::runtime::motion::tracks::MotionState;
using veda::runtime::types::Node;
using veda::runtime::types::NodeId;
using zevo_zovi::growth::GrowTrack;
namespace looping = dovu_diradi::looping;
namespace prop = dovu_diradi::scene::prop;

// A row at rest at `from`, sent toward `to` on a spring.
GrowTrack grow_row(float from, float to) {
  GrowTrack t;
  t.duration = 0.3f;
  t.limit = 100'000;
  t.position = from;
  t.target = from;
  t.retarget(to);
  return t;
}

// A scroller (1) holding a growth stack (2) with rows 3, 4 and 5, and a node (6) after it.
struct StackRig : ::testing::Test {
  static constexpr NodeId SCROLLER = 1, STACK = 2, ROW_A = 3, ROW_B = 4, ROW_C = 5, BELOW = 6;
  RuntimeCore core{true, nullptr, 400, 300, 2};

  void SetUp() override {
    auto& nodes = core.tree.nodes;
    const char* paths[] = {"s", "s/list", "s/list/a", "s/list/b", "s/list/c", "s/below"};
    const std::optional<std::size_t> parents[] = {std::nullopt, 0, 1, 1, 1, 0};
    for (std::size_t i = 0; i < 6; ++i) {
      Node& n = nodes.emplace_back();
      n.id = i + 1;
      n.path = paths[i];
      n.parent = parents[i];
    }
    nodes[0].cold.deref_mut().rare.scroll_mode = 0;
    nodes[1].cold.deref_mut().rare.growth_stack = zevo_zovi::Rc<std::string>::make("list");
    core.tree.index.rebuild(nodes);
    stack().rows = {ROW_A, ROW_B, ROW_C};
  }
  veda::runtime::types::Stack& stack() { return core.motion.stacks[STACK]; }
  GrowTrack& track(NodeId id) { return core.motion.grow_tracks[id]; }
  bool frame() { return core.step_growth(1.0f / 60); }
};

TEST_F(StackRig, ThreeRowsInAGrowthRunOpenOneAfterAnother) {
  for (NodeId id : {ROW_A, ROW_B, ROW_C}) track(id) = grow_row(0, 40);
  const std::vector<NodeId> rows{ROW_A, ROW_B, ROW_C};
  veda::runtime::motion::growth_runs::link_growth_runs(stack().runs, core.motion.grow_tracks, rows, rows, {});
  ASSERT_EQ(stack().runs.size(), 1u);

  bool b_opened = false, c_opened = false;
  int frames = 0;
  while (frame() && frames < 600) {
    ++frames;
    const float a = track(ROW_A).position, b = track(ROW_B).position, c = track(ROW_C).position;
    if (b > 0) {
      EXPECT_EQ(a, 40) << "frame " << frames;
    }
    if (c > 0) {
      EXPECT_EQ(b, 40) << "frame " << frames;
    }
    if (c < 39) {
      EXPECT_TRUE(stack().growing) << "frame " << frames;
    }
    b_opened = b_opened || b > 0;
    c_opened = c_opened || c > 0;
    EXPECT_TRUE(stack().moving);
  }
  EXPECT_LT(frames, 600) << "the stack comes to rest";
  EXPECT_TRUE(b_opened && c_opened);
  EXPECT_TRUE(stack().runs.empty());
  EXPECT_FALSE(stack().moving);
  EXPECT_FALSE(stack().growing);
  for (NodeId id : rows) EXPECT_NEAR(track(id).position, 40, 1.0f / 128);
  EXPECT_NEAR(stack().growth, 120, 0.1f) << "the accumulator holds what the rows grew";
}

TEST_F(StackRig, TimeIsSplitIntoFixedSubsteps) {
  // The same row stepped by hand in 1/240 s steps, then the remainder.
  const auto by_hand = [](int steps, float remainder) {
    GrowTrack t = grow_row(0, 100);
    constexpr zevo_zovi::growth::GrowConfig tuning{1000, 0, 1000, 1, 1};
    for (int i = 0; i < steps; ++i) t.step_by(tuning, true, zevo_zovi::growth::STEP, t.duration, t.bounce);
    if (remainder > 0) t.step_by(tuning, true, remainder, t.duration, t.bounce);
    return t.position;
  };
  struct Case {
    const char* what;
    float dt;
    int steps;
    float remainder;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"no time moves nothing", 0, 0, 0},
      {"negative and NaN count as 0", -1, 0, 0},
      {"NaN", nan, 0, 0},
      {"one frame: four substeps", 1.0f / 60, 4, 0},
      {"a remainder is stepped once", 0.01f, 2, 0.01f - 2 * zevo_zovi::growth::STEP},
      {"beyond a second: 240 substeps", 5, 240, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stack().rows = {ROW_C};
    track(ROW_C) = grow_row(0, 100);
    EXPECT_TRUE(core.step_growth(c.dt)) << "an unsettled row keeps the stack moving";
    EXPECT_FLOAT_EQ(track(ROW_C).position, by_hand(c.steps, c.remainder));
  }
}

TEST_F(StackRig, StacksOutsideTheTreeOrWithoutTheirSettingRest) {
  track(ROW_A) = grow_row(0, 40);
  core.motion.stacks[99].rows = {ROW_A};  // a stack whose node is gone
  core.motion.stacks.erase(STACK);
  EXPECT_FALSE(frame());
  EXPECT_EQ(track(ROW_A).position, 0);

  core.motion.stacks.erase(99);
  stack().rows = {ROW_A};
  core.tree.nodes[1].cold.deref_mut().rare.growth_stack = zevo_zovi::Rc<std::string>::make("");
  EXPECT_FALSE(frame());
  EXPECT_EQ(track(ROW_A).position, 0);
  EXPECT_FALSE(RuntimeCore(true, nullptr, 10, 10, 1).step_growth(1)) << "no stacks: nothing moves";
}

TEST_F(StackRig, DueCollapsesCloseRowsThatThenLeaveTheStack) {
  for (NodeId id : {ROW_A, ROW_B}) track(id) = grow_row(30, 30);
  stack().rows = {ROW_A, ROW_B};
  core.motion_clock = 1;
  stack().leaving[ROW_A] = 0.5;  // due
  stack().leaving[ROW_B] = 2;    // later
  stack().slides.items.push_back({0, 5, 0, 30, 7, ROW_A});
  frame();
  EXPECT_EQ(track(ROW_A).target, 0);
  EXPECT_LT(track(ROW_A).position, 30);
  EXPECT_EQ(track(ROW_B).target, 30);
  for (int f = 0; f < 600 && frame(); ++f) {
  }
  EXPECT_EQ(stack().rows, (std::vector<NodeId>{ROW_B}));
  EXPECT_FALSE(core.motion.grow_tracks.contains(ROW_A));
  EXPECT_FALSE(stack().leaving.contains(ROW_A));
  EXPECT_TRUE(stack().leaving.contains(ROW_B));
  EXPECT_TRUE(stack().slides.items.empty()) << "slides of departed rows go with them";

  // Under reduced motion a due row closes and leaves in the same step.
  core.reduced_motion = true;
  core.motion_clock = 3;
  frame();
  EXPECT_TRUE(stack().rows.empty());
  EXPECT_TRUE(core.motion.grow_tracks.empty());
}

TEST_F(StackRig, PendingTargetsWaitForTheResizeHold) {
  track(ROW_A) = grow_row(20, 20);
  stack().rows = {ROW_A};
  stack().deferred[ROW_A] = 50;
  core.motion_clock = 1;
  stack().hold = std::pair{0.5, 1.5};
  frame();
  EXPECT_EQ(track(ROW_A).target, 20);
  EXPECT_TRUE(stack().deferred.contains(ROW_A));

  core.motion_clock = 1.6;
  EXPECT_TRUE(frame());
  EXPECT_EQ(track(ROW_A).target, 50);
  EXPECT_FALSE(stack().deferred.contains(ROW_A));
  EXPECT_GT(track(ROW_A).position, 20);
}

TEST_F(StackRig, AGrowingRowAboveTheViewportKeepsTheVisibleContentStill) {
  using veda::runtime::scroll::requests::Keep;
  auto& state = core.scroll.states[SCROLLER];
  state.offset_y = 100;
  state.max_y = 110;
  auto& keeps = core.scroll.requests.keeps;
  keeps.push_back(Keep{"s/list/a", "s", {}, {}, 0, 40});      // at the grown row
  keeps.push_back(Keep{"s/below", "s", {}, {}, 0, 40});       // after it
  keeps.push_back(Keep{"s/list/a", "other", {}, {}, 0, 40});  // another scroller's
  track(ROW_B) = grow_row(30, 30);
  track(ROW_B).jump = 25;
  frame();
  EXPECT_EQ(state.offset_y, 125);
  EXPECT_EQ(state.max_y, 125);
  EXPECT_EQ(keeps[0].view_offset, 15);
  EXPECT_EQ(keeps[1].view_offset, 40);
  EXPECT_EQ(keeps[2].view_offset, 40);
  EXPECT_EQ(track(ROW_B).jump, 0) << "a jump is taken once";
  frame();
  EXPECT_EQ(state.offset_y, 125);

  // A scroller pinned to its end follows its end instead.
  state.mode.v = veda::runtime::scroll::ScrollMode::PinnedToEnd{};
  track(ROW_B).jump = 25;
  frame();
  EXPECT_EQ(state.offset_y, 125);
}

TEST_F(StackRig, KeepsAnchoredOnASlidingRowFollowItsGrowth) {
  using veda::runtime::scroll::requests::Keep;
  core.scroll.requests.keeps.push_back(Keep{"s/list/a/label", "s", {}, {}, 0, 0});
  core.motion.slide_paths[ROW_A] = "s/list/a/label";
  track(ROW_A) = grow_row(0, 40);
  track(ROW_A).slide = true;
  track(ROW_A).slide_factor = 0.5f;
  float grown = 0;
  for (int f = 0; f < 600 && frame(); ++f) grown = track(ROW_A).position;
  EXPECT_NEAR(grown, 40, 1.0f / 128);
  EXPECT_NEAR(core.scroll.requests.keeps[0].view_offset, -20, 0.01f);
  EXPECT_FALSE(track(ROW_A).slide) << "the slide ends once the row settles";
}

// Loops of nodes 1 (200 x 100) and 2 in one scene.
struct LoopRig : ::testing::Test {
  dovu_diradi::scene::Scene scene;
  MotionState motion;
  std::vector<Node> nodes;
  veda::runtime::types::NodeIndex index;

  void SetUp() override {
    for (NodeId id : {1, 2}) {
      Node& n = nodes.emplace_back();
      n.id = id;
      n.local = {0, 0, 200, 100};
      dovu_diradi::scene::InsertSpec spec;
      spec.frame = {0, 0, 200, 100};
      scene.insert_delayed(id, spec, false, 0);
    }
    index.rebuild(nodes);
  }
  static looping::LoopSpec slide(float to_x, double period = 1) {
    looping::LoopSpec spec;
    spec.kind.v = looping::Slide{{}, {0, 0}, {to_x, 0}};
    spec.period = period;
    return spec;
  }
  static looping::LoopSpec once() {
    looping::LoopSpec spec;
    spec.kind.v = dovu_diradi::sequence::Sequence{};
    spec.period = 1;
    return spec;
  }
  void declare(std::size_t at, std::optional<looping::LoopSpec> spec) {
    auto& rare = nodes[at].cold.deref_mut().rare;
    if (spec) rare.looping = zevo_zovi::Boxed<looping::LoopSpec>::make(*spec);
    else rare.looping = {};
  }
  void sync(double clock, bool park = false) {
    motion.sync_loops(nodes, nodes.size(), scene, false, true, park, clock, clock, 1);
  }
};

TEST_F(LoopRig, LoopsStartRetimeStopAndPark) {
  declare(0, slide(1));
  sync(2);
  ASSERT_TRUE(motion.loops.contains(1));
  EXPECT_FALSE(motion.loops.contains(2));
  EXPECT_EQ(motion.loops.at(1).start, 2);

  // Re-declared with a new period: the same track is retimed from where it is.
  declare(0, slide(1, 4));
  sync(2.5);
  EXPECT_EQ(motion.loops.at(1).spec.period, 4);
  EXPECT_DOUBLE_EQ(motion.loops.at(1).phase_offset, 0.5);

  // No longer declared: disabled but kept until the node leaves the scene.
  declare(0, std::nullopt);
  sync(3);
  ASSERT_TRUE(motion.loops.contains(1));
  EXPECT_EQ(motion.loops.at(1).strength.target[0], 0);
  declare(0, slide(1, 4));
  sync(3.1);
  EXPECT_EQ(motion.loops.at(1).strength.target[0], 1) << "declaring it again enables the same track";
  motion.prune_detached(scene, index, 64);
  EXPECT_TRUE(motion.loops.contains(1));
  scene.unmount(1);
  motion.prune_detached(scene, index, 64);
  EXPECT_FALSE(motion.loops.contains(1));

  // Parking holds sequences at their end and leaves other loops running.
  declare(0, slide(1));
  declare(1, once());
  scene.insert_delayed(1, {}, false, 0);
  sync(4, true);
  EXPECT_FALSE(motion.loops.at(1).parked);
  EXPECT_TRUE(motion.loops.at(2).parked);
}

TEST_F(LoopRig, NewLoopsStartOnTheLoopClockOffset) {
  motion.offset = 0.25;
  declare(0, slide(1));
  sync(2);
  EXPECT_DOUBLE_EQ(motion.loops.at(1).start, 2.25);
}

TEST_F(LoopRig, OnlyALagBeyondOneFrameMovesLoops) {
  declare(0, slide(1));
  declare(1, once());
  motion.sync_loops(nodes, nodes.size(), scene, false, true, false, 0, 0, 1);
  // The wall clock runs exactly one frame ahead: nothing shifts.
  motion.sync_loops(nodes, nodes.size(), scene, false, true, false, 0, 1.0 / 30, 1);
  EXPECT_EQ(motion.loops.at(1).start, 0);
  motion.sync_loops(nodes, nodes.size(), scene, false, true, false, 0, 1.0 / 30 + 0.01, 1);
  EXPECT_NEAR(motion.loops.at(1).start, -(1.0 / 30 + 0.01), 1e-12);
  EXPECT_EQ(motion.loops.at(2).start, 0) << "sequences play once and are not caught up";
}

TEST_F(LoopRig, LoopOffsetsAreFractionsOfTheNodeSize) {
  declare(0, slide(1));
  sync(0);
  // Under reduced motion a slide sits halfway: (0.5, 0) of a 200-point-wide node.
  motion.step_loops_into_scene(nodes, nodes.size(), index, scene, true);
  EXPECT_EQ(scene.get_vec2(1, prop::OFFSET), (dovu_diradi::value::Vec2{100, 0}));

  motion.loops.at(1).spec = slide(0.25f);
  motion.step_loops_into_scene(nodes, nodes.size(), {}, scene, true);
  EXPECT_EQ(scene.get_vec2(1, prop::OFFSET), (dovu_diradi::value::Vec2{100, 0})) << "an empty index writes nothing";
  motion.step_loops_into_scene(nodes, 0, index, scene, true);
  EXPECT_EQ(scene.get_vec2(1, prop::OFFSET), (dovu_diradi::value::Vec2{100, 0})) << "nodes past the count are skipped";
  motion.step_loops_into_scene(nodes, nodes.size(), index, scene, true);
  EXPECT_EQ(scene.get_vec2(1, prop::OFFSET), (dovu_diradi::value::Vec2{25, 0}));
}

// A 120-point-wide box that slides while the app says so.
struct SlidingApp {
  bool slides = true;
};

veda::el::El sliding_view(SlidingApp& app, veda::runtime::cx::CxCore&) {
  veda::el::El root;
  veda::el::El box;
  box.style.set_width(flexgrid::Dim::length(120));
  box.style.set_height(flexgrid::Dim::length(20));
  if (app.slides) {
    looping::LoopSpec spec;
    spec.kind.v = looping::Slide{{}, {0, 0}, {1, 0}};
    spec.period = 1;
    box = std::move(box).looping(spec);
  }
  root.push_child(std::move(box).key("box"));
  return root;
}

TEST(CommittedLoops, ACommitStartsAndStopsTheLoopsOfItsTree) {
  veda::runtime::driver::RuntimeHooks<SlidingApp> hooks;
  hooks.view = &sliding_view;
  veda::testkit::Harness<SlidingApp> kit{SlidingApp{}, std::move(hooks)};
  kit.step();
  const auto* box = kit.node("box");
  ASSERT_NE(box, nullptr);
  const NodeId id = box->id;
  ASSERT_TRUE(kit.core.motion.loops.contains(id));
  auto& core = kit.core;
  core.motion.step_loops_into_scene(core.tree.nodes, core.tree.nodes.size(), core.tree.index, core.scene, true);
  EXPECT_EQ(core.scene.get_vec2(id, prop::OFFSET), (dovu_diradi::value::Vec2{60, 0}));

  kit.app().slides = false;
  core.commit.rebuild = true;
  kit.step();
  ASSERT_TRUE(core.motion.loops.contains(id)) << "the node is still there: its loop only fades";
  EXPECT_EQ(core.motion.loops.at(id).strength.target[0], 0);
}

struct RevealRig : ::testing::Test {
  dovu_diradi::scene::Scene scene;
  MotionState motion;

  std::uint64_t processed(NodeId id) const {
    return std::visit([](const auto& p) { return p.processed; }, motion.reveals.at(id));
  }
  std::size_t words(NodeId id) const {
    const auto* a = std::get_if<veda::runtime::motion::reveal_phase::Active>(&motion.reveals.at(id));
    return a ? a->words.size() : 0;
  }
};

TEST_F(RevealRig, TheCommitModeFollowsTheFlagsAndTheStoredOffset) {
  struct Case {
    const char* what;
    bool in_scene, first, second, node;
    std::size_t words;  // words started
  };
  const Case cases[] = {
      {"a new text with no flag starts empty and reveals every word", false, false, false, false, 4},
      {"a text already in the scene starts shown", true, false, false, false, 0},
      {"the second commit flag starts it shown", false, false, true, false, 0},
      {"the first commit flag shows all", false, true, false, false, 0},
      {"the node flag on a node new to the scene shows all", false, false, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    motion = MotionState{};
    motion.commit_reveal(1, "one two six ten", false, c.in_scene, c.first, c.second, c.node, false, 0.3f, 2);
    EXPECT_EQ(words(1), c.words);
    // Either way the whole text is seen now; more text reveals only what was added.
    motion.commit_reveal(1, "one two six ten and", false, true, false, false, false, false, 0.3f, 2.5);
    EXPECT_EQ(processed(1), 19u);
    EXPECT_EQ(words(1), c.words + 1);
  }
}

TEST_F(RevealRig, AnOffsetThatNoLongerFitsTheTextShowsItAll) {
  struct Case {
    const char* what;
    std::string_view text;
  };
  const Case cases[] = {
      {"shorter text", "one"},
      {"inside a character", "one tw\xC3\xA9 and more"},  // byte 7 continues the é
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    motion = MotionState{};
    motion.reveals[1] = veda::runtime::motion::reveal_phase::Idle{7};
    motion.commit_reveal(1, c.text, false, true, false, false, false, false, 0.3f, 1);
    EXPECT_EQ(processed(1), c.text.size());
    EXPECT_EQ(words(1), 0u);
  }
}

TEST_F(RevealRig, RevealsQueueBehindTheLatestWordStart) {
  motion.commit_reveal(1, "one two six ten", false, false, false, false, false, false, 0.3f, 2);
  const double first_wake = motion.reveal_wake;
  EXPECT_GT(first_wake, 2);
  // On its own node clock a reveal neither waits for nor moves the shared queue.
  motion.commit_reveal(2, "a b", true, false, false, false, false, false, 0.3f, 0);
  EXPECT_DOUBLE_EQ(motion.reveal_wake, std::max(first_wake, motion.reveal_wake));
  const auto* own = std::get_if<veda::runtime::motion::reveal_phase::Active>(&motion.reveals.at(2));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->words.front().start, 0);

  motion.commit_reveal(3, "x y", false, false, false, false, false, false, 0.3f, 2);
  const auto* queued = std::get_if<veda::runtime::motion::reveal_phase::Active>(&motion.reveals.at(3));
  ASSERT_NE(queued, nullptr);
  EXPECT_GE(queued->words.front().start, first_wake);
  EXPECT_GE(motion.reveal_wake, queued->words.back().start);
}

TEST_F(RevealRig, RevealsRunUntilTheirLastWordIsShownUnlessFrozen) {
  dovu_diradi::scene::InsertSpec spec;
  scene.insert_delayed(1, spec, false, 0);
  motion.commit_reveal(1, "one two", false, false, false, false, false, false, 0.3f, 0);
  EXPECT_TRUE(motion.reveals_active(scene));
  scene.store().set_node_time_scale(1, 0);
  EXPECT_FALSE(motion.reveals_active(scene)) << "a node at time scale 0 does not keep frames coming";
  scene.store().set_node_time_scale(1, 1);
  scene.set_time(5);
  EXPECT_FALSE(motion.reveals_active(scene));
  EXPECT_TRUE(std::holds_alternative<veda::runtime::motion::reveal_phase::Idle>(motion.reveals.at(1)));
}

TEST_F(RevealRig, DetachedRevealsAreCappedNewestFirst) {
  veda::runtime::types::NodeIndex index;
  for (NodeId id = 1; id <= 64; ++id) motion.reveals[id];
  motion.prune_detached(scene, index, 64);
  ASSERT_EQ(motion.detached_reveals.size(), 64u);
  EXPECT_EQ(motion.detached_reveals.front(), 64u) << "detached together: highest id first";
  EXPECT_EQ(motion.detached_reveals.back(), 1u);

  motion.reveals[65];
  motion.prune_detached(scene, index, 64);
  EXPECT_EQ(motion.detached_reveals.size(), 64u);
  EXPECT_EQ(motion.detached_reveals.front(), 65u);
  EXPECT_FALSE(motion.reveals.contains(1)) << "the oldest detached reveal is pushed out";
  EXPECT_TRUE(motion.reveals.contains(2));

  // A node back in the tree leaves the list and keeps its reveal.
  std::vector<Node> back(1);
  back[0].id = 30;
  index.rebuild(back);
  motion.prune_detached(scene, index, 64);
  EXPECT_EQ(motion.detached_reveals.size(), 63u);
  EXPECT_TRUE(motion.reveals.contains(30));

  motion.reveals.clear();
  motion.prune_detached(scene, index, 64);
  EXPECT_TRUE(motion.detached_reveals.empty());
}

TEST(LandingFlights, EntriesLastWhileTheirTravelRunsOrTheNodeLeaves) {
  dovu_diradi::scene::Scene scene;
  MotionState motion;
  for (NodeId id : {1, 2, 3}) {
    dovu_diradi::scene::InsertSpec spec;
    spec.transition.exit = {};
    scene.insert_delayed(id, spec, false, 0);
    motion.landing.emplace_back(id, dovu_diradi::value::Rect{});
  }
  const float lanes[4] = {0, 0, 0, 0};
  scene.store().ensure(1, prop::TRAVEL, 0, lanes);
  scene.remove(3);
  ASSERT_TRUE(scene.phase(3) && scene.phase(3)->kind == dovu_diradi::scene::Phase::Kind::Leaving);
  EXPECT_TRUE(motion.prune_landed_flights(scene));
  ASSERT_EQ(motion.landing.size(), 2u);
  EXPECT_EQ(motion.landing[0].first, 1u);
  EXPECT_EQ(motion.landing[1].first, 3u);
  EXPECT_FALSE(motion.prune_landed_flights(scene)) << "nothing more to let go";

  // Pruning after a commit lets go of landing nodes that left the tree.
  std::vector<Node> kept(1);
  kept[0].id = 3;
  veda::runtime::types::NodeIndex index;
  index.rebuild(kept);
  motion.prune_detached(scene, index, 64);
  ASSERT_EQ(motion.landing.size(), 1u);
  EXPECT_EQ(motion.landing[0].first, 3u);
}

void expect_near(zevo_zovi::Color got, zevo_zovi::Color want) {
  EXPECT_NEAR(got.r, want.r, 1e-3f);
  EXPECT_NEAR(got.g, want.g, 1e-3f);
  EXPECT_NEAR(got.b, want.b, 1e-3f);
  EXPECT_NEAR(got.a, want.a, 1e-3f);
}

TEST(ColourReads, AnimatedThenRestingThenTheDefault) {
  RuntimeCore core{true, nullptr, 400, 300, 2};
  constexpr dovu_diradi::scene::PropId FILL_COLOUR = 64;
  const zevo_zovi::Color fallback{0.1f, 0.2f, 0.3f, 1};
  const zevo_zovi::Color from{0, 0, 0, 1}, to{1, 1, 1, 1}, shown{0.5f, 0, 0, 1};

  // Animating on a node in the scene: the value between the two.
  core.scene.insert_delayed(1, {}, false, 0);
  core.scene.set(1, FILL_COLOUR, 5, from);
  core.scene.animate(1, FILL_COLOUR, 5, to, dovu_diradi::spring::Spring{0.4f, 0});
  core.scene.set_time(0.1);
  core.scene.store().tick();
  const zevo_zovi::Color mid = core.color(1, FILL_COLOUR, fallback);
  EXPECT_GT(mid.r, 0);
  EXPECT_LT(mid.r, 1);

  // A track of a node the scene does not hold: its resting value.
  core.scene.store().set_changed(2, FILL_COLOUR, 5, to);
  expect_near(core.color(2, FILL_COLOUR, fallback), to);

  // A built-in colour without a track rests on the node's own value.
  dovu_diradi::scene::InsertSpec spec;
  spec.color = shown;
  core.scene.insert_delayed(3, spec, false, 0);
  expect_near(core.color(3, prop::FILL, fallback), shown);

  EXPECT_EQ(core.color(3, FILL_COLOUR, fallback), fallback) << "no track for the property";
  EXPECT_EQ(core.color(4, FILL_COLOUR, fallback), fallback) << "nothing known of the node";
}

}  // namespace tracks_tests
