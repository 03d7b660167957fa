#include <dovu_diradi/math.hpp>
#include <dovu_diradi/spring.hpp>

#include <base/panic.hpp>

#include <cmath>
#include <limits>

namespace dovu_diradi::spring {
namespace {

constexpr float TWO_PI = 6.2831855f;
constexpr double LONGEST = 120.0;

void check(float duration, float bounce) {
  if (!(duration > 0.0f && duration < 10000.0f)) base::panic("spring duration must be positive seconds");
  if (!(std::fabs(bounce) < 1.0f)) base::panic("spring bounce must be in (-1, 1)");
}

float damping_ratio(float bounce) { return bounce >= 0.0f ? 1.0f - bounce : 1.0f / (1.0f + bounce); }

// Upper bounds of |x| and |v| from tau on, for the critical and over-damped searches.
struct Bounds {
  double x;
  double v;
};

Bounds critical_bounds(const Coefficients& k, double tau) {
  const double x0 = k.c[0], b = k.c[1], v0 = k.c[2], w = k.c[4];
  const double wb = w * b;
  auto x_at = [&](double t) { return (x0 + b * t) * std::exp(-w * t); };
  auto v_at = [&](double t) { return (v0 - wb * t) * std::exp(-w * t); };
  double bx = std::fabs(x_at(tau));
  if (b != 0) {
    const double peak = 1.0 / w - x0 / b;
    if (peak > tau) bx = std::fmax(bx, std::fabs(x_at(peak)));
  }
  double bv = std::fabs(v_at(tau));
  if (wb != 0) {
    const double peak = 1.0 / w - v0 / -wb;
    if (peak > tau) bv = std::fmax(bv, std::fabs(v_at(peak)));
  }
  return {bx, bv};
}

Bounds over_bounds(const Coefficients& k, double tau) {
  const double c1 = k.c[0], c2 = k.c[1], r1 = k.c[2], r2 = k.c[3];
  const double e1 = std::exp(r1 * tau), e2 = std::exp(r2 * tau);
  return {std::fabs(c1) * e1 + std::fabs(c2) * e2, std::fabs(r1 * c1) * e1 + std::fabs(r2 * c2) * e2};
}

double search(const Coefficients& k, double ex, double ev) {
  auto bounds = [&](double tau) { return k.kind == 2 ? critical_bounds(k, tau) : over_bounds(k, tau); };
  auto within = [&](double tau) {
    const Bounds b = bounds(tau);
    return b.x <= ex && b.v <= ev;
  };
  if (within(0)) return 0;
  double h = k.kind == 2 ? std::fmax(1.0 / k.c[4], 0.001) : std::fmax(1.0 / std::fabs(k.c[2]), 0.001);
  while (!within(h)) {
    h *= 2;
    if (h > LONGEST) return LONGEST;
  }
  double lo = 0, hi = h;
  for (int i = 0; i < 40; ++i) {
    const double mid = (lo + hi) / 2;
    if (within(mid))
      hi = mid;
    else
      lo = mid;
  }
  return hi;
}

}  // namespace

Spring Spring::make(float duration, float bounce) {
  check(duration, bounce);
  return Spring{duration, bounce};
}

Spring Spring::smooth(float duration, float bounce) { return make(duration, bounce); }

Spring Spring::with_duration(float new_duration) const { return make(new_duration, bounce); }

Coefficients Spring::coefficients(float x0, float v0) const {
  const float w = TWO_PI / duration;
  const float zeta = damping_ratio(bounce);
  Coefficients k;
  if (std::fabs(zeta - 1.0f) < 1e-4f) {
    const float b = v0 + w * x0;
    k.kind = 2;
    k.c = {x0, b, v0, -(w * b), w, 0};
  } else if (zeta < 1.0f) {
    const float sigma = zeta * w;
    const float wd = w * std::sqrt(1.0f - zeta * zeta);
    const float b = (v0 + sigma * x0) / wd;
    k.kind = 1;
    k.c = {x0, b, wd * b - sigma * x0, -x0 * wd - sigma * b, sigma, wd};
  } else {
    const float s = std::sqrt(zeta * zeta - 1.0f);
    const float r1 = -w * (zeta - s);
    const float r2 = -w * (zeta + s);
    const float c1 = (v0 - r2 * x0) / (r1 - r2);
    k.kind = 3;
    k.c = {c1, x0 - c1, r1, r2, 0, 0};
  }
  return k;
}

std::pair<float, float> sample_coefficients(const Coefficients& k, float tau) {
  const auto& c = k.c;
  switch (k.kind) {
    case 1: {
      const float e = math::exp(-c[4] * tau);
      const float co = math::cos(c[5] * tau), si = math::sin(c[5] * tau);
      return {e * (c[0] * co + c[1] * si), e * (c[2] * co + c[3] * si)};
    }
    case 2: {
      const float e = math::exp(-c[4] * tau);
      return {(c[0] + c[1] * tau) * e, (c[2] + c[3] * tau) * e};
    }
    case 3: {
      const float e1 = math::exp(c[2] * tau), e2 = math::exp(c[3] * tau);
      return {c[0] * e1 + c[1] * e2, c[0] * c[2] * e1 + c[1] * c[3] * e2};
    }
    default:
      return {0.0f, 0.0f};
  }
}

std::pair<float, float> Spring::sample(float from, float velocity, float to, float time) const {
  const float x0 = from - to;
  if (velocity == 0.0f && x0 == 0.0f) return {to, 0.0f};
  const Coefficients k = coefficients(x0, velocity);
  if (time == std::numeric_limits<float>::infinity()) return {to, 0.0f};
  const float tau = std::isnan(time) ? 0.0f : std::fmax(time, 0.0f);
  const auto [x, v] = sample_coefficients(k, tau);
  return {to + x, v};
}

double settle_time(const Coefficients& k, double ex, double ev) {
  double t = 0;
  if (k.kind == 1) {
    const double x0 = k.c[0], b = k.c[1], kc = k.c[2], ks = k.c[3], sigma = k.c[4];
    t = std::fmax(std::log(std::hypot(x0, b) / ex), std::log(std::hypot(kc, ks) / ev)) / sigma;
  } else if (k.kind == 2 || k.kind == 3) {
    t = search(k, ex, ev);
  }
  if (std::isnan(t) || t > LONGEST) return LONGEST;
  return t < 0 ? 0 : t;
}

float Spring::settling_duration_from(float from, float velocity, float to, float epsilon) const {
  if (!(std::isfinite(epsilon) && epsilon > 0.0f))
    base::panic("assertion failed: epsilon.is_finite() && epsilon > 0.0");
  const float x0 = from - to;
  if (x0 == 0.0f && velocity == 0.0f) return 0.0f;
  const double t = settle_time(coefficients(x0, velocity), epsilon, 10.0f * epsilon);
  return static_cast<float>(std::fmax(t, 0.0));
}

}  // namespace dovu_diradi::spring
