#pragma once
// Immutable paths of move, line, quadratic, cubic and conic segments, and their iterator.
#include <cstdint>
#include <optional>
#include <path_geometry/rect.hpp>
#include <path_geometry/transform.hpp>
#include <vector>

namespace path_geometry {

enum class PathVerb : std::uint8_t { Move = 0, Line = 1, Quad = 2, Cubic = 3, Conic = 4, Close = 5 };

struct StrokeParams;

// One segment as the iterator yields it; `verb` says which points are meaningful:
// MoveTo and LineTo use p[0]; QuadTo and ConicTo p[0] (control), p[1] (end); CubicTo all three.
struct PathSegment {
  PathVerb verb = PathVerb::Move;
  Point p[3] = {};
  float weight = 1;  // ConicTo only
  bool operator==(const PathSegment&) const = default;
};

class PathSegmentsIter;

struct Path {
  std::vector<PathVerb> verbs;
  std::vector<Point> points;
  std::vector<float> weights;  // one per Conic verb, in verb order
  Rect bounds;

  // A new path with every point mapped; nothing when the result cannot be bounded.
  std::optional<Path> transform(const Transform& ts) &&;
  // The outline of the stroke; see stroker.hpp.
  std::optional<Path> stroke(const StrokeParams& params, float resolution_scale) const;
  PathSegmentsIter segments() const;
};

class PathSegmentsIter {
 public:
  explicit PathSegmentsIter(const Path& path) : path_(&path) {}

  std::optional<PathSegment> next();
  // Whether a segment with a direction follows before the next move or close.
  bool has_valid_tangent() const;
  void set_auto_close(bool on) { auto_close_ = on; }
  Point last_point() const { return last_point_; }

 private:
  const Path* path_;
  std::size_t verb_index_ = 0;
  std::size_t point_index_ = 0;
  std::size_t weight_index_ = 0;
  Point contour_start_point_;
  Point last_point_;
  bool auto_close_ = false;
};

inline PathSegmentsIter Path::segments() const { return PathSegmentsIter(*this); }

}  // namespace path_geometry
