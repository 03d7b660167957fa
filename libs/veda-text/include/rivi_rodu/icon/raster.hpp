#pragma once
// Triangle meshes into square one-byte coverage, with exact fixed-point edge tests.
#include <cstdint>
#include <functional>
#include <path_geometry/rect.hpp>
#include <rivi_rodu/icon/mesh.hpp>
#include <span>

namespace rivi_rodu::icon::convex::raster {

using path_geometry::Point;

// Coverage for one covered pixel from the triangle's vertex indices (in traversal order) and
// their barycentric weights.
using Shade = std::function<float(const std::uint32_t (&idx)[3], const double (&w)[3])>;

// Each writes the first min(size², out.size()) bytes of out.
void fill_triangles(const tess::Mesh& mesh, Point origin, std::uint32_t size, std::span<std::uint8_t> out);
void fill_quad_edges(const fill::EdgeMesh& mesh, Point origin, std::uint32_t size, std::span<std::uint8_t> out);
void rasterize(std::span<const Point> positions, std::span<const std::uint32_t> triangles, Point origin,
               std::uint32_t size, std::span<std::uint8_t> out, const Shade& shade);

// The constant screen-space gradient of attribute `attr` over a triangle (vertices as the
// rasterizer orders them).
Point gradient(std::span<const Point> positions, const std::uint32_t (&tri)[3], std::span<const float> attributes,
               Point origin);

}  // namespace rivi_rodu::icon::convex::raster
