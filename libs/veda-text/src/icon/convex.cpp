#include <cmath>
#include <path_geometry/path_geometry.hpp>
#include <rivi_rodu/icon/convex.hpp>
#include <rivi_rodu/icon/svg_path.hpp>

namespace rivi_rodu::icon::convex {

std::span<const Point> El::points() const {
  switch (kind) {
    case Kind::Move:
    case Kind::Line:
      return {p, 1};
    case Kind::Quad:
    case Kind::Conic:
      return {p, 2};
    case Kind::Cubic:
      return {p, 3};
    case Kind::Close:
      break;
  }
  return {};
}

namespace {

constexpr float SNAP = 1.0f / 4096.0f;
constexpr float DEG_TO_RAD = 0.017453292f;
constexpr float TAU = 6.2831855f;

float snapped(float v) { return std::fabs(v) <= SNAP ? 0.0f : v; }
bool whole(float v) { return std::floor(v) == v; }

class ElementSink final : public svg_path::Sink {
 public:
  explicit ElementSink(Elements& out) : out_(out) {}
  void move_to(Point p) override { out_.push_back(El::move(p)); }
  void line_to(Point p) override { out_.push_back(El::line(p)); }
  void quad_to(Point c, Point p) override { out_.push_back(El::quad(c, p)); }
  void cubic_to(Point c1, Point c2, Point p) override { out_.push_back(El::cubic(c1, c2, p)); }
  void close() override { out_.push_back(El::close()); }
  void arc_to(bool large_arc, bool sweep, Point start, float rx, float ry, float rotation_deg, Point end) override;

 private:
  Elements& out_;
};

// Endpoint to centre form, then conics of at most 120 degrees each.
void ElementSink::arc_to(bool large_arc, bool sweep, Point start, float rx, float ry, float rotation_deg,
                         Point end) {
  float s = snapped(std::sin(-rotation_deg * DEG_TO_RAD));
  float c = snapped(std::cos(-rotation_deg * DEG_TO_RAD));
  float hx = (start.x - end.x) / 2;
  float hy = (start.y - end.y) / 2;
  float xp = c * hx - s * hy;
  float yp = s * hx + c * hy;
  float lambda = xp * xp / (rx * rx) + yp * yp / (ry * ry);
  if (lambda > 1) {
    float root = std::sqrt(lambda);
    rx = std::fabs(rx) * root;
    ry = std::fabs(ry) * root;
  } else {
    rx = std::fabs(rx);
    ry = std::fabs(ry);
  }
  auto to_unit = [&](Point p) { return Point{(p.x * c - p.y * s) / rx, (p.x * s + p.y * c) / ry}; };
  Point a = to_unit(start);
  Point b = to_unit(end);
  float d2 = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
  float f = std::sqrt(std::max(1 / d2 - 0.25f, 0.0f));
  if (large_arc == sweep) f = -f;
  float cu = (a.x + b.x) / 2 - (b.y - a.y) * f;
  float cv = (a.y + b.y) / 2 + (b.x - a.x) * f;
  float theta0 = std::atan2(a.y - cv, a.x - cu);
  float delta = std::atan2(b.y - cv, b.x - cu) - theta0;
  if (sweep && delta < 0) delta += TAU;
  if (!sweep && delta > 0) delta -= TAU;
  if (std::fabs(delta) < 3.1415927e-6f) {
    out_.push_back(El::line(end));
    return;
  }
  float n = std::ceil(std::fabs(delta) / 2.0943952f);
  float step = delta / n;
  float t = std::tan(step / 2);
  if (!std::isfinite(t)) return;
  float w = std::sqrt(0.5f + std::cos(step) / 2);
  // Quarter circles on whole numbers come out exact.
  bool round_points = std::fabs(1.5707964f - std::fabs(step)) <= SNAP && whole(rx) && whole(ry) &&
                      whole(end.x) && whole(end.y);
  float sr = snapped(std::sin(rotation_deg * DEG_TO_RAD));
  float cr = snapped(std::cos(rotation_deg * DEG_TO_RAD));
  auto from_unit = [&](float u, float v) {
    Point p{cr * rx * u - sr * ry * v, sr * rx * u + cr * ry * v};
    if (round_points) p = {std::round(p.x), std::round(p.y)};
    return p;
  };
  const int count = static_cast<int>(n);
  for (int i = 1; i <= count; ++i) {
    float theta = theta0 + static_cast<float>(i) * step;
    float st = snapped(std::sin(theta));
    float ct = snapped(std::cos(theta));
    Point e = from_unit(cu + ct, cv + st);
    Point ctl = from_unit(cu + ct + t * st, cv + st - t * ct);
    out_.push_back(El::conic(w, ctl, e));
  }
  if (!out_.empty() && out_.back().kind == El::Kind::Conic) out_.back().p[1] = end;
}

}  // namespace

Elements parse(std::string_view d) {
  Elements out;
  ElementSink sink(out);
  svg_path::parse_into(d, sink);
  return out;
}

namespace {

class TurnWalk {
 public:
  // False once the outline is known not to be convex.
  bool edge_to(Point p) {
    if (p == current_) return true;
    if (!have_edge_) {
      first_edge_ = prev_edge_ = p - current_;
      have_edge_ = true;
    } else if (!turn(prev_edge_, p - current_, true)) {
      return false;
    }
    current_ = p;
    return true;
  }
  void start(Point p) { first_ = current_ = p; }
  bool close() {
    if (!have_edge_) return true;
    if (current_ != first_) {
      Point closing = first_ - current_;
      if (!turn(prev_edge_, closing, true)) return false;
      return turn(closing, first_edge_, false);
    }
    return turn(prev_edge_, first_edge_, false);
  }
  int winding() const { return sign_; }

 private:
  bool turn(Point prev, Point e, bool keep) {
    float cross = prev.x * e.y - prev.y * e.x;
    if (!std::isfinite(cross)) return false;
    if (cross != 0) {
      int s = cross > 0 ? 1 : -1;
      if (sign_ != 0 && s != sign_) return false;
      sign_ = s;
      if (keep) prev_edge_ = e;
    } else if (prev.dot(e) < 0) {
      if (++reversals_ >= 3) return false;
      if (keep) prev_edge_ = e;
    }
    return true;
  }

  Point first_, current_, first_edge_, prev_edge_;
  bool have_edge_ = false;
  int sign_ = 0;
  int reversals_ = 0;
};

// More than three sign changes of x or y along the outline cannot be one convex turn.
bool too_many_sign_changes(const std::vector<Point>& pts) {
  int changes_x = 0, changes_y = 0;
  bool have_prev = false, prev_nx = false, prev_ny = false;
  bool finite = true;
  auto visit = [&](Point d) {
    if (d.is_zero()) return;
    if (!std::isfinite(d.x) || !std::isfinite(d.y)) {
      finite = false;
      return;
    }
    bool nx = d.x < 0, ny = d.y < 0;
    if (!have_prev || nx != prev_nx) ++changes_x;
    if (!have_prev || ny != prev_ny) ++changes_y;
    have_prev = true;
    prev_nx = nx;
    prev_ny = ny;
  };
  for (std::size_t i = 1; i < pts.size(); ++i) visit(pts[i] - pts[i - 1]);
  visit(pts.front() - pts.back());
  return !finite || changes_x > 3 || changes_y > 3;
}

}  // namespace

Direction direction(std::span<const El> els) {
  const Direction not_convex{false, 0};
  std::vector<Point> pts;
  for (const El& el : els) {
    for (Point p : el.points()) pts.push_back(p);
  }
  if (pts.size() >= 4 && too_many_sign_changes(pts)) return not_convex;

  TurnWalk walk;
  bool started = false;
  bool ended = false;
  for (const El& el : els) {
    if (ended) {
      if (el.kind != El::Kind::Move) return not_convex;
      continue;
    }
    if (el.kind == El::Kind::Move || el.kind == El::Kind::Close) {
      if (!started) {
        if (el.kind == El::Kind::Move) walk.start(el.p[0]);
        continue;
      }
      if (!walk.close()) return not_convex;
      ended = true;
      continue;
    }
    started = true;
    for (Point p : el.points()) {
      if (!walk.edge_to(p)) return not_convex;
    }
  }
  if (started && !ended && !walk.close()) return not_convex;
  return {true, walk.winding()};
}

std::vector<Point> conic_quads(Point start, Point control, Point end, float weight) {
  auto quads = path_geometry::AutoConicToQuads::compute(start, control, end, weight, 0.25f);
  if (!quads) return {control, end};
  return std::vector<Point>(quads->points.begin() + 1, quads->points.begin() + 1 + 2 * quads->len);
}

}  // namespace rivi_rodu::icon::convex
