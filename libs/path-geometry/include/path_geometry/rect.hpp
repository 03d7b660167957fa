#pragma once
// Points and bounded rectangles of 32-bit floats.
#include <cmath>
#include <optional>
#include <span>

namespace path_geometry {

struct Point {
  float x = 0;
  float y = 0;

  static constexpr Point from_xy(float x, float y) { return {x, y}; }

  // Finite when the product of the coordinates is: coordinates whose product overflows
  // count as not finite, which keeps later products in range.
  bool is_finite() const { return std::isfinite(x * y); }
  bool is_zero() const { return x == 0 && y == 0; }
  bool can_normalize() const { return std::isfinite(x) && std::isfinite(y) && !is_zero(); }
  // Scales the point to the given length in double precision; (0, 0) and false when that
  // cannot be done.
  bool set_length(float length);
  bool normalize() { return set_length(1); }

  float dot(Point o) const { return x * o.x + y * o.y; }
  float cross(Point o) const { return x * o.y - y * o.x; }
  float length_sqd() const { return x * x + y * y; }
  float length() const { return std::sqrt(x * x + y * y); }
  float distance_to_sqd(Point o) const { return (*this - o).length_sqd(); }

  Point operator+(Point o) const { return {x + o.x, y + o.y}; }
  Point operator-(Point o) const { return {x - o.x, y - o.y}; }
  Point operator-() const { return {-x, -y}; }
  Point operator*(float s) const { return {x * s, y * s}; }
  Point& operator+=(Point o) { return *this = *this + o; }
  Point& operator-=(Point o) { return *this = *this - o; }
  bool operator==(const Point&) const = default;
};

struct Rect {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;

  // Nothing unless every value is finite, the sides are ordered and both extents stay
  // below the largest float.
  static std::optional<Rect> from_ltrb(float left, float top, float right, float bottom);
  static std::optional<Rect> from_xywh(float x, float y, float w, float h) { return from_ltrb(x, y, x + w, y + h); }
  // The bounds of the points; nothing for none or for a non-finite coordinate.
  static std::optional<Rect> from_points(std::span<const Point> points);

  float width() const { return right - left; }
  float height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

}  // namespace path_geometry
