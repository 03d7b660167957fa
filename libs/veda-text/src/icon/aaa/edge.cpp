#include <path_geometry/path_geometry.hpp>
#include <rivi_rodu/icon/aaa.hpp>

#include "icon/aaa/fixed.hpp"

namespace rivi_rodu::icon::aaa::edge {

using namespace fixed;
using path_geometry::Point;

namespace {

Edge sentinel(i32 v) {
  Edge e;
  e.next = e.prev = 0;
  e.x = e.upper_x = v;
  e.upper_y = e.lower_y = v;
  e.y_per_x = I32_MAX;
  e.winding = 1;
  return e;
}

// A line edge's y_per_x comes from its fixed slope.
i32 line_y_per_x(i32 dx6, i32 dy6, i32 slope) {
  if (dx6 == 0 || slope == 0) return I32_MAX;
  i32 abs_slope = sat_abs(slope);
  if (abs_slope < 1024) return 4194304 / abs_slope;
  return sat_abs(recip_div(dy6, dx6));
}

bool near(i32 a, i32 b) { return std::abs(i64{a} - b) < 256; }

std::optional<float> unit_divide(float numer, float denom) {
  if (numer < 0) {
    numer = -numer;
    denom = -denom;
  }
  if (denom == 0 || numer == 0 || numer >= denom) return std::nullopt;
  float r = numer / denom;
  if (!(r > 0 && r < 1)) return std::nullopt;
  return r;
}

Point lerp(Point a, Point b, float t) { return a + (b - a) * t; }

class Builder {
 public:
  Builder() {
    edges.push_back(sentinel(I32_MIN));
    Edge tail = sentinel(I32_MAX);
    edges.push_back(tail);
    edges[HEAD].y = 0;
    edges[TAIL].y = 0;
  }

  void line(Point p0, Point p1);
  void quad(Point p0, Point p1, Point p2);
  void cubic(Point p0, Point p1, Point p2, Point p3);

  std::vector<Edge> edges;

 private:
  bool merge_vertical(i32 x, i32 top, i32 bottom, i32 winding);
  void monotonic_quad(const Point* p);
  void monotonic_cubic(const Point* p);
};

bool Builder::merge_vertical(i32 x, i32 top, i32 bottom, i32 winding) {
  if (edges.size() <= 2) return false;
  Edge& last = edges.back();
  if (last.kind != EdgeKind::Line || last.dx != 0 || last.x != x) return false;
  if (last.winding == winding) {
    if (bottom == last.upper_y) {
      last.y = last.upper_y = top;
      return true;
    }
    if (near(top, last.lower_y)) {
      last.lower_y = bottom;
      return true;
    }
    return false;
  }
  if (near(top, last.upper_y)) {
    if (near(bottom, last.lower_y)) {
      edges.pop_back();
    } else if (bottom < last.lower_y) {
      last.y = last.upper_y = bottom;
    } else {
      last.y = last.upper_y = last.lower_y;
      last.lower_y = bottom;
      last.winding = winding;
    }
    return true;
  }
  if (near(bottom, last.lower_y)) {
    if (top > last.upper_y) {
      last.lower_y = top;
    } else {
      last.lower_y = last.upper_y;
      last.y = last.upper_y = top;
      last.winding = winding;
    }
    return true;
  }
  return false;
}

void Builder::line(Point p0, Point p1) {
  i32 x0 = from_float(p0.x), y0 = snap_quarter(from_float(p0.y));
  i32 x1 = from_float(p1.x), y1 = snap_quarter(from_float(p1.y));
  if (y0 == y1) return;
  i32 winding = 1;
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    winding = -1;
  }
  i32 dx6 = wsub(x1, x0) >> 10;
  i32 dy6 = wsub(y1, y0) >> 10;
  i32 slope = recip_div(dx6, dy6);
  if (slope == 0 && merge_vertical(x0, y0, y1, winding)) return;
  Edge e;
  e.x = e.upper_x = x0;
  e.dx = slope;
  e.y = e.upper_y = y0;
  e.lower_y = y1;
  e.y_per_x = line_y_per_x(dx6, dy6, slope);
  e.winding = winding;
  edges.push_back(e);
}

void Builder::quad(Point p0, Point p1, Point p2) {
  // Split at the y extreme so every piece is monotonic in y.
  Point pts[5] = {p0, p1, p2};
  float a = p0.y, b = p1.y, c = p2.y;
  float ab = a - b, bc = b - c;
  if (ab < 0) bc = -bc;
  bool not_monotonic = ab == 0 || bc < 0;
  if (not_monotonic) {
    if (auto t = unit_divide(a - b, a - 2 * b + c)) {
      Point p01 = lerp(p0, p1, *t);
      Point p12 = lerp(p1, p2, *t);
      Point m = lerp(p01, p12, *t);
      pts[0] = p0;
      pts[1] = p01;
      pts[2] = m;
      pts[3] = p12;
      pts[4] = p2;
      pts[1].y = pts[3].y = m.y;
      monotonic_quad(pts);
      monotonic_quad(pts + 2);
      return;
    }
    pts[1].y = std::fabs(a - b) < std::fabs(b - c) ? a : c;
  }
  monotonic_quad(pts);
}

void Builder::monotonic_quad(const Point* p) {
  i32 x0 = saturating_trunc(p[0].x * 256), y0 = saturating_trunc(p[0].y * 256);
  i32 x1 = saturating_trunc(p[1].x * 256), y1 = saturating_trunc(p[1].y * 256);
  i32 x2 = saturating_trunc(p[2].x * 256), y2 = saturating_trunc(p[2].y * 256);
  Edge e;
  e.winding = 1;
  if (y0 > y2) {
    std::swap(x0, x2);
    std::swap(y0, y2);
    e.winding = -1;
  }
  if ((wadd(y0, 32) >> 6) == (wadd(y2, 32) >> 6)) return;

  i32 ddx = wsub(wsub(wmul(2, x1), x0), x2) >> 2;
  i32 ddy = wsub(wsub(wmul(2, y1), y0), y2) >> 2;
  i32 adx = sat_abs(ddx), ady = sat_abs(ddy);
  i32 dist = wadd(std::max(adx, ady), std::min(adx, ady) >> 1);
  i32 d = wadd(dist, 16) >> 5;
  int shift = (32 - leading_zeros(static_cast<u32>(d))) >> 1;
  if (shift == 0) shift = 1;
  shift = std::min(shift, 6);
  e.curve_count = 1 << shift;
  e.curve_shift = shift - 1;

  auto axis = [shift](i32 v0, i32 v1, i32 v2, i32& c, i32& cd, i32& cdd, i32& last) {
    i32 a = wshl(wadd(wsub(v0, wmul(2, v1)), v2), 9);
    i32 b = wshl(wsub(v1, v0), 10);
    c = wshl(v0, 10) >> 2;
    cd = wadd(b, a >> shift) >> 2;
    cdd = (a >> (shift - 1)) >> 2;
    last = wshl(v2, 10) >> 2;
  };
  axis(x0, x1, x2, e.cx, e.cdx, e.cddx, e.last_x);
  axis(y0, y1, y2, e.cy, e.cdy, e.cddy, e.last_y);
  e.cy = snap_quarter(e.cy);
  e.last_y = snap_quarter(e.last_y);
  e.snapped_x = e.cx;
  e.snapped_y = e.cy;
  e.kind = EdgeKind::Quad;
  if (e.update_quad()) edges.push_back(e);
}

void Builder::cubic(Point p0, Point p1, Point p2, Point p3) {
  // Split at the y extremes.
  float A = 3 * (p1.y - p2.y) + (p3.y - p0.y);
  float B = 2 * (p0.y - 2 * p1.y + p2.y);
  float C = p1.y - p0.y;
  std::array<float, 3> roots{};
  std::size_t n = path_geometry::find_unit_quad_roots(A, B, C, roots);
  auto chop = [](const Point* s, float t, Point* d) {
    Point ab = lerp(s[0], s[1], t), bc = lerp(s[1], s[2], t), cd = lerp(s[2], s[3], t);
    Point abc = lerp(ab, bc, t), bcd = lerp(bc, cd, t);
    Point abcd = lerp(abc, bcd, t);
    d[0] = s[0];
    d[1] = ab;
    d[2] = abc;
    d[3] = abcd;
    d[4] = bcd;
    d[5] = cd;
    d[6] = s[3];
  };
  Point src[4] = {p0, p1, p2, p3};
  Point pts[10];
  if (n == 0) {
    monotonic_cubic(src);
    return;
  }
  chop(src, roots[0], pts);
  if (n == 1) {
    pts[2].y = pts[4].y = pts[3].y;
    monotonic_cubic(pts);
    monotonic_cubic(pts + 3);
    return;
  }
  if (auto t = unit_divide(roots[1] - roots[0], 1 - roots[0])) {
    Point second[4] = {pts[3], pts[4], pts[5], pts[6]};
    chop(second, *t, pts + 3);
    pts[2].y = pts[4].y = pts[3].y;
    pts[5].y = pts[7].y = pts[6].y;
  } else {
    pts[7] = pts[8] = pts[9] = p3;
    pts[2].y = pts[4].y = pts[3].y;
    pts[5].y = pts[7].y = p3.y;
  }
  monotonic_cubic(pts);
  monotonic_cubic(pts + 3);
  monotonic_cubic(pts + 6);
}

void Builder::monotonic_cubic(const Point* p) {
  i32 x[4], y[4];
  for (int i = 0; i < 4; ++i) {
    x[i] = saturating_trunc(p[i].x * 256);
    y[i] = saturating_trunc(p[i].y * 256);
  }
  Edge e;
  e.winding = 1;
  if (y[0] > y[3]) {
    std::swap(x[0], x[3]);
    std::swap(x[1], x[2]);
    std::swap(y[0], y[3]);
    std::swap(y[1], y[2]);
    e.winding = -1;
  }
  if ((wadd(y[0], 32) >> 6) == (wadd(y[3], 32) >> 6)) return;

  auto extent = [](const i32* v) {
    i32 one_third = wmul(wadd(wadd(wsub(wmul(8, v[0]), wmul(15, v[1])), wmul(6, v[2])), v[3]), 19) >> 9;
    i32 two_third = wmul(wadd(wsub(wadd(v[0], wmul(6, v[1])), wmul(15, v[2])), wmul(8, v[3])), 19) >> 9;
    return std::max(sat_abs(one_third), sat_abs(two_third));
  };
  i32 ex = extent(x), ey = extent(y);
  i32 dist = wadd(std::max(ex, ey), std::min(ex, ey) >> 1);
  i32 d = wadd(dist, 16) >> 5;
  int shift = std::min((32 - leading_zeros(static_cast<u32>(d))) >> 1, 5) + 1;
  int up;
  if (dist < 1008) {
    up = 10 - shift;
    e.cubic_dshift = 0;
  } else {
    up = 6;
    e.cubic_dshift = shift - 4;
  }

  auto axis = [shift, up](const i32* v, i32& c, i32& cd, i32& cdd, i32& cddd, i32& last) {
    i32 b = wshl(wmul(3, wsub(v[1], v[0])), up);
    i32 cc = wshl(wmul(3, wadd(wsub(v[0], wmul(2, v[1])), v[2])), up);
    i32 dd = wshl(wsub(wadd(v[3], wmul(3, wsub(v[1], v[2]))), v[0]), up);
    i32 d3 = static_cast<i32>((i64{dd} * 3) >> (shift - 1));
    cd = wadd(wadd(b, cc >> shift), dd >> (2 * shift)) >> 2;
    cdd = wadd(wmul(2, cc), d3) >> 2;
    cddd = d3 >> 2;
    c = wshl(v[0], 10) >> 2;
    last = wshl(v[3], 10) >> 2;
  };
  axis(x, e.cx, e.cdx, e.cddx, e.cdddx, e.last_x);
  axis(y, e.cy, e.cdy, e.cddy, e.cdddy, e.last_y);
  e.cy = snap_quarter(e.cy);
  e.last_y = snap_quarter(e.last_y);
  e.curve_count = -(1 << shift);
  e.curve_shift = shift;
  e.snapped_y = e.cy;
  e.snapped_x = 0;
  e.kind = EdgeKind::Cubic;
  if (e.update_cubic()) edges.push_back(e);
}

}  // namespace

bool Edge::set_segment(i32 x0, i32 y0, i32 x1, i32 y1, i32 slope) {
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    winding = -winding;
  }
  if ((wsub(y1, y0) >> 10) == 0) return false;
  x = upper_x = x0;
  dx = slope;
  y = upper_y = y0;
  lower_y = y1;
  i32 dx6 = wsub(x1, x0) >> 10;
  i32 dy6 = wsub(y1, y0) >> 10;
  i32 abs6 = sat_abs(slope >> 10);
  if (dx6 == 0 || slope == 0) {
    y_per_x = I32_MAX;
  } else if (abs6 == 0) {
    y_per_x = 0;
  } else if (abs6 < 1024) {
    y_per_x = 4194304 / abs6;
  } else {
    y_per_x = sat_abs(recip_div(dy6, dx6));
  }
  return true;
}

bool Edge::update_quad() {
  i32 count = curve_count;
  i32 ox = cx, oy = cy;
  i32 qdx = cdx, qdy = cdy;
  const i32 shift = curve_shift;
  bool success = false;
  do {
    count -= 1;
    i32 new_x, new_y, seg_x, seg_y;
    bool have_slope = false;
    i32 slope = 0;
    if (count > 0) {
      new_x = wadd(ox, qdx >> shift);
      new_y = wadd(oy, qdy >> shift);
      if (sat_abs(qdy >> shift) < 2 * ONE || i64{sat_abs(qdx)} >= 64 * i64{sat_abs(qdy)}) {
        seg_y = std::min(last_y, snap_quarter(new_y));
        seg_x = new_x;
        i32 dy = wsub(seg_y, snapped_y) >> 10;
        if (dy != 0) {
          slope = recip_div(wsub(new_x, snapped_x) >> 10, dy);
          have_slope = true;
        }
      } else {
        i32 dy = wsub(new_y, snapped_y) >> 10;
        if (dy != 0) {
          slope = recip_div(wsub(new_x, snapped_x) >> 10, dy);
          have_slope = true;
        }
        seg_y = std::min(last_y, round_fixed(new_y));
        seg_x = wsub(new_x, static_cast<i32>((i64{slope} * wsub(new_y, seg_y)) >> 16));
      }
      qdx = wadd(qdx, cddx);
      qdy = wadd(qdy, cddy);
    } else {
      seg_x = new_x = last_x;
      seg_y = new_y = last_y;
      i32 dy = wsub(last_y, snapped_y) >> 10;
      if (dy != 0) {
        slope = recip_div(wsub(last_x, snapped_x) >> 10, dy);
        have_slope = true;
      }
    }
    if (have_slope) success = set_segment(snapped_x, snapped_y, seg_x, seg_y, slope);
    snapped_x = seg_x;
    snapped_y = seg_y;
    ox = new_x;
    oy = new_y;
  } while (!success && count > 0);
  cx = ox;
  cy = oy;
  cdx = qdx;
  cdy = qdy;
  curve_count = count;
  return success;
}

bool Edge::update_cubic() {
  i32 count = curve_count;
  i32 old_x = cx, old_y = cy;
  const i32 ddshift = curve_shift;
  const i32 dshift = cubic_dshift;
  bool success = false;
  do {
    count += 1;
    i32 new_x, new_y;
    if (count < 0) {
      new_x = wadd(old_x, cdx >> dshift);
      cdx = wadd(cdx, cddx >> ddshift);
      cddx = wadd(cddx, cdddx);
      new_y = wadd(old_y, cdy >> dshift);
      cdy = wadd(cdy, cddy >> ddshift);
      cddy = wadd(cddy, cdddy);
    } else {
      new_x = last_x;
      new_y = last_y;
    }
    new_y = std::max(new_y, old_y);
    i32 seg_y = snap_quarter(new_y);
    if (last_y < seg_y) {
      seg_y = last_y;
      count = 0;
    }
    i32 dy = wsub(seg_y, snapped_y) >> 10;
    if (dy != 0) {
      success = set_segment(old_x, snapped_y, new_x, seg_y, exact_div(wsub(new_x, old_x) >> 10, dy));
    }
    old_x = new_x;
    old_y = new_y;
    snapped_y = seg_y;
  } while (!success && count < 0);
  cx = old_x;
  cy = old_y;
  curve_count = count;
  return success;
}

std::vector<Edge> build_edges(const path_geometry::Path& path) {
  using path_geometry::PathVerb;
  Builder b;
  std::size_t pi = 0, wi = 0;
  Point current, start;
  bool has_segment = false;
  auto close_contour = [&] {
    if (has_segment) b.line(current, start);
    has_segment = false;
    current = start;
  };
  for (PathVerb verb : path.verbs) {
    switch (verb) {
      case PathVerb::Move:
        close_contour();
        current = start = path.points[pi++];
        break;
      case PathVerb::Line:
        b.line(current, path.points[pi]);
        current = path.points[pi++];
        has_segment = true;
        break;
      case PathVerb::Quad:
        b.quad(current, path.points[pi], path.points[pi + 1]);
        current = path.points[pi + 1];
        pi += 2;
        has_segment = true;
        break;
      case PathVerb::Cubic:
        b.cubic(current, path.points[pi], path.points[pi + 1], path.points[pi + 2]);
        current = path.points[pi + 2];
        pi += 3;
        has_segment = true;
        break;
      case PathVerb::Conic: {
        Point ctl = path.points[pi], end = path.points[pi + 1];
        auto quads = path_geometry::AutoConicToQuads::compute(current, ctl, end, path.weights[wi++], 0.25f);
        if (quads) {
          for (std::size_t i = 0; i < quads->len; ++i) {
            b.quad(quads->points[2 * i], quads->points[2 * i + 1], quads->points[2 * i + 2]);
          }
        }
        current = end;
        pi += 2;
        has_segment = true;
        break;
      }
      case PathVerb::Close:
        close_contour();
        break;
    }
  }
  close_contour();
  return std::move(b.edges);
}

}  // namespace rivi_rodu::icon::aaa::edge
