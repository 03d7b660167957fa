#include <zevo_zovi/growth.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using zevo_zovi::growth::GrowConfig;
using zevo_zovi::growth::GrowKind;
using zevo_zovi::growth::GrowTrack;
using zevo_zovi::growth::STEP;

const GrowConfig CONFIG{2000, 40, 4000, 1, 1};

TEST(Growth, Substeps) {
  struct Case {
    float dt;
    std::uint32_t want;
  };
  const Case cases[] = {{1.0f / 60, 4}, {0, 0}, {-1, 0}, {5, 240}, {0.00416f, 0}, {NAN, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dt);
    EXPECT_EQ(zevo_zovi::growth::substeps(c.dt), c.want);
  }
}

GrowTrack spring_track(float position, float limit) {
  GrowTrack t;
  t.set_kind(false, false, GrowKind{0, 0, 0.3f, 0, limit});
  t.position = t.target = position;
  return t;
}

// Steps until settled or n steps; returns the steps taken.
int run(GrowTrack& t, int n, bool capped = false) {
  for (int i = 0; i < n; ++i) {
    if (t.position == t.target && t.velocity == 0 && t.holding == 0) return i;
    t.step_by(CONFIG, capped, STEP, 0.3f, 0);
  }
  return n;
}

TEST(Growth, TinyRetargetsChangeNothing) {
  for (const float from : {0.0f, 10.0f}) {
    SCOPED_TRACE(from);
    GrowTrack t = spring_track(from, 1000);
    t.distance = 7;
    const GrowTrack before = t;
    t.retarget(from == 0 ? 0.0001f : from + 0.00005f);  // 10.0001f is a hair more than 0.0001 away
    EXPECT_EQ(t, before);
  }
}

TEST(Growth, LimitJumpsDownAndHoldsUp) {
  GrowTrack down = spring_track(300, 100);
  down.retarget(50);
  EXPECT_EQ(down.position, 100);  // jumps to the limit at once
  EXPECT_TRUE(down.shrinking);
  run(down, 1000);
  EXPECT_EQ(down.position, 50);

  GrowTrack up = spring_track(40, 100);
  up.retarget(300);
  EXPECT_EQ(up.holding, 1u);
  EXPECT_EQ(up.hold, 100);
  float highest_before_jump = 0;
  for (int i = 0; i < 1000 && up.holding != 0; ++i) {
    highest_before_jump = up.position;
    up.step_by(CONFIG, false, STEP, 0.3f, 0);
  }
  EXPECT_GT(highest_before_jump, 99);
  EXPECT_LE(highest_before_jump, 100);
  EXPECT_EQ(up.position, 300);  // within 1 point of the hold: the rest jumps
}

TEST(Growth, ChaseStepsAreBounded) {
  GrowTrack t;
  t.set_kind(false, false, GrowKind{2, 0, 0.3f, 0, 0});
  t.retarget(50);
  for (int i = 0; i < 2000 && t.position != t.target; ++i) {
    const float gap = std::fabs(t.target - t.position);
    const float before = t.position;
    t.step_by(CONFIG, false, STEP, 0.3f, 0);
    EXPECT_LE(std::fabs(t.position - before), (14 * gap + 3) * STEP * 1.0001f);
    EXPECT_LE(t.position, t.target);
  }
  EXPECT_EQ(t.position, 50);
}

TEST(Growth, BoostedChaseIsCapped) {
  for (const bool capped : {false, true}) {
    SCOPED_TRACE(capped);
    GrowTrack t;
    t.boost = 1;
    t.set_kind(false, false, GrowKind{2, 0, 0.3f, 0, 0});
    t.retarget(5000);
    float fastest = 0;
    for (int i = 0; i < 240; ++i) {
      t.step_by(CONFIG, capped, STEP, 0.3f, 0);
      fastest = std::fmax(fastest, t.velocity);
    }
    EXPECT_EQ(fastest, capped ? 450 : 960);
  }
}

TEST(Growth, PressureStiffensTheBoostUpTo40) {
  // Live: the boost clock stays at 0, so the stiffness comes from pressure alone.
  auto first_speed = [](float pressure) {
    GrowTrack t;
    t.set_kind(true, false, GrowKind{2, 0, 0.3f, 0, 0});
    t.pressure = pressure;
    t.target = 1;
    t.step_by(CONFIG, false, STEP, 0.3f, 0);
    return t.velocity;
  };
  EXPECT_FLOAT_EQ(first_speed(0), 2.5f * 2.5f * STEP);
  EXPECT_FLOAT_EQ(first_speed(100), 25.0f * 25.0f * STEP);
  EXPECT_FLOAT_EQ(first_speed(160), 40.0f * 40.0f * STEP);
  EXPECT_FLOAT_EQ(first_speed(10000), 40.0f * 40.0f * STEP);
  GrowTrack live;
  live.set_kind(true, false, GrowKind{2, 0, 0.3f, 0, 0});
  live.retarget(30);
  live.retarget(80);
  EXPECT_FLOAT_EQ(live.pressure, 160);  // twice each increase
  live.retarget(60);
  EXPECT_FLOAT_EQ(live.pressure, 160);  // decreases add nothing
}

}  // namespace
