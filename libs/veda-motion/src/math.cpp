#include <dovu_diradi/math.hpp>

#include <cmath>
#include <cstdint>
#include <limits>

namespace dovu_diradi::math {
namespace {

// r = y - n * pi/2 with pi/2 split in two, and the quadrant n mod 4.
struct Reduced {
  float r;
  std::uint32_t quadrant;
};

Reduced reduce_quarter(float y) {
  const float n = std::round(y * 0.63661975f);
  const float r = (y - n * 1.5707964f) - n * -4.371139e-8f;
  const auto q = static_cast<std::int64_t>(n);
  return {r, static_cast<std::uint32_t>(q & 3)};
}

float sin_poly(float r) {
  const float r2 = r * r;
  return r * (1.0f + r2 * (-1.0f / 6.0f + r2 * (1.0f / 120.0f + r2 * (-1.0f / 5040.0f + r2 * (1.0f / 362880.0f)))));
}

float cos_poly(float r) {
  const float r2 = r * r;
  return 1.0f +
         r2 * (-0.5f + r2 * (1.0f / 24.0f + r2 * (-1.0f / 720.0f + r2 * (1.0f / 40320.0f + r2 * (-1.0f / 3628800.0f)))));
}

}  // namespace

float exp(float y) {
  if (std::isnan(y)) return y;
  if (y < -87.0f) return 0.0f;
  if (y > 88.0f) return std::numeric_limits<float>::infinity();
  const float n = std::round(y * 1.44269504f);
  const float r = (y - n * 0.693145751953125f) - n * 1.4286068e-6f;
  const float p =
      1.0f + r + r * r * (0.5f + r / 6.0f + r * r * (1.0f / 24.0f + r / 120.0f + r * r / 720.0f));
  return std::ldexp(p, static_cast<int>(n));
}

float sin(float y) {
  if (!std::isfinite(y)) return std::numeric_limits<float>::quiet_NaN();
  const Reduced q = reduce_quarter(y);
  switch (q.quadrant) {
    case 0:
      return sin_poly(q.r);
    case 1:
      return cos_poly(q.r);
    case 2:
      return -sin_poly(q.r);
    default:
      return -cos_poly(q.r);
  }
}

float cos(float y) {
  if (!std::isfinite(y)) return std::numeric_limits<float>::quiet_NaN();
  const Reduced q = reduce_quarter(y);
  switch (q.quadrant) {
    case 0:
      return cos_poly(q.r);
    case 1:
      return -sin_poly(q.r);
    case 2:
      return -cos_poly(q.r);
    default:
      return sin_poly(q.r);
  }
}

}  // namespace dovu_diradi::math
