#include <dovu_diradi/scene.hpp>

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

namespace scene = dovu_diradi::scene;
using scene::Phase;
using scene::Rect;

namespace {

scene::InsertSpec at(std::optional<scene::NodeId> parent, Rect frame) {
  scene::InsertSpec spec;
  spec.parent = parent;
  spec.frame = frame;
  return spec;
}

TEST(Scene, InstantTimings) {
  scene::Scene s;
  s.set_pixel_scale(2);
  s.insert_delayed(1, at(std::nullopt, {10, 20, 100, 50}), true, 0.2f);
  s.insert_delayed(2, at(1, {5, 5, 10.001f, 10}), true, 0);
  EXPECT_EQ(s.phase(2), (Phase{Phase::Kind::Present, 0}));  // inserted nodes are present at once

  auto out = s.frame();
  ASSERT_EQ(out.presented.size(), 2u);
  EXPECT_EQ(out.presented[0].id, 1u);  // parents before children
  EXPECT_EQ(out.presented[1].rect, (Rect{15, 25, 10, 10}));  // world rectangle, snapped to 1/128
  EXPECT_EQ(out.presented[1].parent, 1u);
  EXPECT_FALSE(out.running);

  const std::array<float, 1> half{0.5f};
  s.animate(2, scene::prop::OPACITY, half, dovu_diradi::curve::Anim{});
  EXPECT_EQ(s.get(2, scene::prop::OPACITY)->front(), 0.5f);  // lands at once
  out = s.frame();
  ASSERT_EQ(out.presented.size(), 1u);  // only what changed
  EXPECT_EQ(out.presented[0].opacity, 0.5f);

  s.land_frame(1, {0, 0, 100, 50});
  EXPECT_TRUE(s.is_resting_at(1, {0, 0, 100, 50}));
  out = s.frame();
  EXPECT_EQ(out.presented.size(), 2u);  // the child follows its parent
  EXPECT_EQ(out.presented[1].bits & 2, 2u);

  s.remove(1);
  EXPECT_EQ(s.phase(1)->kind, Phase::Kind::Leaving);
  EXPECT_TRUE(s.contains(1));
  out = s.frame();
  EXPECT_EQ(out.removed, (std::vector<scene::NodeId>{2, 1}));  // subtree first
  EXPECT_FALSE(s.contains(2));
  EXPECT_TRUE(s.frame().removed.empty());  // reported once
}

// The hinted query answers as the plain one, whether the hint names the node's slot, another
// node's or none, and moves the hint past the node only when the scene holds it.
TEST(Scene, RestingNearAnswersAsRestingAt) {
  scene::Scene s;
  s.insert_delayed(1, at(std::nullopt, {0, 0, 100, 50}), false, 0);
  s.insert_delayed(2, at(1, {0, 0, 10, 10}), false, 0);
  const auto one = *s.slot(1), two = *s.slot(2);
  struct Case {
    scene::NodeId id;
    Rect rect;
    std::uint32_t hint;
  };
  for (const Case& c : {Case{1, {0, 0, 100, 50}, one}, Case{1, {0, 0, 100, 50}, two}, Case{2, {0, 0, 10, 10}, 999},
                        Case{2, {0, 0, 10, 11}, two}, Case{3, {0, 0, 1, 1}, one}}) {
    std::uint32_t hint = c.hint;
    EXPECT_EQ(s.is_resting_near(c.id, c.rect, hint), s.is_resting_at(c.id, c.rect)) << c.id;
    const auto slot = s.slot(c.id);
    EXPECT_EQ(hint, slot ? *slot + 1 : c.hint) << c.id;
  }
  ASSERT_TRUE(s.is_resting_at(2, {0, 0, 10, 10}));
  s.animate(2, scene::prop::FRAME, 0, Rect{0, 0, 20, 20}, dovu_diradi::spring::Spring{0.3f, 0});
  std::uint32_t hint = two;
  EXPECT_FALSE(s.is_resting_near(2, {0, 0, 10, 10}, hint));  // a running frame is not at rest
}

TEST(Scene, ReinsertingALeavingNodeRevivesIt) {
  scene::Scene s;
  s.insert_delayed(7, at(std::nullopt, {0, 0, 1, 1}), true, 0);
  s.remove(7);
  s.insert_delayed(7, at(std::nullopt, {0, 0, 2, 2}), true, 0);
  EXPECT_EQ(s.phase(7), (Phase{Phase::Kind::Entering, 0}));
  EXPECT_TRUE(s.frame().removed.empty());
  EXPECT_EQ(s.phase(7), (Phase{Phase::Kind::Present, 0}));
  s.unmount(7);
  EXPECT_FALSE(s.contains(7));
  EXPECT_EQ(s.frame().removed, std::vector<scene::NodeId>{7});
}

// Ids are found by a direct-mapped table in front of a map: ids that share an entry, a removal
// of one of them, and growth past the table's size must all keep every node findable.
TEST(Scene, NodesSharingATableEntryStayFindable) {
  scene::Scene s;
  // 64 is the table's least size: 3, 67 and 131 share an entry at first.
  for (scene::NodeId id : {3, 67, 131}) s.insert_delayed(id, at(std::nullopt, {0, 0, 1, 1}), false, 0);
  for (scene::NodeId id : {3, 67, 131}) EXPECT_TRUE(s.contains(id)) << id;
  s.unmount(131);
  EXPECT_FALSE(s.contains(131));
  EXPECT_TRUE(s.contains(3));
  EXPECT_TRUE(s.contains(67));
  // Enough nodes to grow the table several times; each keeps its own slot.
  for (scene::NodeId id = 1000; id < 1500; ++id) s.insert_delayed(id, at(std::nullopt, {0, 0, 1, 1}), false, 0);
  std::set<std::uint32_t> slots;
  for (scene::NodeId id : {scene::NodeId{3}, scene::NodeId{67}})
    if (auto slot = s.slot(id)) slots.insert(*slot);
  for (scene::NodeId id = 1000; id < 1500; ++id) {
    const auto slot = s.slot(id);
    ASSERT_TRUE(slot.has_value()) << id;
    slots.insert(*slot);
  }
  EXPECT_EQ(slots.size(), 502u);
  EXPECT_FALSE(s.contains(131));
  EXPECT_FALSE(s.contains(1500));
}

TEST(Scene, WidthLeads) {
  scene::LayoutAnim a;
  EXPECT_TRUE(a.instant());
  a.x.curve.v = dovu_diradi::spring::Spring::make(0.5f, 0.1f);
  EXPECT_FLOAT_EQ(std::get<dovu_diradi::spring::Spring>(a.width_leads().x.curve.v).duration, 0.39f);
  EXPECT_FALSE(a.instant());
}

}  // namespace

namespace {

// The scene remembers which properties of a node have no track; a track made straight in the
// store, or a freed track slot reused by another node, must still be seen by the scene.
TEST(SceneTracks, TracksMadeOrFreedBehindTheSceneAreSeen) {
  scene::Scene s;
  s.insert_delayed(1, at(std::nullopt, {0, 0, 10, 10}), false, 0);
  s.insert_delayed(2, at(std::nullopt, {0, 0, 10, 10}), false, 0);
  EXPECT_EQ(s.get_vec2(1, scene::prop::OFFSET), (scene::Vec2{0, 0}));  // resting, and remembered so

  auto& store = s.store();
  const float moved[2] = {3, 4};
  const std::uint32_t t = store.ensure(1, scene::prop::OFFSET, 0, moved);
  EXPECT_EQ(s.get_vec2(1, scene::prop::OFFSET), (scene::Vec2{3, 4}));
  const std::uint32_t slot = *s.slot(1);
  EXPECT_FALSE(s.at_base(slot, scene::prop::OFFSET, std::array<float, 2>{0, 0}));

  // Freed without unlinking first: the slot goes to node 2 and must not join node 1's chain.
  store.free_track(t);
  const float other[2] = {7, 8};
  store.ensure(2, scene::prop::OFFSET, 0, other);
  EXPECT_EQ(s.get_vec2(1, scene::prop::OFFSET), (scene::Vec2{0, 0}));
  EXPECT_EQ(s.get_vec2(2, scene::prop::OFFSET), (scene::Vec2{7, 8}));
  EXPECT_EQ(store.first_track_of(1), dovu_diradi::store::NO_LINK);
  // Bare by slot: node 1's track is gone, node 2 holds one; a slot past the nodes is unsure.
  EXPECT_TRUE(s.bare_at(slot));
  EXPECT_FALSE(s.bare_at(*s.slot(2)));
  EXPECT_FALSE(s.bare_at(1000));
}

TEST(SceneTracks, SlotCallsMatchTheCallsById) {
  scene::Scene by_id, by_slot;
  for (scene::Scene* s : {&by_id, &by_slot}) {
    s->insert_delayed(1, at(std::nullopt, {0, 0, 100, 100}), false, 0);
    s->insert_delayed(2, at(1, {10, 10, 20, 20}), false, 0);
    s->frame();
  }
  const std::uint32_t slot = *by_slot.slot(2);
  const float radii[4] = {1, 2, 3, 4};
  const float alpha[1] = {0.25f};
  dovu_diradi::curve::Anim spring;
  spring.curve = dovu_diradi::curve::Curve{dovu_diradi::spring::Spring{0.3f, 0}};
  const scene::LayoutAnim la = scene::LayoutAnim::springs(dovu_diradi::spring::Spring{0.3f, 0});

  by_id.animate(2, scene::prop::RADIUS, radii, spring);
  by_id.set(2, scene::prop::OPACITY, alpha);
  by_id.set_ride_trailing(2, true);
  by_id.set_frame_drawn(2, {30, 10, 20, 20}, la, {});
  by_slot.animate_at(slot, scene::prop::RADIUS, radii, spring);
  by_slot.set_at(slot, scene::prop::OPACITY, alpha);
  by_slot.set_ride_trailing_at(slot, true);
  by_slot.set_frame_drawn_at(slot, {30, 10, 20, 20}, la, {});

  EXPECT_EQ(by_slot.phase_at(slot), by_id.phase(2));
  EXPECT_EQ(by_slot.rest_at(slot), by_id.rest(2));
  EXPECT_EQ(by_slot.rest_at(1000), std::nullopt);
  EXPECT_EQ(by_slot.get_rect_at(slot, scene::prop::FRAME), by_id.get_rect(2, scene::prop::FRAME));
  for (double t : {0.05, 0.5}) {
    SCOPED_TRACE(t);
    by_id.set_time(t);
    by_slot.set_time(t);
    const auto a = by_id.frame(), b = by_slot.frame();
    EXPECT_EQ(a.presented, b.presented);
    EXPECT_EQ(a.running, b.running);
  }
  by_slot.unmount(2);
  EXPECT_EQ(by_slot.phase_at(slot), std::nullopt);  // a freed slot holds no phase
}

TEST(SceneTracks, HintedLookUpsAnswerAsTheIdTable) {
  scene::Scene s;
  for (scene::NodeId id : {1u, 2u, 3u, 4u}) s.insert_delayed(id, at(std::nullopt, {0, 0, 10, 10}), false, 0);
  s.unmount(2);
  s.insert_delayed(9, at(std::nullopt, {0, 0, 10, 10}), false, 0);  // takes the freed slot
  s.frame();
  // A node that fades in, and one that fades out: neither is present.
  scene::InsertSpec fading = at(std::nullopt, {0, 0, 10, 10});
  fading.transition.enter_spring = fading.transition.exit_spring = dovu_diradi::spring::Spring::make(0.4f, 0);
  fading.transition.enter.opacity = fading.transition.exit.opacity = 0;
  s.insert_delayed(5, fading, true, 0);
  s.remove(4);
  ASSERT_EQ(s.phase(5)->kind, scene::Phase::Kind::Entering);
  ASSERT_EQ(s.phase(4)->kind, scene::Phase::Kind::Leaving);
  const std::uint32_t far = 1000;
  for (scene::NodeId id : {1u, 2u, 3u, 4u, 5u, 9u, 77u}) {
    SCOPED_TRACE(id);
    const auto slot = s.slot(id);
    for (std::uint32_t hint : {0u, 1u, 2u, 3u, 4u, far}) {
      EXPECT_EQ(s.slot_near(id, hint), slot);
      std::uint32_t moved = hint;
      EXPECT_EQ(s.presented_near(id, moved), s.presented_ref(id));
      EXPECT_EQ(moved, slot ? *slot + 1 : hint);  // past the node, or left alone
      std::uint32_t present_hint = hint;
      const auto phase = s.phase(id);
      EXPECT_EQ(s.present_near(id, present_hint), phase && phase->kind == scene::Phase::Kind::Present);
      EXPECT_EQ(present_hint, slot ? *slot + 1 : hint);
    }
  }
}

TEST(SceneTracks, RestingComparesTransitionsByValue) {
  dovu_diradi::transition::Transition given;
  given.exit.opacity = 0;
  given.exit.slide.width = 0;  // no slide: its width does not count
  scene::Scene s;
  scene::InsertSpec spec = at(std::nullopt, {0, 0, 10, 10});
  spec.transition = given;
  s.insert_delayed(1, spec, false, 0);
  s.frame();
  const std::uint32_t slot = *s.slot(1);
  struct Case {
    const char* name;
    void (*change)(dovu_diradi::transition::Transition&);
    bool rests;
  };
  const Case cases[] = {
      {"the same", [](dovu_diradi::transition::Transition&) {}, true},
      {"another absent slide width", [](dovu_diradi::transition::Transition& t) { t.exit.slide.width = 3; }, true},
      {"another exit opacity", [](dovu_diradi::transition::Transition& t) { t.exit.opacity = 0.5f; }, false},
      {"another flag byte", [](dovu_diradi::transition::Transition& t) { t.flags = 1; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dovu_diradi::transition::Transition t = given;
    c.change(t);
    EXPECT_EQ(s.rests_as(slot, {{0, 0, 10, 10}, {}, 1, false, t}), c.rests);
  }
}

// A caller may skip per-node work while the presentation version stands still, so the
// version must move whenever a presented record may change, and only then.
TEST(SceneTracks, PresentationVersionMovesWithWhatIsPresented) {
  scene::Scene s;
  s.insert_delayed(1, at(std::nullopt, {0, 0, 10, 10}), false, 0);
  s.frame();
  const auto settled = s.presentation_version();
  s.frame();
  EXPECT_EQ(s.presentation_version(), settled);  // nothing moved

  const float half[1] = {0.5f};
  s.set(1, scene::prop::OPACITY, half);
  s.frame();
  const auto faded = s.presentation_version();
  EXPECT_NE(faded, settled);
  ASSERT_NE(s.presented_ref(1), nullptr);
  EXPECT_EQ(s.presented_ref(1)->opacity, 0.5f);

  s.unmount(1);
  EXPECT_NE(s.presentation_version(), faded);
  EXPECT_EQ(s.presented_ref(1), nullptr);

  EXPECT_FALSE(s.any_leaving());
  s.insert_delayed(2, at(std::nullopt, {0, 0, 10, 10}), false, 0);
  s.remove(2);
  EXPECT_TRUE(s.any_leaving());
}

// Per node the same: a node's presented version moves only when its own record is written,
// so that a caller may skip comparing the records of the nodes whose version stood still.
// The answers about dirty and leaving nodes follow every change without a walk.
TEST(SceneTracks, APresentedVersionMovesOnlyWithItsNode) {
  scene::Scene s;
  s.insert_delayed(1, at(std::nullopt, {0, 0, 10, 10}), false, 0);
  s.insert_delayed(2, at(std::nullopt, {20, 0, 10, 10}), false, 0);
  s.frame();
  const auto one = *s.slot(1), two = *s.slot(2);
  const auto first = s.presented_at(one), second = s.presented_at(two);
  EXPECT_LE(first, s.presentation_version());
  s.frame();
  EXPECT_EQ(s.presented_at(one), first);
  EXPECT_EQ(s.presented_at(two), second);

  const float half[1] = {0.5f};
  s.set(2, scene::prop::OPACITY, half);
  s.frame();
  EXPECT_EQ(s.presented_at(one), first);
  EXPECT_GT(s.presented_at(two), second);
  EXPECT_EQ(s.presented_at(two), s.presentation_version());
  EXPECT_EQ(s.presented_ref(2)->opacity, 0.5f);

  // An exit starts after a frame that found none leaving, and ends.
  EXPECT_FALSE(s.any_leaving());
  s.remove(1);
  EXPECT_TRUE(s.any_leaving());
  s.unmount(1);
  EXPECT_FALSE(s.any_leaving());
  EXPECT_EQ(s.presented_at(one), ~std::uint64_t{0});

  // Two scenes never share a version.
  scene::Scene other;
  other.insert_delayed(1, at(std::nullopt, {0, 0, 10, 10}), false, 0);
  other.frame();
  EXPECT_GT(other.presented_at(*other.slot(1)), s.presentation_version());
}

// The nodes whose presented record changed since a version are named, each with the version
// it raised, until the caller forgets them; past its bound the scene names none and answers
// that it no longer knows.
TEST(SceneTracks, EveryChangedRecordIsNamedSinceAVersion) {
  const auto ids = [](const auto& changes) {
    std::vector<scene::NodeId> out;
    for (const auto& [version, id] : *changes) out.push_back(id);
    return out;
  };
  scene::Scene s;
  const auto empty = s.presentation_version();
  s.insert_delayed(1, at(std::nullopt, {0, 0, 10, 10}), false, 0);
  s.insert_delayed(2, at(std::nullopt, {20, 0, 10, 10}), false, 0);
  s.frame();
  const auto entered = s.changes_after(empty);
  ASSERT_TRUE(entered);
  EXPECT_EQ(ids(entered).front(), 1u);
  const auto settled = s.presentation_version();
  ASSERT_TRUE(s.changes_after(settled));
  EXPECT_TRUE(s.changes_after(settled)->empty());

  const float half[1] = {0.5f};
  s.set(2, scene::prop::OPACITY, half);
  s.frame();
  EXPECT_EQ(ids(s.changes_after(settled)), std::vector<scene::NodeId>{2});
  EXPECT_EQ(s.changes_after(settled)->back().first, s.presentation_version());
  const auto faded = s.presentation_version();
  s.unmount(1);
  EXPECT_EQ(ids(s.changes_after(faded)), std::vector<scene::NodeId>{1});
  EXPECT_EQ(ids(s.changes_after(settled)), (std::vector<scene::NodeId>{2, 1}));

  s.forget_changes(faded);
  EXPECT_FALSE(s.changes_after(settled));
  EXPECT_EQ(ids(s.changes_after(faded)), std::vector<scene::NodeId>{1});
  EXPECT_FALSE(s.changes_after(s.presentation_version() + 1));  // a version still to come

  const auto before = s.presentation_version();
  for (scene::NodeId id = 10; id < 10 + 9000; ++id) s.insert_delayed(id, at(std::nullopt, {0, 0, 1, 1}), false, 0);
  EXPECT_FALSE(s.changes_after(before));
  ASSERT_TRUE(s.changes_after(s.presentation_version()));
  EXPECT_TRUE(s.changes_after(s.presentation_version())->empty());
}

}  // namespace
