#include <algorithm>
#include <cmath>
#include <path_geometry/path_builder.hpp>
#include <path_geometry/path_geometry.hpp>
#include <path_geometry/stroker.hpp>
#include <utility>

namespace path_geometry {

namespace {

constexpr float NEARLY_ZERO = SCALAR_NEARLY_ZERO;
constexpr int QUAD_RECURSION_LIMIT = 33;
constexpr int CUBIC_RECURSION_LIMIT_SEARCHING = 15;
constexpr int CUBIC_RECURSION_LIMIT_FOUND = 78;
// The depth limits bound the recursion, not its breadth: a curve of huge extent under a thin
// stroke could split both halves down to them. Past this many splits per side of a curve,
// the rest is drawn as at the depth limit. Ordinary curves use a few dozen.
constexpr int SPLIT_BUDGET = 4096;

Point rotate_ccw(Point p) { return {p.y, -p.x}; }
Point rotate_cw(Point p) { return {-p.y, p.x}; }
bool degenerate_vector(Point v) { return !v.can_normalize(); }
bool is_clockwise(Point before, Point after) { return before.x * after.y > before.y * after.x; }

// Squared distance from p to the segment a→b, or to a when p projects outside it.
float pt_to_line(Point p, Point a, Point b) {
  Point dxy = b - a;
  Point ab0 = p - a;
  float numer = dxy.dot(ab0);
  float denom = dxy.dot(dxy);
  float t = numer / denom;
  if (t >= 0 && t <= 1) {
    Point hit = a + dxy * t;
    return hit.distance_to_sqd(p);
  }
  return ab0.length_sqd();
}

enum class AngleKind { NearlyLine, Shallow, Sharp, Nearly180 };

AngleKind angle_kind(float dot) {
  if (dot >= 0) return std::fabs(1 - dot) <= NEARLY_ZERO ? AngleKind::NearlyLine : AngleKind::Shallow;
  return std::fabs(1 + dot) <= NEARLY_ZERO ? AngleKind::Nearly180 : AngleKind::Sharp;
}

// ---- Caps: pivot, normal, stop, adjacent segment is a line, builder.

using Capper = void (*)(Point, Point, Point, bool, PathBuilder&);

void butt_capper(Point, Point, Point stop, bool, PathBuilder& path) { path.line_to(stop); }

void round_capper(Point pivot, Point normal, Point stop, bool, PathBuilder& path) {
  Point parallel = rotate_cw(normal);
  Point c = pivot + parallel;
  path.conic_to(c + normal, c, SCALAR_ROOT_2_OVER_2);
  path.conic_to(c - normal, stop, SCALAR_ROOT_2_OVER_2);
}

void square_capper(Point pivot, Point normal, Point stop, bool adjacent_is_line, PathBuilder& path) {
  Point parallel = rotate_cw(normal);
  if (adjacent_is_line) {
    path.set_last_point(pivot + normal + parallel);
    path.line_to(pivot - normal + parallel);
  } else {
    path.line_to(pivot + normal + parallel);
    path.line_to(pivot - normal + parallel);
    path.line_to(stop);
  }
}

// ---- Joins: before unit normal, pivot, after unit normal, radius, inverse miter limit,
// previous is line, current is line, inner and outer builders.

struct Sides {
  PathBuilder* inner;
  PathBuilder* outer;
  void swap() { std::swap(inner, outer); }
};

using Joiner = void (*)(Point, Point, Point, float, float, bool, bool, Sides);

void handle_inner_join(Point pivot, Point after, PathBuilder& inner) {
  // Through the pivot, so the inner side does not cut across when the radius exceeds the
  // segments.
  inner.line_to(pivot);
  inner.line_to(pivot - after);
}

void bevel_joiner(Point before_unit, Point pivot, Point after_unit, float radius, float, bool, bool, Sides sides) {
  Point after = after_unit * radius;
  if (!is_clockwise(before_unit, after_unit)) {
    sides.swap();
    after = -after;
  }
  sides.outer->line_to(pivot + after);
  handle_inner_join(pivot, after, *sides.inner);
}

void round_joiner(Point before_unit, Point pivot, Point after_unit, float radius, float, bool, bool, Sides sides) {
  if (angle_kind(before_unit.dot(after_unit)) == AngleKind::NearlyLine) return;
  Point before = before_unit;
  Point after = after_unit;
  ArcDirection dir = ArcDirection::Clockwise;
  if (!is_clockwise(before, after)) {
    sides.swap();
    before = -before;
    after = -after;
    dir = ArcDirection::CounterClockwise;
  }
  Transform ts{radius, 0, 0, radius, pivot.x, pivot.y};
  std::array<Conic, 5> storage;
  auto conics = Conic::build_unit_arc(before, after, dir, ts, storage);
  if (!conics) return;
  for (const Conic& c : *conics) sides.outer->conic_to(c.points[1], c.points[2], c.weight);
  handle_inner_join(pivot, after * radius, *sides.inner);
}

void miter_joiner_inner(Point before_unit, Point pivot, Point after_unit, float radius, float inv_miter_limit,
                        bool miter_clip, bool prev_is_line, bool curr_is_line, Sides sides) {
  auto blunt_or_clipped = [&](Point before, Point mid, Point after) {
    Point after_r = after * radius;
    if (miter_clip) {
      mid.normalize();
      float cos_beta = before.dot(mid);
      float sin_beta = before.cross(mid);
      float x = std::fabs(sin_beta) <= NEARLY_ZERO ? 1 / inv_miter_limit : (1 / inv_miter_limit - cos_beta) / sin_beta;
      Point before_r = before * radius;
      Point c1 = pivot + before_r + rotate_cw(before_r) * x;
      Point c2 = pivot + after_r + rotate_ccw(after_r) * x;
      if (prev_is_line) {
        sides.outer->set_last_point(c1);
      } else {
        sides.outer->line_to(c1);
      }
      sides.outer->line_to(c2);
    }
    sides.outer->line_to(pivot + after_r);
    handle_inner_join(pivot, after_r, *sides.inner);
  };
  auto plain_miter = [&](Point mid, Point after) {
    Point after_r = after * radius;
    if (prev_is_line) {
      sides.outer->set_last_point(pivot + mid);
    } else {
      sides.outer->line_to(pivot + mid);
    }
    if (!curr_is_line) sides.outer->line_to(pivot + after_r);
    handle_inner_join(pivot, after_r, *sides.inner);
  };

  float dot = before_unit.dot(after_unit);
  AngleKind kind = angle_kind(dot);
  Point before = before_unit;
  Point after = after_unit;
  if (kind == AngleKind::NearlyLine) return;
  if (kind == AngleKind::Nearly180) {
    blunt_or_clipped(before, (after - before) * (radius / 2), after);
    return;
  }
  bool ccw = !is_clockwise(before, after);
  if (ccw) {
    sides.swap();
    before = -before;
    after = -after;
  }
  // An upright right angle needs no square root.
  if (dot == 0 && inv_miter_limit <= SCALAR_ROOT_2_OVER_2) {
    plain_miter((before + after) * radius, after);
    return;
  }
  Point mid;
  if (kind == AngleKind::Sharp) {
    mid = {after.y - before.y, before.x - after.x};
    if (ccw) mid = -mid;
  } else {
    mid = before + after;
  }
  float sin_half = std::sqrt((1 + dot) / 2);
  if (sin_half < inv_miter_limit) {
    blunt_or_clipped(before, mid, after);
    return;
  }
  mid.set_length(radius / sin_half);
  plain_miter(mid, after);
}

void miter_joiner(Point before, Point pivot, Point after, float radius, float inv_limit, bool prev_line,
                  bool curr_line, Sides sides) {
  miter_joiner_inner(before, pivot, after, radius, inv_limit, false, prev_line, curr_line, sides);
}

void miter_clip_joiner(Point before, Point pivot, Point after, float radius, float inv_limit, bool prev_line,
                       bool curr_line, Sides sides) {
  miter_joiner_inner(before, pivot, after, radius, inv_limit, true, prev_line, curr_line, sides);
}

// ---- Curve fitting state.

enum class StrokeSide : std::int8_t { Outer = 1, Inner = -1 };
enum class FitResult { Split, Degenerate, Quad };
enum class IntersectMode { ControlPoint, ResultOnly };
enum class Reduction { Point, Line, Quad, Degenerate, Degenerate2, Degenerate3 };

struct QuadConstruct {
  Point quad[3];
  Point tangent_start;
  Point tangent_end;
  float start_t = 0;
  float mid_t = 0;
  float end_t = 0;
  bool start_set = false;
  bool end_set = false;
  bool opposite_tangents = false;

  bool init(float start, float end) {
    start_t = start;
    float mid = (start + end) / 2;
    mid_t = std::isfinite(mid) ? std::clamp(mid, 0.0f, 1.0f) : 0.0f;
    end_t = end;
    start_set = false;
    end_set = false;
    return start_t < mid_t && mid_t < end_t;
  }
  bool init_with_start(const QuadConstruct& parent) {
    if (!init(parent.start_t, parent.mid_t)) return false;
    quad[0] = parent.quad[0];
    tangent_start = parent.tangent_start;
    start_set = true;
    return true;
  }
  bool init_with_end(const QuadConstruct& parent) {
    if (!init(parent.mid_t, parent.end_t)) return false;
    quad[2] = parent.quad[2];
    tangent_end = parent.tangent_end;
    end_set = true;
    return true;
  }
};

Point quad_at(const Point* q, float t) {
  Point b = (q[1] - q[0]) * 2;
  Point a = q[0] - q[1] * 2 + q[2];
  return q[0] + (b + a * t) * t;
}

Point conic_at(const Point* p, float w, float t) {
  Point n = p[0] + ((p[1] * w - p[0]) * 2 + (p[2] - p[1] * w * 2 + p[0]) * t) * t;
  float d = 1 + t * (2 * (w - 1) - t * 2 * (w - 1));
  return {n.x / d, n.y / d};
}

bool quad_in_line(const Point* q) {
  float pt_max = -1;
  int outer1 = 0, outer2 = 0;
  for (int i = 0; i < 2; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      Point d = q[j] - q[i];
      float m = std::max(std::fabs(d.x), std::fabs(d.y));
      if (pt_max < m) {
        outer1 = i;
        outer2 = j;
        pt_max = m;
      }
    }
  }
  int mid = outer1 ^ outer2 ^ 3;
  float line_slop = pt_max * pt_max * 0.000005f;
  return pt_to_line(q[mid], q[outer1], q[outer2]) <= line_slop;
}

bool cubic_in_line(const std::array<Point, 4>& c) {
  float pt_max = -1;
  int outer1 = 0, outer2 = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 4; ++j) {
      Point d = c[j] - c[i];
      float m = std::max(std::fabs(d.x), std::fabs(d.y));
      if (pt_max < m) {
        outer1 = i;
        outer2 = j;
        pt_max = m;
      }
    }
  }
  int mid1 = (1 + (2 >> outer2)) >> outer1;
  int mid2 = outer1 ^ outer2 ^ mid1;
  float line_slop = pt_max * pt_max * 0.00001f;
  return pt_to_line(c[mid1], c[outer1], c[outer2]) <= line_slop &&
         pt_to_line(c[mid2], c[outer1], c[outer2]) <= line_slop;
}

bool sharp_angle(const Point* q) {
  Point smaller = q[1] - q[0];
  Point larger = q[1] - q[2];
  float smaller_len = smaller.length_sqd();
  float larger_len = larger.length_sqd();
  if (smaller_len > larger_len) {
    std::swap(smaller, larger);
    larger_len = smaller_len;
  }
  if (!smaller.set_length(larger_len)) return false;
  return smaller.dot(larger) > 0;
}

bool points_within_dist(Point a, Point b, float dist) { return a.distance_to_sqd(b) <= dist * dist; }

struct Ray {
  Point curve;  // the curve's point at t
  Point ray;    // the offset point on the side being fitted
  Point tangent;
};

class Stroker {
 public:
  std::optional<Path> stroke(const Path& path, const StrokeParams& params, float resolution_scale);

 private:
  PathBuilder& side_builder() { return stroke_side_ == StrokeSide::Outer ? outer_ : inner_; }
  Sides sides() { return {&inner_, &outer_}; }

  void move_to(Point p);
  void line_to(Point p, const PathSegmentsIter* iter);
  // A quad or conic that reduced to a point, a line or a turn back: stroked as lines, true.
  bool stroke_reduced(Reduction reduction, Point reduced, Point p2);
  void quad_to(Point p1, Point p2);
  void conic_to(Point p1, Point p2, float weight);
  void cubic_to(Point p1, Point p2, Point p3);
  bool pre_join_to(Point p, bool curr_is_line, Point& normal, Point& unit_normal);
  void post_join_to(Point p, Point normal, Point unit_normal);
  bool set_normal_unit_normal(Point before, Point after, float scale, Point& normal, Point& unit_normal) const;
  void finish_contour(bool close, bool curr_is_line);
  bool current_contour_empty() const;

  void init_quad(StrokeSide side, float start, float end, QuadConstruct& qc) {
    stroke_side_ = side;
    found_tangents_ = false;
    splits_left_ = SPLIT_BUDGET;
    qc.init(start, end);
  }
  void set_ray(Point curve, Point dxy, Ray& r) const;
  Ray quad_perp_ray(const Point* quad, float t) const;
  Ray conic_perp_ray(const Point* conic, float w, float t) const;
  Ray cubic_perp_ray(const std::array<Point, 4>& cubic, float t) const;

  FitResult intersect_ray(IntersectMode mode, QuadConstruct& qc) const;
  FitResult stroke_close_enough(const Point* stroke, Point ray0, Point ray1, const QuadConstruct& qc) const;
  template <class RayFn>
  FitResult compare(QuadConstruct& qc, IntersectMode mode, RayFn&& ray_at) const;

  bool quad_stroke(const Point* quad, QuadConstruct& qc);
  bool conic_stroke(const Point* conic, float w, QuadConstruct& qc);
  bool cubic_stroke(const std::array<Point, 4>& cubic, QuadConstruct& qc);
  template <class Fit>
  bool fit_halves(QuadConstruct& qc, Fit&& fit);

  PathBuilder inner_;
  PathBuilder outer_;
  PathBuilder cusper_;
  Capper capper_ = butt_capper;
  Joiner joiner_ = miter_joiner;
  StrokeCap cap_ = StrokeCap::Butt;
  Point first_normal_;
  Point prev_normal_;
  Point first_unit_normal_;
  Point prev_unit_normal_;
  Point first_point_;
  Point prev_point_;
  Point first_outer_point_;
  std::size_t first_outer_point_index_ = 0;
  float radius_ = 0;
  float inv_miter_limit_ = 0;
  float res_scale_ = 1;
  float inv_res_scale_ = 1;
  float inv_res_scale_squared_ = 1;
  int segment_count_ = -1;
  int recursion_depth_ = 0;
  int splits_left_ = SPLIT_BUDGET;
  bool prev_is_line_ = false;
  bool found_tangents_ = false;
  bool join_completed_ = false;
  StrokeSide stroke_side_ = StrokeSide::Outer;
};

std::optional<Path> Stroker::stroke(const Path& path, const StrokeParams& params, float resolution_scale) {
  float width = params.width;
  if (!(width > 0) || !std::isfinite(width)) return std::nullopt;

  StrokeJoin join = params.join;
  inv_miter_limit_ = 0;
  if (join == StrokeJoin::Miter) {
    if (params.miter_limit <= 1) {
      join = StrokeJoin::Bevel;
    } else {
      inv_miter_limit_ = 1 / params.miter_limit;
    }
  } else if (join == StrokeJoin::MiterClip) {
    inv_miter_limit_ = 1 / params.miter_limit;
  }

  res_scale_ = resolution_scale;
  inv_res_scale_ = 1 / (resolution_scale * 4);
  inv_res_scale_squared_ = inv_res_scale_ * inv_res_scale_;
  radius_ = width * 0.5f;
  for (PathBuilder* b : {&inner_, &outer_, &cusper_}) {
    b->conic_tolerance = 0.25f / res_scale_;
    b->keep_conics = false;
  }
  cap_ = params.cap;
  static constexpr Capper CAPPERS[] = {butt_capper, round_capper, square_capper};
  static constexpr Joiner JOINERS[] = {miter_joiner, miter_clip_joiner, round_joiner, bevel_joiner};
  capper_ = CAPPERS[static_cast<int>(params.cap)];
  joiner_ = JOINERS[static_cast<int>(join)];

  inner_.clear();
  inner_.reserve(path.verbs.size(), path.points.size());
  outer_.clear();
  outer_.reserve(path.verbs.size() * 3, path.points.size() * 3);
  cusper_.clear();

  PathSegmentsIter iter = path.segments();
  iter.set_auto_close(true);
  bool last_is_line = false;
  while (auto seg = iter.next()) {
    switch (seg->verb) {
      case PathVerb::Move:
        move_to(seg->p[0]);
        break;
      case PathVerb::Line:
        line_to(seg->p[0], &iter);
        last_is_line = true;
        break;
      case PathVerb::Quad:
        quad_to(seg->p[0], seg->p[1]);
        last_is_line = false;
        break;
      case PathVerb::Conic:
        conic_to(seg->p[0], seg->p[1], seg->weight);
        last_is_line = false;
        break;
      case PathVerb::Cubic:
        cubic_to(seg->p[0], seg->p[1], seg->p[2]);
        last_is_line = false;
        break;
      case PathVerb::Close:
        if (cap_ != StrokeCap::Butt) {
          // A lone move draws its caps as a zero-length line would.
          if (segment_count_ == 0) {
            line_to(first_point_, nullptr);
            last_is_line = true;
            break;
          }
          if (current_contour_empty()) {
            last_is_line = true;
            break;
          }
        }
        finish_contour(true, last_is_line);
        break;
    }
  }
  finish_contour(false, last_is_line);

  PathBuilder result = std::move(outer_);
  outer_ = PathBuilder();
  return std::move(result).finish();
}

void Stroker::move_to(Point p) {
  if (segment_count_ > 0) finish_contour(false, false);
  segment_count_ = 0;
  first_point_ = p;
  prev_point_ = p;
  join_completed_ = false;
}

bool Stroker::set_normal_unit_normal(Point before, Point after, float scale, Point& normal,
                                     Point& unit_normal) const {
  Point unit = (after - before) * scale;
  if (!unit.normalize()) return false;
  unit_normal = rotate_ccw(unit);
  normal = unit_normal * radius_;
  return true;
}

bool Stroker::pre_join_to(Point p, bool curr_is_line, Point& normal, Point& unit_normal) {
  if (!set_normal_unit_normal(prev_point_, p, res_scale_, normal, unit_normal)) {
    if (cap_ == StrokeCap::Butt) return false;
    // Drawn upright, so round and square caps of a zero-length segment still show.
    normal = {radius_, 0};
    unit_normal = {1, 0};
  }
  if (segment_count_ == 0) {
    first_normal_ = normal;
    first_unit_normal_ = unit_normal;
    first_outer_point_ = prev_point_ + normal;
    outer_.move_to(first_outer_point_);
    inner_.move_to(prev_point_ - normal);
  } else {
    joiner_(prev_unit_normal_, prev_point_, unit_normal, radius_, inv_miter_limit_, prev_is_line_, curr_is_line,
            sides());
  }
  prev_is_line_ = curr_is_line;
  return true;
}

void Stroker::post_join_to(Point p, Point normal, Point unit_normal) {
  join_completed_ = true;
  prev_point_ = p;
  prev_unit_normal_ = unit_normal;
  prev_normal_ = normal;
  segment_count_ += 1;
}

void Stroker::line_to(Point p, const PathSegmentsIter* iter) {
  float tol = inv_res_scale_ * NEARLY_ZERO;
  bool teeny = std::fabs(prev_point_.x - p.x) <= tol && std::fabs(prev_point_.y - p.y) <= tol;
  if (teeny && cap_ == StrokeCap::Butt) return;
  if (teeny && (join_completed_ || (iter != nullptr && iter->has_valid_tangent()))) return;
  Point normal, unit_normal;
  if (!pre_join_to(p, true, normal, unit_normal)) return;
  outer_.line_to(p + normal);
  inner_.line_to(p - normal);
  post_join_to(p, normal, unit_normal);
}

bool Stroker::stroke_reduced(Reduction reduction, Point reduced, Point p2) {
  if (reduction == Reduction::Point || reduction == Reduction::Line) {
    line_to(p2, nullptr);
    return true;
  }
  if (reduction != Reduction::Degenerate) return false;
  line_to(reduced, nullptr);
  Joiner saved = joiner_;
  joiner_ = round_joiner;
  line_to(p2, nullptr);
  joiner_ = saved;
  return true;
}

void Stroker::quad_to(Point p1, Point p2) {
  const Point quad[3] = {prev_point_, p1, p2};
  bool degenerate_ab = degenerate_vector(p1 - quad[0]);
  bool degenerate_bc = degenerate_vector(p2 - p1);
  Reduction reduction;
  Point reduced{};
  if (degenerate_ab && degenerate_bc) {
    reduction = Reduction::Point;
  } else if (degenerate_ab || degenerate_bc) {
    reduction = Reduction::Line;
  } else if (!quad_in_line(quad)) {
    reduction = Reduction::Quad;
  } else {
    Point a = quad[1] - quad[0];
    Point b = quad[0] - quad[1] * 2 + quad[2];
    float numer = -a.dot(b);
    float denom = b.dot(b);
    reduction = Reduction::Line;
    if (numer > 0 && numer < denom) {
      float t = numer / denom;
      if (t != 0 && t != 1) {
        reduction = Reduction::Degenerate;
        reduced = quad_at(quad, t);
      }
    }
  }

  if (stroke_reduced(reduction, reduced, p2)) return;

  Point normal, unit_normal;
  if (!pre_join_to(p1, false, normal, unit_normal)) {
    line_to(p2, nullptr);
    return;
  }
  QuadConstruct qc;
  init_quad(StrokeSide::Outer, 0, 1, qc);
  quad_stroke(quad, qc);
  init_quad(StrokeSide::Inner, 0, 1, qc);
  quad_stroke(quad, qc);
  set_normal_unit_normal(quad[1], quad[2], res_scale_, normal, unit_normal);
  post_join_to(p2, normal, unit_normal);
}

void Stroker::conic_to(Point p1, Point p2, float weight) {
  const Point conic[3] = {prev_point_, p1, p2};
  bool degenerate_ab = degenerate_vector(p1 - conic[0]);
  bool degenerate_bc = degenerate_vector(p2 - p1);
  Reduction reduction;
  Point reduced{};
  if (degenerate_ab && degenerate_bc) {
    reduction = Reduction::Point;
  } else if (degenerate_ab || degenerate_bc) {
    reduction = Reduction::Line;
  } else if (!quad_in_line(conic)) {
    reduction = Reduction::Quad;
  } else {
    Point a = conic[1] - conic[0];
    Point b = conic[0] - conic[1] * 2 + conic[2];
    float numer = -a.dot(b);
    float denom = b.dot(b);
    float t = 0;
    if (numer > 0) t = numer >= denom ? 1 : numer / denom;
    if (t == 0) {
      reduction = Reduction::Line;
    } else {
      reduction = Reduction::Degenerate;
      reduced = conic_at(conic, weight, t);
    }
  }

  if (stroke_reduced(reduction, reduced, p2)) return;

  Point normal, unit_normal;
  if (!pre_join_to(p1, false, normal, unit_normal)) {
    line_to(p2, nullptr);
    return;
  }
  QuadConstruct qc;
  init_quad(StrokeSide::Outer, 0, 1, qc);
  conic_stroke(conic, weight, qc);
  init_quad(StrokeSide::Inner, 0, 1, qc);
  conic_stroke(conic, weight, qc);
  set_normal_unit_normal(conic[1], conic[2], res_scale_, normal, unit_normal);
  post_join_to(p2, normal, unit_normal);
}

void Stroker::cubic_to(Point p1, Point p2, Point p3) {
  const std::array<Point, 4> cubic = {prev_point_, p1, p2, p3};
  bool degenerate_ab = degenerate_vector(p1 - cubic[0]);
  bool degenerate_bc = degenerate_vector(p2 - p1);
  bool degenerate_cd = degenerate_vector(p3 - p2);
  int degenerate_count = int(degenerate_ab) + int(degenerate_bc) + int(degenerate_cd);
  Reduction reduction;
  Point reduced[3];
  Point tangent_point;
  if (degenerate_count == 3) {
    reduction = Reduction::Point;
  } else if (degenerate_count == 2) {
    reduction = Reduction::Line;
  } else if (!cubic_in_line(cubic)) {
    reduction = Reduction::Quad;
    tangent_point = degenerate_ab ? cubic[2] : cubic[1];
  } else {
    std::array<float, 3> ts{};
    int kept = 0;
    for (float t : find_cubic_max_curvature(cubic, ts)) {
      if (!(t > 0 && t < 1)) continue;
      Point r = eval_cubic_pos_at(cubic, t);
      if (r != cubic[0] && r != cubic[3]) reduced[kept++] = r;
    }
    static constexpr Reduction BY_COUNT[] = {Reduction::Line, Reduction::Degenerate, Reduction::Degenerate2,
                                             Reduction::Degenerate3};
    reduction = BY_COUNT[kept];
  }

  if (reduction == Reduction::Point || reduction == Reduction::Line) {
    line_to(p3, nullptr);
    return;
  }
  if (reduction != Reduction::Quad) {
    line_to(reduced[0], nullptr);
    Joiner saved = joiner_;
    joiner_ = round_joiner;
    if (reduction != Reduction::Degenerate) line_to(reduced[1], nullptr);
    if (reduction == Reduction::Degenerate3) line_to(reduced[2], nullptr);
    line_to(p3, nullptr);
    joiner_ = saved;
    return;
  }

  Point normal, unit_normal;
  if (!pre_join_to(tangent_point, false, normal, unit_normal)) {
    line_to(p3, nullptr);
    return;
  }

  // Split at the inflections, so each piece bends one way.
  Point a = cubic[1] - cubic[0];
  Point b = cubic[2] - cubic[1] * 2 + cubic[0];
  Point c = cubic[3] + (cubic[1] - cubic[2]) * 3 - cubic[0];
  std::array<float, 3> inflections{};
  std::size_t n = find_unit_quad_roots(b.cross(c), a.cross(c), a.cross(b), inflections);
  float last_t = 0;
  for (std::size_t i = 0; i <= n; ++i) {
    float next_t = i < n ? inflections[i] : 1.0f;
    QuadConstruct qc;
    init_quad(StrokeSide::Outer, last_t, next_t, qc);
    cubic_stroke(cubic, qc);
    init_quad(StrokeSide::Inner, last_t, next_t, qc);
    cubic_stroke(cubic, qc);
    last_t = next_t;
  }

  if (auto cusp = find_cubic_cusp(cubic)) {
    Point at = eval_cubic_pos_at(cubic, *cusp);
    if (auto rect = Rect::from_xywh(at.x - radius_, at.y - radius_, radius_ * 2, radius_ * 2)) {
      cusper_.push_oval(*rect);
    }
  }

  Point ab = a;
  Point cd = cubic[3] - cubic[2];
  bool ab_degenerate = degenerate_vector(ab);
  bool cd_degenerate = degenerate_vector(cd);
  if (!(ab_degenerate && cd_degenerate)) {
    if (ab_degenerate) ab_degenerate = degenerate_vector(cubic[2] - cubic[0]);
    if (cd_degenerate) {
      cd = cubic[3] - cubic[1];
      cd_degenerate = degenerate_vector(cd);
    }
    if (!ab_degenerate && !cd_degenerate) {
      Point unit = cd;
      if (unit.normalize()) {
        unit_normal = rotate_ccw(unit);
        normal = unit_normal * radius_;
      }
    }
  }
  post_join_to(p3, normal, unit_normal);
}

bool Stroker::current_contour_empty() const {
  auto zero_length_since = [](const PathBuilder& b, std::size_t start) {
    if (b.points.size() < start + 2) return true;
    Point first = b.points[start];
    for (std::size_t i = start + 1; i < b.points.size(); ++i) {
      if (b.points[i] != first) return false;
    }
    return true;
  };
  return zero_length_since(inner_, 0) && zero_length_since(outer_, first_outer_point_index_);
}

void Stroker::finish_contour(bool close, bool curr_is_line) {
  if (segment_count_ > 0) {
    if (close) {
      joiner_(prev_unit_normal_, prev_point_, first_unit_normal_, radius_, inv_miter_limit_, prev_is_line_,
              curr_is_line, sides());
      outer_.close();
      // The inner side becomes a contour of its own, backwards.
      outer_.move_to(inner_.last_point().value_or(Point{}));
      outer_.reverse_path_to(inner_);
      outer_.close();
    } else {
      capper_(prev_point_, prev_normal_, inner_.last_point().value_or(Point{}), curr_is_line, outer_);
      outer_.reverse_path_to(inner_);
      capper_(first_point_, -first_normal_, first_outer_point_, prev_is_line_, outer_);
      outer_.close();
    }
    if (!cusper_.verbs.empty()) {
      outer_.push_path_builder(cusper_);
      cusper_.clear();
    }
  }
  inner_.clear();
  segment_count_ = -1;
  first_outer_point_index_ = outer_.points.size();
}

// ---- Rays and fits.

void Stroker::set_ray(Point curve, Point dxy, Ray& r) const {
  if (!dxy.set_length(radius_)) dxy = {radius_, 0};
  float s = static_cast<float>(static_cast<int>(stroke_side_));
  r.curve = curve;
  r.ray = {curve.x + s * dxy.y, curve.y - s * dxy.x};
  r.tangent = dxy;
}

Ray Stroker::quad_perp_ray(const Point* q, float t) const {
  Point dxy;
  if ((t == 0 && q[0] == q[1]) || (t == 1 && q[1] == q[2])) {
    dxy = q[2] - q[0];
  } else {
    Point ab = q[1] - q[0];
    Point bc = q[2] - q[1];
    dxy = (ab + (bc - ab) * t) * 2;
  }
  if (dxy.is_zero()) dxy = q[2] - q[0];
  Ray r;
  set_ray(quad_at(q, t), dxy, r);
  return r;
}

Ray Stroker::conic_perp_ray(const Point* p, float w, float t) const {
  Point dxy;
  if ((t == 0 && p[0] == p[1]) || (t == 1 && p[1] == p[2])) {
    dxy = p[2] - p[0];
  } else {
    Point p20 = p[2] - p[0];
    Point c = (p[1] - p[0]) * w;
    Point b = p20 - c * 2;
    Point a = p20 * w - p20;
    dxy = c + (b + a * t) * t;
  }
  if (dxy.is_zero()) dxy = p[2] - p[0];
  Ray r;
  set_ray(conic_at(p, w, t), dxy, r);
  return r;
}

Ray Stroker::cubic_perp_ray(const std::array<Point, 4>& cubic, float t) const {
  Point dxy = eval_cubic_tangent_at(cubic, t);
  if (dxy.is_zero()) {
    Point first = cubic[0];
    Point fourth = cubic[3];
    if (t <= NEARLY_ZERO) {
      dxy = cubic[2] - cubic[0];
    } else if (1 - t <= NEARLY_ZERO) {
      dxy = cubic[3] - cubic[1];
    } else {
      auto lerp = [t](Point a, Point b) { return a + (b - a) * t; };
      Point ab = lerp(cubic[0], cubic[1]);
      Point bc = lerp(cubic[1], cubic[2]);
      Point cd = lerp(cubic[2], cubic[3]);
      Point abc = lerp(ab, bc);
      Point bcd = lerp(bc, cd);
      Point abcd = lerp(abc, bcd);
      dxy = abcd - abc;
      if (dxy.is_zero()) {
        dxy = abcd - ab;
        first = cubic[0];
        fourth = abcd;
      }
    }
    if (dxy.is_zero()) dxy = fourth - first;
  }
  Ray r;
  set_ray(eval_cubic_pos_at(cubic, t), dxy, r);
  return r;
}

FitResult Stroker::intersect_ray(IntersectMode mode, QuadConstruct& qc) const {
  Point start = qc.quad[0];
  Point end = qc.quad[2];
  Point a = qc.tangent_start;
  Point b = qc.tangent_end;
  float denom = a.cross(b);
  if (denom == 0 || !std::isfinite(denom)) {
    qc.opposite_tangents = a.dot(b) < 0;
    return FitResult::Degenerate;
  }
  qc.opposite_tangents = false;
  Point d = start - end;
  float na = b.cross(d);
  float nb = a.cross(d);
  if ((na >= 0) == (nb >= 0)) {
    // The tangent lines meet outside the piece.
    float dist1 = pt_to_line(start, end, end + b);
    float dist2 = pt_to_line(end, start, start + a);
    return std::max(dist1, dist2) <= inv_res_scale_squared_ ? FitResult::Degenerate : FitResult::Split;
  }
  float t = na / denom;
  if (t > t - 1) {
    if (mode == IntersectMode::ControlPoint) qc.quad[1] = start + a * t;
    return FitResult::Quad;
  }
  qc.opposite_tangents = a.dot(b) < 0;
  return FitResult::Degenerate;
}

FitResult Stroker::stroke_close_enough(const Point* stroke, Point ray0, Point ray1, const QuadConstruct&) const {
  Point mid = quad_at(stroke, 0.5f);
  if (points_within_dist(ray0, mid, inv_res_scale_)) {
    return sharp_angle(stroke) ? FitResult::Split : FitResult::Quad;
  }
  float left = std::min({stroke[0].x, stroke[1].x, stroke[2].x});
  float top = std::min({stroke[0].y, stroke[1].y, stroke[2].y});
  float right = std::max({stroke[0].x, stroke[1].x, stroke[2].x});
  float bottom = std::max({stroke[0].y, stroke[1].y, stroke[2].y});
  if (ray0.x < left - inv_res_scale_ || ray0.x > right + inv_res_scale_ || ray0.y < top - inv_res_scale_ ||
      ray0.y > bottom + inv_res_scale_) {
    return FitResult::Split;
  }
  float r[3];
  for (int n = 0; n < 3; ++n) {
    r[n] = (stroke[n].y - ray0.y) * (ray1.x - ray0.x) - (stroke[n].x - ray0.x) * (ray1.y - ray0.y);
  }
  std::array<float, 3> roots{};
  std::size_t count = find_unit_quad_roots(r[2] + r[0] - 2 * r[1], 2 * (r[1] - r[0]), r[0], roots);
  if (count != 1) return FitResult::Split;
  Point p = quad_at(stroke, roots[0]);
  float error = inv_res_scale_ * (1 - std::fabs(roots[0] - 0.5f) * 2);
  if (points_within_dist(ray0, p, error)) return sharp_angle(stroke) ? FitResult::Split : FitResult::Quad;
  return FitResult::Split;
}

template <class RayFn>
FitResult Stroker::compare(QuadConstruct& qc, IntersectMode mode, RayFn&& ray_at) const {
  if (!qc.start_set) {
    Ray r = ray_at(qc.start_t);
    qc.quad[0] = r.ray;
    qc.tangent_start = r.tangent;
    qc.start_set = true;
  }
  if (!qc.end_set) {
    Ray r = ray_at(qc.end_t);
    qc.quad[2] = r.ray;
    qc.tangent_end = r.tangent;
    qc.end_set = true;
  }
  FitResult result = intersect_ray(mode, qc);
  if (result != FitResult::Quad || mode == IntersectMode::ResultOnly) return result;
  Ray mid = ray_at(qc.mid_t);
  return stroke_close_enough(qc.quad, mid.ray, mid.curve, qc);
}

template <class Fit>
bool Stroker::fit_halves(QuadConstruct& qc, Fit&& fit) {
  QuadConstruct half;
  if (!half.init_with_start(qc)) {
    side_builder().line_to(qc.quad[2]);
    recursion_depth_ -= 1;
    return true;
  }
  if (!fit(half)) return false;
  if (!half.init_with_end(qc)) {
    side_builder().line_to(qc.quad[2]);
    recursion_depth_ -= 1;
    return true;
  }
  if (!fit(half)) return false;
  recursion_depth_ -= 1;
  return true;
}

bool Stroker::quad_stroke(const Point* quad, QuadConstruct& qc) {
  FitResult result =
      compare(qc, IntersectMode::ControlPoint, [&](float t) { return quad_perp_ray(quad, t); });
  if (result == FitResult::Quad) {
    side_builder().quad_to(qc.quad[1], qc.quad[2]);
    return true;
  }
  if (result == FitResult::Degenerate) {
    side_builder().line_to(qc.quad[2]);
    return true;
  }
  if (!std::isfinite(qc.quad[2].x) || !std::isfinite(qc.quad[2].y)) return false;
  recursion_depth_ += 1;
  if (recursion_depth_ > QUAD_RECURSION_LIMIT || --splits_left_ < 0) {
    side_builder().line_to(qc.quad[2]);
    recursion_depth_ -= 1;
    return true;
  }
  return fit_halves(qc, [&](QuadConstruct& half) { return quad_stroke(quad, half); });
}

bool Stroker::conic_stroke(const Point* conic, float w, QuadConstruct& qc) {
  FitResult result =
      compare(qc, IntersectMode::ControlPoint, [&](float t) { return conic_perp_ray(conic, w, t); });
  if (result == FitResult::Quad) {
    side_builder().quad_to(qc.quad[1], qc.quad[2]);
    return true;
  }
  if (result == FitResult::Degenerate) {
    side_builder().line_to(qc.quad[2]);
    return true;
  }
  if (!std::isfinite(qc.quad[2].x) || !std::isfinite(qc.quad[2].y)) return false;
  recursion_depth_ += 1;
  if (recursion_depth_ > QUAD_RECURSION_LIMIT || --splits_left_ < 0) {
    side_builder().line_to(qc.quad[2]);
    recursion_depth_ -= 1;
    return true;
  }
  return fit_halves(qc, [&](QuadConstruct& half) { return conic_stroke(conic, w, half); });
}

bool Stroker::cubic_stroke(const std::array<Point, 4>& cubic, QuadConstruct& qc) {
  auto ray_at = [&](float t) { return cubic_perp_ray(cubic, t); };
  if (!found_tangents_) {
    FitResult result = compare(qc, IntersectMode::ResultOnly, ray_at);
    if (result != FitResult::Quad) {
      bool short_piece = points_within_dist(qc.quad[0], qc.quad[2], inv_res_scale_);
      if (result == FitResult::Degenerate || short_piece) {
        Ray mid = ray_at(qc.mid_t);
        if (pt_to_line(mid.ray, qc.quad[0], qc.quad[2]) < inv_res_scale_squared_) {
          side_builder().line_to(qc.quad[2]);
          return true;
        }
      }
    } else {
      found_tangents_ = true;
    }
  }
  if (found_tangents_) {
    FitResult result = compare(qc, IntersectMode::ControlPoint, ray_at);
    if (result == FitResult::Quad) {
      side_builder().quad_to(qc.quad[1], qc.quad[2]);
      return true;
    }
    if (result == FitResult::Degenerate && !qc.opposite_tangents) {
      side_builder().line_to(qc.quad[2]);
      return true;
    }
  }
  if (!std::isfinite(qc.quad[2].x)) return false;
  recursion_depth_ += 1;
  int limit = found_tangents_ ? CUBIC_RECURSION_LIMIT_FOUND : CUBIC_RECURSION_LIMIT_SEARCHING;
  if (recursion_depth_ > limit || --splits_left_ < 0) {
    side_builder().line_to(qc.quad[2]);
    recursion_depth_ -= 1;
    return true;
  }
  return fit_halves(qc, [&](QuadConstruct& half) { return cubic_stroke(cubic, half); });
}

}  // namespace

std::optional<Path> PathStroker::stroke(const Path& path, const StrokeParams& params, float resolution_scale) {
  Stroker stroker;
  return stroker.stroke(path, params, resolution_scale);
}

}  // namespace path_geometry
