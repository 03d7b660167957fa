#pragma once
// Small device-space helpers the convex painters share.
#include <cmath>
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

}  // namespace rivi_rodu::icon::convex::detail
