#include "death.hpp"

#include <dovu_diradi/math.hpp>
#include <dovu_diradi/spring.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using dovu_diradi::spring::Spring;
using motion_test::exact_line;
constexpr float INF = std::numeric_limits<float>::infinity();

TEST(MathApprox, MatchesDoublePrecisionResults) {
  // exp: relative error; sin and cos: absolute error, over the ranges the samplers use.
  double worst_exp = 0, worst_trig = 0;
  for (int i = -8700; i <= 8800; ++i) {
    const float y = static_cast<float>(i) / 100.0f;
    const double want = std::exp(static_cast<double>(y));
    worst_exp = std::fmax(worst_exp, std::fabs(dovu_diradi::math::exp(y) - want) / want);
  }
  for (int i = -20000; i <= 20000; ++i) {
    const float y = static_cast<float>(i) / 200.0f;
    worst_trig = std::fmax(worst_trig, std::fabs(dovu_diradi::math::sin(y) - std::sin(static_cast<double>(y))));
    worst_trig = std::fmax(worst_trig, std::fabs(dovu_diradi::math::cos(y) - std::cos(static_cast<double>(y))));
  }
  EXPECT_LT(worst_exp, 4e-7);
  EXPECT_LT(worst_trig, 4e-6);  // |y| <= 100: the two-part reduction dominates
  EXPECT_EQ(dovu_diradi::math::exp(0), 1.0f);
  EXPECT_EQ(dovu_diradi::math::exp(-87.5f), 0.0f);
  EXPECT_EQ(dovu_diradi::math::exp(88.5f), INF);
}

TEST(SpringDeath, InvalidParametersStopWithTheirMessage) {
  const std::string duration = exact_line("spring duration must be positive seconds");
  const std::string bounce = exact_line("spring bounce must be in (-1, 1)");
  struct Case {
    float duration, bounce;
    const std::string* message;
  };
  const Case cases[] = {
      {0, 0, &duration},   {-1, 0, &duration},     {10000, 0, &duration}, {NAN, 0, &duration},
      {0, 2, &duration},   {1, 1, &bounce},        {1, -1, &bounce},      {1, NAN, &bounce},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.duration << " " << c.bounce);
    EXPECT_DEATH(Spring::make(c.duration, c.bounce), *c.message);
    EXPECT_DEATH(Spring::smooth(c.duration, c.bounce), *c.message);
  }
  EXPECT_DEATH(Spring::make(1, 0.5f).with_duration(0), duration);
  EXPECT_DEATH((Spring{1, 1}).with_duration(1), bounce);
  EXPECT_DEATH(Spring::make(1, 0).settling_duration_from(1, 0, 0, 0),
               exact_line("assertion failed: epsilon.is_finite() && epsilon > 0.0"));
  EXPECT_DEATH(Spring::make(1, 0).settling_duration_from(1, 0, 0, -1), "epsilon.is_finite");
  EXPECT_DEATH(Spring::make(1, 0).settling_duration_from(1, 0, 0, INF), "epsilon.is_finite");
}

TEST(Spring, AcceptedEdgesAndRegimes) {
  EXPECT_EQ(Spring::make(0.0001f, 0).duration, 0.0001f);
  EXPECT_EQ(Spring::make(9999, 0).duration, 9999);
  EXPECT_EQ(Spring::make(1, 0.999f).bounce, 0.999f);
  EXPECT_EQ(Spring::make(1, -0.999f).bounce, -0.999f);
  EXPECT_EQ(Spring::smooth(0.3f, 0.2f), Spring::make(0.3f, 0.2f));
  struct Case {
    float bounce;
    int kind;  // 1 under, 2 critical, 3 over
  };
  const Case cases[] = {{0, 2}, {0.00005f, 2}, {0.0002f, 1}, {0.5f, 1}, {-0.5f, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bounce);
    EXPECT_EQ(Spring::make(1, c.bounce).coefficients(1, 0).kind, c.kind);
  }
}

TEST(Spring, SamplesAtTheEndsOfTime) {
  for (const float bounce : {0.0f, 0.5f, -0.5f}) {
    SCOPED_TRACE(bounce);
    const Spring s = Spring::make(0.4f, bounce);
    const auto at0 = s.sample(10, 3, 0, 0);
    EXPECT_EQ(at0.first, 10);
    EXPECT_NEAR(at0.second, 3, 1e-4);  // the over-damped roots round in f32
    EXPECT_EQ(s.sample(10, 3, 0, INF), (std::pair<float, float>{0, 0}));
    EXPECT_EQ(s.sample(10, 3, 0, -1), at0);
    EXPECT_EQ(s.sample(10, 3, 0, NAN), at0);
    EXPECT_EQ(s.sample(5, 0, 5, 0.1f), (std::pair<float, float>{5, 0}));
    EXPECT_NEAR(s.sample(10, 3, 0, 30).first, 0, 1e-6);
  }
  // Under-damped overshoots; critical from rest never crosses.
  float under = 0, critical = 0;
  for (int i = 0; i < 200; ++i) {
    const float t = static_cast<float>(i) * 0.01f;
    under = std::fmax(under, Spring::make(0.5f, 0.5f).sample(0, 0, 1, t).first);
    critical = std::fmax(critical, Spring::make(0.5f, 0).sample(0, 0, 1, t).first);
  }
  EXPECT_GT(under, 1.05f);
  EXPECT_LE(critical, 1.0f);
}

TEST(Spring, SettlingDuration) {
  EXPECT_EQ(Spring::make(0.3f, 0).settling_duration_from(4, 0, 4, 0.001f), 0);
  EXPECT_EQ(Spring::make(9999, 0).settling_duration_from(1000, 0, 0, 1e-6f), 120);
  for (const float bounce : {0.0f, 0.3f, -0.6f}) {
    SCOPED_TRACE(bounce);
    const Spring s = Spring::make(0.5f, bounce);
    const float t = s.settling_duration_from(100, 0, 0, 0.01f);
    EXPECT_GT(t, 0.1f);
    EXPECT_LT(t, 10);
    // From the settle time on, the motion stays within epsilon and ten epsilons of speed.
    for (float dt = 0; dt < 2; dt += 0.05f) {
      const auto [x, v] = s.sample(100, 0, 0, t + dt);
      EXPECT_LE(std::fabs(x), 0.0101f);
      EXPECT_LE(std::fabs(v), 0.101f);
    }
  }
}

}  // namespace
