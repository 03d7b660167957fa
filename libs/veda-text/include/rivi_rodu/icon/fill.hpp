#pragma once
// The interior of one convex outline as a mesh whose straight edges ramp over one pixel and
// whose quadratic edges are shaded from the curve's own equation.
#include <array>
#include <cstdint>
#include <optional>
#include <rivi_rodu/icon/convex.hpp>
#include <rivi_rodu/icon/mesh.hpp>
#include <span>
#include <utility>
#include <vector>

namespace rivi_rodu::icon::convex::fill {

using Cubic = std::array<Point, 4>;
using Quad = std::array<Point, 3>;

// winding: the sign convex::direction reports for the elements (icon units).
std::optional<EdgeMesh> fill(std::span<const El> els, const IconTransform& ts, int winding);

// One to three cubics split at the inflections strictly inside the curve.
std::vector<Cubic> chop_at_inflections(const Cubic& c);

// Quadratics within one pixel of a cubic without inflections, turning with winding.
void noninflect_to_quads(const Cubic& c, int winding, std::vector<Quad>& out, int depth = 0);

// u = m[0]·x + m[1]·y + m[2], v = m[3]·x + m[4]·y + m[5]: the curve becomes u² = v.
std::array<float, 6> quad_uv_matrix(Point p0, Point p1, Point p2);

// The cubic's halves at t by de Casteljau subdivision.
std::pair<Cubic, Cubic> split_cubic(const Cubic& c, float t);

}  // namespace rivi_rodu::icon::convex::fill
