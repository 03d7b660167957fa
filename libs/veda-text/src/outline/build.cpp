#include <rivi_rodu/outline/build.hpp>

#include <typeset/font.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace rivi_rodu::outline::build {

namespace {

using store::bits;
using store::Texel;

double build_cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }

Point build_mid(Point a, Point b) { return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5}; }

Point build_bezier(const Point& p0, const Point& p1, const Point& p2, const Point& p3, double t) {
  const double s = 1 - t;
  const double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
  return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

Point build_tangent(const Point& p0, const Point& p1, const Point& p2, const Point& p3, double t) {
  const double s = 1 - t;
  const double a = s * s, b = 2 * t * s, c = t * t;
  return {3 * (a * (p1.x - p0.x) + b * (p2.x - p1.x) + c * (p3.x - p2.x)),
          3 * (a * (p1.y - p0.y) + b * (p2.y - p1.y) + c * (p3.y - p2.y))};
}

// Direction class of a piece from its ends as 32-bit floats.
std::uint32_t build_class(const Segment& s) {
  const float x0 = static_cast<float>(s.p0.x), y0 = static_cast<float>(s.p0.y);
  const float x1 = static_cast<float>(s.p2.x), y1 = static_cast<float>(s.p2.y);
  const std::uint32_t y = y1 > y0 ? 2 : (y1 < y0 ? 0 : 1);
  const std::uint32_t x = x1 > x0 ? 0 : (x1 < x0 ? 2 : 1);
  return y | x << 2;
}

// de Casteljau split at t.
void build_split(const Segment& s, double t, Segment& a, Segment& b) {
  const Point q0{s.p0.x + (s.p1.x - s.p0.x) * t, s.p0.y + (s.p1.y - s.p0.y) * t};
  const Point q1{s.p1.x + (s.p2.x - s.p1.x) * t, s.p1.y + (s.p2.y - s.p1.y) * t};
  const Point m{q0.x + (q1.x - q0.x) * t, q0.y + (q1.y - q0.y) * t};
  a = {s.p0, q0, m};
  b = {m, q1, s.p2};
}

double build_extremum(double a, double b, double c) {
  const double den = a - 2 * b + c;
  if (den == 0) return -1;
  return (a - b) / den;
}

float build_right(const Element& e) {
  return std::max({static_cast<float>(e.seg.p0.x), static_cast<float>(e.seg.p1.x), static_cast<float>(e.seg.p2.x)});
}

// Total order of floats as a signed integer key.
std::int32_t build_total(float v) {
  const auto b = std::bit_cast<std::int32_t>(v);
  return b < 0 ? static_cast<std::int32_t>(b ^ 0x7FFFFFFF) : b;
}

struct BuildState {
  std::vector<Contour> contours;
  Point current{};
  Point start{};
  bool open = false;
  double scale = 1;
  double skew = 0;

  Point map(double x, double y) const { return {scale * (x + skew * y), scale * y}; }
  void line_to_start() {
    contours.back().push_back({current, build_mid(current, start), start});
    current = start;
  }
  void move(Point p) {
    if (open && !contours.back().empty()) line_to_start();
    contours.emplace_back();
    start = current = p;
    open = true;
  }
  void line(Point p) {
    if (!contours.empty()) contours.back().push_back({current, build_mid(current, p), p});
    current = p;
  }
  void quad(Point c, Point p) {
    if (!contours.empty()) contours.back().push_back({current, c, p});
    current = p;
  }
  void cubic(Point c1, Point c2, Point p) {
    if (!contours.empty()) cubic_quads(current, c1, c2, p, contours.back());
    current = p;
  }
  void close() {
    if (open && !contours.back().empty()) line_to_start();
    open = false;
    current = start;
  }
  std::optional<OutlineRecord> finish();
};

std::optional<OutlineRecord> BuildState::finish() {
  if (open && !contours.empty() && !contours.back().empty()) line_to_start();
  double area = 0;
  bool any = false;
  for (const Contour& c : contours) {
    for (const Segment& s : c) {
      any = true;
      area += 2 * build_cross(s.p0, s.p1) + build_cross(s.p0, s.p2) + 2 * build_cross(s.p1, s.p2);
    }
  }
  if (!any) return std::nullopt;
  if (area / 6 < 0) reverse(contours);
  std::vector<Element> elements;
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const Contour& c : contours) {
    dilation_elements(c, elements);
    for (const Segment& s : c) {
      for (const Point& p : {s.p0, s.p1, s.p2}) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
      }
    }
  }
  if (!(x1 >= x0) || !(y1 >= y0)) return std::nullopt;
  OutlineRecord rec;
  rec.texels = bands(elements, y0, y1);
  rec.bounds = {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)};
  return rec;
}

}  // namespace

void cubic_quads(Point p0, Point p1, Point p2, Point p3, Contour& out) {
  const double dx = p3.x - 3 * p2.x + 3 * p1.x - p0.x, dy = p3.y - 3 * p2.y + 3 * p1.y - p0.y;
  const double err = std::hypot(dx, dy) * 1.7320508075688772 / 36 / 0.1;
  double nf = std::ceil(std::cbrt(err));
  if (!(nf >= 1)) nf = 1;
  const int n = static_cast<int>(std::min(nf, 16.0));
  for (int i = 0; i < n; ++i) {
    const double t0 = static_cast<double>(i) / n, t1 = static_cast<double>(i + 1) / n;
    const Point a = build_bezier(p0, p1, p2, p3, t0), b = build_bezier(p0, p1, p2, p3, t1);
    const Point d0 = build_tangent(p0, p1, p2, p3, t0), d1 = build_tangent(p0, p1, p2, p3, t1);
    const double k = build_cross(d0, d1);
    const Point mid = build_mid(a, b);
    Point c{};
    bool tangents = false;
    if (std::fabs(k) > 1e-12) {
      const double f = build_cross({b.x - a.x, b.y - a.y}, d1) / k;
      c = {a.x + d0.x * f, a.y + d0.y * f};
      const double dist = std::hypot(c.x - mid.x, c.y - mid.y);
      const double chord = std::hypot(b.x - a.x, b.y - a.y);
      tangents = dist <= 2 * chord;  // false for an undefined distance too
    }
    if (!tangents) {
      const Point m = build_bezier(p0, p1, p2, p3, (t0 + t1) / 2);
      c = {2 * m.x - mid.x, 2 * m.y - mid.y};
    }
    out.push_back({a, c, b});
  }
}

void reverse(std::vector<Contour>& glyph) {
  for (Contour& c : glyph) {
    std::reverse(c.begin(), c.end());
    for (Segment& s : c) std::swap(s.p0, s.p2);
  }
}

void dilation_elements(const Contour& contour, std::vector<Element>& out) {
  std::vector<Element> pieces;
  for (const Segment& s : contour) {
    if (s.p0 == s.p2) {
      pieces.push_back({s, 5 | 5 << 4});
      continue;
    }
    double ts[2];
    int nt = 0;
    for (double t : {build_extremum(s.p0.x, s.p1.x, s.p2.x), build_extremum(s.p0.y, s.p1.y, s.p2.y)}) {
      if (t > 0 && t < 1) ts[nt++] = t;
    }
    if (nt == 2) {
      if (ts[1] < ts[0]) std::swap(ts[0], ts[1]);
      if (ts[1] == ts[0]) nt = 1;
    }
    Segment rest = s;
    double done = 0;
    for (int i = 0; i < nt; ++i) {
      Segment a, b;
      build_split(rest, (ts[i] - done) / (1 - done), a, b);
      const std::uint32_t c = build_class(a);
      pieces.push_back({a, c | c << 4});
      rest = b;
      done = ts[i];
    }
    const std::uint32_t c = build_class(rest);
    pieces.push_back({rest, c | c << 4});
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Element& e = pieces[i];
    const Element& next = pieces[(i + 1) % pieces.size()];
    const bool level = e.seg.p0.y == e.seg.p1.y && e.seg.p1.y == e.seg.p2.y;
    if (!level) out.push_back(e);
    const std::uint32_t c = e.code & 15, nc = next.code & 15;
    if (c != nc) out.push_back({{e.seg.p2, e.seg.p2, e.seg.p2}, c | nc << 4 | CONNECTOR});
  }
}

std::vector<Texel> bands(std::span<const Element> elements, double y_min, double y_max) {
  const std::size_t n = elements.size();
  std::uint32_t t = 1;
  double u = 0;
  if (n >= 11) {
    t = static_cast<std::uint32_t>(std::min<std::size_t>((n + 9) / 10, 64));
    u = y_max > y_min ? t / (y_max - y_min) : 0;
  }
  const std::uint32_t count = u == 0 ? 1 : t;
  const auto band_of = [&](double y) -> std::uint32_t {
    if (u == 0) return 0;
    const double f = std::floor(u * (y - y_min));
    if (!(f >= 0)) return 0;
    return static_cast<std::uint32_t>(std::min(f, static_cast<double>(t - 1)));
  };
  std::vector<std::vector<std::uint32_t>> lists(count);
  for (std::uint32_t i = 0; i < n; ++i) {
    const Element& e = elements[i];
    if (e.code & CONNECTOR) {
      lists[band_of(e.seg.p0.y)].push_back(i);
      continue;
    }
    const std::uint32_t b0 = band_of(std::min(e.seg.p0.y, e.seg.p2.y)), b1 = band_of(std::max(e.seg.p0.y, e.seg.p2.y));
    for (std::uint32_t b = b0; b <= b1; ++b) lists[b].push_back(i);
  }
  std::vector<Texel> out(1 + count);
  out[0] = {1, count, bits(static_cast<float>(y_min)), bits(static_cast<float>(u))};
  for (std::uint32_t b = 0; b < count; ++b) {
    std::vector<std::uint32_t>& list = lists[b];
    if (list.size() >= 5) {
      std::stable_sort(list.begin(), list.end(), [&](std::uint32_t a, std::uint32_t c) {
        return build_total(build_right(elements[a])) > build_total(build_right(elements[c]));
      });
    }
    out[1 + b] = {static_cast<std::uint32_t>(out.size()), static_cast<std::uint32_t>(list.size()), 0, 0};
    for (std::uint32_t i : list) {
      const Segment& s = elements[i].seg;
      out.push_back({bits(static_cast<float>(s.p0.x)), bits(static_cast<float>(s.p0.y)), bits(static_cast<float>(s.p1.x)),
                     bits(static_cast<float>(s.p1.y))});
      out.push_back({bits(static_cast<float>(s.p2.x)), bits(static_cast<float>(s.p2.y)), elements[i].code,
                     bits(build_right(elements[i]))});
    }
  }
  return out;
}

std::optional<OutlineRecord> build(std::span<const Command> commands, double scale, double skew) {
  BuildState st;
  st.scale = scale;
  st.skew = skew;
  for (const Command& c : commands) {
    const auto pt = [&](int i) { return st.map(c.points[2 * i], c.points[2 * i + 1]); };
    switch (c.tag) {
      case Command::MOVE: st.move(pt(0)); break;
      case Command::LINE: st.line(pt(0)); break;
      case Command::QUAD: st.quad(pt(0), pt(1)); break;
      case Command::CUBIC: st.cubic(pt(0), pt(1), pt(2)); break;
      case Command::CLOSE: st.close(); break;
      default: break;
    }
  }
  return st.finish();
}

std::optional<OutlineRecord> build(const typeset::Outline& outline, double scale, double skew) {
  BuildState st;
  st.scale = scale;
  st.skew = skew;
  std::size_t k = 0;
  const auto pt = [&]() -> Point {
    if (k + 2 > outline.points.size()) return st.current;  // a short array is a malformed outline
    const Point p = st.map(outline.points[k], outline.points[k + 1]);
    k += 2;
    return p;
  };
  using V = typeset::Outline::Verb;
  for (V v : outline.verbs) {
    switch (v) {
      case V::Move: st.move(pt()); break;
      case V::Line: st.line(pt()); break;
      case V::Quad: {
        const Point c = pt();
        st.quad(c, pt());
        break;
      }
      case V::Cubic: {
        const Point c1 = pt();
        const Point c2 = pt();
        st.cubic(c1, c2, pt());
        break;
      }
      case V::Close: st.close(); break;
    }
  }
  return st.finish();
}

}  // namespace rivi_rodu::outline::build
