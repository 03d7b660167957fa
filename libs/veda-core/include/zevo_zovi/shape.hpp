#pragma once
// Small vector drawings an element can carry: filled polygons and stroked polylines in a
// coordinate space of their own, with curves flattened when built.
#include <zevo_zovi/color.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace zevo_zovi::shape {

using Point = std::pair<float, float>;

struct Stroke {
  std::vector<Point> points;  // at least two
  Color color;
  float width = 0;
  bool closed = false;  // adds the segment back to the first point
  bool round = false;   // round segment ends
  bool operator==(const Stroke&) const = default;
};

struct Fill {
  std::vector<Point> points;  // at least three, implicitly closed
  Color color;
  bool operator==(const Fill&) const = default;
};

// 0 Stroke, 1 Fill.
struct Op {
  std::variant<Stroke, Fill> v;
  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
  bool operator==(const Op&) const = default;
};

struct Subpath {
  std::vector<Point> points;
  bool closed = false;
  bool operator==(const Subpath&) const = default;
};

// A builder of curved outlines.
struct Path {
  std::vector<Subpath> subpaths;

  // Starts a subpath at p; a move right after a move replaces it.
  Path move_to(Point p) &&;
  // Appends a cubic Bézier from the current point, flattened to at most 256 points.
  Path cubic_to(Point c1, Point c2, Point end) &&;
  bool operator==(const Path&) const = default;
};

struct Shape {
  std::vector<Op> ops;                           // in painting order
  std::optional<std::pair<float, float>> view;  // width and height of the coordinate space

  // Builders; unusable input (no width, too few points) leaves the shape unchanged.
  Shape line(Point a, Point b, bool round, Color color, float width) &&;
  Shape stroke_with(std::vector<Point> points, bool closed, bool round, Color color, float width) &&;
  Shape fill(std::vector<Point> points, Color color) &&;
  Shape fill_path(const Path& path, Color color) &&;

  // The part of the outline between two fractions of its length; fills after a stroke fade
  // in over the last 8 points of stroke length before them.
  Shape trimmed(float start, float end) const;
  // The outline drawn up to a fraction of its length (NaN draws all).
  Shape drawn(float progress) const;
  // Whether more than one piece is drawn: a fill, or each stroke segment.
  bool overlaps() const;
  bool operator==(const Shape&) const = default;
};

// Three indices into a polygon's points; bits 0-2 mark which edges lie on its outline.
struct Triangle {
  std::size_t a = 0;
  std::size_t b = 0;
  std::size_t c = 0;
  std::uint32_t edges = 0;
  bool operator==(const Triangle&) const = default;
};

// Ear clipping of a simple polygon in either orientation; when no ear can be found the
// remaining vertices are emitted as a fan, so it always ends.
std::vector<Triangle> triangulate(const std::vector<Point>& points);

}  // namespace zevo_zovi::shape
