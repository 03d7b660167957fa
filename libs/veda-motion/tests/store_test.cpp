#include "death.hpp"

#include <dovu_diradi/props.hpp>
#include <dovu_diradi/store.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

namespace curve = dovu_diradi::curve;
using dovu_diradi::store::TrackId;
using dovu_diradi::spring::Spring;
using dovu_diradi::store::AnimationStore;
using dovu_diradi::store::MotionEvent;
using dovu_diradi::value::Vec2;

curve::Anim spring_anim(float duration, std::uint64_t token = 0) {
  curve::Anim a;
  a.curve = curve::Curve{Spring::make(duration, 0)};
  a.token = token;
  return a;
}

curve::Anim eased_anim(float duration, float delay = 0) {
  curve::Anim a;
  a.curve = curve::Curve{curve::Eased{duration, {}}};
  a.delay = delay;
  return a;
}

std::vector<MotionEvent::Kind> kinds(const AnimationStore& s) {
  std::vector<MotionEvent::Kind> out;
  for (const MotionEvent& e : s.events()) out.push_back(e.kind);
  return out;
}

TEST(StoreTracks, FreedBlocksAndSlotsAreReusedBySize) {
  AnimationStore s;
  const std::array<float, 4> four{1, 2, 3, 4};
  const std::uint32_t a = s.ensure(1, 6, 6, four);
  EXPECT_EQ(s.ensure(1, 6, 6, std::array<float, 4>{9, 9, 9, 9}), a);  // found: the initial values are ignored
  EXPECT_EQ(s.current(a)[0], 1);
  const TrackId old = s.id_of(a);
  s.unlink_node(1, a);
  s.free_track(a);
  const std::uint32_t b = s.ensure(2, 6, 6, four);
  EXPECT_EQ(b, a);
  EXPECT_EQ(s.id_of(b).generation, old.generation + 1);
  std::array<float, 4> out{};
  EXPECT_FALSE(s.targets_of(old.index, old.generation, out));
  EXPECT_TRUE(s.targets_of(b, s.id_of(b).generation, out));
  EXPECT_EQ(out, four);
  // A freed 4-lane block is not handed to a 2-lane track.
  s.remove_node(2);
  const std::uint32_t c = s.ensure(3, 2, 0, std::array<float, 2>{0, 0});
  s.set_raw(c, std::array<float, 2>{5, 6});
  const std::uint32_t d = s.ensure(4, 6, 6, four);
  EXPECT_EQ(s.current(d)[0], 1);
  EXPECT_EQ(s.current(c)[0], 5);  // the 4-lane block went to d, c has lanes of its own
}

TEST(StoreTracksDeath, LaneCounts) {
  AnimationStore s;
  s.ensure(1, 0, 3, std::array<float, 1>{1});
  EXPECT_DEATH(s.animate_changed(1, 0, 3, spring_anim(0.3f), Vec2{1, 2}),
               motion_test::exact_line("property PropId(0) of NodeId(1) was created with 1 lanes, used with 2"));
  EXPECT_DEATH(s.ensure(2, 0, 3, std::span<const float>()),
               motion_test::exact_line("assertion failed: n > 0 && n <= MAX_LANES"));
  EXPECT_DEATH(s.ensure(2, 0, 3, std::array<float, 17>{}), "assertion failed: n > 0 && n <= MAX_LANES");
}

TEST(StoreTracks, SetRawReportsTheTokenReplacedWithoutSettling) {
  AnimationStore s;
  const std::uint32_t t = s.ensure(1, 0, 3, std::array<float, 1>{0});
  curve::Anim a = spring_anim(0.3f, 77);
  ASSERT_TRUE(s.animate_raw(t, std::array<float, 1>{1}, a));
  EXPECT_TRUE(s.is_active(t));
  s.tick();
  s.set_raw(t, std::array<float, 1>{0.5f});
  EXPECT_FALSE(s.is_active(t));
  ASSERT_EQ(s.events().size(), 1u);
  EXPECT_EQ(s.events()[0], (MotionEvent{MotionEvent::Kind::Completed, false, 0, {}, 77, 1}));
  // The events window: a tick keeps what came since the last tick plus its own, the next drops them.
  s.set_time(0.1);
  s.tick();
  EXPECT_EQ(kinds(s), std::vector<MotionEvent::Kind>{MotionEvent::Kind::Completed});
  s.tick();
  EXPECT_TRUE(s.events().empty());
}

TEST(StoreTracks, ListingNames) {
  using dovu_diradi::props::prop_name;
  EXPECT_STREQ(prop_name(70), "shadow-color");
  EXPECT_STREQ(prop_name(92), "shadow");
  EXPECT_STREQ(prop_name(12), "custom");
  EXPECT_STREQ(prop_name(100), "custom");
  EXPECT_STREQ(prop_name(11), "travel");
}

TEST(StoreClocks, NodeTimeScale) {
  AnimationStore s;
  s.set_time(10);
  const std::uint32_t t = s.ensure(1, 0, 3, std::array<float, 1>{0});
  EXPECT_EQ(s.node_time_scale(1), 1);
  EXPECT_EQ(s.node_time(1), 10);
  s.set_node_time_scale(1, 0.5f);
  s.set_time(14);
  EXPECT_EQ(s.node_time(1), 12);
  // A running spring is continuous across a change of scale, then runs at the new speed.
  curve::Anim a = spring_anim(1);
  s.animate_raw(t, std::array<float, 1>{1}, a);
  s.set_time(14.2);
  s.tick();
  const float before = s.current(t)[0];
  s.set_node_time_scale(1, 1);
  s.tick();
  EXPECT_EQ(s.current(t)[0], before);
  s.set_time(14.3);
  s.tick();
  const float normal_step = s.current(t)[0] - before;
  EXPECT_GT(normal_step, 0);
  // A second node at the same scale shares the clock, rebased by the clock's time.
  s.set_node_time_scale(1, 0.5f);
  s.ensure(2, 0, 3, std::array<float, 1>{0});
  s.set_time(15.3);
  s.set_node_time_scale(2, 0.5f);
  EXPECT_DOUBLE_EQ(s.node_time(2), s.node_time(1));
  EXPECT_DOUBLE_EQ(s.node_time(1), 14.3 + 0.5);
  // Back to 1 frees the clock once both leave; the next new scale reuses it at the store time.
  s.set_node_time_scale(1, 1);
  s.set_node_time_scale(2, INFINITY);
  EXPECT_EQ(s.node_time(2), 15.3);
  s.set_node_time_scale(2, -2);
  EXPECT_EQ(s.node_time_scale(2), 0);
  s.set_time(40);
  s.tick();
  EXPECT_EQ(s.node_time(2), 15.3);  // paused
  EXPECT_FALSE(s.running());
  curve::Anim b = spring_anim(1);
  s.animate_raw(*s.find(2, 0), std::array<float, 1>{1}, b);
  EXPECT_FALSE(s.running());  // active, but on a paused clock
  EXPECT_EQ(s.waiting_until(), std::nullopt);
}

TEST(StoreClocks, DelayWaitingAndTranslate) {
  AnimationStore s;
  s.set_time(4);
  const std::uint32_t t = s.ensure(1, 2, 0, std::array<float, 2>{0, 0});
  curve::Anim later = eased_anim(0.3f, 1);
  s.animate_raw(t, std::array<float, 2>{100, 50}, later);
  s.tick();
  EXPECT_EQ(s.waiting_until(), 5.0);
  // On a clock of scale 2 a delay of 0.1 s is 0.2 s of its own; a duplicate id counts once.
  s.set_node_time_scale(1, 2);
  std::vector<TrackId> ids{s.id_of(t), s.id_of(t), TrackId{t, 99}};
  s.delay(ids, 0.1);
  std::array<float, 2> vals{}, vels{};
  ASSERT_TRUE(s.sample_exact(t, s.id_of(t).generation, vals, vels));
  EXPECT_DOUBLE_EQ(*s.waiting_until(), 4 + 1.2 / 2);
  // Translating moves the queued target with the lanes.
  s.translate(t, std::array<float, 2>{10, 0});
  EXPECT_EQ(s.target<Vec2>(1, 2), (Vec2{110, 50}));
  EXPECT_EQ(s.get<Vec2>(1, 2), (Vec2{10, 0}));
  // Something moving: frames are needed.
  const std::uint32_t m = s.ensure(2, 0, 3, std::array<float, 1>{0});
  curve::Anim a = spring_anim(0.3f);
  s.animate_raw(m, std::array<float, 1>{1}, a);
  EXPECT_EQ(s.waiting_until(), std::nullopt);
}

TEST(StoreTicks, EasedStartWithAndWithoutDelay) {
  for (const float delay : {0.0f, 0.5f}) {
    SCOPED_TRACE(delay);
    AnimationStore s;
    s.set_time(1);
    const std::uint32_t t = s.ensure(1, 0, 3, std::array<float, 1>{0});
    curve::Anim a = eased_anim(0.3f, delay);
    a.token = 5;
    ASSERT_TRUE(s.animate_raw(t, std::array<float, 1>{1}, a));
    s.tick();
    EXPECT_EQ(s.current(t)[0], 0);
    if (delay > 0) {
      s.set_time(1.2);
      s.tick();
      EXPECT_EQ(s.touched().size(), 0u);  // idle while waiting
      EXPECT_EQ(s.current(t)[0], 0);
    }
    s.set_time(1.1 + delay);
    s.tick();
    EXPECT_NEAR(s.current(t)[0], 1.0f / 3, 1e-5);
    EXPECT_TRUE(s.events().empty());
    s.set_time(1.31 + delay);  // 0.3f is a hair above 0.3
    s.tick();
    EXPECT_EQ(s.current(t)[0], 1);
    ASSERT_EQ(kinds(s), (std::vector<MotionEvent::Kind>{MotionEvent::Kind::Settled, MotionEvent::Kind::Completed}));
    EXPECT_TRUE(s.events()[1].finished);
    EXPECT_FALSE(s.is_active(t));
  }
}

TEST(StoreTicks, InheritAndTokens) {
  AnimationStore s;
  const std::uint32_t t = s.ensure(1, 0, 3, std::array<float, 1>{1});
  curve::Anim same = spring_anim(0.3f, 9);
  EXPECT_FALSE(s.animate_raw(t, std::array<float, 1>{1}, same));
  ASSERT_EQ(s.events().size(), 1u);
  EXPECT_TRUE(s.events()[0].finished);  // at rest: completed at once
  curve::Anim go = spring_anim(0.3f, 10);
  s.animate_raw(t, std::array<float, 1>{2}, go);
  curve::Anim again = spring_anim(0.3f, 11);
  EXPECT_FALSE(s.animate_raw(t, std::array<float, 1>{2}, again));
  EXPECT_EQ(s.events().back().token, 10u);  // replaced; 11 completes at the settle
  EXPECT_FALSE(s.events().back().finished);
  EXPECT_EQ(s.meta(t).token, 11u);
  // A later request drops a queued start.
  curve::Anim queued = eased_anim(0.3f, 1);
  s.animate_raw(t, std::array<float, 1>{5}, queued);
  EXPECT_EQ(s.target<float>(1, 0), 5);
  curve::Anim now = eased_anim(0.3f);
  s.animate_raw(t, std::array<float, 1>{3}, now);
  EXPECT_EQ(s.target<float>(1, 0), 3);
}

TEST(StoreTicks, SevenAdditiveStartsThenACollapse) {
  AnimationStore s;
  const std::uint32_t t = s.ensure(1, 0, 9, std::array<float, 1>{0});
  for (int i = 1; i <= 8; ++i) {
    s.set_time(0.01 * i);
    const auto before = s.sample_lane(0, s.time());
    curve::Anim a = eased_anim(1);
    a.curve = curve::Curve{curve::Eased{1, {dovu_diradi::easing::CubicBezier{0.42f, 0, 0.58f, 1}}}};
    s.animate_raw(t, std::array<float, 1>{static_cast<float>(i * 10)}, a);
    const auto after = s.sample_lane(0, s.time());
    SCOPED_TRACE(i);
    EXPECT_NEAR(after.first, before.first, 1e-3);
    EXPECT_NEAR(after.second, before.second, 1e-2);
  }
  // After the collapse one primary layer of the eased curve runs; it still lands on 80.
  s.set_time(5);
  s.tick();
  EXPECT_EQ(s.current(t)[0], 80);
}

TEST(StoreTicks, DecayCoastsOnItsMomentum) {
  AnimationStore s;
  const std::uint32_t t = s.ensure(1, 2, 0, std::array<float, 1>{3});
  curve::Anim a;
  a.curve = curve::Curve{curve::Decay{10}};
  a.velocity = {curve::StartVelocity::Kind::Given, 100};
  EXPECT_TRUE(s.animate_raw(t, std::array<float, 1>{3}, a));
  EXPECT_EQ(s.target<float>(1, 2), 13);
  const auto [eps, veps] = s.thresholds(0);
  const double end = std::fmin(
      std::fmax(std::log(static_cast<double>(10.0f / eps)), std::log(static_cast<double>(100.0f / veps))) / 10, 120);
  s.set_time(end);
  s.tick();
  EXPECT_EQ(s.current(t)[0], 13);
  EXPECT_FALSE(s.is_active(t));
}

TEST(StoreTicks, ReducedMotionByClass) {
  AnimationStore s;
  s.set_reduced_motion(true);
  struct Case {
    std::uint8_t value_class;
    std::size_t curve_tag;
  };
  const Case cases[] = {{3, 1}, {0, 3}, {8, 0}, {32, 3}, {5, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.value_class));
    const std::uint32_t t = s.ensure(c.value_class, 0, c.value_class, std::array<float, 1>{0});
    curve::Anim a = spring_anim(0.3f);
    s.animate_raw(t, std::array<float, 1>{1}, a);
    EXPECT_EQ(a.curve.v.index(), c.curve_tag);
  }
  curve::Anim d;
  d.curve = curve::Curve{curve::Decay{3}};
  s.animate_raw(s.ensure(99, 0, 0, std::array<float, 1>{0}), std::array<float, 1>{1}, d);
  EXPECT_EQ(d.curve.v.index(), 2u);
}

TEST(StoreTyped, SetChangedAndGet) {
  AnimationStore s;
  using dovu_diradi::value::Rect;
  auto [id, changed] = s.animate_changed(1, 1, 0, spring_anim(0.3f), Rect{10, 20, 100, 50});
  EXPECT_TRUE(changed);  // the first value shows at once
  EXPECT_FALSE(s.is_animating(1, 1));
  EXPECT_EQ(s.get<Rect>(1, 1), (Rect{10, 20, 100, 50}));
  EXPECT_FALSE(s.animate_changed(1, 1, 0, spring_anim(0.3f), Rect{10, 20, 100, 50}).second);
  EXPECT_FALSE(s.set_changed(1, 1, 0, Rect{10, 20, 100, 50}).second);
  EXPECT_TRUE(s.animate_changed(1, 1, 0, spring_anim(0.3f), Rect{0, 0, 10, 10}).second);
  EXPECT_TRUE(s.set_changed(1, 1, 0, Rect{0, 0, 10, 10}).second);  // animating towards it: stopped there
  EXPECT_FALSE(s.is_node_animating(1));
  // Velocity: a new property starts at its target and springs back.
  s.animate_with_velocity(1, 2, 0, Vec2{5, 5}, Vec2{100, 0}, spring_anim(0.3f));
  s.set_time(0.02);
  s.tick();
  EXPECT_GT(s.get<Vec2>(1, 2)->x, 5);
  EXPECT_GT(s.sample_velocity<Vec2>(1, 2)->x, 0);
  EXPECT_TRUE(s.is_node_animating(1));
  s.set_node_time_scale(1, 0.5f);
  s.remove_node(1);
  EXPECT_FALSE(s.get<Vec2>(1, 2));
  EXPECT_FALSE(s.running());
}

}  // namespace
