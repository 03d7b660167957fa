#include <cmath>
#include <path_geometry/rect.hpp>

namespace path_geometry {

namespace {

constexpr double FLOAT_MAX = 3.4028234663852886e38;

// The minimum and maximum ignore a NaN operand, as four-lane min and max do.
float min_ignoring_nan(float a, float b) { return std::fmin(a, b); }
float max_ignoring_nan(float a, float b) { return std::fmax(a, b); }

}  // namespace

bool Point::set_length(float length) {
  double dx = x;
  double dy = y;
  double scale = static_cast<double>(length) / std::sqrt(dx * dx + dy * dy);
  float nx = static_cast<float>(dx * scale);
  float ny = static_cast<float>(dy * scale);
  if (!std::isfinite(nx) || !std::isfinite(ny) || (nx == 0 && ny == 0)) {
    x = 0;
    y = 0;
    return false;
  }
  x = nx;
  y = ny;
  return true;
}

std::optional<Rect> Rect::from_ltrb(float left, float top, float right, float bottom) {
  if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom)) {
    return std::nullopt;
  }
  if (left > right || top > bottom) return std::nullopt;
  if (!(static_cast<double>(right) - left < FLOAT_MAX) || !(static_cast<double>(bottom) - top < FLOAT_MAX)) {
    return std::nullopt;
  }
  return Rect{left, top, right, bottom};
}

std::optional<Rect> Rect::from_points(std::span<const Point> points) {
  if (points.empty()) return std::nullopt;
  std::size_t start = points.size() % 2 == 1 ? 1 : 2;
  float min_x = points[0].x, min_y = points[0].y, max_x = points[0].x, max_y = points[0].y;
  if (start == 2) {
    min_x = min_ignoring_nan(min_x, points[1].x);
    min_y = min_ignoring_nan(min_y, points[1].y);
    max_x = max_ignoring_nan(max_x, points[1].x);
    max_y = max_ignoring_nan(max_y, points[1].y);
  }
  // 0 times a finite value stays 0; an infinity or a NaN turns it into NaN.
  float accum = 0;
  for (std::size_t i = start; i < points.size(); ++i) {
    Point p = points[i];
    accum *= p.x;
    accum *= p.y;
    min_x = min_ignoring_nan(min_x, p.x);
    min_y = min_ignoring_nan(min_y, p.y);
    max_x = max_ignoring_nan(max_x, p.x);
    max_y = max_ignoring_nan(max_y, p.y);
  }
  if (accum != 0) return std::nullopt;
  return from_ltrb(min_x, min_y, max_x, max_y);
}

}  // namespace path_geometry
