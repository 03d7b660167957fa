#include <dovu_diradi/scene.hpp>

#include <gtest/gtest.h>

#include <array>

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

TEST(Scene, WidthLeads) {
  scene::LayoutAnim a;
  EXPECT_TRUE(a.instant());
  a.x.curve.v = dovu_diradi::spring::Spring::make(0.5f, 0.1f);
  EXPECT_FLOAT_EQ(std::get<dovu_diradi::spring::Spring>(a.width_leads().x.curve.v).duration, 0.39f);
  EXPECT_FALSE(a.instant());
}

}  // namespace
