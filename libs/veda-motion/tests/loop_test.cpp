#include "death.hpp"

#include <dovu_diradi/animated.hpp>
#include <dovu_diradi/layer.hpp>
#include <dovu_diradi/looping.hpp>
#include <dovu_diradi/sequence.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

namespace curve = dovu_diradi::curve;
namespace looping = dovu_diradi::looping;
using dovu_diradi::animated::Animated;
using dovu_diradi::layer::Layer;
using dovu_diradi::sequence::Beat;
using dovu_diradi::sequence::Sequence;
using dovu_diradi::spring::Spring;
using motion_test::exact_line;

constexpr float EX = 1.0f / 1024, EV = 10.0f / 1024;

TEST(LayerStart, EmptyAndBuiltLayers) {
  struct Case {
    const char* name;
    curve::Curve curve;
    float x0, v0;
    std::uint8_t kind;
  };
  const Case cases[] = {
      {"spring at rest", {Spring{0.3f, 0}}, 0, 0, 0},
      {"spring", {Spring{0.3f, 0}}, 1, 0, 2},
      {"eased of no duration", {curve::Eased{0, {}}}, 1, 0, 0},
      {"eased at rest", {curve::Eased{0.3f, {}}}, 0, 0, 0},
      {"eased", {curve::Eased{0.3f, {}}}, 0, 2, 5},
      {"cubic at rest is built", {curve::Cubic{0.3f, 0}}, 0, 0, 6},
      {"cubic of no duration", {curve::Cubic{0, 0}}, 1, 0, 0},
      {"decay at rest", {curve::Decay{3}}, 0, 0, 0},
      {"instant", {curve::Instant{}}, 4, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Layer l = Layer::start_curve(c.curve, 1, c.x0, c.v0, EX, EV);
    EXPECT_EQ(l.kind, c.kind);
    if (c.kind == 0) {
      EXPECT_EQ(l.end, -std::numeric_limits<double>::infinity());
    }
  }
}

TEST(LayerStart, DecayAtRateZeroEndsBy120Seconds) {
  const Layer l = Layer::start_curve({curve::Decay{0}}, 2, 0, 10, EX, EV);
  EXPECT_EQ(l.kind, 4);
  EXPECT_EQ(l.c[1], 0.001f);
  EXPECT_EQ(l.end, 122);
  EXPECT_EQ(l.sample(122), (std::pair<float, float>{0, 0}));
  EXPECT_NEAR(l.sample(2).first, -10000, 1e-2);  // coasts from -v/k
}

TEST(LayerSample, TimedLayersClampTheirTime) {
  const Layer eased = Layer::start_curve({curve::Eased{0.5f, {}}}, 0, 4, 0, EX, EV);
  EXPECT_EQ(eased.sample(0), (std::pair<float, float>{4, -8}));
  EXPECT_EQ(eased.sample(0.5), (std::pair<float, float>{0, -8}));  // linear keeps its slope at the end
  EXPECT_EQ(eased.sample(7), eased.sample(0.5));
  const Layer cubic = Layer::start_curve({curve::Cubic{0.5f, 3}}, 0, 4, 1, EX, EV);
  EXPECT_NEAR(cubic.sample(0.5).first, 0, 1e-5);
  EXPECT_NEAR(cubic.sample(0.5).second, 3, 1e-5);
  EXPECT_EQ(cubic.sample(-1), (std::pair<float, float>{4, 1}));
  const Layer spring = Layer::start_curve({Spring{0.3f, 0.2f}}, 1, 4, 0, EX, EV);
  EXPECT_EQ(spring.sample(spring.end), (std::pair<float, float>{0, 0}));
  EXPECT_EQ(spring.sample(0), spring.sample(1));  // before the start samples as the start
}

Sequence two_beats(double t1, float v1) { return Sequence::make({Beat{{}, 0, 0, 1}, Beat{{}, t1, v1, 1}}); }

TEST(SequenceDeath, InvalidKeyframesStop) {
  struct Case {
    const char* name;
    void (*run)();
    const char* message;
  };
  const Case cases[] = {
      {"one beat", [] { Sequence::make({Beat{}}); }, "keyframes need at least two poses, starting at zero"},
      {"first at 0.1", [] { Sequence::make({Beat{{}, 0.1, 0, 0}, Beat{{}, 1, 0, 0}}); },
       "keyframes need at least two poses, starting at zero"},
      {"equal times", [] { Sequence::make({Beat{}, Beat{{}, 0, 0, 0}}); }, "keyframe times must increase"},
      {"infinite time", [] { Sequence::make({Beat{}, Beat{{}, INFINITY, 0, 0}}); }, "keyframe times must increase"},
      {"negative level", [] { Sequence::make({Beat{}, Beat{{}, 1, 0, -0.1f}}); }, "invalid keyframe pose"},
      {"NaN value", [] { Sequence::make({Beat{}, Beat{{}, 1, NAN, 0}}); }, "invalid keyframe pose"},
      {"negative delay", [] { two_beats(1, 1).with_delay(-1); },
       "assertion failed: seconds.is_finite() && seconds >= 0.0"},
      {"zero period", [] { looping::LoopTrack::make({looping::LoopKind{looping::Spin{}}, 0, 0}, 0); },
       "assertion failed: spec.period.is_finite() && spec.period > 0.0"},
      {"NaN delay", [] { looping::LoopTrack::make({looping::LoopKind{looping::Spin{}}, 1, NAN}, 0); },
       "assertion failed: spec.delay.is_finite() && spec.delay >= 0.0"},
      {"retime to infinite period",
       [] {
         auto t = looping::LoopTrack::make({looping::LoopKind{looping::Spin{}}, 1, 0}, 0);
         t.retime({looping::LoopKind{looping::Spin{}}, INFINITY, 0}, 1);
       },
       "assertion failed: spec.period.is_finite() && spec.period > 0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.run(), exact_line(c.message));
  }
  EXPECT_EQ(two_beats(1, 1).with_delay(-0.0).delay, 0);
}

looping::LoopSpec pulse(double period) { return {looping::LoopKind{looping::Pulse{0, 1}}, period, 0}; }

TEST(LoopTrack, RetimingKeepsThePhase) {
  auto t = looping::LoopTrack::make(pulse(2), 0);
  EXPECT_DOUBLE_EQ(t.phase(0.5), 0.25);
  t.retime(pulse(1), 0.5);
  EXPECT_DOUBLE_EQ(t.phase(0.5), 0.25);
  EXPECT_DOUBLE_EQ(t.phase(0.75), 0.5);  // then at the new speed
  // A sequence restarts.
  const auto seq = looping::LoopSpec::sequence(two_beats(2, 10));
  auto s = looping::LoopTrack::make(seq, 0);
  EXPECT_DOUBLE_EQ(s.phase(1), 0.5);
  s.retime(looping::LoopSpec::sequence(two_beats(4, 10)), 1);
  EXPECT_DOUBLE_EQ(s.phase(1), 0);
  EXPECT_TRUE(s.active(2));
  EXPECT_DOUBLE_EQ(s.phase(9), 1);
  EXPECT_FALSE(s.active(9));
  EXPECT_FLOAT_EQ(s.sample_at(false, 3), 5);  // half way along the linear beat
  EXPECT_EQ(s.pose(false, 9)->value, 10);
}

TEST(LoopTrack, ReducedMotionRests) {
  const looping::Slide slide{{}, {0, 0}, {1, 0.5f}};
  const auto slid = looping::LoopTrack::make({looping::LoopKind{slide}, 1, 0}, 0);
  EXPECT_EQ(slid.offset(true, 0.3), (dovu_diradi::value::Vec2{0.5f, 0.25f}));
  const auto spin = looping::LoopTrack::make({looping::LoopKind{looping::Spin{}}, 1, 0}, 0);
  EXPECT_EQ(spin.sample_at(true, 0.3), 0);
  EXPECT_FLOAT_EQ(spin.sample_at(false, 0.25), 6.2831855f / 4);
  const auto cycled = looping::LoopTrack::make({looping::LoopKind{looping::CycleLoop{{}, 7}}, 1, 0}, 0);
  EXPECT_EQ(cycled.sample_at(true, 0.3), 7);
  const auto pulsing = looping::LoopTrack::make({looping::LoopKind{looping::Pulse{2, 5}}, 1, 0}, 0);
  EXPECT_EQ(pulsing.sample_at(true, 0.5), 2);
  EXPECT_EQ(pulsing.sample_at(false, 0.5), 5);  // the top of the triangle
}

TEST(LoopTrack, FadesOutWhenDisabled) {
  auto t = looping::LoopTrack::make(pulse(1), 0);
  t.enabled(false, 1);
  EXPECT_LT(t.strength.sample(1.18), 0.05f);
  EXPECT_TRUE(t.active(1.18));
  EXPECT_FALSE(t.active(5));
  t.shift(2);
  EXPECT_TRUE(t.active(3.18));
}

TEST(Animated, SpringLandsExactlyOnTheTarget) {
  Animated a = Animated::make(0);
  EXPECT_EQ(a.sample(5), 0);
  const Spring s = Spring::make(0.32f, 0);
  a.animate_to(1, s, 2);
  EXPECT_EQ(a.sample(2), 0);
  EXPECT_EQ(a.sample(1), 0);  // before the start samples as the start
  EXPECT_GT(a.sample(2.2), 0.5f);
  EXPECT_EQ(a.sample(a.layers[0].end), 1);
  // Retargeting to the same target changes nothing, even with another spring.
  const Layer before = a.layers[0];
  a.animate_to(1, Spring::make(2, 0), 2.1);
  EXPECT_EQ(a.layers[0].start, before.start);
  EXPECT_EQ(a.curve, (curve::Curve{s}));
  // Back half way: no jump.
  const float mid = a.sample(2.1);
  a.animate_to(0, s, 2.1);
  EXPECT_NEAR(a.sample(2.1), mid, 1e-6);
  // The instant spring jumps.
  a.animate_to(3, Spring{0.000001f, 0}, 2.2);
  EXPECT_EQ(a.sample(2.2), 3);
  EXPECT_EQ(a.curve, (curve::Curve{curve::Instant{}}));
}

}  // namespace
