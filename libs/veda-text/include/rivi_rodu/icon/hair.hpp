#pragma once
// Strokes about one device pixel wide, drawn from the lines and curves themselves: each is
// wrapped in a one-pixel triangle patch shaded by distance to it.
#include <array>
#include <cstdint>
#include <optional>
#include <rivi_rodu/icon/convex.hpp>
#include <span>
#include <vector>

namespace rivi_rodu::icon::convex::hair {

struct Conic {
  std::array<Point, 3> p;
  float w = 1;
};

// Device-space primitives of a stroked path.
struct Gathered {
  std::vector<std::array<Point, 2>> lines;
  std::vector<std::array<Point, 3>> quads;
  std::vector<Conic> conics;
};

Gathered gather(std::span<const El> els, const IconTransform& ts);

// Draws every primitive with peak coverage `coverage` into the first min(size², out) bytes.
void render(const Gathered& g, float coverage, Point origin, std::uint32_t size, std::span<std::uint8_t> out);

// The coverage a stroke of this device width draws with, on the 1/255 grid.
float coverage_of_width(float device_width);

// Split at the point of greatest curvature of the control polygon, when inside.
std::vector<Conic> split_conic(Point p0, Point p1, Point p2, float w);

void cubic_to_quads(const std::array<Point, 4>& c, std::vector<std::array<Point, 3>>& out, int depth,
                    bool keep_first, bool keep_last);

// The patch a0, a1, b0, c0, c1 one pixel around a quadratic; nothing when its points coincide.
std::optional<std::array<Point, 5>> bloat_quad(Point a, Point b, Point c);

}  // namespace rivi_rodu::icon::convex::hair
