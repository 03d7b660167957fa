#include <base/panic.hpp>
#include <path_geometry/path.hpp>
#include <path_geometry/stroker.hpp>

namespace path_geometry {

std::optional<Path> Path::transform(const Transform& ts) && {
  if (ts.is_identity()) return std::move(*this);
  ts.map_points(points);
  auto b = Rect::from_points(points);
  if (!b) return std::nullopt;
  bounds = *b;
  return std::move(*this);
}

std::optional<Path> Path::stroke(const StrokeParams& params, float resolution_scale) const {
  return PathStroker().stroke(*this, params, resolution_scale);
}

namespace {

Point point_at(const Path& path, std::size_t i) {
  if (i >= path.points.size()) base::panic("path segment iterator: point index out of range");
  return path.points[i];
}

}  // namespace

std::optional<PathSegment> PathSegmentsIter::next() {
  const Path& path = *path_;
  if (verb_index_ >= path.verbs.size()) return std::nullopt;
  PathVerb verb = path.verbs[verb_index_++];
  PathSegment seg;
  seg.verb = verb;
  switch (verb) {
    case PathVerb::Move:
      seg.p[0] = point_at(path, point_index_++);
      contour_start_point_ = last_point_ = seg.p[0];
      break;
    case PathVerb::Line:
      seg.p[0] = point_at(path, point_index_++);
      last_point_ = seg.p[0];
      break;
    case PathVerb::Quad:
      seg.p[0] = point_at(path, point_index_);
      seg.p[1] = point_at(path, point_index_ + 1);
      point_index_ += 2;
      last_point_ = seg.p[1];
      break;
    case PathVerb::Cubic:
      for (int i = 0; i < 3; ++i) seg.p[i] = point_at(path, point_index_ + i);
      point_index_ += 3;
      last_point_ = seg.p[2];
      break;
    case PathVerb::Conic:
      seg.p[0] = point_at(path, point_index_);
      seg.p[1] = point_at(path, point_index_ + 1);
      point_index_ += 2;
      if (weight_index_ >= path.weights.size()) base::panic("path segment iterator: weight index out of range");
      seg.weight = path.weights[weight_index_++];
      last_point_ = seg.p[1];
      break;
    case PathVerb::Close:
      if (auto_close_ && last_point_ != contour_start_point_) {
        // The Close is read again after the closing line.
        --verb_index_;
        seg.verb = PathVerb::Line;
        seg.p[0] = contour_start_point_;
      }
      last_point_ = contour_start_point_;
      break;
  }
  return seg;
}

bool PathSegmentsIter::has_valid_tangent() const {
  PathSegmentsIter it = *this;
  while (true) {
    Point start = it.last_point_;
    auto seg = it.next();
    if (!seg || seg->verb == PathVerb::Move || seg->verb == PathVerb::Close) return false;
    int count = seg->verb == PathVerb::Line ? 1 : seg->verb == PathVerb::Cubic ? 3 : 2;
    for (int i = 0; i < count; ++i) {
      if (seg->p[i] != start) return true;
    }
  }
}

}  // namespace path_geometry
