#include <algorithm>
#include <cmath>
#include <limits>
#include <rivi_rodu/icon/fill.hpp>
#include <rivi_rodu/icon/tess.hpp>

#include "painter_common.hpp"

namespace rivi_rodu::icon::convex::fill {

namespace {

using detail::NEAR_ZERO;

// Distances that never pass the test for lying inside both tangent lines.
constexpr float FAR_OUTSIDE = std::numeric_limits<float>::max() / 1000000.0f;
constexpr float FLAT_LINE = 1.0f / 16.0f;

struct FillSegment {
  Point pts[2];
  Point norms[2];
  Point mid;
  bool quad = false;
  Point end() const { return pts[quad ? 1 : 0]; }
  Point last_norm() const { return norms[quad ? 1 : 0]; }
};

// Whether the points fed so far span an area rather than lying within 1/16 px of a line.
class FlatTest {
 public:
  void feed(Point p) {
    switch (stage_) {
      case Stage::Empty:
        first_ = p;
        stage_ = Stage::Point;
        break;
      case Stage::Point:
        if (p.distance_to_sqd(first_) > detail::CLOSE_SQD) {
          Point d = detail::normalized(p - first_);
          n_ = {d.y, -d.x};
          c_ = -n_.dot(first_);
          stage_ = Stage::Line;
        }
        break;
      case Stage::Line:
        if (std::fabs(n_.dot(p) + c_) > FLAT_LINE) stage_ = Stage::Area;
        break;
      case Stage::Area:
        break;
    }
  }
  bool area() const { return stage_ == Stage::Area; }

 private:
  enum class Stage : std::uint8_t { Empty, Point, Line, Area };
  Stage stage_ = Stage::Empty;
  Point first_, n_;
  float c_ = 0;
};

void add_line(Point end, std::vector<FillSegment>& segs) {
  FillSegment s;
  s.pts[0] = end;
  segs.push_back(s);
}

void add_quad(Point p0, Point p1, Point p2, std::vector<FillSegment>& segs) {
  if (geom::segment_distance_sqd(p1, p0, p2) < detail::CLOSE_SQD) {
    if (p0 != p2) add_line(p2, segs);
    return;
  }
  FillSegment s;
  s.pts[0] = p1;
  s.pts[1] = p2;
  s.quad = true;
  segs.push_back(s);
}

// The valid root n / d strictly inside (0, 1).
bool unit_root(float n, float d, float& t) {
  if (n < 0) {
    n = -n;
    d = -d;
  }
  if (n == 0 || !(n < d)) return false;
  float r = n / d;
  if (r == 0 || std::isnan(r)) return false;
  t = r;
  return true;
}

Point tangent_cross(Point p0, Point ab, Point p3, Point dc) {
  float s = (p3 - p0).cross(dc) / ab.cross(dc);
  return p0 + ab * s;
}

}  // namespace

std::pair<Cubic, Cubic> split_cubic(const Cubic& c, float t) {
  auto lerp = [t](Point a, Point b) { return a + (b - a) * t; };
  Point ab = lerp(c[0], c[1]), bc = lerp(c[1], c[2]), cd = lerp(c[2], c[3]);
  Point abc = lerp(ab, bc), bcd = lerp(bc, cd), m = lerp(abc, bcd);
  return {Cubic{c[0], ab, abc, m}, Cubic{m, bcd, cd, c[3]}};
}

std::vector<Cubic> chop_at_inflections(const Cubic& c) {
  const Point a = c[1] - c[0], b = c[2] - c[1] * 2 + c[0], cc = c[3] + (c[1] - c[2]) * 3 - c[0];
  const float qa = b.cross(cc), qb = a.cross(cc), qc = a.cross(b);
  float roots[2];
  int count = 0;
  auto take = [&](float n, float d) {
    float t;
    if (unit_root(n, d, t)) roots[count++] = t;
  };
  if (qa == 0) {
    take(-qc, qb);
  } else {
    const double disc = double{qb} * qb - 4.0 * double{qa} * qc;
    if (disc >= 0) {
      const float r = static_cast<float>(std::sqrt(disc));
      if (std::isfinite(r)) {
        const float q = qb < 0 ? -(qb - r) / 2 : -(qb + r) / 2;
        take(q, qa);
        take(qc, q);
      }
    }
  }
  if (count == 2) {
    if (roots[0] == roots[1]) {
      count = 1;
    } else if (roots[0] > roots[1]) {
      std::swap(roots[0], roots[1]);
    }
  }
  if (count == 0) return {c};
  auto [first, rest] = split_cubic(c, roots[0]);
  if (count == 1) return {first, rest};
  auto [second, third] = split_cubic(rest, (roots[1] - roots[0]) / (1 - roots[0]));
  return {first, second, third};
}

void noninflect_to_quads(const Cubic& c, int winding, std::vector<Quad>& out, int depth) {
  const Point p0 = c[0], p1 = c[1], p2 = c[2], p3 = c[3];
  const bool short_start = (p1 - p0).length_sqd() < NEAR_ZERO, short_end = (p2 - p3).length_sqd() < NEAR_ZERO;
  if (short_start && short_end) {
    out.push_back({p0, p0, p3});
    return;
  }
  const Point ab = short_start ? p2 - p0 : p1 - p0;
  const Point dc = short_end ? p1 - p3 : p2 - p3;
  const Point r = p0 - p3;
  const float rr = r.length_sqd();
  auto near_chord = [&](Point v) {
    float x = v.cross(r);
    return x * x / rr < 1;
  };
  if (ab.length_sqd() < NEAR_ZERO || dc.length_sqd() < NEAR_ZERO ||
      (rr > NEAR_ZERO && near_chord(ab) && near_chord(dc))) {
    const Point m = detail::midpoint(p0 + ab, p3 + dc);
    if (r.dot(dc) < 0 || r.dot(ab) > 0) {
      out.push_back({p0, p0 + ab, m});
      out.push_back({m, p3 + dc, p3});
    } else {
      out.push_back({p0, m, p3});
    }
    return;
  }
  constexpr int DEPTH_LIMIT = 10;
  const Point c0 = p0 + ab * 1.5f, c1 = p3 + dc * 1.5f;
  if (depth > DEPTH_LIMIT || (c0 - c1).length_sqd() < 1) {
    Point cand = detail::midpoint(c0, c1);
    const float s_ab = (cand - p0).cross(ab), s_dc = (cand - p3).cross(dc);
    const bool within = winding == 1 ? (s_ab <= 0 && s_dc >= 0) : (s_ab >= 0 && s_dc <= 0);
    bool accept = within;
    if (!within) {
      Point crossing = tangent_cross(p0, ab, p3, dc);
      if (depth > DEPTH_LIMIT) {
        // Parallel tangents have no crossing; the midpoint is the sound stand-in.
        if (crossing.is_finite()) cand = crossing;
        accept = true;
      } else {
        const float s0 = (c0 - crossing).length_sqd(), s1 = (c1 - crossing).length_sqd();
        accept = s0 + s1 + 2 * std::sqrt(s0 * s1) <= 1;
        cand = crossing;
      }
    }
    if (accept) {
      out.push_back({p0, cand, p3});
      return;
    }
  }
  auto [first, second] = split_cubic(c, 0.5f);
  noninflect_to_quads(first, winding, out, depth + 1);
  noninflect_to_quads(second, winding, out, depth + 1);
}

std::array<float, 6> quad_uv_matrix(Point p0, Point p1, Point p2) {
  const double x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y;
  const double a2 = x1 * y2 - x2 * y1, a5 = x2 * y0 - x0 * y2, a8 = x0 * y1 - x1 * y0;
  const double det = a2 + a5 + a8;
  if (std::isfinite(det) && std::fabs(static_cast<float>(det)) > 1.0f / 16777216.0f) {
    const double s = 1 / det;
    const double a3 = y2 - y0, a4 = x0 - x2, a6 = y0 - y1, a7 = x1 - x0;
    return {static_cast<float>((0.5 * a3 + a6) * s), static_cast<float>((0.5 * a4 + a7) * s),
            static_cast<float>((0.5 * a5 + a8) * s), static_cast<float>(a6 * s),
            static_cast<float>(a7 * s),             static_cast<float>(a8 * s)};
  }
  // Degenerate: v is a scaled distance to the longest side's line.
  const float l01 = (p1 - p0).length_sqd(), l12 = (p2 - p1).length_sqd(), l20 = (p0 - p2).length_sqd();
  Point from = p0, to = p1;
  float longest = l01;
  if (l12 > longest) {
    from = p1;
    to = p2;
    longest = l12;
  }
  if (l20 > l01 && l20 > l12) {
    from = p2;
    to = p0;
    longest = l20;
  }
  if (longest > 0) {
    const Point e = to - from;
    const Point n{e.y, -e.x};
    return {0, 0, 0, n.x, n.y, -n.dot(from)};
  }
  return {0, 0, 100, 0, 0, 100};
}

std::optional<EdgeMesh> fill(std::span<const El> els, const IconTransform& ts, int winding) {
  const int w = ts.a * ts.d - ts.b * ts.c < 0 ? -winding : winding;
  std::vector<FillSegment> segs;
  FlatTest flat;
  Point current{}, start{};
  bool moved = false;
  for (const El& el : els) {
    if (el.kind == El::Kind::Move) {
      start = current = el.p[0];
      flat.feed(detail::apply(ts, current));
      moved = true;
      continue;
    }
    if (!moved) continue;
    const Point from = detail::apply(ts, current);
    switch (el.kind) {
      case El::Kind::Move:
        break;
      case El::Kind::Line:
        if (el.p[0] != current) {
          const Point end = detail::apply(ts, el.p[0]);
          flat.feed(end);
          add_line(end, segs);
          current = el.p[0];
        }
        break;
      case El::Kind::Quad:
        if (el.p[0] != current || el.p[1] != current) {
          const Point c = detail::apply(ts, el.p[0]), end = detail::apply(ts, el.p[1]);
          flat.feed(c);
          flat.feed(end);
          add_quad(from, c, end, segs);
          current = el.p[1];
        }
        break;
      case El::Kind::Conic:
        if (el.p[0] != current || el.p[1] != current) {
          const std::vector<Point> quads =
              conic_quads(from, detail::apply(ts, el.p[0]), detail::apply(ts, el.p[1]), el.w);
          Point q0 = from;
          for (std::size_t i = 0; i + 1 < quads.size(); i += 2) {
            flat.feed(quads[i]);
            flat.feed(quads[i + 1]);
            add_quad(q0, quads[i], quads[i + 1], segs);
            q0 = quads[i + 1];
          }
          current = el.p[1];
        }
        break;
      case El::Kind::Cubic:
        if (el.p[0] != current || el.p[1] != current || el.p[2] != current) {
          const Cubic c{from, detail::apply(ts, el.p[0]), detail::apply(ts, el.p[1]), detail::apply(ts, el.p[2])};
          flat.feed(c[1]);
          flat.feed(c[2]);
          flat.feed(c[3]);
          if (std::all_of(c.begin(), c.end(), [](Point p) { return std::isfinite(p.x) && std::isfinite(p.y); })) {
            std::vector<Quad> quads;
            for (const Cubic& piece : chop_at_inflections(c)) noninflect_to_quads(piece, w, quads, 0);
            for (const Quad& q : quads) add_quad(q[0], q[1], q[2], segs);
          }
          current = el.p[2];
        }
        break;
      case El::Kind::Close:
        if (current != start) {
          const Point end = detail::apply(ts, start);
          flat.feed(end);
          add_line(end, segs);
        }
        current = start;
        break;
    }
  }
  if (!flat.area() || segs.empty()) return std::nullopt;

  const std::size_t n = segs.size();
  Point fan{};
  bool have_fan = false;
  if (n > 2) {
    const Point e0 = segs[0].end();
    float area = 0;
    Point centre{};
    for (std::size_t i = 1; i + 1 < n; ++i) {
      const Point a = segs[i].end() - e0, b = segs[i + 1].end() - e0;
      const float t = a.cross(b);
      area += t;
      centre += (a + b) * t;
    }
    if (std::fabs(area) > NEAR_ZERO) {
      fan = e0 + centre * (1 / (3 * area));
      have_fan = true;
    }
  }
  if (!have_fan) {
    for (const FillSegment& s : segs) fan += s.end();
    fan = fan * (1.0f / static_cast<float>(n));
  }
  if (!std::isfinite(fan.x) || !std::isfinite(fan.y)) return std::nullopt;

  auto normal = [w](Point v) {
    v.normalize();
    return w == 1 ? Point{v.y, -v.x} : Point{-v.y, v.x};
  };
  for (std::size_t b = 0; b < n; ++b) {
    const FillSegment& a = segs[b == 0 ? n - 1 : b - 1];
    segs[b].norms[0] = normal(segs[b].pts[0] - a.end());
    if (segs[b].quad) segs[b].norms[1] = normal(segs[b].pts[1] - segs[b].pts[0]);
  }
  for (std::size_t b = 0; b < n; ++b) {
    const FillSegment& a = segs[b == 0 ? n - 1 : b - 1];
    segs[b].mid = detail::normalized(segs[b].norms[0] + a.last_norm());
  }

  EdgeMesh mesh;
  auto vert = [&](Point pos, float u, float v, float d0, float d1) {
    EdgeVertex x;
    x.uv[0] = u;
    x.uv[1] = v;
    x.dist[0] = d0;
    x.dist[1] = d1;
    x.pos = pos;
    mesh.verts.push_back(x);
  };
  auto tri = [&](std::uint32_t base, std::uint32_t i, std::uint32_t j, std::uint32_t k) {
    mesh.indices.insert(mesh.indices.end(), {base + i, base + j, base + k});
  };
  for (std::size_t ai = 0; ai < n; ++ai) {
    const FillSegment& a = segs[ai];
    const FillSegment& b = segs[ai + 1 == n ? 0 : ai + 1];
    const Point p0 = a.end();
    auto base = static_cast<std::uint32_t>(mesh.verts.size());
    vert(p0, 0, 0, -1, -1);
    vert(p0 + a.last_norm(), 0, -1, -1, -1);
    vert(p0 + b.mid, 0, -1, -1, -1);
    vert(p0 + b.norms[0], 0, -1, -1, -1);
    tri(base, 0, 2, 1);
    tri(base, 0, 3, 2);
    base = static_cast<std::uint32_t>(mesh.verts.size());
    if (!b.quad) {
      const Point q = b.pts[0];
      const float h = std::fabs((q - p0).cross(fan - p0)) / (q - p0).length();
      vert(fan, 0, h, -1, -1);
      vert(p0, 0, 0, -1, -1);
      vert(q, 0, 0, -1, -1);
      vert(p0 + b.norms[0], 0, -1, -1, -1);
      vert(q + b.norms[0], 0, -1, -1, -1);
      tri(base, 3, 1, 2);
      tri(base, 4, 3, 2);
    } else {
      const Point q1 = b.pts[0], q2 = b.pts[1], k0 = b.norms[0], k1 = b.norms[1];
      const std::array<float, 6> m = quad_uv_matrix(p0, q1, q2);
      const float c0 = k0.dot(p0), c1 = k1.dot(q2);
      auto qvert = [&](Point pos, float d0, float d1) {
        vert(pos, m[0] * pos.x + m[1] * pos.y + m[2], m[3] * pos.x + m[4] * pos.y + m[5], d0, d1);
      };
      const float K = -FAR_OUTSIDE;
      qvert(fan, c0 - k0.dot(fan), c1 - k1.dot(fan));
      qvert(p0, 0, c1 - k1.dot(p0));
      qvert(q2, c0 - k0.dot(q2), 0);
      qvert(p0 + k0, K, K);
      qvert(q2 + k1, K, K);
      qvert(q1 + detail::normalized(k0 + k1), K, K);
      tri(base, 3, 1, 2);
      tri(base, 4, 3, 2);
      tri(base, 5, 3, 4);
    }
    if (n >= 3) tri(base, 0, 2, 1);
  }
  return mesh;
}

}  // namespace rivi_rodu::icon::convex::fill
