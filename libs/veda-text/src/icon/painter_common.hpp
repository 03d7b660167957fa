#pragma once
// Small device-space helpers the convex painters share.
#include <cmath>
#include <cstdint>
#include <rivi_rodu/icon/convex.hpp>

namespace rivi_rodu::icon::convex::detail {

// Points closer than 1/16 px are one point.
inline constexpr float CLOSE_SQD = 1.0f / 256.0f;
inline constexpr float NEAR_ZERO = 1.0f / 4096.0f;

inline Point apply(const IconTransform& t, Point p) {
  return {t.a * p.x + t.c * p.y + t.e, t.b * p.x + t.d * p.y + t.f};
}

inline IconTransform shifted(IconTransform t, float dx, float dy) {
  t.e += dx;
  t.f += dy;
  return t;
}

inline Point midpoint(Point a, Point b) { return (a + b) * 0.5f; }

inline Point normalized(Point v) {
  v.normalize();
  return v;
}

// Squared distance from p to the infinite line through a and b.
inline float line_distance_sqd(Point p, Point a, Point b) {
  Point u = b - a;
  float c = u.cross(p - a);
  float q = c * c / u.length_sqd();
  return std::isfinite(q) ? q : (p - a).length_sqd();
}

// `std::min(255.0f, std::round(x))` as a byte, for x in [0, 255] or NaN (which gives 255),
// without a libm call per pixel: x less its whole part is exact in a float this small.
inline std::uint8_t round_byte(float x) {
  if (x != x) return 255;
  const auto whole = static_cast<std::uint32_t>(x);
  const std::uint32_t r = whole + (x - static_cast<float>(whole) >= 0.5f ? 1 : 0);
  return static_cast<std::uint8_t>(r > 255 ? 255 : r);
}

}  // namespace rivi_rodu::icon::convex::detail
