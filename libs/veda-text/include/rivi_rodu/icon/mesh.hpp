#pragma once
// The triangle meshes the convex painters hand to the triangle rasterizer.
#include <cstdint>
#include <path_geometry/rect.hpp>
#include <vector>

namespace rivi_rodu::icon::convex::tess {

// Vertex coverage is interpolated across each triangle.
struct Mesh {
  std::vector<path_geometry::Point> pts;
  std::vector<float> coverage;
  std::vector<std::uint32_t> indices;  // three per triangle
};

}  // namespace rivi_rodu::icon::convex::tess

namespace rivi_rodu::icon::convex::fill {

struct EdgeVertex {
  float uv[2] = {0, 0};
  float dist[2] = {-1, -1};  // distances to a quadratic edge's tangent lines; −1 without them
  path_geometry::Point pos;
};

struct EdgeMesh {
  std::vector<EdgeVertex> verts;
  std::vector<std::uint32_t> indices;
};

}  // namespace rivi_rodu::icon::convex::fill
