#include <dovu_diradi/scene.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

namespace scene = dovu_diradi::scene;
namespace curve = dovu_diradi::curve;
using dovu_diradi::spring::Spring;
using scene::Rect;

scene::InsertSpec plain(std::optional<scene::NodeId> parent, Rect frame) {
  scene::InsertSpec spec;
  spec.parent = parent;
  spec.frame = frame;
  return spec;
}

const scene::Presented* find(const scene::FrameOut& out, scene::NodeId id) {
  for (const scene::Presented& p : out.presented)
    if (p.id == id) return &p;
  return nullptr;
}

scene::LayoutAnim travel_springs() {
  scene::LayoutAnim a = scene::LayoutAnim::springs(Spring::make(0.3f, 0));
  a.travel = true;
  return a;
}

TEST(SceneFrames, SnapsToASixtyFourthOfADevicePixel) {
  scene::Scene s;
  s.set_pixel_scale(2);
  s.insert_delayed(1, plain(std::nullopt, {10.3f, 0, 20, 20}), false, 0);
  s.frame();
  EXPECT_EQ(s.world(1)->x, 10.296875f);
  EXPECT_EQ(s.world(1)->width, 20);  // the far edge 30.3 snaps the same way
  // A scale that does not change marks nothing dirty.
  s.set_pixel_scale(2);
  EXPECT_TRUE(s.frame().presented.empty());
}

TEST(SceneFrames, PixelScaleBelowOneIsOne) {
  scene::Scene s;
  s.set_pixel_scale(0.5f);
  EXPECT_EQ(s.store().pixel_scale(), 1);
  s.set_pixel_scale(NAN);
  EXPECT_EQ(s.store().pixel_scale(), 1);
}

TEST(SceneFrames, MotionBits) {
  scene::Scene s;
  s.insert_delayed(1, plain(std::nullopt, {0, 0, 100, 100}), false, 0);
  s.insert_delayed(2, plain(1, {10, 10, 10, 10}), false, 0);
  s.frame();
  // The parent moves: the child is presented because of it, not by itself.
  s.animate(1, scene::prop::OFFSET, 0, dovu_diradi::value::Vec2{20, 0}, curve::Anim{curve::StartVelocity{},
                                                                              curve::Curve{Spring::make(0.3f, 0)}});
  s.set(2, scene::prop::OPACITY, 3, 0.5f);
  s.set_time(0.05);
  auto out = s.frame();
  const scene::Presented* parent = find(out, 1);
  const scene::Presented* child = find(out, 2);
  ASSERT_TRUE(parent && child);
  EXPECT_EQ(parent->bits & 3u, 1u);
  EXPECT_EQ(parent->bits >> 8 & 0xFF, 1u);
  EXPECT_EQ(child->bits & 3u, 2u);
  EXPECT_EQ(child->bits >> 16 & 0xFF, 1u);  // the parent's intents, inherited
  // Dirty on its own under a parent that is not re-presented: bit 0 only.
  s.set_time(2);
  s.frame();
  s.set(2, scene::prop::OPACITY, 3, 0.25f);
  out = s.frame();
  ASSERT_EQ(out.presented.size(), 1u);
  EXPECT_EQ(out.presented[0].bits & 3u, 1u);
  // Blur below 1/64 is none.
  s.set(2, scene::prop::BLUR, 4, 0.01f);
  out = s.frame();
  EXPECT_EQ(out.presented[0].blur, 0);
  EXPECT_EQ(out.presented[0].bits & 16u, 0u);
}

TEST(SceneFrames, ALeftRevealHalfWay) {
  scene::Scene s;
  scene::InsertSpec spec = plain(std::nullopt, {0, 0, 200, 50});
  spec.transition.enter_spring = Spring::make(0.3f, 0);
  spec.transition.enter.slide = {50, 1};
  s.insert_delayed(1, spec, true, 0);
  const std::array<float, 1> half{0.5f};
  s.set(1, scene::prop::PRESENCE, half);
  const auto out = s.frame();
  const scene::Presented* p = find(out, 1);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->mask.insets[0], 100);
  EXPECT_EQ(p->mask.feathers[0], 50);
  EXPECT_EQ(p->bits & 8u, 8u);
}

TEST(SceneTravel, StartsAndLands) {
  scene::Scene s;
  s.insert_delayed(1, plain(std::nullopt, {0, 0, 50, 50}), false, 0);
  s.frame();
  s.set_frame_drawn(1, {100, 0, 50, 50}, travel_springs(), {});
  EXPECT_TRUE(s.travelling(1));
  s.set_time(0.05);
  auto out = s.frame();
  const scene::Presented* p = find(out, 1);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->bits & 0x301u, 0x301u);  // bits 0, 8 and 9
  EXPECT_GT(p->rect.x, 0);
  EXPECT_LT(p->rect.x, 100);
  s.set_time(3);
  out = s.frame();
  EXPECT_FALSE(s.travelling(1));
  EXPECT_EQ(s.world(1), (Rect{100, 0, 50, 50}));
  EXPECT_EQ(s.get_rect(1, scene::prop::FRAME), (Rect{100, 0, 50, 50}));
}

TEST(SceneTravel, InstantFrameChangesLandAtOnce) {
  scene::Scene s;
  s.insert_delayed(1, plain(std::nullopt, {0, 0, 50, 50}), false, 0);
  s.set_frame_drawn(1, {10, 0, 50, 50}, scene::LayoutAnim{}, {});
  EXPECT_EQ(s.get_rect(1, scene::prop::FRAME), (Rect{10, 0, 50, 50}));
  s.frame();
  EXPECT_TRUE(s.is_resting_at(1, {10, 0, 50, 50}));
}

TEST(SceneTravel, TrailingRidersFollowAGrowingParent) {
  scene::Scene s;
  s.insert_delayed(1, plain(std::nullopt, {0, 0, 100, 20}), false, 0);
  s.insert_delayed(2, plain(1, {80, 0, 20, 20}), false, 0);
  s.set_ride_trailing(2, true);
  s.set(2, scene::prop::FRAME, 0, Rect{80, 0, 20, 20});
  s.track_set(*s.slot(2), {80, 0, 20, 20});
  s.land_frame(1, {0, 0, 120, 20});
  EXPECT_EQ(s.get_rect(2, scene::prop::FRAME), (Rect{100, 0, 20, 20}));
  s.frame();
  EXPECT_EQ(s.world(2)->x, 100);
}

TEST(SceneTravel, WidthLeads) {
  scene::LayoutAnim a = scene::LayoutAnim::springs(Spring::make(0.4f, 0));
  EXPECT_FLOAT_EQ(std::get<Spring>(a.width_leads().x.curve.v).duration, 0.312f);
  scene::LayoutAnim timed;
  timed.x.curve = curve::Curve{curve::Eased{0.4f, {}}};
  EXPECT_EQ(timed.width_leads(), timed);
}

TEST(SceneNodes, SetAtRestCreatesNoTrack) {
  scene::Scene s;
  s.insert_delayed(1, plain(std::nullopt, {0, 0, 10, 10}), false, 0);
  s.frame();
  s.set(1, scene::prop::OPACITY, 3, 1.0f);
  EXPECT_FALSE(s.store().find(1, scene::prop::OPACITY));
  EXPECT_TRUE(s.frame().presented.empty());  // not dirty
  s.animate(1, scene::prop::SCALE, 1, 1.0f, Spring::make(0.3f, 0));
  EXPECT_FALSE(s.store().find(1, scene::prop::SCALE));
  // Id 12 goes straight to the store.
  s.set(1, 12, 9, 4.0f);
  EXPECT_EQ(s.store().get<float>(1, 12), 4.0f);
  EXPECT_DEATH(s.values(*s.slot(1), 12), "built-in property");
}

TEST(SceneNodes, RetargetGuardKeepsARunningAnimation) {
  scene::Scene s;
  s.insert_delayed(1, plain(std::nullopt, {0, 0, 10, 10}), false, 0);
  s.animate(1, scene::prop::OPACITY, 3, 0.5f, Spring::make(0.3f, 0));
  s.set_time(0.05);
  s.frame();
  s.set_retarget_guard(true);
  s.set(1, scene::prop::OPACITY, 3, 0.5005f);
  EXPECT_TRUE(s.store().is_animating(1, scene::prop::OPACITY));
  s.set_retarget_guard(false);
  s.set(1, scene::prop::OPACITY, 3, 0.5005f);
  EXPECT_FALSE(s.store().is_animating(1, scene::prop::OPACITY));
}

TEST(SceneNodes, RemovalReusesTheSlot) {
  scene::Scene s;
  s.insert_delayed(1, plain(std::nullopt, {0, 0, 10, 10}), false, 0);
  const auto slot = s.slot(1);
  s.unmount(1);
  s.insert_delayed(2, plain(std::nullopt, {0, 0, 10, 10}), false, 0);
  EXPECT_EQ(s.slot(2), slot);
  EXPECT_FALSE(s.presented(2));  // not presented until the next frame
  EXPECT_EQ(s.frame().removed, std::vector<scene::NodeId>{1});
  EXPECT_TRUE(s.frame().removed.empty());
}

}  // namespace

namespace {

curve::Anim spring_of(float duration) {
  curve::Anim a;
  a.curve = curve::Curve{Spring::make(duration, 0)};
  return a;
}

TEST(SceneTravel, EdgeTimingsFollowTheDirection) {
  for (const float to_x : {50.0f, -50.0f}) {
    SCOPED_TRACE(to_x);
    scene::Scene s;
    s.insert_delayed(1, plain(std::nullopt, {0, 0, 100, 20}), false, 0);
    scene::LayoutAnim a;
    a.edges = scene::LayoutAnim::Edges{spring_of(0.2f), spring_of(0.6f)};  // leading fast, trailing slow
    s.set_frame_drawn(1, {to_x, 0, 100, 20}, a, {});
    s.set_time(0.1);
    s.frame();
    const Rect r = *s.get_rect(1, scene::prop::FRAME);
    const float left_done = r.x / to_x, right_done = (r.x + r.width - 100) / to_x;
    if (to_x > 0)
      EXPECT_GT(right_done, left_done);  // moving right the right edge leads
    else
      EXPECT_GT(left_done, right_done);
  }
}

TEST(SceneTravel, AnInPlaceChangeTakesOverATravel) {
  scene::Scene s;
  s.insert_delayed(1, plain(std::nullopt, {0, 0, 50, 50}), false, 0);
  s.set_frame_drawn(1, {100, 0, 50, 50}, travel_springs(), {});
  s.set_time(0.05);
  const float x = find(s.frame(), 1)->rect.x;
  s.set_frame_drawn(1, {200, 0, 50, 50}, scene::LayoutAnim::springs(Spring::make(0.3f, 0)), {});
  EXPECT_FALSE(s.travelling(1));
  EXPECT_NEAR(s.get_rect(1, scene::prop::FRAME)->x, x, 0.02f);  // no jump at the hand-over
  s.set_time(3);
  s.frame();
  EXPECT_EQ(s.world(1), (Rect{200, 0, 50, 50}));
}

TEST(SceneTravel, RestIsWhereMotionLands) {
  scene::Scene s;
  s.insert_delayed(1, plain(std::nullopt, {0, 0, 50, 50}), false, 0);
  s.frame();
  EXPECT_FALSE(s.rest(1));  // not moving
  s.set_frame_drawn(1, {30, 0, 50, 50}, scene::LayoutAnim::springs(Spring::make(0.3f, 0)), {});
  s.set_time(0.05);
  s.frame();
  EXPECT_EQ(s.rest(1), (Rect{30, 0, 50, 50}));
}

TEST(SceneTravel, SharedElementMatch) {
  scene::Scene s;
  scene::InsertSpec a = plain(std::nullopt, {0, 0, 40, 40});
  a.corners = {8, 8, 8, 8};
  s.insert_delayed(1, a, false, 0);
  s.insert_delayed(2, plain(std::nullopt, {200, 100, 80, 80}), false, 0);
  s.frame();
  s.match_geometry_offset(1, 2, travel_springs(), {0, 0});
  EXPECT_FALSE(s.contains(1));
  EXPECT_TRUE(s.travelling(2));
  auto out = s.frame();
  EXPECT_EQ(find(out, 2)->rect, (Rect{0, 0, 40, 40}));  // starts where the old node was
  EXPECT_EQ(find(out, 2)->corners.top_left, 8);
  s.set_time(3);
  out = s.frame();
  EXPECT_EQ(find(out, 2)->rect, (Rect{200, 100, 80, 80}));
  EXPECT_EQ(find(out, 2)->corners.top_left, 0);
  EXPECT_FALSE(s.travelling(2));
}

}  // namespace
