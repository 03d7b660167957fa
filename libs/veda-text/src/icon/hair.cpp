#include <algorithm>
#include <cmath>
#include <rivi_rodu/icon/fill.hpp>
#include <rivi_rodu/icon/hair.hpp>
#include <rivi_rodu/icon/raster.hpp>

#include "painter_common.hpp"

namespace rivi_rodu::icon::convex::hair {

namespace {

using detail::NEAR_ZERO;
using Quad = std::array<Point, 3>;

constexpr float HAIR_FLAT_SQD = 0.0625f;
constexpr float CONIC_SCALE = 10;

enum class Kind : std::uint8_t { Line = 0, Quad = 1, Conic = 2 };

bool hair_flat(Point p0, Point p1, Point p2) {
  return (p0 - p1).length_sqd() < HAIR_FLAT_SQD || (p1 - p2).length_sqd() < HAIR_FLAT_SQD ||
         detail::line_distance_sqd(p1, p0, p2) < HAIR_FLAT_SQD || detail::line_distance_sqd(p2, p1, p0) < HAIR_FLAT_SQD;
}

// The parameter of greatest curvature of the control polygon, when strictly inside.
std::optional<float> peak_curvature(Point p0, Point p1, Point p2) {
  const Point a = p1 - p0, b = p0 - p1 * 2 + p2;
  const float ab = a.dot(b), bb = b.length_sqd();
  if (!(ab < 0 && bb > -ab)) return std::nullopt;
  const float t = -ab / bb;
  if (!(t > 0 && t < 1)) return std::nullopt;
  return t;
}

struct Sink {
  Gathered& g;
  void line(Point a, Point b) { g.lines.push_back({a, b}); }
  void quad(const Quad& q) {
    if (hair_flat(q[0], q[1], q[2])) {
      line(q[0], q[1]);
      line(q[1], q[2]);
    } else {
      g.quads.push_back(q);
    }
  }
  void conic(const Conic& c) {
    if (hair_flat(c.p[0], c.p[1], c.p[2])) {
      line(c.p[0], c.p[1]);
      line(c.p[1], c.p[2]);
    } else {
      g.conics.push_back(c);
    }
  }
};

// The patch's vertex attributes, one list per attribute so gradients can read them.
struct Patches {
  std::vector<Point> pos;
  std::vector<Kind> kind;
  std::vector<float> attr[3];
  std::vector<std::uint32_t> tris;

  std::uint32_t base() const { return static_cast<std::uint32_t>(pos.size()); }
  void vert(Point p, Kind k, float a0, float a1, float a2) {
    pos.push_back(p);
    kind.push_back(k);
    attr[0].push_back(a0);
    attr[1].push_back(a1);
    attr[2].push_back(a2);
  }
  void tri(std::uint32_t b, std::uint32_t i, std::uint32_t j, std::uint32_t k) {
    tris.insert(tris.end(), {b + i, b + j, b + k});
  }
  void curve_tris(std::uint32_t b) {
    tri(b, 0, 1, 2);
    tri(b, 2, 4, 3);
    tri(b, 1, 4, 2);
  }
};

void line_patch(Patches& out, Point a, Point b, float c) {
  const double dx = double{b.x} - a.x, dy = double{b.y} - a.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  const Point v{static_cast<float>(dx * 0.5 / len), static_cast<float>(dy * 0.5 / len)};
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || v.is_zero()) return;
  const Point n{2 * v.y, -2 * v.x};
  const Point d = b - a;
  const std::uint32_t base = out.base();
  if (d.length_sqd() >= 1) {
    out.vert(a + v, Kind::Line, c, 0, 0);
    out.vert(b - v, Kind::Line, c, 0, 0);
  } else {
    // Shorter than a pixel: the peak falls with the length.
    const float peak = c * d.length();
    out.vert(b - v, Kind::Line, peak, 0, 0);
    out.vert(a + v, Kind::Line, peak, 0, 0);
  }
  out.vert(a - v + n, Kind::Line, 0, 0, 0);
  out.vert(b + v + n, Kind::Line, 0, 0, 0);
  out.vert(a - v - n, Kind::Line, 0, 0, 0);
  out.vert(b + v - n, Kind::Line, 0, 0, 0);
  out.tri(base, 0, 1, 3);
  out.tri(base, 0, 3, 2);
  out.tri(base, 0, 4, 5);
  out.tri(base, 0, 5, 1);
  out.tri(base, 0, 2, 4);
  out.tri(base, 1, 5, 3);
}

}  // namespace

float coverage_of_width(float device_width) {
  return std::round(std::clamp(device_width, 0.0f, 1.0f) * 255) / 255;
}

std::vector<Conic> split_conic(Point p0, Point p1, Point p2, float w) {
  const Conic whole{{p0, p1, p2}, w};
  const auto t = peak_curvature(p0, p1, p2);
  if (!t) return {whole};
  struct H {
    float x, y, z;
  };
  auto lerp = [s = *t](H a, H b) { return H{a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s, a.z + (b.z - a.z) * s}; };
  const H h0{p0.x, p0.y, 1}, h1{w * p1.x, w * p1.y, w}, h2{p2.x, p2.y, 1};
  const H P = lerp(h0, h1), Q = lerp(h1, h2), R = lerp(P, Q);
  const float root = std::sqrt(R.z);
  const Point mid{R.x / R.z, R.y / R.z};
  const Conic first{{p0, Point{P.x / P.z, P.y / P.z}, mid}, P.z / root};
  const Conic second{{mid, Point{Q.x / Q.z, Q.y / Q.z}, p2}, Q.z / root};
  for (const Conic& c : {first, second}) {
    for (Point p : c.p) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return {whole};
    }
    if (!std::isfinite(c.w)) return {whole};
  }
  return {first, second};
}

void cubic_to_quads(const std::array<Point, 4>& c, std::vector<std::array<Point, 3>>& out, int depth,
                    bool keep_first, bool keep_last) {
  const Point p0 = c[0], p3 = c[3];
  Point ab = c[1] - p0, dc = c[2] - p3;
  if (ab.length_sqd() < NEAR_ZERO) {
    if (dc.length_sqd() < NEAR_ZERO) {
      out.push_back({p0, p0, p3});
      return;
    }
    ab = c[2] - p0;
  } else if (dc.length_sqd() < NEAR_ZERO) {
    dc = c[1] - p3;
  }
  const Point c0 = p0 + ab * 1.5f, c1 = p3 + dc * 1.5f;
  if (depth > 10 || (c0 - c1).length_sqd() < 1) {
    const Point control = keep_first == keep_last ? detail::midpoint(c0, c1) : keep_first ? c0 : c1;
    out.push_back({p0, control, p3});
    return;
  }
  auto [first, second] = fill::split_cubic(c, 0.5f);
  cubic_to_quads(first, out, depth + 1, keep_first, false);
  cubic_to_quads(second, out, depth + 1, false, keep_last);
}

std::optional<std::array<Point, 5>> bloat_quad(Point a, Point b, Point c) {
  Point ab = b - a, cb = b - c;
  const bool ab_ok = ab.normalize(), cb_ok = cb.normalize();
  if (!ab_ok && !cb_ok) return std::nullopt;
  if (!ab_ok) ab = cb;
  if (!cb_ok) cb = ab;
  Point abn{ab.y, -ab.x};
  if (abn.dot(c - a) > 0) abn = -abn;
  Point cbn{cb.y, -cb.x};
  if (cbn.dot(c - a) < 0) cbn = -cbn;
  const Point a0 = a + abn, a1 = a - abn, c0 = c + cbn, c1 = c - cbn;
  const float det = abn.x * cbn.y - abn.y * cbn.x;
  Point b0;
  if (std::isfinite(1 / det)) {
    const float da = abn.dot(a0), dc = cbn.dot(c0);
    b0 = {(cbn.y * da - abn.y * dc) / det, (abn.x * dc - cbn.x * da) / det};
  } else {
    b0 = detail::midpoint(a0, c0) + abn;
  }
  return std::array<Point, 5>{a0, a1, b0, c0, c1};
}

Gathered gather(std::span<const El> els, const IconTransform& ts) {
  Gathered g;
  Sink sink{g};
  auto T = [&](Point p) { return detail::apply(ts, p); };
  Point current{}, start{};
  for (const El& el : els) {
    switch (el.kind) {
      case El::Kind::Move:
        start = current = el.p[0];
        break;
      case El::Kind::Line:
        sink.line(T(current), T(el.p[0]));
        current = el.p[0];
        break;
      case El::Kind::Quad: {
        const Point p0 = current, p1 = el.p[0], p2 = el.p[1];
        if (auto t = peak_curvature(p0, p1, p2)) {
          const Point q0 = p0 + (p1 - p0) * *t, q1 = p1 + (p2 - p1) * *t, m = q0 + (q1 - q0) * *t;
          sink.quad({T(p0), T(q0), T(m)});
          sink.quad({T(m), T(q1), T(p2)});
        } else {
          sink.quad({T(p0), T(p1), T(p2)});
        }
        current = p2;
        break;
      }
      case El::Kind::Cubic: {
        const fill::Cubic c{T(current), T(el.p[0]), T(el.p[1]), T(el.p[2])};
        std::vector<Quad> quads;
        for (const fill::Cubic& piece : fill::chop_at_inflections(c)) cubic_to_quads(piece, quads, 0, true, true);
        for (const Quad& q : quads) sink.quad(q);
        current = el.p[2];
        break;
      }
      case El::Kind::Conic:
        for (const Conic& half : split_conic(current, el.p[0], el.p[1], el.w)) {
          for (const Conic& piece : split_conic(half.p[0], half.p[1], half.p[2], half.w)) {
            sink.conic({{T(piece.p[0]), T(piece.p[1]), T(piece.p[2])}, piece.w});
          }
        }
        current = el.p[1];
        break;
      case El::Kind::Close:
        if (current != start) sink.line(T(current), T(start));
        current = start;
        break;
    }
  }
  return g;
}

void render(const Gathered& g, float coverage, Point origin, std::uint32_t size, std::span<std::uint8_t> out) {
  Patches pt;
  for (const auto& l : g.lines) line_patch(pt, l[0], l[1], coverage);
  for (const Quad& q : g.quads) {
    const auto patch = bloat_quad(q[0], q[1], q[2]);
    if (!patch) continue;
    const std::array<float, 6> m = fill::quad_uv_matrix(q[0], q[1], q[2]);
    const std::uint32_t base = pt.base();
    for (Point p : *patch) pt.vert(p, Kind::Quad, m[0] * p.x + m[1] * p.y + m[2], m[3] * p.x + m[4] * p.y + m[5], 0);
    pt.curve_tris(base);
  }
  for (const Conic& c : g.conics) {
    const auto patch = bloat_quad(c.p[0], c.p[1], c.p[2]);
    if (!patch) continue;
    const Point p0 = c.p[0], p1 = c.p[1], p2 = c.p[2];
    const float w2 = 2 * c.w;
    float rows[3][3] = {{p2.y - p0.y, p0.x - p2.x, p2.x * p0.y - p0.x * p2.y},
                        {w2 * (p1.y - p0.y), w2 * (p0.x - p1.x), w2 * (p1.x * p0.y - p0.x * p1.y)},
                        {w2 * (p2.y - p1.y), w2 * (p1.x - p2.x), w2 * (p2.x * p1.y - p1.x * p2.y)}};
    float largest = 0;
    for (const auto& r : rows) {
      for (float v : r) largest = std::max(largest, std::fabs(v));
    }
    const float scale = CONIC_SCALE / largest;
    if (!std::isfinite(scale)) continue;
    for (auto& r : rows) {
      for (float& v : r) v *= scale;
    }
    const std::uint32_t base = pt.base();
    for (Point p : *patch) {
      float a[3];
      for (int i = 0; i < 3; ++i) a[i] = rows[i][0] * p.x + rows[i][1] * p.y + rows[i][2];
      pt.vert(p, Kind::Conic, a[0], a[1], a[2]);
    }
    pt.curve_tris(base);
  }

  raster::rasterize(pt.pos, pt.tris, origin, size, out, [&](const std::uint32_t (&idx)[3], const double (&w)[3]) {
    auto interp = [&](int a) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += w[k] * pt.attr[a][idx[k]];
      return s;
    };
    const Kind kind = pt.kind[idx[0]];
    if (kind == Kind::Line) return static_cast<float>(interp(0));
    auto grad = [&](int a) { return raster::gradient(pt.pos, idx, pt.attr[a], origin); };
    float f;
    Point gv;
    if (kind == Kind::Quad) {
      const float u = static_cast<float>(interp(0)), v = static_cast<float>(interp(1));
      const Point gu = grad(0), gvv = grad(1);
      f = u * u - v;
      gv = {2 * u * gu.x - gvv.x, 2 * u * gu.y - gvv.y};
    } else {
      const float k = static_cast<float>(interp(0)), l = static_cast<float>(interp(1)),
                  m = static_cast<float>(interp(2));
      const Point gk = grad(0), gl = grad(1), gm = grad(2);
      f = k * k - l * m;
      gv = {2 * k * gk.x - l * gm.x - m * gl.x, 2 * k * gk.y - l * gm.y - m * gl.y};
    }
    const float gg = gv.length_sqd();
    if (gg == 0) return 0.0f;
    return std::max(1 - std::fabs(f) / std::sqrt(gg), 0.0f) * coverage;
  });
}

}  // namespace rivi_rodu::icon::convex::hair
