#include "death.hpp"

#include <dovu_diradi/curve.hpp>
#include <dovu_diradi/cycle.hpp>
#include <dovu_diradi/easing.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

namespace easing = dovu_diradi::easing;
using easing::CubicBezier;
using easing::Jump;
using easing::Stop;

TEST(Easing, CubicBezier) {
  const CubicBezier ease{0.42f, 0, 0.58f, 1};
  const auto mid = ease.eval_with_slope(0.5f);
  EXPECT_NEAR(mid.first, 0.5f, 1e-6);
  EXPECT_GT(mid.second, 1);
  EXPECT_EQ(ease.eval_with_slope(0), (std::pair<float, float>{0, 0}));
  EXPECT_EQ(ease.eval_with_slope(1.2f).first, 1);
  // x1 = 0 with y1 > 0: a vertical start reports +1000, not infinity.
  EXPECT_EQ((CubicBezier{0, 0.5f, 1, 0.5f}).eval_with_slope(0).second, 1000);
  // Control points outside [0, 1] overshoot unclamped.
  EXPECT_GT((CubicBezier{0.3f, 1.6f, 0.6f, 1}).eval_with_slope(0.5f).first, 1);
  const easing::Easing linear{easing::Linear{}};
  EXPECT_EQ(linear.eval_with_slope(1.5f), (std::pair<float, float>{1.5f, 1}));
}

TEST(Easing, Steps) {
  struct Case {
    std::uint16_t count;
    Jump jump;
    float x;
    float want;
  };
  const Case cases[] = {
      {4, Jump::Start, 0, 0.25f}, {4, Jump::End, 0, 0},       {4, Jump::None, 0.5f, 2.0f / 3.0f},
      {4, Jump::Both, 0.5f, 0.6f}, {4, Jump::Start, 1, 1},    {4, Jump::Both, 1, 1},
      {0, Jump::End, 0.5f, 0},    {0, Jump::Start, 0.5f, 1}, {4, Jump::Start, NAN, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " " << int(c.jump) << " " << c.x);
    EXPECT_FLOAT_EQ(easing::steps(c.count, static_cast<std::uint8_t>(c.jump), c.x), c.want);
  }
}

TEST(Easing, Piecewise) {
  const std::vector<Stop> peak{{0, 0}, {0.5f, 1}, {1, 0}};
  const std::vector<Stop> jump{{0, 0}, {1, 1}, {1, 2}};
  EXPECT_EQ(easing::piecewise(peak, 0.25f), (std::pair<float, float>{0.5f, 2}));
  EXPECT_EQ(easing::piecewise(peak, -1), (std::pair<float, float>{0, 2}));
  EXPECT_EQ(easing::piecewise(jump, 1), (std::pair<float, float>{2, 0}));
  EXPECT_EQ(easing::piecewise({}, 0.3f), (std::pair<float, float>{0.3f, 1}));
  const std::vector<Stop> one{{0.2f, 7}};
  EXPECT_EQ(easing::piecewise(one, 0.9f), (std::pair<float, float>{7, 0}));
  const std::vector<Stop> backwards{{1, 0}, {0, 1}};
  EXPECT_DEATH(easing::piecewise(backwards, 0.5f),
               motion_test::exact_line("min > max, or either was NaN. min = 1, max = 0"));
  const std::vector<Stop> nan_end{{0, 0}, {NAN, 1}};
  EXPECT_DEATH(easing::piecewise(nan_end, 0.5f), "min > max, or either was NaN");
}

TEST(Cycle, Sample) {
  using dovu_diradi::cycle::Cycle;
  using dovu_diradi::cycle::CycleStop;
  const Cycle none{{}, 2, 0};
  EXPECT_EQ(none.sample(0.7), 1.0f);
  const Cycle ramp{zevo_zovi::Rc<std::vector<CycleStop>>::make(std::vector<CycleStop>{{0, 0}, {0.5f, 10}, {1, 0}}), 2,
                   0};
  EXPECT_FLOAT_EQ(ramp.sample(0.5), 5);   // phase 0.25
  EXPECT_FLOAT_EQ(ramp.sample(-0.5), 5);  // -0.25 wraps to 0.75
  EXPECT_FLOAT_EQ(ramp.sample(4), 0);
  const Cycle late{zevo_zovi::Rc<std::vector<CycleStop>>::make(std::vector<CycleStop>{{0.5f, 3}}), 1, 0};
  EXPECT_EQ(late.sample(0.75), 3);  // past the last stop: its value
}

TEST(Curve, Equality) {
  using namespace dovu_diradi::curve;
  Anim a, b;
  a.delay = b.delay = NAN;
  EXPECT_NE(a, b);
  a.delay = b.delay = 0;
  a.velocity = {StartVelocity::Kind::Zero, 3};
  b.velocity = {StartVelocity::Kind::Zero, 4};
  EXPECT_EQ(a, b);  // the velocity counts only for Given
  a.velocity.kind = b.velocity.kind = StartVelocity::Kind::Given;
  EXPECT_NE(a, b);
  const Curve eased{Eased{0.3f, easing::Easing{CubicBezier{0.1f, 0, 0.2f, 1}}}};
  EXPECT_EQ(eased, (Curve{Eased{0.3f, easing::Easing{CubicBezier{0.1f, 0, 0.2f, 1}}}}));
  EXPECT_NE(eased, (Curve{Eased{0.3f, easing::Easing{CubicBezier{0.1f, 0, 0.2f, NAN}}}}));
  EXPECT_EQ((Curve{Decay{0}}), (Curve{Decay{-0.0f}}));
  const auto stops = [](float y) {
    return easing::Easing{easing::Piecewise{zevo_zovi::Rc<std::vector<Stop>>::make(std::vector<Stop>{{0, 0}, {1, y}})}};
  };
  EXPECT_EQ(stops(1), stops(1));
  EXPECT_NE(stops(1), stops(2));
}

}  // namespace
