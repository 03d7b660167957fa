#include <cmath>
#include <path_geometry/path_builder.hpp>
#include <path_geometry/path_geometry.hpp>

namespace path_geometry {

void PathBuilder::move_to(float x, float y) {
  if (!verbs.empty() && verbs.back() == PathVerb::Move) {
    points.back() = {x, y};
    return;
  }
  contour_start = points.size();
  move_pending = false;
  verbs.push_back(PathVerb::Move);
  points.push_back({x, y});
}

void PathBuilder::inject_move_to_if_needed() {
  if (!move_pending) return;
  if (contour_start < points.size()) {
    Point p = points[contour_start];
    move_to(p.x, p.y);
  } else {
    move_to(0, 0);
  }
}

void PathBuilder::line_to(float x, float y) {
  inject_move_to_if_needed();
  verbs.push_back(PathVerb::Line);
  points.push_back({x, y});
}

void PathBuilder::quad_to(float x1, float y1, float x, float y) {
  inject_move_to_if_needed();
  verbs.push_back(PathVerb::Quad);
  points.push_back({x1, y1});
  points.push_back({x, y});
}

void PathBuilder::cubic_to(float x1, float y1, float x2, float y2, float x, float y) {
  inject_move_to_if_needed();
  verbs.push_back(PathVerb::Cubic);
  points.push_back({x1, y1});
  points.push_back({x2, y2});
  points.push_back({x, y});
}

void PathBuilder::conic_to(float x1, float y1, float x, float y, float weight) {
  if (!(weight > 0)) {
    line_to(x, y);
  } else if (std::isinf(weight)) {
    line_to(x1, y1);
    line_to(x, y);
  } else if (weight == 1) {
    quad_to(x1, y1, x, y);
  } else if (keep_conics) {
    inject_move_to_if_needed();
    verbs.push_back(PathVerb::Conic);
    points.push_back({x1, y1});
    points.push_back({x, y});
    weights.push_back(weight);
  } else {
    inject_move_to_if_needed();
    Point start = points.back();
    float tolerance = conic_tolerance > 0 ? conic_tolerance : 0.25f;
    auto quads = AutoConicToQuads::compute(start, {x1, y1}, {x, y}, weight, tolerance);
    if (!quads) return;
    for (std::size_t i = 0; i < quads->len; ++i) {
      quad_to(quads->points[1 + 2 * i], quads->points[2 + 2 * i]);
    }
  }
}

void PathBuilder::close() {
  if (!verbs.empty() && verbs.back() != PathVerb::Close) verbs.push_back(PathVerb::Close);
  move_pending = true;
}

void PathBuilder::push_oval(const Rect& rect) {
  float cx = rect.left * 0.5f + rect.right * 0.5f;
  float cy = rect.top * 0.5f + rect.bottom * 0.5f;
  float w = SCALAR_ROOT_2_OVER_2;
  move_to(rect.right, cy);
  conic_to(rect.right, rect.bottom, cx, rect.bottom, w);
  conic_to(rect.left, rect.bottom, rect.left, cy, w);
  conic_to(rect.left, rect.top, cx, rect.top, w);
  conic_to(rect.right, rect.top, rect.right, cy, w);
  close();
}

void PathBuilder::push_path_builder(const PathBuilder& other) {
  if (other.verbs.empty()) return;
  if (contour_start != 0) contour_start = points.size() + other.contour_start;
  verbs.insert(verbs.end(), other.verbs.begin(), other.verbs.end());
  points.insert(points.end(), other.points.begin(), other.points.end());
  weights.insert(weights.end(), other.weights.begin(), other.weights.end());
}

void PathBuilder::reverse_path_to(const PathBuilder& other) {
  if (other.verbs.empty()) return;
  std::size_t cursor = other.points.size() - 1;
  const auto& pts = other.points;
  for (std::size_t i = other.verbs.size(); i-- > 0;) {
    switch (other.verbs[i]) {
      case PathVerb::Move:
        return;
      case PathVerb::Close:
        break;
      case PathVerb::Line:
        line_to(pts[cursor - 1]);
        cursor -= 1;
        break;
      case PathVerb::Quad:
        quad_to(pts[cursor - 1], pts[cursor - 2]);
        cursor -= 2;
        break;
      case PathVerb::Cubic:
        cubic_to(pts[cursor - 1], pts[cursor - 2], pts[cursor - 3]);
        cursor -= 3;
        break;
      case PathVerb::Conic:
        // The stroker's inner sides never hold conics.
        cursor -= 2;
        break;
    }
  }
}

void PathBuilder::clear() {
  verbs.clear();
  points.clear();
  weights.clear();
  contour_start = 0;
  move_pending = true;
}

void PathBuilder::reserve(std::size_t verb_count, std::size_t point_count) {
  verbs.reserve(verb_count);
  points.reserve(point_count);
}

std::optional<Point> PathBuilder::last_point() const {
  if (points.empty()) return std::nullopt;
  return points.back();
}

void PathBuilder::set_last_point(Point p) {
  if (points.empty()) {
    move_to(p);
  } else {
    points.back() = p;
  }
}

std::optional<Path> PathBuilder::finish() && {
  if (verbs.size() < 2) return std::nullopt;
  auto bounds = Rect::from_points(points);
  if (!bounds) return std::nullopt;
  Path path;
  path.verbs = std::move(verbs);
  path.points = std::move(points);
  path.weights = std::move(weights);
  path.bounds = *bounds;
  return path;
}

}  // namespace path_geometry
