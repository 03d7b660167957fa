#include <path_geometry/transform.hpp>

namespace path_geometry {

Point Transform::map_point(Point p) const {
  return {sx * p.x + kx * p.y + tx, ky * p.x + sy * p.y + ty};
}

void Transform::map_points(std::span<Point> points) const {
  if (is_identity()) return;
  // The shortcuts give the general formula's results: the terms they drop are zeros.
  if (!has_skew() && !has_scale()) {
    for (Point& p : points) p = {p.x + tx, p.y + ty};
  } else if (!has_skew()) {
    for (Point& p : points) p = {p.x * sx + tx, p.y * sy + ty};
  } else {
    for (Point& p : points) p = map_point(p);
  }
}

Transform Transform::post_translate(float dx, float dy) const {
  return concat(Transform::from_translate(dx, dy), *this);
}

namespace {

// a·b + c·d in double precision, rounded once.
float dot2(float a, float b, float c, float d) {
  return static_cast<float>(static_cast<double>(a) * b + static_cast<double>(c) * d);
}

}  // namespace

Transform concat(const Transform& a, const Transform& b) {
  if (a.is_identity()) return b;
  if (b.is_identity()) return a;
  if (!a.has_skew() && !b.has_skew()) {
    return {a.sx * b.sx, 0, 0, a.sy * b.sy, a.sx * b.tx + a.tx, a.sy * b.ty + a.ty};
  }
  Transform r;
  r.sx = dot2(a.sx, b.sx, a.kx, b.ky);
  r.ky = dot2(a.ky, b.sx, a.sy, b.ky);
  r.kx = dot2(a.sx, b.kx, a.kx, b.sy);
  r.sy = dot2(a.ky, b.kx, a.sy, b.sy);
  r.tx = dot2(a.sx, b.tx, a.kx, b.ty) + a.tx;
  r.ty = dot2(a.ky, b.tx, a.sy, b.ty) + a.ty;
  return r;
}

}  // namespace path_geometry
