#pragma once
// Building a record from path commands: contours of quadratic segments, oriented
// counter-clockwise, split into monotone pieces with connectors, then banded.
#include <rivi_rodu/outline/outline.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace typeset {
struct Outline;
}

namespace rivi_rodu::outline::build {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

// A quadratic curve; a line has its control point at the midpoint.
struct Segment {
  Point p0, p1, p2;
  bool operator==(const Segment&) const = default;
};

using Contour = std::vector<Segment>;

inline constexpr std::uint32_t CONNECTOR = 256;

// A monotone piece or a connector. Code: class of the start in bits 0-3, of the end in
// bits 4-7, bit 8 for a connector. A class is y | x << 2 with y 2 rising, 0 falling,
// 1 level and x 0 running right, 2 left, 1 vertical; 5 is a point.
struct Element {
  Segment seg;
  std::uint32_t code = 0;
};

// Texels and bounds; units per em is left 0.
std::optional<OutlineRecord> build(std::span<const Command> commands, double scale, double skew);
std::optional<OutlineRecord> build(const typeset::Outline& outline, double scale, double skew);

// Appends 1 to 16 quadratics within 0.1 units of the cubic.
void cubic_quads(Point p0, Point p1, Point p2, Point p3, Contour& out);
void reverse(std::vector<Contour>& glyph);
void dilation_elements(const Contour& contour, std::vector<Element>& out);
std::vector<store::Texel> bands(std::span<const Element> elements, double y_min, double y_max);

}  // namespace rivi_rodu::outline::build
