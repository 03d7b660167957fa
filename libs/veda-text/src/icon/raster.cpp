#include <algorithm>
#include <base/panic.hpp>
#include <cmath>
#include <rivi_rodu/icon/raster.hpp>
#include <vector>

#include "painter_common.hpp"

namespace rivi_rodu::icon::convex::raster {

namespace {

// Snapped coordinates stay within 2^23 (snap refuses more) and pixel centres within 2^20, so
// every edge product fits in 49 bits: 64-bit integers are exact, and so is their conversion
// to double.
using i64 = std::int64_t;

struct Snapped {
  i64 x = 0, y = 0;
};

bool snap(Point p, Point origin, Snapped& s) {
  float dx = p.x - origin.x, dy = p.y - origin.y;
  if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(dx) > 32768 || std::fabs(dy) > 32768) return false;
  s.x = static_cast<i64>(std::round(static_cast<double>(dx) * 256));
  s.y = static_cast<i64>(std::round(static_cast<double>(dy) * 256));
  return true;
}

i64 edge_fn(Snapped a, Snapped b, i64 px, i64 py) { return (b.x - a.x) * (py - a.y) - (px - a.x) * (b.y - a.y); }

// How edge_fn changes from one pixel centre to the next one right.
i64 edge_step_x(Snapped a, Snapped b) { return -(b.y - a.y) * 256; }

// The top-left style tie-break: a centre exactly on an edge belongs to one side only.
bool inside_edge(i64 w, Snapped a, Snapped b) { return w > 0 || (w == 0 && (b.y < a.y || (b.y == a.y && b.x > a.x))); }

struct Tri {
  std::uint32_t idx[3];
  Snapped v[3];
};

// Calls shade(tri, weights) for every covered pixel centre and accumulates the coverage.
template <class PosAt, class ShadeFn>
void raster_core(std::size_t vertex_count, PosAt&& pos_at, std::span<const std::uint32_t> triangles, Point origin,
                 std::uint32_t size, std::span<std::uint8_t> out, ShadeFn&& shade) {
  std::vector<float> acc(std::size_t{size} * size, 0.0f);
  for (std::size_t t = 0; t + 3 <= triangles.size(); t += 3) {
    Tri tri;
    bool usable = true;
    for (int k = 0; k < 3; ++k) {
      tri.idx[k] = triangles[t + k];
      if (tri.idx[k] >= vertex_count) base::panic("triangle rasterizer: vertex index out of range");
      if (!snap(pos_at(tri.idx[k]), origin, tri.v[k])) usable = false;
    }
    if (!usable) continue;
    i64 e = (tri.v[1].x - tri.v[0].x) * (tri.v[2].y - tri.v[0].y) -
            (tri.v[2].x - tri.v[0].x) * (tri.v[1].y - tri.v[0].y);
    if (e == 0) continue;
    if (e < 0) {
      std::swap(tri.v[0], tri.v[1]);
      std::swap(tri.idx[0], tri.idx[1]);
      e = -e;
    }
    i64 min_x = std::min({tri.v[0].x, tri.v[1].x, tri.v[2].x}), max_x = std::max({tri.v[0].x, tri.v[1].x, tri.v[2].x});
    i64 min_y = std::min({tri.v[0].y, tri.v[1].y, tri.v[2].y}), max_y = std::max({tri.v[0].y, tri.v[1].y, tri.v[2].y});
    i64 x0 = std::max<i64>(0, min_x >> 8), x1 = std::min<i64>((max_x >> 8) + 1, i64{size} - 1);
    i64 y0 = std::max<i64>(0, min_y >> 8), y1 = std::min<i64>((max_y >> 8) + 1, i64{size} - 1);
    if (x1 < x0 || y1 < y0) continue;
    const double area = static_cast<double>(e);
    const i64 step_ab = edge_step_x(tri.v[0], tri.v[1]), step_bc = edge_step_x(tri.v[1], tri.v[2]),
              step_ca = edge_step_x(tri.v[2], tri.v[0]);
    for (i64 y = y0; y <= y1; ++y) {
      const i64 py = y * 256 + 128, px0 = x0 * 256 + 128;
      i64 w_ab = edge_fn(tri.v[0], tri.v[1], px0, py) - step_ab;
      i64 w_bc = edge_fn(tri.v[1], tri.v[2], px0, py) - step_bc;
      i64 w_ca = edge_fn(tri.v[2], tri.v[0], px0, py) - step_ca;
      for (i64 x = x0; x <= x1; ++x) {
        w_ab += step_ab;
        w_bc += step_bc;
        w_ca += step_ca;
        if (!inside_edge(w_ab, tri.v[0], tri.v[1]) || !inside_edge(w_bc, tri.v[1], tri.v[2]) ||
            !inside_edge(w_ca, tri.v[2], tri.v[0])) {
          continue;
        }
        const double w[3] = {static_cast<double>(w_bc) / area, static_cast<double>(w_ca) / area,
                             static_cast<double>(w_ab) / area};
        float c = std::clamp(static_cast<float>(shade(tri, w)), 0.0f, 1.0f);
        float& a = acc[static_cast<std::size_t>(y) * size + static_cast<std::size_t>(x)];
        a = c + (1 - c) * a;
      }
    }
  }
  const std::size_t len = std::min(acc.size(), out.size());
  for (std::size_t i = 0; i < len; ++i) {
    out[i] = detail::round_byte(std::clamp(acc[i], 0.0f, 1.0f) * 255);
  }
}

// d attribute / d x and / d y over the snapped triangle, in pixels.
template <class AttrAt>
std::pair<double, double> gradient_of(const Tri& tri, AttrAt&& attr) {
  double ax = tri.v[0].x / 256.0, ay = tri.v[0].y / 256.0;
  double e1x = tri.v[1].x / 256.0 - ax, e1y = tri.v[1].y / 256.0 - ay;
  double e2x = tri.v[2].x / 256.0 - ax, e2y = tri.v[2].y / 256.0 - ay;
  double det = e1x * e2y - e2x * e1y;
  if (det == 0) return {0, 0};
  double da_b = attr(tri.idx[1]) - attr(tri.idx[0]);
  double da_c = attr(tri.idx[2]) - attr(tri.idx[0]);
  return {(da_b * e2y - da_c * e1y) / det, (da_c * e1x - da_b * e2x) / det};
}

}  // namespace

void fill_triangles(const tess::Mesh& mesh, Point origin, std::uint32_t size, std::span<std::uint8_t> out) {
  raster_core(
      mesh.pts.size(), [&](std::uint32_t i) { return mesh.pts[i]; }, mesh.indices, origin, size, out,
      [&](const Tri& tri, const double (&w)[3]) {
        double c = 0;
        for (int k = 0; k < 3; ++k) c += w[k] * static_cast<double>(mesh.coverage[tri.idx[k]]);
        return static_cast<float>(c);
      });
}

void fill_quad_edges(const fill::EdgeMesh& mesh, Point origin, std::uint32_t size, std::span<std::uint8_t> out) {
  std::uint32_t grad_of[3] = {UINT32_MAX, UINT32_MAX, UINT32_MAX};
  std::pair<double, double> u_grad, v_grad;
  raster_core(
      mesh.verts.size(), [&](std::uint32_t i) { return mesh.verts[i].pos; }, mesh.indices, origin, size, out,
      [&](const Tri& tri, const double (&w)[3]) {
        double u = 0, v = 0, d0 = 0, d1 = 0;
        for (int k = 0; k < 3; ++k) {
          const fill::EdgeVertex& vx = mesh.verts[tri.idx[k]];
          u += w[k] * vx.uv[0];
          v += w[k] * vx.uv[1];
          d0 += w[k] * vx.dist[0];
          d1 += w[k] * vx.dist[1];
        }
        float fd0 = static_cast<float>(d0), fd1 = static_cast<float>(d1);
        if (fd0 > 0 && fd1 > 0) return std::min(std::min(fd0, fd1) + 0.5f, 1.0f);
        // The gradients are the triangle's, not the pixel's: worked out once per triangle.
        if (!std::equal(std::begin(tri.idx), std::end(tri.idx), std::begin(grad_of))) {
          std::copy(std::begin(tri.idx), std::end(tri.idx), std::begin(grad_of));
          u_grad = gradient_of(tri, [&](std::uint32_t i) { return double{mesh.verts[i].uv[0]}; });
          v_grad = gradient_of(tri, [&](std::uint32_t i) { return double{mesh.verts[i].uv[1]}; });
        }
        auto [ux, uy] = u_grad;
        auto [vx, vy] = v_grad;
        float fu = static_cast<float>(u), fv = static_cast<float>(v);
        float f = fu * fu - fv;
        float gx = 2 * fu * static_cast<float>(ux) - static_cast<float>(vx);
        float gy = 2 * fu * static_cast<float>(uy) - static_cast<float>(vy);
        return std::clamp(0.5f - f / std::max(std::hypot(gx, gy), 0.000001f), 0.0f, 1.0f);
      });
}

void rasterize(std::span<const Point> positions, std::span<const std::uint32_t> triangles, Point origin,
               std::uint32_t size, std::span<std::uint8_t> out, const Shade& shade) {
  raster_core(
      positions.size(), [&](std::uint32_t i) { return positions[i]; }, triangles, origin, size, out,
      [&](const Tri& tri, const double (&w)[3]) { return shade(tri.idx, w); });
}

Point gradient(std::span<const Point> positions, const std::uint32_t (&idx)[3], std::span<const float> attributes,
               Point origin) {
  Tri tri;
  for (int k = 0; k < 3; ++k) {
    tri.idx[k] = idx[k];
    Point d = positions[idx[k]] - origin;
    tri.v[k] = {static_cast<i64>(std::round(static_cast<double>(d.x) * 256)),
                static_cast<i64>(std::round(static_cast<double>(d.y) * 256))};
  }
  auto [gx, gy] = gradient_of(tri, [&](std::uint32_t i) { return double{attributes[i]}; });
  return {static_cast<float>(gx), static_cast<float>(gy)};
}

}  // namespace rivi_rodu::icon::convex::raster
