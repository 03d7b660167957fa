#pragma once
// How one shape of an icon becomes coverage: closed-form area operations for the common
// device-space figures, and the general path for the rest.
#include <cstdint>
#include <optional>
#include <path_geometry/path.hpp>
#include <rivi_rodu/icon/convex.hpp>
#include <span>
#include <variant>

namespace rivi_rodu::icon::area {

using convex::Point;

// An axis-aligned box in device pixels.
struct Box {
  float left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Box&) const = default;
};

struct RoundBox {
  Box box;
  float radius = 0;
  bool operator==(const RoundBox&) const = default;
};

struct Hairline {
  float width = 0;  // device width of the thin stroke
  bool operator==(const Hairline&) const = default;
};
struct FillRect {
  Box rect;
  bool operator==(const FillRect&) const = default;
};
// A rectangle stroked with miter joins; no inner when the stroke fills it.
struct Frame {
  Box outer;
  std::optional<Box> inner;
  float half = 0;
  bool operator==(const Frame&) const = default;
};
struct FillQuad {
  Point p[4];
  bool operator==(const FillQuad&) const = default;
};
// A filled rounded rectangle, or a ring when an inner one is cut out.
struct RoundRect {
  Box outer;
  float outer_radius = 0;
  std::optional<RoundBox> inner;
  bool operator==(const RoundRect&) const = default;
};
struct ConvexStroke {
  bool operator==(const ConvexStroke&) const = default;
};
struct Aaa {
  bool operator==(const Aaa&) const = default;
};

struct Op {
  std::variant<Hairline, FillRect, Frame, FillQuad, RoundRect, ConvexStroke, Aaa> v;

  // Overwrites all n × n bytes with the figure's per-pixel coverage; the three variants
  // drawn elsewhere write zeros.
  void render(std::uint32_t n, std::span<std::uint8_t> out) const;
  bool operator==(const Op&) const = default;
};

Op op(const ElementShape& shape, const IconTransform& ts, const std::optional<IconStroke>& stroke);

// A straight stroked segment (transformed end points) as an area operation, when it is one.
std::optional<Op> line(LineCap cap, bool uniform, Point p0, Point p1, float half);

// Whether the four points are the corners of an axis-aligned rectangle, in order.
bool rect_corners(std::span<const Point, 4> pts);

// Clears out (n × n) and draws the shape by building, stroking and filling its path.
void render_aaa(const ElementShape& shape, const std::optional<IconStroke>& stroke, bool even_odd,
                const IconTransform& ts, std::uint32_t n, std::span<std::uint8_t> out, float dx, float dy);

convex::Elements elements(const ElementShape& shape);
convex::Elements elements_of(const path_geometry::Path& path);

}  // namespace rivi_rodu::icon::area
