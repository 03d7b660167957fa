#include <algorithm>
#include <cmath>
#include <path_geometry/path_builder.hpp>
#include <path_geometry/stroker.hpp>
#include <rivi_rodu/icon/aaa.hpp>
#include <rivi_rodu/icon/area.hpp>
#include <rivi_rodu/icon/fill.hpp>
#include <rivi_rodu/icon/raster.hpp>
#include <vector>

#include "painter_common.hpp"

namespace rivi_rodu::icon::area {

using convex::El;

namespace {

constexpr float THIN = 1.00390625f;
constexpr float TOLERANCE = 1.0f / 4096.0f;
constexpr float MIN_AREA_WIDTH = 0.99609375f;
constexpr float ROOT_2_OVER_2 = 0.70710677f;

struct Derived {
  float scale = 1;
  float half = 0;
  float device_width = 0;
  bool axis_aligned = false;
  bool uniform = false;
  bool similarity = false;
  bool stroked = false;
  bool thin = false;
};

Derived derive(const IconTransform& t, const std::optional<IconStroke>& stroke) {
  Derived d;
  d.scale = std::sqrt(std::fabs(t.a * t.d - t.b * t.c));
  d.stroked = stroke.has_value();
  if (stroke) {
    d.device_width = stroke->width * d.scale;
    d.half = stroke->width * d.scale * 0.5f;
  }
  d.axis_aligned = t.b == 0 && t.c == 0;
  d.uniform = d.axis_aligned && std::fabs(t.a) == std::fabs(t.d);
  d.similarity = std::fabs(t.a * t.a + t.b * t.b - (t.c * t.c + t.d * t.d)) <= TOLERANCE &&
                 std::fabs(t.a * t.c + t.b * t.d) <= TOLERANCE;
  d.thin = d.device_width <= THIN;
  return d;
}

Point map(const IconTransform& t, Point p) { return {t.a * p.x + t.c * p.y + t.e, t.b * p.x + t.d * p.y + t.f}; }

Op thin_or_aaa(const Derived& d) { return d.stroked && d.thin ? Op{Hairline{d.device_width}} : Op{Aaa{}}; }

bool convex_stroke_candidate(const Derived& d, const IconStroke& s) {
  return s.join != LineJoin::Round && d.device_width > THIN && d.device_width <= 20 && d.similarity;
}

Op frame(Box r, float half) {
  Frame f{{r.left - half, r.top - half, r.right + half, r.bottom + half}, std::nullopt, half};
  if (r.right - r.left > 2 * half && r.bottom - r.top > 2 * half) {
    f.inner = Box{r.left + half, r.top + half, r.right - half, r.bottom - half};
  }
  return {f};
}

Op rect_op(Box r, const Derived& d, const std::optional<IconStroke>& stroke) {
  if (!stroke) return {FillRect{r}};
  if (stroke->join == LineJoin::Miter) return frame(r, d.half);
  return thin_or_aaa(d);
}

Box ordered(Point a, Point b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

}  // namespace

bool rect_corners(std::span<const Point, 4> pts) {
  enum Side { Vertical, Horizontal };
  Side sides[4];
  for (int i = 0; i < 4; ++i) {
    Point a = pts[i], b = pts[(i + 1) % 4];
    if (a.x == b.x && a.y != b.y) {
      sides[i] = Vertical;
    } else if (a.x != b.x && a.y == b.y) {
      sides[i] = Horizontal;
    } else {
      return false;
    }
  }
  for (int i = 0; i < 4; ++i) {
    if (sides[i] == sides[(i + 1) % 4]) return false;
  }
  return true;
}

std::optional<Op> line(LineCap cap, bool uniform, Point p0, Point p1, float half) {
  const float ext = cap == LineCap::Butt ? 0 : half;
  if (uniform && (p0.x == p1.x || p0.y == p1.y)) {
    float mx = ext, my = ext;
    if (p0.x == p1.x && p0.y != p1.y) {
      mx = half;
    } else if (p0.x != p1.x && p0.y == p1.y) {
      my = half;
    }
    Box r{std::min(p0.x, p1.x) - mx, std::min(p0.y, p1.y) - my, std::max(p0.x, p1.x) + mx,
          std::max(p0.y, p1.y) + my};
    if (!(r.right - r.left > 0) || !(r.bottom - r.top > 0)) return std::nullopt;
    if (cap == LineCap::Round) return Op{RoundRect{r, half, std::nullopt}};
    if (2 * half < MIN_AREA_WIDTH) return std::nullopt;
    return Op{FillRect{r}};
  }
  if (2 * half < MIN_AREA_WIDTH || cap == LineCap::Round) return std::nullopt;
  Point s = p1 - p0;
  float len = std::hypot(s.x, s.y);
  if (len < 1e-6f) return std::nullopt;
  Point u{s.x / len, s.y / len};
  Point n{-u.y * half, u.x * half};
  Point e = u * ext;
  return Op{FillQuad{{p0 - e + n, p1 + e + n, p1 + e - n, p0 - e - n}}};
}

Op op(const ElementShape& shape, const IconTransform& t, const std::optional<IconStroke>& stroke) {
  const Derived d = derive(t, stroke);
  if (const auto* e = std::get_if<ElementShape::Ellipse>(&shape.shape)) {
    if (d.uniform && e->rx == e->ry) {
      Point c = map(t, {e->cx, e->cy});
      float r = e->rx * d.scale;
      Box square{c.x - r, c.y - r, c.x + r, c.y + r};
      if (!stroke) return {RoundRect{square, r, std::nullopt}};
      RoundRect ring{{square.left - d.half, square.top - d.half, square.right + d.half, square.bottom + d.half},
                     r + d.half,
                     std::nullopt};
      Box inner{square.left + d.half, square.top + d.half, square.right - d.half, square.bottom - d.half};
      if (inner.right > inner.left && inner.bottom > inner.top) ring.inner = RoundBox{inner, std::max(r - d.half, 0.0f)};
      return {ring};
    }
    if (!stroke) return {Aaa{}};
    if (convex_stroke_candidate(d, *stroke)) return {ConvexStroke{}};
    return thin_or_aaa(d);
  }

  if (const auto* rc = std::get_if<ElementShape::Rect>(&shape.shape)) {
    if (!d.uniform) return thin_or_aaa(d);
    Box r = ordered(map(t, {rc->left, rc->top}), map(t, {rc->right, rc->bottom}));
    if (rc->radius == 0) return rect_op(r, d, stroke);
    float radius = rc->radius * d.scale;
    if (!stroke) return {RoundRect{r, radius, std::nullopt}};
    RoundRect ring{{r.left - d.half, r.top - d.half, r.right + d.half, r.bottom + d.half}, radius + d.half, std::nullopt};
    if (r.bottom - d.half > r.top + d.half && r.right - d.half > r.left + d.half) {
      ring.inner = RoundBox{{r.left + d.half, r.top + d.half, r.right - d.half, r.bottom - d.half},
                            std::max(radius - d.half, 0.0f)};
    }
    return {ring};
  }

  const auto els = std::get<ElementShape::Path>(shape.shape).els;
  if (d.axis_aligned && els.size() >= 2 && els.front().kind == El::Kind::Move && els.back().kind == El::Kind::Close) {
    std::vector<Point> pts{els.front().p[0]};
    bool lines = true;
    for (std::size_t i = 1; i + 1 < els.size(); ++i) {
      if (els[i].kind != El::Kind::Line) {
        lines = false;
        break;
      }
      pts.push_back(els[i].p[0]);
    }
    if (lines && pts.size() == 5 && pts[4] == pts[0]) pts.pop_back();
    if (lines && pts.size() == 4 && rect_corners(std::span<const Point, 4>(pts.data(), 4))) {
      Box r{INFINITY, INFINITY, -INFINITY, -INFINITY};
      for (Point p : pts) {
        Point q = map(t, p);
        r = {std::min(r.left, q.x), std::min(r.top, q.y), std::max(r.right, q.x), std::max(r.bottom, q.y)};
      }
      return rect_op(r, d, stroke);
    }
  }
  if (!stroke) return {Aaa{}};
  if (convex_stroke_candidate(d, *stroke)) {
    std::size_t moves = std::count_if(els.begin(), els.end(), [](const El& e) { return e.kind == El::Kind::Move; });
    auto first_close = std::find_if(els.begin(), els.end(), [](const El& e) { return e.kind == El::Kind::Close; });
    if (moves == 1 && first_close != els.end() && first_close + 1 == els.end() && convex::direction(els).convex) {
      return {ConvexStroke{}};
    }
  }
  if (els.size() == 2 && els[0].kind == El::Kind::Move && els[1].kind == El::Kind::Line) {
    if (auto l = line(stroke->cap, d.uniform, map(t, els[0].p[0]), map(t, els[1].p[0]), d.half)) return *l;
  }
  return thin_or_aaa(d);
}

namespace {

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

float round_rect_sd(const RoundBox& rb, float x, float y) {
  const Box& b = rb.box;
  float cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
  float hx = (b.right - b.left) / 2, hy = (b.bottom - b.top) / 2;
  float r = std::min({rb.radius, hx, hy});
  float qx = std::fabs(x - cx) + r - hx;
  float qy = std::fabs(y - cy) + r - hy;
  return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
}

// Writes every byte: zero outside the figure's box grown by `margin`, where each formula
// gives 0 anyway, and the coverage inside.
template <class Coverage>
void per_pixel(std::uint32_t n, std::span<std::uint8_t> out, Box bounds, float margin, Coverage&& cov) {
  std::uint32_t x0 = 0, y0 = 0, x1 = n, y1 = n;
  const float l = std::floor(bounds.left - margin), t = std::floor(bounds.top - margin);
  const float r = std::ceil(bounds.right + margin), b = std::ceil(bounds.bottom + margin);
  if (std::isfinite(l) && std::isfinite(t) && std::isfinite(r) && std::isfinite(b)) {
    const float nf = static_cast<float>(n);
    x0 = static_cast<std::uint32_t>(std::clamp(l, 0.0f, nf));
    y0 = static_cast<std::uint32_t>(std::clamp(t, 0.0f, nf));
    x1 = static_cast<std::uint32_t>(std::clamp(r, 0.0f, nf));
    y1 = static_cast<std::uint32_t>(std::clamp(b, 0.0f, nf));
    std::fill(out.begin(), out.begin() + std::size_t{n} * n, 0);
  }
  for (std::uint32_t j = y0; j < y1; ++j) {
    for (std::uint32_t i = x0; i < x1; ++i) {
      float c = cov(static_cast<float>(i) + 0.5f, static_cast<float>(j) + 0.5f);
      out[std::size_t{j} * n + i] = convex::detail::round_byte(clamp01(c) * 255);
    }
  }
}

}  // namespace

void Op::render(std::uint32_t n, std::span<std::uint8_t> out) const {
  if (out.size() < std::size_t{n} * n) return;
  if (const auto* f = std::get_if<FillRect>(&v)) {
    const Box& r = f->rect;
    per_pixel(n, out, r, 2, [&](float x, float y) {
      return std::min({x - r.left, r.right - x, y - r.top, r.bottom - y}) + 0.5f;
    });
  } else if (const auto* rr = std::get_if<RoundRect>(&v)) {
    RoundBox outer{rr->outer, rr->outer_radius};
    per_pixel(n, out, rr->outer, 2, [&](float x, float y) {
      float c = clamp01(0.5f - round_rect_sd(outer, x, y));
      if (rr->inner) c *= clamp01(round_rect_sd(*rr->inner, x, y) + 0.5f);
      return c;
    });
  } else if (const auto* q = std::get_if<FillQuad>(&v)) {
    const Point* p = q->p;
    float s = (p[2].y - p[0].y) * (p[1].x - p[0].x) - (p[1].y - p[0].y) * (p[2].x - p[0].x) < 0 ? -1.0f : 1.0f;
    float len[4];
    for (int k = 0; k < 4; ++k) {
      Point e = p[(k + 1) % 4] - p[k];
      len[k] = std::max(std::hypot(e.x, e.y), 1e-6f);
    }
    Box hull{std::min({p[0].x, p[1].x, p[2].x, p[3].x}), std::min({p[0].y, p[1].y, p[2].y, p[3].y}),
             std::max({p[0].x, p[1].x, p[2].x, p[3].x}), std::max({p[0].y, p[1].y, p[2].y, p[3].y})};
    per_pixel(n, out, hull, 2, [&](float x, float y) {
      float m = INFINITY;
      for (int k = 0; k < 4; ++k) {
        Point a = p[k], b = p[(k + 1) % 4];
        float dk = s * ((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x)) / len[k];
        m = std::min(m, dk);
      }
      return m + 0.5f;
    });
  } else if (const auto* f = std::get_if<Frame>(&v)) {
    float h = std::min(f->half, 0.5f);
    float thin = h < 0.5f ? 2 * h / (h + 0.5f) : 1.0f;
    const Box& o = f->outer;
    per_pixel(n, out, o, 2, [&](float x, float y) {
      float a = clamp01(std::min({x - o.left, o.right - x, y - o.top, o.bottom - y}) + 1 - h);
      if (!f->inner) return thin * a;
      const Box& in = *f->inner;
      float hw = (in.right - in.left) / 2, hh = (in.bottom - in.top) / 2;
      float k = std::max(1 - std::min(hw, hh) / (1 - h), 0.0f);
      float b;
      if (k == 0) {
        b = clamp01(1 - h - std::min({x - in.left, in.right - x, y - in.top, in.bottom - y}));
      } else {
        // A hole narrower than about a pixel.
        float gx = (h + std::min(x - in.left, in.right - x)) / (h + std::min(hw, 1 - h));
        float gy = (h + std::min(y - in.top, in.bottom - y)) / (h + std::min(hh, 1 - h));
        b = 1 - (1 - k) * clamp01(std::min(gx, gy));
      }
      return thin * std::min(a, b);
    });
  } else {
    std::fill(out.begin(), out.begin() + std::size_t{n} * n, 0);
  }
}

convex::Elements elements_of(const path_geometry::Path& path) {
  convex::Elements out;
  auto it = path.segments();
  while (auto s = it.next()) {
    switch (s->verb) {
      case path_geometry::PathVerb::Move:
        out.push_back(El::move(s->p[0]));
        break;
      case path_geometry::PathVerb::Line:
        out.push_back(El::line(s->p[0]));
        break;
      case path_geometry::PathVerb::Quad:
        out.push_back(El::quad(s->p[0], s->p[1]));
        break;
      case path_geometry::PathVerb::Cubic:
        out.push_back(El::cubic(s->p[0], s->p[1], s->p[2]));
        break;
      case path_geometry::PathVerb::Conic:
        out.push_back(El::conic(s->weight, s->p[0], s->p[1]));
        break;
      case path_geometry::PathVerb::Close:
        out.push_back(El::close());
        break;
    }
  }
  return out;
}

namespace {

// The shape's outline in icon units; conics are kept.
std::optional<path_geometry::Path> build_path(const ElementShape& shape, float tolerance) {
  path_geometry::PathBuilder b;
  b.conic_tolerance = tolerance;
  b.keep_conics = true;
  if (const auto* p = std::get_if<ElementShape::Path>(&shape.shape)) {
    for (const El& e : p->els) {
      switch (e.kind) {
        case El::Kind::Move:
          b.move_to(e.p[0]);
          break;
        case El::Kind::Line:
          b.line_to(e.p[0]);
          break;
        case El::Kind::Quad:
          b.quad_to(e.p[0], e.p[1]);
          break;
        case El::Kind::Cubic:
          b.cubic_to(e.p[0], e.p[1], e.p[2]);
          break;
        case El::Kind::Conic:
          b.conic_to(e.p[0], e.p[1], e.w);
          break;
        case El::Kind::Close:
          b.close();
          break;
      }
    }
  } else if (const auto* e = std::get_if<ElementShape::Ellipse>(&shape.shape)) {
    auto r = path_geometry::Rect::from_ltrb(e->cx - e->rx, e->cy - e->ry, e->cx + e->rx, e->cy + e->ry);
    if (!r) return std::nullopt;
    b.push_oval(*r);
  } else {
    const auto& rc = std::get<ElementShape::Rect>(shape.shape);
    float r = std::min({rc.radius, (rc.right - rc.left) / 2, (rc.bottom - rc.top) / 2});
    if (r <= 0) {
      b.move_to(rc.left, rc.top);
      b.line_to(rc.right, rc.top);
      b.line_to(rc.right, rc.bottom);
      b.line_to(rc.left, rc.bottom);
    } else {
      b.move_to(rc.left + r, rc.top);
      b.line_to(rc.right - r, rc.top);
      b.conic_to(rc.right, rc.top, rc.right, rc.top + r, ROOT_2_OVER_2);
      b.line_to(rc.right, rc.bottom - r);
      b.conic_to(rc.right, rc.bottom, rc.right - r, rc.bottom, ROOT_2_OVER_2);
      b.line_to(rc.left + r, rc.bottom);
      b.conic_to(rc.left, rc.bottom, rc.left, rc.bottom - r, ROOT_2_OVER_2);
      b.line_to(rc.left, rc.top + r);
      b.conic_to(rc.left, rc.top, rc.left + r, rc.top, ROOT_2_OVER_2);
    }
    b.close();
  }
  return std::move(b).finish();
}

float axis_length(float p, float q) {
  float sq = p * p + q * q;
  if (std::isinf(sq)) return static_cast<float>(std::sqrt(double{p} * p + double{q} * q));
  return std::sqrt(sq);
}

bool transform_usable(const IconTransform& t) {
  for (float v : {t.a, t.b, t.c, t.d, t.e, t.f}) {
    if (!std::isfinite(v)) return false;
  }
  return std::max({std::fabs(t.a), std::fabs(t.b), std::fabs(t.c), std::fabs(t.d)}) <= 4096 &&
         std::max(std::fabs(t.e), std::fabs(t.f)) <= 65536;
}

}  // namespace

convex::Elements elements(const ElementShape& shape) {
  if (const auto* p = std::get_if<ElementShape::Path>(&shape.shape)) return {p->els.begin(), p->els.end()};
  if (const auto* e = std::get_if<ElementShape::Ellipse>(&shape.shape)) {
    float l = e->cx - e->rx, r = e->cx + e->rx, t = e->cy - e->ry, b = e->cy + e->ry;
    float mid_x = l * 0.5f + r * 0.5f, mid_y = t * 0.5f + b * 0.5f;
    return {El::move({r, mid_y}),
            El::conic(ROOT_2_OVER_2, {r, b}, {mid_x, b}),
            El::conic(ROOT_2_OVER_2, {l, b}, {l, mid_y}),
            El::conic(ROOT_2_OVER_2, {l, t}, {mid_x, t}),
            El::conic(ROOT_2_OVER_2, {r, t}, {r, mid_y}),
            El::close()};
  }
  // A rectangle: the outline the general path draws.
  auto path = build_path(shape, 0.25f);
  return path ? elements_of(*path) : convex::Elements{};
}

void render_aaa(const ElementShape& shape, const std::optional<IconStroke>& stroke, bool even_odd,
                const IconTransform& t, std::uint32_t n, std::span<std::uint8_t> out, float dx, float dy) {
  const std::size_t len = std::min(out.size(), std::size_t{n} * n);
  std::fill(out.begin(), out.begin() + len, 0);
  if (!transform_usable(t)) return;
  float s = std::max(axis_length(t.a, t.c), axis_length(t.b, t.d));
  if (!(s > 0) || !std::isfinite(s)) s = 1;
  if (s > 256) return;

  auto path = build_path(shape, 0.25f / s);
  if (!path) return;
  if (stroke) {
    static constexpr path_geometry::StrokeCap CAPS[] = {path_geometry::StrokeCap::Butt,
                                                        path_geometry::StrokeCap::Square,
                                                        path_geometry::StrokeCap::Round};
    static constexpr path_geometry::StrokeJoin JOINS[] = {path_geometry::StrokeJoin::Bevel,
                                                          path_geometry::StrokeJoin::Miter,
                                                          path_geometry::StrokeJoin::Round};
    path_geometry::StrokeParams params{stroke->width, stroke->miter_limit, CAPS[static_cast<int>(stroke->cap)],
                                       JOINS[static_cast<int>(stroke->join)]};
    path = path->stroke(params, s);
    if (!path) return;
  }

  // One convex outline is drawn by the convex filler, curves and all.
  const bool ellipse_fill = !stroke && std::holds_alternative<ElementShape::Ellipse>(shape.shape);
  const convex::Elements outline = ellipse_fill ? elements(shape) : elements_of(*path);
  const convex::Direction dir = convex::direction(outline);
  if (dir.convex && dir.winding != 0) {
    if (auto mesh = convex::fill::fill(outline, convex::detail::shifted(t, dx, dy), dir.winding)) {
      convex::raster::fill_quad_edges(*mesh, {dx, dy}, n, out);
    }
    return;
  }

  // The scan converter runs in a frame just around the shape's device bounds.
  const float fx = std::floor(t.e), fy = std::floor(t.f);
  path_geometry::Transform linear{t.a, t.c, t.b, t.d, t.e - fx, t.f - fy};
  const path_geometry::Rect& bd = path->bounds;
  Point corners[4] = {{bd.left, bd.top}, {bd.right, bd.top}, {bd.right, bd.bottom}, {bd.left, bd.bottom}};
  linear.map_points(corners);
  float mx = INFINITY, my = INFINITY, Mx = -INFINITY, My = -INFINITY;
  for (Point c : corners) {
    if (!std::isfinite(c.x) || !std::isfinite(c.y)) return;
    mx = std::min(mx, c.x);
    my = std::min(my, c.y);
    Mx = std::max(Mx, c.x);
    My = std::max(My, c.y);
  }
  const float nf = static_cast<float>(n);
  if (fx + mx > nf + 2 || fy + my > nf + 2 || fx + Mx < -2 || fy + My < -2) return;
  const double w = double{std::ceil(Mx)} - std::floor(mx) + 2;
  const double h = double{std::ceil(My)} - std::floor(my) + 2;
  const double limit = std::min(std::max(4.0 * n, 256.0), 2048.0);
  if (!std::isfinite(w) || !std::isfinite(h) || w < 0 || h < 0 || w > limit || h > limit || w * h > 1048576) return;

  auto device = std::move(*path).transform(linear);
  if (!device) return;
  device = std::move(*device).transform(
      path_geometry::Transform::from_translate(1 - std::floor(mx), 1 - std::floor(my)));
  if (!device) return;
  const auto sw = static_cast<std::uint32_t>(w), sh = static_cast<std::uint32_t>(h);
  std::vector<std::uint8_t> scratch(std::size_t{sw} * sh, 0);
  aaa::fill(*device, stroke ? false : even_odd, sw, sh, scratch);

  const std::int64_t ox = static_cast<std::int64_t>(std::trunc(fx + std::floor(mx) - 1));
  const std::int64_t oy = static_cast<std::int64_t>(std::trunc(fy + std::floor(my) - 1));
  for (std::uint32_t row = 0; row < sh; ++row) {
    std::int64_t Y = oy + row;
    if (Y < 0 || Y >= n) continue;
    for (std::uint32_t col = 0; col < sw; ++col) {
      std::int64_t X = ox + col;
      if (X < 0 || X >= n) continue;
      std::size_t at = static_cast<std::size_t>(Y) * n + static_cast<std::size_t>(X);
      if (at < len) out[at] = scratch[std::size_t{row} * sw + col];
    }
  }
}

}  // namespace rivi_rodu::icon::area
