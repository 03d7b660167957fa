#include <zevo_zovi/shape.hpp>

#include <algorithm>
#include <cmath>

namespace zevo_zovi::shape {
namespace {

float seg_length(Point a, Point b) { return std::hypot(b.first - a.first, b.second - a.second); }

Point seg_point(Point a, Point b, float t) {
  return {a.first + (b.first - a.first) * t, a.second + (b.second - a.second) * t};
}

// The stroke's vertices with the closing point appended when it is closed.
std::vector<Point> stroke_vertices(const Stroke& s) {
  std::vector<Point> pts = s.points;
  if (s.closed && pts.size() > 2) pts.push_back(pts.front());
  return pts;
}

float stroke_length(const Stroke& s) {
  const auto pts = stroke_vertices(s);
  float len = 0;
  for (std::size_t i = 1; i < pts.size(); ++i) len += seg_length(pts[i - 1], pts[i]);
  return len;
}

// The piece of a stroke between two distances along it.
std::vector<Point> stroke_piece(const Stroke& s, float from, float to) {
  const auto pts = stroke_vertices(s);
  std::vector<float> at(pts.size(), 0);
  for (std::size_t i = 1; i < pts.size(); ++i) at[i] = at[i - 1] + seg_length(pts[i - 1], pts[i]);
  const auto point_at = [&](float d) {
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
      if (d <= at[i + 1]) {
        const float seg = at[i + 1] - at[i];
        return seg > 0 ? seg_point(pts[i], pts[i + 1], (d - at[i]) / seg) : pts[i];
      }
    }
    return pts.back();
  };
  std::vector<Point> piece{point_at(from)};
  for (std::size_t i = 0; i < pts.size(); ++i)
    if (at[i] > from && at[i] < to) piece.push_back(pts[i]);
  piece.push_back(point_at(to));
  return piece;
}

double turn_of(Point o, Point a, Point b) {
  return static_cast<double>(a.first - o.first) * (b.second - o.second) -
         static_cast<double>(a.second - o.second) * (b.first - o.first);
}

// Inside the triangle or on its edges, in either orientation.
bool in_triangle(Point p, Point a, Point b, Point c) {
  const double d1 = turn_of(a, b, p), d2 = turn_of(b, c, p), d3 = turn_of(c, a, p);
  const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
  const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
  return !(negative && positive);
}

}  // namespace

Path Path::move_to(Point p) && {
  if (!subpaths.empty() && subpaths.back().points.size() == 1 && !subpaths.back().closed)
    subpaths.back().points[0] = p;
  else
    subpaths.push_back(Subpath{{p}, false});
  return std::move(*this);
}

Path Path::cubic_to(Point c1, Point c2, Point end) && {
  Point s{0, 0};
  if (!subpaths.empty() && !subpaths.back().points.empty()) s = subpaths.back().points.back();
  if (subpaths.empty() || subpaths.back().closed) subpaths.push_back(Subpath{{s}, false});
  auto& pts = subpaths.back().points;
  const float len = seg_length(s, c1) + seg_length(c1, c2) + seg_length(c2, end);
  const int n = std::clamp(static_cast<int>(std::ceil(0.5 * std::sqrt(len / 0.1))), 1, 256);
  for (int m = 1; m <= n; ++m) {
    const float t = static_cast<float>(m) / static_cast<float>(n);
    const float u = 1 - t;
    const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    pts.emplace_back(a * s.first + b * c1.first + c * c2.first + d * end.first,
                     a * s.second + b * c1.second + c * c2.second + d * end.second);
  }
  return std::move(*this);
}

Shape Shape::line(Point a, Point b, bool round, Color color, float width) && {
  return std::move(*this).stroke_with({a, b}, false, round, color, width);
}

Shape Shape::stroke_with(std::vector<Point> points, bool closed, bool round, Color color, float width) && {
  if (width > 0 && points.size() >= 2)
    ops.push_back(Op{Stroke{std::move(points), color, width, closed, round}});
  return std::move(*this);
}

Shape Shape::fill(std::vector<Point> points, Color color) && {
  if (points.size() >= 3) ops.push_back(Op{Fill{std::move(points), color}});
  return std::move(*this);
}

Shape Shape::fill_path(const Path& path, Color color) && {
  for (const Subpath& sub : path.subpaths)
    if (sub.points.size() > 2) ops.push_back(Op{Fill{sub.points, color}});
  return std::move(*this);
}

Shape Shape::trimmed(float start, float end) const {
  start = std::isnan(start) ? 0 : std::clamp(start, 0.0f, 1.0f);
  end = std::isnan(end) ? 1 : std::clamp(end, 0.0f, 1.0f);
  if (start <= 0 && end >= 1) return *this;
  float total = 0;
  for (const Op& op : ops)
    if (const auto* s = std::get_if<Stroke>(&op.v)) total += stroke_length(*s);
  const float a = start * total;
  const float b = end * total;
  Shape out;
  out.view = view;
  float t = 0;
  for (const Op& op : ops) {
    if (const auto* s = std::get_if<Stroke>(&op.v)) {
      const float len = stroke_length(*s);
      if (t >= a && t + len <= b) {
        out.ops.push_back(op);
      } else if (std::min(b, t + len) > std::max(a, t)) {
        auto piece = stroke_piece(*s, std::max(a, t) - t, std::min(b, t + len) - t);
        if (piece.size() >= 2) out.ops.push_back(Op{Stroke{std::move(piece), s->color, s->width, false, s->round}});
      }
      t += len;
      continue;
    }
    Fill f = std::get<Fill>(op.v);
    float factor = 1;
    if (total <= 0) {
      factor = end;
    } else if (t > 0) {
      const float w = std::min(t, 8.0f);
      factor = std::clamp((b - (t - w)) / w, 0.0f, 1.0f);
    }
    if (!(factor > 0)) continue;
    f.color.a *= factor;
    out.ops.push_back(Op{std::move(f)});
  }
  return out;
}

Shape Shape::drawn(float progress) const { return trimmed(0, std::isnan(progress) ? 1.0f : progress); }

bool Shape::overlaps() const {
  std::size_t pieces = 0;
  for (const Op& op : ops) {
    if (const auto* s = std::get_if<Stroke>(&op.v))
      pieces += s->closed ? s->points.size() : s->points.size() - 1;
    else
      pieces += 1;
    if (pieces > 1) return true;
  }
  return false;
}

std::vector<Triangle> triangulate(const std::vector<Point>& points) {
  const std::size_t n = points.size();
  std::vector<Triangle> out;
  if (n < 3) return out;
  const auto triangle = [&](std::size_t a, std::size_t b, std::size_t c) {
    const auto outline = [&](std::size_t x, std::size_t y) { return (x + 1) % n == y || (y + 1) % n == x; };
    out.push_back(Triangle{a, b, c,
                           (outline(a, b) ? 1u : 0u) | (outline(b, c) ? 2u : 0u) | (outline(c, a) ? 4u : 0u)});
  };
  double area = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point p = points[i], q = points[(i + 1) % n];
    area += static_cast<double>(p.first) * q.second - static_cast<double>(p.second) * q.first;
  }
  const int orientation = area > 0 ? 1 : (area < 0 ? -1 : 0);

  std::vector<std::size_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = i;
  std::size_t c = 0;
  std::size_t failures = 0;
  while (v.size() > 3) {
    const std::size_t m = v.size();
    c %= m;
    const std::size_t prev = v[(c + m - 1) % m], cur = v[c], next = v[(c + 1) % m];
    const double turn = turn_of(points[prev], points[cur], points[next]);
    bool ear = turn != 0 && (turn > 0 ? 1 : -1) == orientation;
    for (std::size_t k = 0; ear && k < m; ++k) {
      const std::size_t other = v[k];
      if (other == prev || other == cur || other == next) continue;
      if (in_triangle(points[other], points[prev], points[cur], points[next])) ear = false;
    }
    if (ear) {
      triangle(prev, cur, next);
      v.erase(v.begin() + static_cast<std::ptrdiff_t>(c));
      failures = 0;
      continue;
    }
    if (failures >= m && turn == 0) {
      v.erase(v.begin() + static_cast<std::ptrdiff_t>(c));
      continue;
    }
    if (failures > 2 * m) {
      for (std::size_t i = 1; i + 1 < m; ++i) triangle(v[0], v[i], v[i + 1]);
      return out;
    }
    ++failures;
    c = (c + 1) % m;
  }
  triangle(v[0], v[1], v[2]);
  return out;
}

}  // namespace zevo_zovi::shape
