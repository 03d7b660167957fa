#include <algorithm>
#include <cmath>
#include <path_geometry/path_geometry.hpp>

namespace path_geometry {

namespace {

bool between(float a, float b, float c) { return (a - b) * (c - b) <= 0; }

// The conic halved at t = ½; both halves share the new weight.
void chop(const Conic& c, Conic& first, Conic& second) {
  float w = c.weight;
  float scale = 1.0f / (1.0f + w);
  Point p0 = c.points[0], p1 = c.points[1], p2 = c.points[2];
  Point wp1 = p1 * w;
  Point m = (p0 + (wp1 + wp1) + p2) * scale * 0.5f;
  if (!m.is_finite()) {
    double wd = w;
    double w2 = wd * 2.0;
    double scale_half = 1.0 / (1.0 + wd) * 0.5;
    m.x = static_cast<float>((static_cast<double>(p0.x) + w2 * p1.x + p2.x) * scale_half);
    m.y = static_cast<float>((static_cast<double>(p0.y) + w2 * p1.y + p2.y) * scale_half);
  }
  float new_w = std::sqrt(0.5f + w * 0.5f);
  first = {{p0, (p0 + wp1) * scale, m}, new_w};
  second = {{m, (wp1 + p2) * scale, p2}, new_w};

  // Keep pieces of a conic that is monotonic in y monotonic: the scan converter needs it.
  if (between(p0.y, p1.y, p2.y)) {
    float my = first.points[2].y;
    if (!between(p0.y, my, p2.y)) {
      my = std::fabs(my - p0.y) < std::fabs(my - p2.y) ? p0.y : p2.y;
      first.points[2].y = my;
      second.points[0].y = my;
    }
    if (!between(p0.y, first.points[1].y, my)) first.points[1].y = p0.y;
    if (!between(my, second.points[1].y, p2.y)) second.points[1].y = p2.y;
  }
}

// numer / denom when it lies strictly inside (0, 1).
std::optional<float> valid_unit_divide(float numer, float denom) {
  if (numer < 0) {
    numer = -numer;
    denom = -denom;
  }
  if (denom == 0 || numer == 0 || numer >= denom) return std::nullopt;
  float r = numer / denom;
  if (!(r > 0 && r < 1)) return std::nullopt;
  return r;
}

}  // namespace

std::span<Point> subdivide(const Conic& conic, std::span<Point> out, std::uint8_t level) {
  if (level == 0) {
    out[0] = conic.points[1];
    out[1] = conic.points[2];
    return out.subspan(2);
  }
  Conic a, b;
  chop(conic, a, b);
  auto rest = subdivide(a, out, level - 1);
  return subdivide(b, rest, level - 1);
}

std::optional<AutoConicToQuads> AutoConicToQuads::compute(Point start, Point control, Point end, float weight,
                                                          float tolerance) {
  if (tolerance < 0 || !std::isfinite(tolerance)) return std::nullopt;
  if (!start.is_finite() || !control.is_finite() || !end.is_finite()) return std::nullopt;

  float a = weight - 1;
  float k = a / (4 * (2 + a));
  float ex = k * (start.x - 2 * control.x + end.x);
  float ey = k * (start.y - 2 * control.y + end.y);
  float error = std::sqrt(ex * ex + ey * ey);
  std::uint8_t pow2 = 4;
  for (std::uint8_t n = 0; n < 4; ++n) {
    if (error <= tolerance) {
      pow2 = n;
      break;
    }
    error *= 0.25f;
  }

  AutoConicToQuads r;
  std::size_t count = std::size_t{1} << pow2;
  r.points[0] = start;
  subdivide(Conic{{start, control, end}, weight}, std::span<Point>(r.points).subspan(1, 2 * count), pow2);
  bool finite = true;
  for (std::size_t i = 0; i < 2 * count + 1; ++i) finite = finite && r.points[i].is_finite();
  if (!finite) {
    for (std::size_t i = 1; i < 2 * count; ++i) r.points[i] = control;
  }
  r.len = static_cast<std::uint8_t>(count);
  return r;
}

std::optional<std::span<Conic>> Conic::build_unit_arc(Point unit_start, Point unit_stop, ArcDirection dir,
                                                      const Transform& user_transform, std::array<Conic, 5>& out) {
  float x = unit_start.dot(unit_stop);
  float y = unit_start.cross(unit_stop);
  float abs_y = std::fabs(y);
  if (abs_y <= SCALAR_NEARLY_ZERO && x > 0 &&
      ((y >= 0 && dir == ArcDirection::Clockwise) || (y <= 0 && dir == ArcDirection::CounterClockwise))) {
    return std::nullopt;
  }
  if (dir == ArcDirection::CounterClockwise) y = -y;

  std::size_t quadrant = 0;
  if (y == 0) {
    quadrant = 2;
  } else if (x == 0) {
    quadrant = y > 0 ? 1 : 3;
  } else {
    quadrant = (y < 0 ? 2 : 0) + ((x < 0) != (y < 0) ? 1 : 0);
  }

  static constexpr Point QUADRANT_POINTS[8] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
  std::size_t count = 0;
  for (std::size_t i = 0; i < quadrant; ++i) {
    out[count++] = Conic{{QUADRANT_POINTS[2 * i], QUADRANT_POINTS[2 * i + 1], QUADRANT_POINTS[(2 * i + 2) % 8]},
                         SCALAR_ROOT_2_OVER_2};
  }

  Point last = QUADRANT_POINTS[2 * quadrant];
  Point final_pt{x, y};
  float d = last.dot(final_pt);
  if (d < 1) {
    float cos_half = std::sqrt((1 + d) / 2);
    Point off = last + final_pt;
    off.set_length(1 / cos_half);
    if ((last - off).can_normalize()) out[count++] = Conic{{last, off, final_pt}, cos_half};
  }

  Transform ts{unit_start.x, -unit_start.y, unit_start.y, unit_start.x, 0, 0};
  if (dir == ArcDirection::CounterClockwise) ts = concat(ts, Transform::from_scale(1, -1));
  ts = concat(user_transform, ts);
  for (std::size_t i = 0; i < count; ++i) ts.map_points(out[i].points);

  if (count == 0) return std::nullopt;
  return std::span<Conic>(out.data(), count);
}

std::size_t find_unit_quad_roots(float a, float b, float c, std::array<float, 3>& roots) {
  if (a == 0) {
    if (auto r = valid_unit_divide(-c, b)) {
      roots[0] = *r;
      return 1;
    }
    return 0;
  }
  double dr = static_cast<double>(b) * b - 4.0 * static_cast<double>(a) * c;
  if (dr < 0) return 0;
  float r = static_cast<float>(std::sqrt(dr));
  if (!std::isfinite(r)) return 0;
  float q = b < 0 ? -(b - r) / 2 : -(b + r) / 2;
  std::size_t n = 0;
  if (auto t = valid_unit_divide(q, a)) roots[n++] = *t;
  if (auto t = valid_unit_divide(c, q)) roots[n++] = *t;
  if (n == 2) {
    if (roots[0] > roots[1]) std::swap(roots[0], roots[1]);
    if (roots[0] == roots[1]) n = 1;
  }
  return n;
}

Point eval_cubic_pos_at(const std::array<Point, 4>& p, float t) {
  // The power form: ((A·t + B)·t + C)·t + D.
  auto axis = [t](float p0, float p1, float p2, float p3) {
    float a = p3 + 3 * (p1 - p2) - p0;
    float b = 3 * (p2 - 2 * p1 + p0);
    float c = 3 * (p1 - p0);
    return ((a * t + b) * t + c) * t + p0;
  };
  return {axis(p[0].x, p[1].x, p[2].x, p[3].x), axis(p[0].y, p[1].y, p[2].y, p[3].y)};
}

namespace {

Point cubic_derivative(const std::array<Point, 4>& p, float t) {
  Point a = p[3] + (p[1] - p[2]) * 3 - p[0];
  Point b = (p[2] - p[1] * 2 + p[0]) * 2;
  Point c = p[1] - p[0];
  return (a * t + b) * t + c;
}

}  // namespace

Point eval_cubic_tangent_at(const std::array<Point, 4>& p, float t) {
  if ((t == 0 && p[0] == p[1]) || (t == 1 && p[2] == p[3])) {
    Point tangent = t == 0 ? p[2] - p[0] : p[3] - p[1];
    if (tangent.is_zero()) tangent = p[3] - p[0];
    return tangent;
  }
  return cubic_derivative(p, t);
}

std::span<float> find_cubic_max_curvature(const std::array<Point, 4>& p, std::array<float, 3>& t_values) {
  // F'·F'' per axis, then the two axes added.
  auto axis = [](float p0, float p1, float p2, float p3) {
    float a = p1 - p0;
    float b = p2 - 2 * p1 + p0;
    float c = p3 + 3 * (p1 - p2) - p0;
    return std::array<float, 4>{c * c, 3 * b * c, 2 * b * b + c * a, a * b};
  };
  auto cx = axis(p[0].x, p[1].x, p[2].x, p[3].x);
  auto cy = axis(p[0].y, p[1].y, p[2].y, p[3].y);
  float coeff[4];
  for (int i = 0; i < 4; ++i) coeff[i] = cx[i] + cy[i];

  if (std::fabs(coeff[0]) <= SCALAR_NEARLY_ZERO) {
    std::size_t n = find_unit_quad_roots(coeff[1], coeff[2], coeff[3], t_values);
    return std::span<float>(t_values.data(), n);
  }

  auto clamp_unit = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; };
  float inv = 1 / coeff[0];
  float a = coeff[1] * inv;
  float b = coeff[2] * inv;
  float c = coeff[3] * inv;
  float q = (a * a - b * 3) / 9;
  float r = (2 * a * a * a - 9 * a * b + 27 * c) / 54;
  float q3 = q * q * q;
  float r2_minus_q3 = r * r - q3;
  float adiv3 = a / 3;

  if (r2_minus_q3 < 0) {
    float theta = std::acos(std::clamp(r / std::sqrt(q3), -1.0f, 1.0f));
    float neg2_root_q = -2 * std::sqrt(q);
    constexpr float TAU = 6.2831855f;
    t_values[0] = clamp_unit(neg2_root_q * std::cos(theta / 3) - adiv3);
    t_values[1] = clamp_unit(neg2_root_q * std::cos((theta + TAU) / 3) - adiv3);
    t_values[2] = clamp_unit(neg2_root_q * std::cos((theta - TAU) / 3) - adiv3);
    std::sort(t_values.begin(), t_values.end());
    std::size_t n = 1;
    for (std::size_t i = 1; i < 3; ++i) {
      if (t_values[i] != t_values[n - 1]) t_values[n++] = t_values[i];
    }
    return std::span<float>(t_values.data(), n);
  }
  float s = std::pow(std::fabs(r) + std::sqrt(r2_minus_q3), 0.3333333f);
  if (r > 0) s = -s;
  if (s != 0) s += q / s;
  t_values[0] = clamp_unit(s - adiv3);
  return std::span<float>(t_values.data(), 1);
}

std::optional<float> find_cubic_cusp(const std::array<Point, 4>& p) {
  if (p[0] == p[1] || p[2] == p[3]) return std::nullopt;
  auto on_same_side = [&p](std::size_t l, std::size_t t) {
    Point line = p[l + 1] - p[l];
    float c0 = line.cross(p[t] - p[l]);
    float c1 = line.cross(p[t + 1] - p[l]);
    return c0 * c1 >= 0;
  };
  if (on_same_side(2, 0) || on_same_side(0, 2)) return std::nullopt;
  std::array<float, 3> ts{};
  float precision = ((p[1] - p[0]).length_sqd() + (p[2] - p[1]).length_sqd() + (p[3] - p[2]).length_sqd()) * 1e-8f;
  for (float t : find_cubic_max_curvature(p, ts)) {
    if (!(t > 0 && t < 1)) continue;
    Point d = cubic_derivative(p, t);
    if (d.length_sqd() < precision) return t;
  }
  return std::nullopt;
}

}  // namespace path_geometry
