#pragma once
// Affine maps of 32-bit floats: (x, y) → (sx·x + kx·y + tx, ky·x + sy·y + ty).
#include <path_geometry/rect.hpp>
#include <span>

namespace path_geometry {

struct Transform {
  float sx = 1;
  float kx = 0;
  float ky = 0;
  float sy = 1;
  float tx = 0;
  float ty = 0;

  static constexpr Transform identity() { return {}; }
  static constexpr Transform from_translate(float tx, float ty) { return {1, 0, 0, 1, tx, ty}; }
  static constexpr Transform from_scale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }

  bool is_identity() const { return sx == 1 && kx == 0 && ky == 0 && sy == 1 && tx == 0 && ty == 0; }
  bool has_skew() const { return kx != 0 || ky != 0; }
  bool has_scale() const { return sx != 1 || sy != 1; }
  bool has_translate() const { return tx != 0 || ty != 0; }

  void map_points(std::span<Point> points) const;
  Point map_point(Point p) const;
  // This transform followed by a translation.
  Transform post_translate(float tx, float ty) const;
  bool operator==(const Transform&) const = default;
};

// b first, then a.
Transform concat(const Transform& a, const Transform& b);

}  // namespace path_geometry
