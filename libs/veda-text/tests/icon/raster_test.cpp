#include <rivi_rodu/icon/raster.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace icon_raster_test {

using namespace rivi_rodu::icon::convex;
using path_geometry::Point;

tess::Mesh mesh(std::vector<Point> pts, std::vector<std::uint32_t> idx, float coverage = 1) {
  tess::Mesh m;
  m.pts = std::move(pts);
  m.coverage.assign(m.pts.size(), coverage);
  m.indices = std::move(idx);
  return m;
}

TEST(TriangleRaster, SharedEdgeCentresDrawnOnce) {
  // The diagonal from (0, 0) to (8, 8) runs through every pixel centre (i + 0.5, i + 0.5)
  // once shifted by half a pixel.
  tess::Mesh both = mesh({{0.5f, 0.5f}, {8.5f, 0.5f}, {8.5f, 8.5f}, {0.5f, 8.5f}}, {0, 1, 2, 0, 2, 3}, 0.3f);
  std::vector<std::uint8_t> out(10 * 10);
  raster::fill_triangles(both, {0, 0}, 10, out);
  // A centre covered twice would read 130, once 77 (0.3 × 255).
  for (auto v : out) EXPECT_TRUE(v == 0 || v == 77) << int{v};
  for (int i = 1; i < 8; ++i) EXPECT_EQ(out[i * 10 + i], 77);
}

TEST(TriangleRaster, OverlapsCombineAndWindingDoesNotMatter) {
  std::vector<std::uint8_t> a(16 * 16), b(16 * 16);
  raster::fill_triangles(mesh({{1, 1}, {14, 2}, {3, 13}}, {0, 1, 2, 0, 1, 2}, 0.3f), {0, 0}, 16, a);
  EXPECT_EQ(a[4 * 16 + 4], 130);
  raster::fill_triangles(mesh({{1, 1}, {3, 13}, {14, 2}}, {0, 1, 2, 0, 1, 2}, 0.3f), {0, 0}, 16, b);
  EXPECT_EQ(a, b);
}

TEST(TriangleRaster, FarVerticesAreSkipped) {
  std::vector<std::uint8_t> out(8 * 8);
  raster::fill_triangles(mesh({{-32769, 0}, {8, 0}, {8, 8}}, {0, 1, 2}), {0, 0}, 8, out);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](auto v) { return v == 0; }));
  raster::fill_triangles(mesh({{-32768, 8}, {8, 0}, {8, 8}}, {0, 1, 2}), {0, 0}, 8, out);
  EXPECT_GT(std::count(out.begin(), out.end(), 255), 0);
}

TEST(TriangleRaster, ShortOutputGetsOnlyItsLength) {
  std::vector<std::uint8_t> out(10, 9);
  raster::fill_triangles(mesh({{0, 0}, {8, 0}, {0, 8}}, {0, 1, 2}), {0, 0}, 8, out);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out.size(), 10u);
  EXPECT_EQ(out[9], 255);
}

TEST(TriangleRaster, EdgeDistancesInsideWinOverUv) {
  fill::EdgeMesh m;
  for (Point p : {Point{0, 0}, Point{8, 0}, Point{0, 8}}) {
    fill::EdgeVertex v;
    v.pos = p;
    v.uv[0] = 3;
    v.uv[1] = -7;
    v.dist[0] = 0.2f;
    v.dist[1] = 0.9f;
    m.verts.push_back(v);
  }
  m.indices = {0, 1, 2};
  std::vector<std::uint8_t> out(8 * 8);
  raster::fill_quad_edges(m, {0, 0}, 8, out);
  EXPECT_NEAR(out[1 * 8 + 1], 178.5, 1);  // (0.2 + 0.5) × 255
}

TEST(TriangleRaster, LineEdgeIsAOnePixelRamp) {
  // u = 0 and v the signed distance to the line x = 4 (positive inside).
  fill::EdgeMesh m;
  for (Point p : {Point{0, 0}, Point{8, 0}, Point{0, 8}, Point{8, 8}}) {
    fill::EdgeVertex v;
    v.pos = p;
    v.uv[1] = 4 - p.x;
    m.verts.push_back(v);
  }
  m.indices = {0, 1, 2, 1, 3, 2};
  std::vector<std::uint8_t> out(8 * 8);
  raster::fill_quad_edges(m, {0, 0}, 8, out);
  EXPECT_EQ(out[3 * 8 + 2], 255);
  EXPECT_EQ(out[3 * 8 + 3], 255);  // centre half a pixel inside: 0.5 + 0.5
  EXPECT_EQ(out[3 * 8 + 4], 0);
}

TEST(TriangleRaster, GradientOfAnAttribute) {
  std::vector<Point> pts = {{0, 0}, {4, 0}, {0, 2}};
  std::vector<float> attr = {0, 8, 1};
  std::uint32_t tri[3] = {0, 1, 2};
  Point g = raster::gradient(pts, tri, attr, {0, 0});
  EXPECT_EQ(g, (Point{2, 0.5f}));
}

}  // namespace icon_raster_test
