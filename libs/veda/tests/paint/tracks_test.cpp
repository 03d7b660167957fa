#include <veda/runtime/paint/tracks.hpp>

#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/visual.hpp>
#include <veda/runtime/commit/reconcile.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/motion/live_latch.hpp>
#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/store.hpp>
#include <zevo_zovi/live.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace paint_tracks_test {

namespace pt = veda::runtime::paint::tracks;
namespace rc = veda::runtime::commit::apply::reconcile;
using dovu_diradi::scene::Scene;
using dovu_diradi::spring::Spring;
using dovu_diradi::value::Rect;
using veda::el::visuals::Shadow;
using veda::runtime::Node;
using veda::runtime::RuntimeCore;
using zevo_zovi::Color;

constexpr Spring SPRING{0.3f, 0.0f};
constexpr Color RED{1, 0, 0, 1}, GREEN{0, 1, 0, 1}, BLUE{0, 0, 1, 1}, GREY{0.5f, 0.5f, 0.5f, 1};
constexpr veda::runtime::NodeId ID = 7;

// Colour tracks run in a perceptual space: what comes back is within a rounding of what went in.
void expect_color(Color got, Color want) {
  EXPECT_NEAR(got.r, want.r, 1e-4f);
  EXPECT_NEAR(got.g, want.g, 1e-4f);
  EXPECT_NEAR(got.b, want.b, 1e-4f);
  EXPECT_NEAR(got.a, want.a, 1e-4f);
}

// One node in a bare scene, and what its tracks hold.
struct Tracks : ::testing::Test {
  Scene scene;

  void SetUp() override { scene.insert_delayed(ID, dovu_diradi::scene::InsertSpec{}, false, 0); }

  std::optional<std::uint32_t> track(std::uint16_t prop) const { return scene.store().find(ID, prop); }
  bool running(std::uint16_t prop) const {
    const auto t = track(prop);
    return t && scene.store().is_active(*t);
  }
  // Where the track lands.
  Color target(std::uint16_t prop) {
    advance(3);
    return current(prop);
  }
  Color current(std::uint16_t prop) const { return *scene.get_color(ID, prop); }
  void advance(double seconds) {
    scene.set_time(scene.time() + seconds);
    scene.frame();
  }
};

TEST_F(Tracks, CommitPaintFollowsItsTableForEveryOldValueInstantAndTrack) {
  enum class Old { Same, Absent, Different };
  enum class Act { Nothing, Set, Animate, FromOld };
  struct Case {
    Old old;
    bool instant;
    bool track;
    Act act;
  };
  const Case cases[] = {
      {Old::Same, false, false, Act::Nothing},     {Old::Same, false, true, Act::Nothing},
      {Old::Same, true, false, Act::Nothing},      {Old::Same, true, true, Act::Set},
      {Old::Absent, false, false, Act::Nothing},   {Old::Absent, true, false, Act::Nothing},
      {Old::Absent, false, true, Act::Animate},    {Old::Absent, true, true, Act::Set},
      {Old::Different, false, false, Act::FromOld}, {Old::Different, false, true, Act::Animate},
      {Old::Different, true, false, Act::Nothing}, {Old::Different, true, true, Act::Set},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "old " << static_cast<int>(c.old) << ", instant " << c.instant << ", track "
                                    << c.track);
    Scene fresh;
    std::swap(scene, fresh);
    SetUp();
    // An existing track rests on a third colour, so that "from where it is" shows.
    if (c.track) scene.set(ID, pt::FILL, 5, GREY);
    const std::optional<Color> old = c.old == Old::Absent ? std::nullopt
                                     : c.old == Old::Same ? std::optional(BLUE)
                                                          : std::optional(RED);
    pt::commit_paint(scene, ID, pt::FILL, old, BLUE, c.instant, SPRING);
    switch (c.act) {
      case Act::Nothing:
        EXPECT_EQ(track(pt::FILL).has_value(), c.track);
        EXPECT_FALSE(running(pt::FILL));
        if (c.track) {
          expect_color(current(pt::FILL), GREY);
        }
        break;
      case Act::Set:
        EXPECT_FALSE(running(pt::FILL));
        expect_color(current(pt::FILL), BLUE);
        break;
      case Act::Animate:
        EXPECT_TRUE(running(pt::FILL));
        expect_color(current(pt::FILL), GREY);
        expect_color(target(pt::FILL), BLUE);
        break;
      case Act::FromOld:
        EXPECT_TRUE(running(pt::FILL));
        expect_color(current(pt::FILL), RED);
        expect_color(target(pt::FILL), BLUE);
        break;
    }
  }
}

TEST_F(Tracks, ASecondChangeRetargetsTheRunningTrackWithoutAJump) {
  pt::commit_paint(scene, ID, pt::FILL, RED, GREEN, false, SPRING);
  advance(0.05);
  const Color mid = current(pt::FILL);
  EXPECT_GT(mid.g, 0.0f);
  EXPECT_LT(mid.g, 1.0f);
  pt::commit_paint(scene, ID, pt::FILL, GREEN, BLUE, false, SPRING);
  expect_color(current(pt::FILL), mid);
  expect_color(target(pt::FILL), BLUE);
}

Node with_shadows(std::vector<Shadow> shadows) {
  Node n;
  n.id = ID;
  n.visual.cold.deref_mut().shadows = std::move(shadows);
  return n;
}

Shadow shadow(float y, Color c, bool inset = false) { return Shadow{0, y, 4, 0, c, inset}; }

TEST_F(Tracks, ShadowsBeyondTheNewCountLoseTheirTracksAndOnlyFourAreTracked) {
  const Node five = with_shadows({shadow(1, RED), shadow(2, RED), shadow(3, RED), shadow(4, RED), shadow(5, RED)});
  const Node changed =
      with_shadows({shadow(2, BLUE), shadow(3, BLUE), shadow(4, BLUE), shadow(5, BLUE), shadow(6, BLUE)});
  pt::commit_cold_paint(scene, &five, *changed.visual.cold, ID, {}, false, SPRING, SPRING);
  for (std::uint16_t k = 0; k < 4; ++k) {
    EXPECT_TRUE(running(pt::SHADOW_COLOR + k)) << k;
    EXPECT_TRUE(running(pt::SHADOW_GEOMETRY + k)) << k;
  }
  // The numbers after the last shadow's belong to other properties: nothing is made there.
  EXPECT_FALSE(track(pt::SHADOW_COLOR + 4).has_value());
  EXPECT_FALSE(track(pt::SHADOW_GEOMETRY + 4).has_value());

  // Three shadows, then two: the third one's colour and geometry (71 and 92) are freed.
  Scene fresh;
  std::swap(scene, fresh);
  SetUp();
  const Node three = with_shadows({shadow(1, RED), shadow(2, RED), shadow(3, RED)});
  const Node three_blue = with_shadows({shadow(2, BLUE), shadow(3, BLUE), shadow(4, BLUE)});
  pt::commit_cold_paint(scene, &three, *three_blue.visual.cold, ID, {}, false, SPRING, SPRING);
  ASSERT_TRUE(track(71) && track(92));
  const Node two = with_shadows({shadow(2, BLUE), shadow(3, BLUE)});
  pt::commit_cold_paint(scene, &three_blue, *two.visual.cold, ID, {}, false, SPRING, SPRING);
  EXPECT_FALSE(track(71).has_value());
  EXPECT_FALSE(track(92).has_value());
  EXPECT_TRUE(track(69) && track(70) && track(90) && track(91));
}

TEST_F(Tracks, ShadowGeometryAnimatesAsARectangleAndJumpsWhenItsKindTurns) {
  const Node out = with_shadows({shadow(2, RED)});
  const Node lower = with_shadows({shadow(10, RED)});
  pt::commit_cold_paint(scene, &out, *lower.visual.cold, ID, {}, false, SPRING, SPRING);
  ASSERT_TRUE(running(pt::SHADOW_GEOMETRY));
  EXPECT_FALSE(track(pt::SHADOW_COLOR).has_value());  // the colour stayed
  EXPECT_EQ(scene.get_rect(ID, pt::SHADOW_GEOMETRY), (Rect{0, 2, 4, 0}));
  advance(2);
  EXPECT_EQ(scene.get_rect(ID, pt::SHADOW_GEOMETRY), (Rect{0, 10, 4, 0}));

  // Turned inset while its track exists: set, not animated.
  const Node inset = with_shadows({shadow(20, RED, true)});
  pt::commit_cold_paint(scene, &lower, *inset.visual.cold, ID, {}, false, SPRING, SPRING);
  EXPECT_FALSE(running(pt::SHADOW_GEOMETRY));
  EXPECT_EQ(scene.get_rect(ID, pt::SHADOW_GEOMETRY), (Rect{0, 20, 4, 0}));
}

TEST_F(Tracks, GradientsAndTheOutlineTrackTheirColours) {
  Node old;
  old.id = ID;
  auto& oc = old.visual.cold.deref_mut();
  oc.two_stop_gradient = zevo_zovi::Boxed<std::pair<Color, Color>>::make(RED, RED);
  veda::el::visuals::RadialGradient g;
  for (int k = 0; k < 9; ++k) g.stops.emplace_back(k / 8.0f, RED);
  oc.stop_gradient = zevo_zovi::Boxed<veda::el::visuals::RadialGradient>::make(g);
  oc.outline = veda::el::visuals::Outline{RED, 2, 1};
  Node now = old;
  auto& nc = now.visual.cold.deref_mut();
  *nc.two_stop_gradient = {BLUE, BLUE};
  for (auto& stop : nc.stop_gradient->stops) stop.second = BLUE;
  nc.outline->color = BLUE;

  pt::commit_cold_paint(scene, &old, *now.visual.cold, ID, {}, false, SPRING, SPRING);
  EXPECT_TRUE(running(pt::GRADIENT_START));
  EXPECT_TRUE(running(pt::GRADIENT_END));
  EXPECT_TRUE(running(pt::OUTLINE));
  // Nine stops animate eight.
  for (std::uint16_t k = 0; k < 8; ++k) EXPECT_TRUE(running(pt::STOP_COLOR + k)) << k;
  EXPECT_FALSE(track(pt::STOP_COLOR + 8).has_value());

  // Without an old node nothing had a colour to come from.
  Scene fresh;
  std::swap(scene, fresh);
  SetUp();
  pt::commit_cold_paint(scene, nullptr, *now.visual.cold, ID, {}, false, SPRING, SPRING);
  EXPECT_EQ(scene.store().first_track_of(ID), dovu_diradi::store::NO_LINK);
}

TEST_F(Tracks, LiveBoundColoursAreLeftToTheCarry) {
  Node old = with_shadows({shadow(1, RED)});
  old.visual.cold.deref_mut().two_stop_gradient = zevo_zovi::Boxed<std::pair<Color, Color>>::make(RED, RED);
  Node now = with_shadows({shadow(1, BLUE)});
  now.visual.cold.deref_mut().two_stop_gradient = zevo_zovi::Boxed<std::pair<Color, Color>>::make(BLUE, BLUE);
  pt::LiveColors live;
  live.bound[pt::LiveColors::FIRST_SHADOW] = 1;
  live.bound[pt::LiveColors::GRADIENT_END] = 1;
  pt::commit_cold_paint(scene, &old, *now.visual.cold, ID, live, false, SPRING, SPRING);
  EXPECT_FALSE(track(pt::SHADOW_COLOR).has_value());
  EXPECT_TRUE(running(pt::GRADIENT_START));
  EXPECT_FALSE(track(pt::GRADIENT_END).has_value());
}

// A node bound to `source` for each latch target given.
Node bound(std::shared_ptr<zevo_zovi::live::Source> source, std::initializer_list<std::uint8_t> targets) {
  Node n;
  n.id = ID;
  for (const std::uint8_t t : targets) {
    zevo_zovi::live::Bound b;
    b.source = source;
    b.prop = t;
    n.cold.deref_mut().rare.live.push_back(b);
  }
  return n;
}

TEST(LiveColors, TheColoursALiveSourceDroveCarryIntoTheRebuiltNode) {
  namespace ll = veda::runtime::motion::live_latch;
  const auto source = zevo_zovi::live::Source::make();
  const auto other = zevo_zovi::live::Source::make();
  const std::initializer_list<std::uint8_t> all{ll::TARGET_FILL,         ll::TARGET_TEXT_COLOR,
                                                ll::TARGET_BORDER_COLOR, ll::TARGET_SHADOW_COLOR,
                                                ll::TARGET_GRADIENT_START, ll::TARGET_GRADIENT_END};
  Node old = bound(source, all);
  old.visual.background = RED;
  old.visual.set_border(RED, 1);
  old.text = zevo_zovi::Rc<veda::el::text_spec::TextSpec>::make();
  old.text.make_mut().color = RED;
  old.visual.cold.deref_mut().shadows = {shadow(1, RED)};
  old.visual.cold.deref_mut().two_stop_gradient = zevo_zovi::Boxed<std::pair<Color, Color>>::make(RED, GREEN);

  Node now = bound(source, all);
  now.visual.background = BLUE;
  now.visual.set_border(BLUE, 1);
  now.text = zevo_zovi::Rc<veda::el::text_spec::TextSpec>::make();
  now.text.make_mut().color = BLUE;
  now.visual.cold.deref_mut().shadows = {shadow(1, BLUE)};
  now.visual.cold.deref_mut().two_stop_gradient = zevo_zovi::Boxed<std::pair<Color, Color>>::make(BLUE, BLUE);
  // A record the new node shares with another element is copied, not written through.
  const auto shared_text = now.text;

  const pt::LiveColors live = pt::LiveColors::carried(old, now);
  for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(live.bound[k], 1) << k;
  live.carry(old, now);
  EXPECT_EQ(now.visual.background, RED);
  EXPECT_EQ(now.visual.box().border_color, RED);
  EXPECT_EQ(now.text->color, RED);
  EXPECT_EQ(shared_text->color, BLUE);
  EXPECT_EQ(now.visual.cold->shadows.front().color, RED);
  EXPECT_EQ(now.visual.cold->two_stop_gradient->first, RED);
  EXPECT_EQ(now.visual.cold->two_stop_gradient->second, GREEN);

  // Another source, or a colour the old node was not bound for, carries nothing.
  EXPECT_FALSE(pt::LiveColors::carried(old, bound(other, all)).any());
  EXPECT_FALSE(pt::LiveColors::carried(bound(source, {ll::TARGET_OPACITY}), bound(source, all)).any());

  // Without a text, the text target drove the icon colour.
  Node icon_old = bound(source, {ll::TARGET_TEXT_COLOR});
  icon_old.visual.cold.deref_mut().icon_color = RED;
  Node icon_now = bound(source, {ll::TARGET_TEXT_COLOR});
  pt::LiveColors::carried(icon_old, icon_now).carry(icon_old, icon_now);
  EXPECT_EQ(icon_now.visual.cold->icon_color, RED);
}

Node plain(veda::runtime::NodeId id) {
  Node n;
  n.id = id;
  return n;
}

TEST(Finder, FindsInOrderWithoutATableAndBuildsOneOnTheFirstMiss) {
  pt::Finder empty;
  EXPECT_EQ(empty.find({}, 1), std::nullopt);

  const std::vector<Node> olds{plain(1), plain(2), plain(3), plain(4), plain(2)};
  pt::Finder f;
  EXPECT_EQ(f.find(olds, 1), 0u);
  EXPECT_EQ(f.find(olds, 2), 1u);
  EXPECT_FALSE(f.mapped());
  // A new node: a miss builds the table, and the cursor is left alone.
  EXPECT_EQ(f.find(olds, 9), std::nullopt);
  EXPECT_TRUE(f.mapped());
  EXPECT_EQ(f.find(olds, 3), 2u);
  // Moved back: found by the table, the cursor goes behind it; the first of an id wins.
  EXPECT_EQ(f.find(olds, 2), 1u);
  EXPECT_EQ(f.find(olds, 3), 2u);
  EXPECT_EQ(f.find(olds, 4), 3u);

  f.reset();
  EXPECT_FALSE(f.mapped());
  EXPECT_EQ(f.find(olds, 1), 0u);
  EXPECT_FALSE(f.mapped());
}

Node tree_node(veda::runtime::NodeId id, std::optional<std::size_t> parent, float y) {
  Node n;
  n.id = id;
  n.parent = parent;
  n.path = "n" + std::to_string(id);
  n.local = {0, y, 50, 20};
  n.rect = {0, y, 50, y + 20};
  n.motion = {0.3f, 0.0f};
  return n;
}

// A root and a child the scene holds at rest after a first walk.
struct RestRig {
  RuntimeCore core{true, nullptr, 400, 300, 2};
  std::vector<Node> olds;
  std::vector<Node> nodes;
  rc::WalkOutput out;

  std::vector<Node> tree() { return {tree_node(1, std::nullopt, 0), tree_node(2, 0, 10)}; }

  RestRig() {
    olds = tree();
    rc::WalkInput in;
    in.first_apply = true;
    in.force_snap = true;
    rc::walk(core, olds, in, out);
    nodes = tree();
  }

  bool ask(float parent_moved = 0, const std::unordered_set<veda::runtime::NodeId>* visited = nullptr) {
    pt::Finder f;
    pt::RestingQuery q;
    q.old_nodes = olds;
    q.nodes = nodes;
    q.index = 1;
    q.old_index = f.find(olds, nodes[1].id);
    q.visited = visited;
    q.context = &parent_moved;
    q.parent_test = [](const void* c, std::size_t) { return *static_cast<const float*>(c); };
    return pt::unchanged_node_resting(core.scene, core.motion, q);
  }
};

struct Resting : ::testing::Test, RestRig {};

TEST_F(Resting, OnlyAnUnchangedNodeAtRestIsPassedOver) {
  EXPECT_TRUE(ask());
  struct Case {
    const char* name;
    void (*change)(RestRig& r);
  };
  const Case cases[] = {
      {"no old node", [](RestRig& r) { r.nodes[1].id = 3; }},
      {"old node moved out by reuse", [](RestRig& r) { r.olds[1].moved = 1; }},
      {"old node marked", [](RestRig& r) { r.olds[1].motion_mark = 1; }},
      {"box", [](RestRig& r) { r.nodes[1].local[1] = 11; }},
      {"animated scale", [](RestRig& r) { r.olds[1].zoom_animated = 1; }},
      {"own scale", [](RestRig& r) { r.nodes[1].zoom = 0.5f; }},
      {"group", [](RestRig& r) { r.nodes[1].visual.cold.deref_mut().group_opacity = std::pair{1.0f, 0.5f}; }},
      {"other parent", [](RestRig& r) { r.nodes[0].id = 5; }},
      {"now a root", [](RestRig& r) { r.nodes[1].parent.reset(); }},
      {"rare extras", [](RestRig& r) { r.nodes[1].cold.deref_mut().rare.spare_u32 = 1; }},
      {"fill", [](RestRig& r) { r.nodes[1].visual.background = RED; }},
      {"shadow", [](RestRig& r) { r.nodes[1].visual.cold.deref_mut().shadows = {shadow(1, RED)}; }},
      {"text colour",
       [](RestRig& r) {
         for (auto* n : {&r.olds[1], &r.nodes[1]}) n->text = zevo_zovi::Rc<veda::el::text_spec::TextSpec>::make();
         r.nodes[1].text.make_mut().color = RED;
       }},
      {"text layout",
       [](RestRig& r) {
         for (auto* n : {&r.olds[1], &r.nodes[1]}) n->text = zevo_zovi::Rc<veda::el::text_spec::TextSpec>::make();
         r.nodes[1].text_key = 42;
       }},
      {"landing flight", [](RestRig& r) { r.core.motion.landing.emplace_back(2, Rect{}); }},
      {"scene frame moving",
       [](RestRig& r) { r.core.scene.set_frame_drawn(2, Rect{0, 40, 50, 20}, dovu_diradi::scene::LayoutAnim{}, {}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestRig fresh;
    c.change(fresh);
    EXPECT_FALSE(fresh.ask());
  }
  EXPECT_FALSE(ask(1));
  const std::unordered_set<veda::runtime::NodeId> visited{2};
  EXPECT_FALSE(ask(0, &visited));
}

TEST_F(Resting, TheWalkAnimatesAShadowChangeOfANodeAtRest) {
  // A resting node with no track at all used to be passed over on its inline colours alone.
  nodes[1].visual.cold.deref_mut().shadows = {shadow(1, RED)};
  {
    rc::WalkInput in;
    in.old_nodes = olds;
    rc::walk(core, nodes, in, out);
  }
  olds = nodes;
  nodes = tree();
  nodes[1].visual.cold.deref_mut().shadows = {shadow(1, BLUE)};
  rc::WalkInput in;
  in.old_nodes = olds;
  in.resting_hint = true;
  rc::walk(core, nodes, in, out);
  const auto t = core.scene.store().find(2, pt::SHADOW_COLOR);
  ASSERT_TRUE(t.has_value());
  EXPECT_TRUE(core.scene.store().is_active(*t));
}

TEST_F(Resting, TheWalkKeepsALiveFillAcrossARebuild) {
  namespace ll = veda::runtime::motion::live_latch;
  const auto source = zevo_zovi::live::Source::make();
  auto bind = [&](Node& n) {
    zevo_zovi::live::Bound b;
    b.source = source;
    b.prop = ll::TARGET_FILL;
    n.cold.deref_mut().rare.live.push_back(b);
  };
  // The latch put the published colour on the old node and its track.
  bind(olds[1]);
  olds[1].visual.background = GREEN;
  core.scene.set(2, pt::FILL, 5, GREEN);
  bind(nodes[1]);
  nodes[1].visual.background = RED;  // the colour the element is built with
  rc::WalkInput in;
  in.old_nodes = olds;
  in.resting_hint = true;
  rc::walk(core, nodes, in, out);
  EXPECT_EQ(nodes[1].visual.background, GREEN);
  const auto t = core.scene.store().find(2, pt::FILL);
  ASSERT_TRUE(t.has_value());
  EXPECT_FALSE(core.scene.store().is_active(*t));
  expect_color(*core.scene.get_color(2, pt::FILL), GREEN);
}

}  // namespace paint_tracks_test
