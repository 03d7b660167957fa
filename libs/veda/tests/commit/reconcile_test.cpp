#include <veda/runtime/commit/reconcile.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/runtime/core.hpp>
#include <dovu_diradi/transition.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

namespace reconcile_walk_test {

namespace rc = veda::runtime::commit::apply::reconcile;
using dovu_diradi::scene::Phase;
using dovu_diradi::value::Rect;
using veda::runtime::Node;
using veda::runtime::RuntimeCore;

constexpr std::uint16_t FRAME = 1, OFFSET = 2, OPACITY = 0, RADII = 6, FILL = 64;

Node make_node(std::uint64_t id, std::optional<std::size_t> parent, float x, float y, float w = 50, float h = 20) {
  Node n;
  n.id = id;
  n.parent = parent;
  n.path = "n" + std::to_string(id);
  n.local = {x, y, w, h};
  n.rect = {x, y, x + w, y + h};
  n.motion = {0.3f, 0.0f};
  return n;
}

// A root with one child, both in a fresh runtime's scene after a first apply.
struct Walk : ::testing::Test {
  RuntimeCore core{true, nullptr, 400, 300, 2};
  std::vector<Node> old_nodes;
  rc::WalkOutput out;

  std::vector<Node> tree(float child_x = 0) {
    std::vector<Node> nodes;
    nodes.push_back(make_node(1, std::nullopt, 0, 0, 400, 300));
    nodes.push_back(make_node(2, 0, child_x, 10));
    return nodes;
  }

  rc::WalkInput input(std::uint8_t mode = 0, bool first = false) {
    rc::WalkInput in;
    in.old_nodes = old_nodes;
    in.first_apply = first;
    in.commit_mode = mode;
    in.force_snap = rc::force_snap_for(mode, first, false);
    return in;
  }

  // Walks `nodes` and keeps them as the next walk's old tree.
  void commit(std::vector<Node> nodes, const rc::WalkInput& in) {
    rc::walk(core, nodes, in, out);
    old_nodes = std::move(nodes);
  }

  // Each case of a table starts from an empty scene and no old tree.
  void fresh_scene() {
    RuntimeCore fresh{true, nullptr, 400, 300, 2};
    std::swap(core.scene, fresh.scene);
    old_nodes.clear();
  }

  void first_apply(std::vector<Node> nodes) {
    commit(std::move(nodes), input(0, true));
  }

  void advance(double seconds) {
    core.scene.set_time(core.scene.time() + seconds);
    core.scene.frame();
  }
};

TEST_F(Walk, FirstApplyInsertsEveryNodeWithoutAnimating) {
  first_apply(tree());
  EXPECT_EQ(out.entered, (std::vector<std::uint8_t>{1, 1}));
  for (std::uint64_t id : {1u, 2u}) {
    ASSERT_TRUE(core.scene.phase(id).has_value());
    EXPECT_EQ(core.scene.phase(id)->kind, Phase::Kind::Present);
  }
  EXPECT_EQ(core.scene.get_rect(2, FRAME), (Rect{0, 10, 50, 20}));
}

// An opacity group's fade rests at the group's rest value: set at once when the node enters,
// sprung when the value changes in an animated commit (the node is marked while it springs),
// sprung back to 1 when the group goes, and freed by an instant commit.
TEST_F(Walk, AnOpacityGroupSpringsItsRestValueAndMarksTheNodeMeanwhile) {
  constexpr std::uint16_t GROUP_FADE = 94;
  const auto with_group = [this](std::optional<float> rest) {
    auto nodes = tree();
    if (rest) nodes[1].visual.cold.deref_mut().group_opacity = std::pair{*rest, 1.0f};
    return nodes;
  };
  auto& store = core.scene.store();
  first_apply(with_group(0.5f));
  EXPECT_EQ(store.get<float>(2, GROUP_FADE), 0.5f);
  EXPECT_EQ(old_nodes[1].motion_mark, 0);

  commit(with_group(0.2f), input());
  EXPECT_EQ(store.target<float>(2, GROUP_FADE), 0.2f);
  EXPECT_EQ(old_nodes[1].motion_mark, 1);
  advance(1.0 / 60);
  const float between = store.get<float>(2, GROUP_FADE).value_or(0);
  EXPECT_LT(between, 0.5f);
  EXPECT_GT(between, 0.2f);

  commit(with_group(std::nullopt), input());
  EXPECT_EQ(store.target<float>(2, GROUP_FADE), 1.0f);
  EXPECT_EQ(old_nodes[1].motion_mark, 1);

  commit(with_group(std::nullopt), input(1));
  EXPECT_FALSE(store.find(2, GROUP_FADE).has_value());
  EXPECT_EQ(old_nodes[1].motion_mark, 0);
}

TEST_F(Walk, AMovedNodeGlidesOnlyWhenNothingAsksItsFrameToSnap) {
  struct Case {
    const char* name;
    std::uint8_t mode;
    void (*shape)(rc::WalkInput& in);
    bool glides;
  };
  static const std::uint8_t held[] = {0, 1};
  static const veda::runtime::NodeId aspect[] = {2};
  const Case cases[] = {
      {"mode 0", 0, [](rc::WalkInput&) {}, true},
      {"mode 1", 1, [](rc::WalkInput&) {}, false},
      {"mode 2", 2, [](rc::WalkInput&) {}, false},
      {"mode 3", 3, [](rc::WalkInput&) {}, false},
      {"mode 4", 4, [](rc::WalkInput&) {}, true},
      {"held by a landing flight", 0, [](rc::WalkInput& in) { in.held = held; }, false},
      {"snap-layout flag", 0, [](rc::WalkInput& in) { in.snap_layout = true; }, false},
      {"no new motion on a resting frame", 0, [](rc::WalkInput& in) { in.no_new_motion = true; }, false},
      {"image aspect changed", 0, [](rc::WalkInput& in) { in.aspect_changed = aspect; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_scene();
    first_apply(tree(0));
    rc::WalkInput in = input(c.mode);
    c.shape(in);
    commit(tree(100), in);
    EXPECT_EQ(out.moved_at(1), c.glides);
    advance(1.0 / 60);
    const float x = core.scene.get_rect(2, FRAME)->x;
    if (c.glides) {
      EXPECT_GT(x, 0);
      EXPECT_LT(x, 100);
    } else {
      EXPECT_EQ(x, 100);
    }
    advance(5);
    EXPECT_EQ(core.scene.get_rect(2, FRAME)->x, 100);
  }
}

TEST_F(Walk, NoNewMotionLetsARunningFrameRetarget) {
  first_apply(tree(0));
  commit(tree(100), input(0));
  advance(1.0 / 60);
  rc::WalkInput in = input(0);
  in.no_new_motion = true;
  commit(tree(200), in);
  advance(1.0 / 60);
  EXPECT_LT(core.scene.get_rect(2, FRAME)->x, 200);
  EXPECT_TRUE(out.moved_at(1));
}

TEST_F(Walk, AResetCommitLandsAWaitingEntry) {
  first_apply(tree());
  auto delayed = [this] {
    auto nodes = tree();
    nodes.push_back(make_node(3, 0, 0, 40));
    nodes[2].visual.cold.deref_mut().enter_delay = 0.5f;
    return nodes;
  };
  commit(delayed(), input(0));
  commit(delayed(), input(3));
  advance(1.0 / 60);
  EXPECT_NEAR(core.scene.presented(3)->opacity, 1.0f, 1e-3f);
}

TEST_F(Walk, AVirtualRowThatDrewNothingReentersWhenItsListReordered) {
  struct Case {
    const char* name;
    bool keys_changed;
    bool drew_nothing;
    bool reenters;
  };
  const Case cases[] = {
      {"reordered, drew nothing", true, true, true},
      {"reordered, drew", true, false, false},
      {"not reordered", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_scene();
    auto rows = [this] {
      auto nodes = tree();
      nodes[0].virtual_list = 1;
      nodes[0].path = "list";
      nodes[1].row_kind = 1;
      nodes[1].key = "r1";
      return nodes;
    };
    first_apply(rows());
    const rc::ListRows lists[] = {{"list", 0, c.keys_changed}};
    const veda::runtime::NodeId nothing[] = {2};
    rc::WalkInput in = input(0);
    in.lists = lists;
    if (c.drew_nothing) in.drew_nothing = nothing;
    commit(rows(), in);
    using Entry = std::pair<std::string, std::string>;
    const std::vector<Entry> want = c.reenters ? std::vector<Entry>{{"list", "r1"}} : std::vector<Entry>{};
    EXPECT_EQ(out.reentered, want);
  }
}

// A reordered row keeps its key and its laid-out place comes from its list; what it moved by
// shows as an offset that starts at the jump and springs back to rest.
TEST_F(Walk, AReorderedRowGlidesFromItsJump) {
  struct Case {
    const char* name;
    float jump;
  };
  const Case cases[] = {{"moved up a row", 24}, {"moved down a row", -24}, {"not moved", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_scene();
    core.motion.stacks.clear();
    auto rows = [this] {
      auto nodes = tree();
      nodes[0].virtual_list = 1;
      nodes[0].path = "list";
      nodes[1].row_kind = 2;
      nodes[1].key = "r1";
      return nodes;
    };
    first_apply(rows());
    if (c.jump != 0) core.motion.stacks[1].reorder.jumps[2] = c.jump;
    commit(rows(), input(0));
    EXPECT_EQ(out.moved_at(1), c.jump != 0);
    advance(1.0 / 60);
    const float y = core.scene.get_vec2(2, OFFSET).value_or(dovu_diradi::value::Vec2{}).y;
    if (c.jump == 0) {
      EXPECT_EQ(y, 0);
      continue;
    }
    EXPECT_GT(y / c.jump, 0.0f);  // still on the side it came from
    EXPECT_LT(y / c.jump, 1.0f);
    advance(5);
    EXPECT_NEAR(core.scene.get_vec2(2, OFFSET)->y, 0, 1e-3f);
  }
}

// A turned node glides to its new angle and back to none; the first apply snaps.
TEST_F(Walk, RotationGlidesToItsAngleAndBack) {
  auto turned = [this](float radians) {
    auto nodes = tree();
    if (radians != 0) nodes[1].visual.cold.deref_mut().rotation = radians;
    return nodes;
  };
  const auto angle = [this] { return core.scene.presented(2)->rotation; };
  first_apply(turned(0.5f));
  advance(1.0 / 60);
  EXPECT_FLOAT_EQ(angle(), 0.5f);
  for (const float to : {1.5f, 0.0f}) {
    SCOPED_TRACE(to);
    const float from = angle();
    commit(turned(to), input(0));
    advance(1.0 / 60);
    EXPECT_GT(std::fabs(angle() - from), 0.0f);  // on its way
    EXPECT_GT(std::fabs(angle() - to), 0.01f);
    advance(5);
    EXPECT_NEAR(angle(), to, 1e-4f);
  }
}

TEST_F(Walk, BlurGlidesToItsRadiusAndBack) {
  auto blurred = [this](float radius) {
    auto nodes = tree();
    if (radius != 0) nodes[1].visual.cold.deref_mut().blur = radius;
    return nodes;
  };
  const auto blur = [this] { return core.scene.presented(2)->blur; };
  first_apply(blurred(4));
  advance(1.0 / 60);
  EXPECT_FLOAT_EQ(blur(), 4);
  for (const float to : {10.0f, 0.0f}) {
    SCOPED_TRACE(to);
    const float from = blur();
    commit(blurred(to), input(0));
    advance(1.0 / 60);
    EXPECT_GT(std::fabs(blur() - from), 0.0f);  // on its way
    EXPECT_GT(std::fabs(blur() - to), 0.01f);
    advance(5);
    EXPECT_NEAR(blur(), to, 1e-3f);
  }
}

// A text that declares a reveal is followed word by word as it grows; one that does not is
// shown at once and keeps no reveal.
TEST_F(Walk, ATextThatRevealsIsFollowedAsItGrows) {
  for (const float reveal : {0.2f, -1.0f}) {
    SCOPED_TRACE(reveal);
    fresh_scene();
    core.motion.reveals.clear();
    auto said = [&](const char* words) {
      auto nodes = tree();
      auto text = zevo_zovi::Rc<veda::el::text_spec::TextSpec>::make();
      text.make_mut().text = words;
      text.make_mut().reveal = reveal;
      nodes[1].text = std::move(text);
      return nodes;
    };
    first_apply(said("one"));
    commit(said("one two three"), input(0));
    EXPECT_EQ(core.motion.reveals.contains(2), reveal >= 0);
    if (reveal >= 0) {
      EXPECT_TRUE(std::holds_alternative<veda::runtime::motion::reveal_phase::Active>(core.motion.reveals.at(2)));
    }
  }
}

// Which changes of a present node animate: its frame, opacity, radii, offset and fill.
TEST_F(Walk, ChangesAnimateUnlessTheSpringIsInstantTheNodeIsStillOrSnapIsForced) {
  struct Case {
    const char* name;
    std::array<float, 2> spring;
    bool still;
    bool force_snap;
    bool animates;
    bool paint_animates;  // paint only snaps for quiet nodes
  };
  const Case cases[] = {
      {"own spring", {0.3f, 0}, false, false, true, true},
      {"inherited instant spring", {1e-6f, 0}, false, false, false, false},
      {"still node", {0.3f, 0}, true, false, false, true},
      {"revealed text forces snap", {0.3f, 0}, false, rc::force_snap_for(0, false, true), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_scene();
    first_apply(tree(0));

    auto next = tree(100);
    Node& n = next[1];
    n.motion = c.spring;
    n.still = c.still;
    n.visual.opacity = 0.4f;
    n.visual.radius = 6;
    n.visual.background = {1, 0, 0, 1};
    n.visual.cold.deref_mut().offset = {0, 8};
    rc::WalkInput in = input(0);
    in.force_snap = c.force_snap;
    commit(std::move(next), in);
    EXPECT_EQ(out.moved_at(1), c.animates);  // a frame that will travel marks the node moved

    // One frame later an animated value is on its way, a snapped one already there.
    advance(1.0 / 60);
    const auto& scene = core.scene;
    const auto fill = scene.get_color(2, FILL);
    const struct {
      const char* name;
      bool arrived;
      bool paint;
    } probes[] = {
        {"frame", scene.get_rect(2, FRAME)->x == 100, false},
        {"opacity", std::fabs(scene.get(2, OPACITY)->at(0) - 0.4f) < 1e-4f, false},
        {"radii", std::fabs(scene.get(2, RADII)->at(0) - 6) < 1e-4f, false},
        {"offset", std::fabs(scene.get_vec2(2, OFFSET)->y - 8) < 1e-4f, false},
        // Without a track painting reads the node's own colour.
        {"fill", !fill || std::fabs(fill->a - 1) < 1e-3f, true},
    };
    for (const auto& p : probes) {
      SCOPED_TRACE(p.name);
      EXPECT_EQ(!p.arrived, p.paint ? c.paint_animates : c.animates);
    }
  }
}

TEST_F(Walk, EnteringNodesFollowTheirPresenceRules) {
  struct Case {
    const char* name;
    void (*shape)(Node& child, rc::WalkInput& in, std::vector<std::uint8_t>& unseen);
    Phase::Kind phase;
  };
  const Case cases[] = {
      {"plain new child", [](Node&, rc::WalkInput&, std::vector<std::uint8_t>&) {}, Phase::Kind::Entering},
      {"quiet entry flag", [](Node& c, rc::WalkInput&, std::vector<std::uint8_t>&) { c.flag_4 = 1; },
       Phase::Kind::Present},
      {"skip presence", [](Node&, rc::WalkInput& in, std::vector<std::uint8_t>&) { in.skip_presence = true; },
       Phase::Kind::Present},
      {"instant commit", [](Node&, rc::WalkInput& in, std::vector<std::uint8_t>&) { in.force_snap = true; },
       Phase::Kind::Present},
      {"unseen before and after",
       [](Node&, rc::WalkInput&, std::vector<std::uint8_t>& unseen) { unseen = {0, 0, 1}; }, Phase::Kind::Present},
      {"row of a virtual list without a transition", [](Node& c, rc::WalkInput&, std::vector<std::uint8_t>&) { c.row_kind = 1; },
       Phase::Kind::Present},
      {"row with reduced motion",
       [](Node& c, rc::WalkInput& in, std::vector<std::uint8_t>&) {
         c.row_kind = 1;
         in.reduced_motion = true;
       },
       Phase::Kind::Entering},
      {"kind-2 row under a parent already present",
       [](Node& c, rc::WalkInput&, std::vector<std::uint8_t>&) { c.row_kind = 2; }, Phase::Kind::Entering},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_scene();
    first_apply(tree());

    auto next = tree();
    next.push_back(make_node(3, 0, 0, 40));
    rc::WalkInput in = input(0);
    std::vector<std::uint8_t> unseen;
    c.shape(next[2], in, unseen);
    in.unseen = unseen;
    commit(std::move(next), in);
    EXPECT_EQ(out.entered, (std::vector<std::uint8_t>{0, 0, 1}));
    ASSERT_TRUE(core.scene.phase(3).has_value());
    EXPECT_EQ(core.scene.phase(3)->kind, c.phase);
  }
}

TEST_F(Walk, AKindTwoRowUnderAParentEnteringNowEntersQuietly) {
  first_apply(tree());
  auto next = tree();
  next.push_back(make_node(3, 0, 0, 40));
  next.push_back(make_node(4, 2, 0, 0));
  next[3].row_kind = 2;
  commit(std::move(next), input(0));
  EXPECT_EQ(core.scene.phase(3)->kind, Phase::Kind::Entering);
  EXPECT_EQ(core.scene.phase(4)->kind, Phase::Kind::Present);
}

TEST_F(Walk, AnEntryWaitsForItsDelayAndLandsOnItsOpacity) {
  first_apply(tree());
  auto next = tree();
  next.push_back(make_node(3, 0, 0, 40));
  next.push_back(make_node(4, 0, 0, 70));
  next[2].visual.cold.deref_mut().enter_delay = 0.5f;
  next[3].visual.opacity = 0.5f;
  commit(std::move(next), input(0));

  advance(0.2);
  const auto delayed = core.scene.presented(3);
  const auto prompt = core.scene.presented(4);
  ASSERT_TRUE(delayed && prompt);
  EXPECT_LT(delayed->opacity, 0.01f);
  EXPECT_GT(prompt->opacity, 0.05f);

  advance(5);
  EXPECT_NEAR(core.scene.presented(3)->opacity, 1.0f, 1e-3f);
  EXPECT_NEAR(core.scene.presented(4)->opacity, 0.5f, 1e-3f);
}

// A resting node whose values all stand where the scene holds them costs the scene nothing;
// one changed value must still reach it, and an unchanged child of a moved parent still moves.
TEST_F(Walk, ASettledNodeWithOneChangedValueStillAnimatesIt) {
  constexpr std::uint16_t BORDER = 65, FOREGROUND = 66, ZOOM = 89;
  struct Case {
    const char* name;
    void (*change)(std::vector<Node>& nodes);
    std::uint16_t prop;  // the track that must be running one frame later
    std::size_t probe;   // the node whose track it is
  };
  const Case cases[] = {
      {"opacity", [](std::vector<Node>& t) { t[2].visual.opacity = 0.4f; }, OPACITY, 2},
      {"radius", [](std::vector<Node>& t) { t[2].visual.radius = 6; }, RADII, 2},
      {"offset", [](std::vector<Node>& t) { t[2].visual.cold.deref_mut().offset = {0, 8}; }, OFFSET, 2},
      {"zoom", [](std::vector<Node>& t) { t[2].zoom = 1.5f; }, ZOOM, 2},
      {"fill", [](std::vector<Node>& t) { t[2].visual.background = {1, 0, 0, 1}; }, FILL, 2},
      {"text colour", [](std::vector<Node>& t) { t[2].text.make_mut().color = {1, 0, 0, 1}; }, FOREGROUND, 2},
      {"border colour", [](std::vector<Node>& t) { t[2].visual.set_border_color({1, 0, 0, 1}); }, BORDER, 2},
      {"the parent's frame", [](std::vector<Node>& t) { t[1].local[0] = 40; }, FRAME, 1},
  };
  auto settled = [] {
    std::vector<Node> nodes{make_node(1, std::nullopt, 0, 0, 400, 300), make_node(2, 0, 0, 10, 200, 100),
                            make_node(3, 1, 5, 5)};
    nodes[2].text = zevo_zovi::Rc<veda::el::text_spec::TextSpec>::make();
    nodes[2].visual.box_mut().border_width = 1;
    return nodes;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_scene();
    first_apply(settled());
    commit(settled(), input(0));  // nothing changed: nothing starts
    EXPECT_EQ(core.scene.store().active_count(), 0u);
    auto next = settled();
    c.change(next);
    commit(std::move(next), input(0));
    advance(1.0 / 60);
    EXPECT_TRUE(core.scene.store().is_animating(c.probe + 1, c.prop));
    if (c.probe == 1) {
      EXPECT_TRUE(out.moved_at(2));  // the child's own values did not change
    }
  }
}

TEST_F(Walk, ALeavingNodeThatReturnsIsInsertedAgainWithoutAnEnteredMark) {
  first_apply(tree());
  core.scene.remove(2);
  ASSERT_EQ(core.scene.phase(2)->kind, Phase::Kind::Leaving);
  commit(tree(), input(0));
  EXPECT_EQ(out.entered, (std::vector<std::uint8_t>{0, 0}));
  EXPECT_NE(core.scene.phase(2)->kind, Phase::Kind::Leaving);
}

TEST_F(Walk, ReusedSpansOnlyCarryTheZoomFlag) {
  first_apply(tree());
  old_nodes[1].zoom_animated = 1;
  auto next = tree(100);       // the span claims the child unchanged, whatever its box says
  next.push_back(make_node(3, 0, 0, 40));  // not in the scene: a span never inserts
  next[1].visual.opacity = 0.2f;
  std::vector<Node> old_with_three = old_nodes;
  old_with_three.push_back(make_node(3, 0, 0, 40));
  old_nodes = old_with_three;
  const rc::Span spans[] = {{1, 1, 2}};
  rc::WalkInput in = input(0);
  in.spans = spans;
  rc::walk(core, next, in, out);

  EXPECT_EQ(next[1].zoom_animated, 1);
  EXPECT_EQ(next[2].zoom_animated, 0);
  EXPECT_FALSE(core.scene.contains(3));
  EXPECT_EQ(out.entered, (std::vector<std::uint8_t>{0, 0, 0}));
  EXPECT_FALSE(core.scene.store().is_animating(2, FRAME));
  EXPECT_FALSE(core.scene.store().is_animating(2, OPACITY));
  EXPECT_EQ(core.scene.store().get<float>(2, OPACITY).value_or(1), 1);
  EXPECT_EQ(core.scene.get_rect(2, FRAME)->x, 0);
}

TEST_F(Walk, VirtualRowsAreFramedRelativeToTheirMountedWindow) {
  std::vector<Node> nodes = tree();
  nodes[0].virtual_list = 1;
  nodes[0].path = "list";
  nodes[1].local[1] = 150;
  nodes[1].row_kind = 1;
  const rc::ListRows lists[] = {{"list", 100, false}};
  rc::WalkInput in = input(0, true);
  in.lists = lists;
  commit(std::move(nodes), in);
  EXPECT_EQ(core.scene.get_rect(2, FRAME), (Rect{0, 50, 50, 20}));
}

TEST_F(Walk, AColourChangeStartsFromTheColourTheOldNodeShowed) {
  auto first = tree();
  first[1].visual.background = {1, 0, 0, 1};
  first_apply(std::move(first));
  EXPECT_FALSE(core.scene.store().find(2, FILL).has_value());  // unchanged colours need no track

  auto next = tree();
  next[1].visual.background = {0, 0, 1, 1};
  commit(std::move(next), input(0));
  const auto& store = core.scene.store();
  ASSERT_TRUE(store.is_animating(2, FILL));
  advance(0.0);
  const auto start = core.scene.get_color(2, FILL);
  ASSERT_TRUE(start.has_value());
  EXPECT_GT(start->r, 0.9f);
  advance(5);
  const auto end = core.scene.get_color(2, FILL);
  EXPECT_NEAR(end->b, 1.0f, 1e-3f);
  EXPECT_NEAR(end->r, 0.0f, 1e-3f);
}

TEST_F(Walk, GrowthCoversTheGrowingNodesSubtreeAndListsItsChildExit) {
  auto grown = [] {
    auto nodes = std::vector<Node>{make_node(1, std::nullopt, 0, 0, 400, 300), make_node(2, 0, 0, 10),
                                   make_node(3, 1, 0, 0),  // below the grown node: the result is in force
                                   make_node(4, 0, 0, 90)};  // a later sibling: out of force
    return nodes;
  };
  first_apply(grown());
  auto next = grown();
  for (Node& n : next) n.visual.opacity = 0.5f;
  next[1].visual.cold.deref_mut().child_exit = zevo_zovi::Boxed<dovu_diradi::transition::Transition>::make();
  std::unordered_map<veda::runtime::NodeId, rc::GrowthResult> growth{{2, {1, 30.0f, true, false}}};
  rc::WalkInput in = input(2);  // instant: only growth animates
  in.growth = &growth;
  commit(std::move(next), in);

  EXPECT_EQ(out.growing_exit_parents, (std::vector<veda::runtime::NodeId>{2}));
  const auto& store = core.scene.store();
  EXPECT_TRUE(store.is_animating(2, OPACITY));
  EXPECT_TRUE(store.is_animating(3, OPACITY));
  EXPECT_FALSE(store.is_animating(4, OPACITY));
  EXPECT_FALSE(store.is_animating(1, OPACITY));
  // The grown node's own offset starts moved by the growth amount and springs back.
  EXPECT_TRUE(store.is_animating(2, OFFSET));
  EXPECT_FALSE(store.is_animating(3, OFFSET));
  EXPECT_TRUE(out.moved_at(1));
}

TEST_F(Walk, FlightsKeepOrLandTheFramesTheyCarry) {
  struct Case {
    const char* name;
    Rect record;
    bool landing;
    bool record_kept;
    bool landed;
    float x_after;  // where the scene's frame stands one frame later
  };
  const Case cases[] = {
      {"a flight that carries the node to its box keeps the frame", {100, 10, 50, 20}, false, true, false, 0},
      {"a flight headed elsewhere takes the new box", {30, 10, 50, 20}, false, true, false, -1},
      {"a landing flight off the box lands", {30, 10, 50, 20}, true, false, true, -1},
      {"a landing flight on the box stays", {100, 10, 50, 20}, true, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_scene();
    core.motion.landing = {{2, c.record}};
    first_apply(tree(0));
    core.motion.landing = {{2, c.record}};
    const veda::runtime::NodeId landing[] = {2};
    rc::WalkInput in = input(0);
    if (c.landing) in.landing_flights = landing;
    commit(tree(100), in);

    const bool kept = !core.motion.landing.empty();
    EXPECT_EQ(kept, c.record_kept);
    if (kept) {
      EXPECT_EQ(core.motion.landing[0].second, (Rect{100, 10, 50, 20}));
    }
    EXPECT_EQ(out.landed_flight, c.landed);
    advance(1.0 / 60);
    const float x = core.scene.get_rect(2, FRAME)->x;
    if (c.x_after >= 0) {
      EXPECT_EQ(x, c.x_after);
    } else {
      EXPECT_GT(x, 0);
      EXPECT_LT(x, 100);
    }
  }
}

TEST_F(Walk, ARowRecordsItsSlideOnItsParentAndSnapsItsFrame) {
  auto rows = [this](float y) {
    auto nodes = tree();
    nodes[1].row_kind = 1;
    nodes[1].local[1] = y;
    return nodes;
  };
  first_apply(rows(10));
  commit(rows(40), input(0));
  ASSERT_EQ(out.row_slides.size(), 2u);
  EXPECT_FLOAT_EQ(out.row_slides[0], -30);
  EXPECT_TRUE(out.moved_at(1));
  EXPECT_EQ(core.scene.get_rect(2, FRAME)->y, 40);  // rows are placed at once

  commit(rows(40), input(0));  // no move: nothing recorded, no buffer made
  EXPECT_TRUE(out.row_slides.empty());
  EXPECT_TRUE(out.moved.empty());
}

TEST_F(Walk, ANodeReturningShiftedFromAFlightSlidesBackSideways) {
  first_apply(tree());
  const std::pair<std::size_t, float> shifts[] = {{1, 12.0f}};
  rc::WalkInput in = input(0);
  in.shifts = shifts;
  commit(tree(), in);
  EXPECT_TRUE(out.moved_at(1));
  const auto start = core.scene.get_vec2(2, OFFSET);
  ASSERT_TRUE(start.has_value());
  EXPECT_FLOAT_EQ(start->x, 12);
  advance(5);
  EXPECT_NEAR(core.scene.get_vec2(2, OFFSET)->x, 0, 1e-3f);
}

}  // namespace reconcile_walk_test
