#pragma once
// Strokes of convex outlines as triangle meshes with per-vertex coverage, and the curve
// flatteners the convex painters share.
#include <cstdint>
#include <optional>
#include <rivi_rodu/icon/convex.hpp>
#include <rivi_rodu/icon/mesh.hpp>
#include <span>
#include <vector>

namespace rivi_rodu::icon::convex::geom {

// normalize() scales to unit length in double precision, or gives (0, 0) and false.
using V = path_geometry::Point;

// Squared distance from p to the segment a–b.
float segment_distance_sqd(V p, V a, V b);

// Points a curve is flattened into within 0.2 px: a power of two up to 1024.
std::uint32_t quadratic_budget(V p0, V p1, V p2);
std::uint32_t cubic_budget(V p0, V p1, V p2, V p3);

// Append the flattened points after the start; the last is always the end point.
void quadratic_points(std::vector<V>& out, std::uint32_t budget, V p0, V p1, V p2);
void cubic_points(std::vector<V>& out, std::uint32_t budget, V p0, V p1, V p2, V p3);

}  // namespace rivi_rodu::icon::convex::geom

namespace rivi_rodu::icon::convex::tess {

// The stroke of one convex outline (elements in icon units) with a one-pixel anti-aliasing
// ramp on both edges; nothing when fewer than two distinct device points remain.
std::optional<Mesh> stroke(std::span<const El> els, const IconTransform& ts, LineJoin join, float width,
                           float miter_limit);

}  // namespace rivi_rodu::icon::convex::tess
