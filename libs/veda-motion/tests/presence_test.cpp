#include "death.hpp"

#include <dovu_diradi/scene.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

namespace scene = dovu_diradi::scene;
using dovu_diradi::spring::Spring;
using scene::Phase;
using scene::Rect;

scene::InsertSpec spec_at(std::optional<scene::NodeId> parent, Rect frame, float enter_opacity = 1) {
  scene::InsertSpec spec;
  spec.parent = parent;
  spec.frame = frame;
  spec.transition.enter_spring = Spring::make(0.4f, 0);
  spec.transition.exit_spring = Spring::make(0.4f, 0);
  spec.transition.enter.opacity = enter_opacity;
  return spec;
}

// Advances the scene clock and runs one frame.
scene::FrameOut step_to(scene::Scene& s, double t) {
  s.set_time(t);
  return s.frame();
}

TEST(ScenePresence, AnEntryStillInvisibleIsRemovedAtOnce) {
  scene::Scene s;
  s.insert_delayed(1, spec_at(std::nullopt, {0, 0, 10, 10}, 0), true, 0);
  EXPECT_EQ(s.phase(1)->kind, Phase::Kind::Entering);
  s.remove(1);
  EXPECT_FALSE(s.contains(1));
  EXPECT_EQ(s.frame().removed, std::vector<scene::NodeId>{1});
}

TEST(ScenePresence, AnExitIsScheduledOnceBelowOneIn255) {
  scene::Scene s;
  s.insert_delayed(1, spec_at(std::nullopt, {0, 0, 10, 10}), true, 0);
  EXPECT_EQ(s.phase(1)->kind, Phase::Kind::Present);  // an identity look does not animate
  s.frame();
  s.remove(1);
  EXPECT_EQ(s.phase(1), (Phase{Phase::Kind::Leaving, 1}));
  double t = 0;
  float last_opacity = 1;
  for (int i = 0; i < 200 && s.contains(1); ++i) {
    t += 1.0 / 120;
    const scene::FrameOut out = step_to(s, t);
    ASSERT_FALSE(out.presented.empty());
    const float opacity = out.presented.back().opacity;
    EXPECT_LE(opacity, last_opacity);
    last_opacity = opacity;
    if (!s.contains(1)) {
      EXPECT_LT(opacity, 1.0f / 255);  // presented in the frame that removes it
      EXPECT_EQ(out.removed, std::vector<scene::NodeId>{1});
    } else {
      EXPECT_GE(opacity, 1.0f / 255);
    }
  }
  EXPECT_FALSE(s.contains(1));
  EXPECT_LT(t, 0.6);  // well before the presence track settles (about 0.9 s)
  EXPECT_TRUE(step_to(s, t + 0.01).removed.empty());
}

TEST(ScenePresence, ReviveContinuesFromTheCurrentLook) {
  scene::Scene s;
  s.insert_delayed(1, spec_at(std::nullopt, {0, 0, 10, 10}, 0), true, 0);
  step_to(s, 0.1);
  s.remove(1);
  const float before = step_to(s, 0.15).presented.back().opacity;
  s.insert_delayed(1, spec_at(std::nullopt, {0, 0, 10, 10}, 0), true, 0);
  EXPECT_EQ(s.phase(1)->kind, Phase::Kind::Entering);
  const float after = step_to(s, 0.15).presented.back().opacity;
  EXPECT_NEAR(after, before, 1e-5);
  EXPECT_GT(step_to(s, 0.2).presented.back().opacity, after);
}

TEST(ScenePresence, APlainFadeChildRidesAnEarlyParentEntry) {
  scene::Scene s;
  s.insert_delayed(1, spec_at(std::nullopt, {0, 0, 100, 100}, 0), true, 0);
  step_to(s, 0.02);
  s.insert_delayed(2, spec_at(1, {0, 0, 10, 10}, 0), true, 0);
  EXPECT_EQ(s.phase(2)->kind, Phase::Kind::Present);  // rides the parent's fade
  step_to(s, 0.3);
  s.insert_delayed(3, spec_at(1, {0, 0, 10, 10}, 0), true, 0);
  EXPECT_EQ(s.phase(3)->kind, Phase::Kind::Entering);  // past half way: its own fade
}

TEST(ScenePresence, ReinsertingAPresentNodeAnimatesItsFrame) {
  scene::Scene s;
  s.insert_delayed(1, spec_at(std::nullopt, {0, 0, 100, 100}), false, 0);
  step_to(s, 1);
  s.insert_delayed(1, spec_at(std::nullopt, {50, 0, 100, 100}), false, 0);
  const auto track = s.store().find(1, scene::prop::FRAME);
  ASSERT_TRUE(track);
  EXPECT_TRUE(s.store().is_active(*track));
  EXPECT_DOUBLE_EQ(s.store().meta(*track).nominal_end, 1 + static_cast<double>(0.4f));
  EXPECT_EQ(s.store().lane_targets_4(*track), (std::array<float, 4>{50, 0, 150, 100}));
  // The same frame again changes nothing.
  const auto version = s.store().meta(*track).version;
  s.insert_delayed(1, spec_at(std::nullopt, {50, 0, 100, 100}), false, 0);
  EXPECT_EQ(s.store().meta(*track).version, version);
}

TEST(ScenePresence, ReducedMotionFadesWithoutScaling) {
  scene::Scene s;
  s.set_reduced_motion(true);
  scene::InsertSpec spec = spec_at(std::nullopt, {0, 0, 100, 100}, 0);
  spec.transition.enter.scale = 0.9f;
  s.insert_delayed(1, spec, true, 0);
  const auto out = step_to(s, 0.05);
  EXPECT_GT(out.presented[0].opacity, 0);
  EXPECT_LT(out.presented[0].opacity, 1);
  EXPECT_EQ(out.presented[0].scale.x, 1);
}

TEST(ScenePresenceDeath, InsertUnderAMissingParent) {
  scene::Scene s;
  EXPECT_DEATH(s.insert_delayed(2, spec_at(9, {0, 0, 1, 1}), true, 0),
               motion_test::exact_line("insert NodeId(2): parent NodeId(9) isn't in the scene"));
}

TEST(ScenePresence, LookClamps) {
  dovu_diradi::transition::Look look;
  look.scale = 0.3f;
  look.blur = 6;
  EXPECT_EQ(scene::phase::clamp_look(look, false).scale, 0.9f);
  EXPECT_EQ(scene::phase::clamp_look(look, false).blur, 4);
  look.flag = true;
  look.shift[2] = 0.1f;
  look.opacity = 1;
  const auto exit = scene::phase::clamp_look(look, true);
  EXPECT_EQ(exit.scale, 0.5f);
  EXPECT_EQ(exit.blur, 0);
  EXPECT_EQ(exit.opacity, 0);  // an exit always fades out
}

}  // namespace
