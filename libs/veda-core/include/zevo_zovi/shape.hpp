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

struct Shape {
  std::vector<Op> ops;                           // in painting order
  std::optional<std::pair<float, float>> view;  // width and height of the coordinate space
  bool operator==(const Shape&) const = default;
};

struct Subpath {
  std::vector<Point> points;
  bool closed = false;
  bool operator==(const Subpath&) const = default;
};

// A builder of curved outlines.
struct Path {
  std::vector<Subpath> subpaths;
  bool operator==(const Path&) const = default;
};

// Three indices into a polygon's points; bits 0-2 mark which edges lie on its outline.
struct Triangle {
  std::size_t a = 0;
  std::size_t b = 0;
  std::size_t c = 0;
  std::uint32_t edges = 0;
  bool operator==(const Triangle&) const = default;
};

}  // namespace zevo_zovi::shape
