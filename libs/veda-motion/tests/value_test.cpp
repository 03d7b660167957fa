#include <dovu_diradi/curve.hpp>
#include <dovu_diradi/sequence.hpp>
#include <dovu_diradi/spring.hpp>
#include <dovu_diradi/transition.hpp>
#include <dovu_diradi/value.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace value = dovu_diradi::value;
using FrameworkColor = zevo_zovi::Color;
using Lanes = std::array<float, 4>;

namespace {

TEST(Lanes, FrameworkColour) {
  using A = value::Animatable<FrameworkColor>;
  struct Case {
    const char* name;
    Lanes lanes;
    FrameworkColor want;
  };
  const Case cases[] = {
      {"no alpha is transparent black", {0.5f, 0, 0, 0}, {0, 0, 0, 0}},
      {"tiny alpha is transparent black", {0.5f, 0, 0, 0.0000005f}, {0, 0, 0, 0}},
      {"alpha 2 reads as 1", {1, 0, 0, 2}, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FrameworkColor got = A::read_lanes(c.lanes);
    EXPECT_NEAR(got.r, c.want.r, 1e-5);
    EXPECT_NEAR(got.g, c.want.g, 1e-5);
    EXPECT_NEAR(got.b, c.want.b, 1e-5);
    EXPECT_EQ(got.a, c.want.a);
  }
  // Round trips of opaque in-gamut colours.
  for (const FrameworkColor c : {FrameworkColor{1, 1, 1, 1}, FrameworkColor{0.2f, 0.5f, 0.9f, 1},
                                 FrameworkColor{0, 0, 0, 1}, FrameworkColor{1, 0, 0, 1}}) {
    Lanes lanes{};
    A::write_lanes(c, lanes);
    const FrameworkColor back = A::read_lanes(lanes);
    EXPECT_NEAR(back.r, c.r, 5e-4);  // the published matrix pair is consistent to ~1e-4
    EXPECT_NEAR(back.g, c.g, 5e-4);  // the published matrix pair is consistent to ~1e-4
    EXPECT_NEAR(back.b, c.b, 5e-4);  // the published matrix pair is consistent to ~1e-4
    EXPECT_EQ(back.a, 1);
  }
  // Writing a transparent colour gives zero lanes whatever its channels.
  Lanes lanes{9, 9, 9, 9};
  A::write_lanes({0.3f, 0.6f, 0.1f, 0}, lanes);
  EXPECT_EQ(lanes, (Lanes{0, 0, 0, 0}));
}

TEST(Lanes, MotionColourAndRect) {
  Lanes lanes{};
  value::Animatable<value::Rect>::write_lanes({10, 20, 30, 40}, lanes);
  EXPECT_EQ(lanes, (Lanes{10, 20, 40, 60}));
  EXPECT_EQ(value::Animatable<value::Rect>::read_lanes(Lanes{40, 60, 10, 20}),
            (value::Rect{40, 60, -30, -40}));
  // Alpha 1.5: divided by 1.5, reported as 1.
  value::Animatable<value::Color>::write_lanes({1, 1, 1, 1}, lanes);
  for (float& l : lanes) l *= 1.5f;
  const value::Color c = value::Animatable<value::Color>::read_lanes(lanes);
  EXPECT_NEAR(c.r, 1, 5e-4);
  EXPECT_EQ(c.a, 1);
}

TEST(Motion, Validation) {
  using dovu_diradi::spring::Spring;
  using dovu_diradi::sequence::Beat;
  using dovu_diradi::sequence::Sequence;
  struct Case {
    const char* name;
    void (*run)();
    const char* message;
  };
  const Case cases[] = {
      {"zero duration", [] { Spring::make(0, 0); }, "spring duration must be positive seconds"},
      {"long duration", [] { Spring::make(10000, 0); }, "spring duration must be positive seconds"},
      {"NaN duration first", [] { Spring::make(NAN, 1); }, "spring duration must be positive seconds"},
      {"bounce 1", [] { Spring::make(1, 1); }, "spring bounce must be in \\(-1, 1\\)"},
      {"bounce NaN", [] { Spring::make(1, NAN); }, "spring bounce must be in \\(-1, 1\\)"},
      {"one beat", [] { Sequence::make({Beat{}}); }, "keyframes need at least two poses"},
      {"late first beat", [] { Sequence::make({Beat{{}, 0.1, 0, 0}, Beat{{}, 1, 0, 0}}); },
       "keyframes need at least two poses"},
      {"equal times", [] { Sequence::make({Beat{}, Beat{{}, 0, 0, 0}}); }, "keyframe times must increase"},
      {"negative level", [] { Sequence::make({Beat{}, Beat{{}, 1, 0, -0.1f}}); }, "invalid keyframe pose"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.run(), c.message);
  }
  EXPECT_EQ(Spring::make(0.0001f, 0.999f).bounce, 0.999f);
  EXPECT_EQ(Spring::make(9999, -0.999f).duration, 9999);
}

TEST(Motion, Equality) {
  using dovu_diradi::curve::Anim;
  using dovu_diradi::transition::Transition;
  Anim a;
  a.delay = NAN;
  EXPECT_NE(a, a);  // a NaN delay never counts as unchanged
  Transition t;
  t.enter.opacity = 0.5f;
  t.enter.blur = 2;
  Transition u;
  u.enter.opacity = 0.5f;
  u.enter.blur = 4;
  u.enter.slide = {3, 1};
  const Transition c = Transition::combined(t, u);
  EXPECT_EQ(c.enter.opacity, 0.25f);
  EXPECT_EQ(c.enter.blur, 4);
  EXPECT_EQ(c.enter.slide.edge, 1);
  EXPECT_EQ(c.enter.slide.width, 3);
}

}  // namespace
