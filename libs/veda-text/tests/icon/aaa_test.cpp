#include <path_geometry/path_builder.hpp>
#include <rivi_rodu/icon/aaa.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace icon_aaa_test {

using path_geometry::PathBuilder;
using path_geometry::Point;
namespace aaa = rivi_rodu::icon::aaa;

struct Canvas {
  std::uint32_t w, h;
  std::vector<std::uint8_t> px;
  Canvas(std::uint32_t w_, std::uint32_t h_) : w(w_), h(h_), px(std::size_t{w_} * h_, 0xAB) {}
  std::uint8_t at(std::uint32_t x, std::uint32_t y) const { return px[std::size_t{y} * w + x]; }
};

void rect(PathBuilder& b, float l, float t, float r, float bot, bool clockwise = true) {
  b.move_to(l, t);
  if (clockwise) {
    b.line_to(r, t);
    b.line_to(r, bot);
    b.line_to(l, bot);
  } else {
    b.line_to(l, bot);
    b.line_to(r, bot);
    b.line_to(r, t);
  }
  b.close();
}

Canvas fill(PathBuilder b, std::uint32_t w, std::uint32_t h, bool even_odd = false) {
  Canvas c(w, h);
  auto path = std::move(b).finish();
  EXPECT_TRUE(path);
  if (path) aaa::fill(*path, even_odd, w, h, c.px);
  return c;
}

TEST(AaaFill, IntegerSquareIsSolid) {
  PathBuilder b;
  rect(b, 3, 3, 13, 13);
  Canvas c = fill(b, 16, 16);
  for (std::uint32_t y = 0; y < 16; ++y) {
    for (std::uint32_t x = 0; x < 16; ++x) {
      bool in = x >= 3 && x < 13 && y >= 3 && y < 13;
      ASSERT_EQ(c.at(x, y), in ? 255 : 0) << x << "," << y;
    }
  }
}

TEST(AaaFill, HalfPixelEdgesAndCorners) {
  PathBuilder b;
  rect(b, 0.5f, 0.5f, 9.5f, 9.5f);
  Canvas c = fill(b, 16, 16);
  for (std::uint32_t y = 0; y < 10; ++y) {
    for (std::uint32_t x = 0; x < 10; ++x) {
      bool edge_x = x == 0 || x == 9, edge_y = y == 0 || y == 9;
      int want = edge_x && edge_y ? 64 : edge_x || edge_y ? 128 : 255;
      ASSERT_EQ(c.at(x, y), want) << x << "," << y;
    }
  }
  EXPECT_EQ(c.at(10, 5), 0);
}

TEST(AaaFill, FillRules) {
  struct Case {
    bool same_direction;
    bool even_odd;
    int overlap;
  };
  const Case cases[] = {{true, false, 255}, {false, false, 0}, {true, true, 0}, {false, true, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.same_direction << k.even_odd);
    PathBuilder b;
    rect(b, 0, 0, 8, 8);
    rect(b, 4, 4, 12, 12, k.same_direction);
    Canvas c = fill(b, 16, 16, k.even_odd);
    EXPECT_EQ(c.at(6, 6), k.overlap);
    EXPECT_EQ(c.at(1, 1), 255);
    EXPECT_EQ(c.at(10, 10), 255);
  }
}

TEST(AaaFill, ClippedPartMatchesALargerBuffer) {
  auto shape = [] {
    PathBuilder b;
    b.move_to(-5.3f, 2.1f);
    b.quad_to(10, -8, 21.7f, 9.4f);
    b.cubic_to(15, 25, 4, 12, -3, 18.6f);
    b.close();
    return b;
  };
  Canvas small = fill(shape(), 12, 12);
  PathBuilder moved;
  {
    PathBuilder b = shape();
    auto p = *std::move(b).finish();
    auto t = *std::move(p).transform(path_geometry::Transform::from_translate(8, 8));
    Canvas big(40, 40);
    aaa::fill(t, false, 40, 40, big.px);
    for (std::uint32_t y = 0; y < 12; ++y) {
      for (std::uint32_t x = 0; x < 12; ++x) {
        ASSERT_EQ(small.at(x, y), big.at(x + 8, y + 8)) << x << "," << y;
      }
    }
  }
}

TEST(AaaFill, OversizedPathsDrawNothing) {
  struct Case {
    float w, h;
  };
  for (Case k : {Case{10, 2049}, Case{1100, 1000}}) {
    SCOPED_TRACE(k.h);
    PathBuilder b;
    rect(b, 0, 0, k.w, k.h);
    Canvas c = fill(b, 16, 16);
    EXPECT_TRUE(std::all_of(c.px.begin(), c.px.end(), [](auto v) { return v == 0; }));
  }
}

TEST(AaaFill, SmallWindowsKeepFaintCoverage) {
  // A sliver 1/64 of a pixel wide: faint coverage that a large window drops.
  auto sliver = [] {
    PathBuilder b;
    rect(b, 2, 2, 2.015625f, 30);
    return b;
  };
  Canvas small = fill(sliver(), 8, 8);
  EXPECT_GT(small.at(2, 4), 0);
  EXPECT_LT(small.at(2, 4), 8);
  PathBuilder wide = sliver();
  rect(wide, 40, 2, 41, 30);
  Canvas big = fill(std::move(wide), 64, 64);
  EXPECT_EQ(big.at(2, 4), 0);
  EXPECT_EQ(big.at(40, 4), 255);
}

TEST(AaaFill, OpenContourIsClosedAndFlatLinesAddNothing) {
  PathBuilder b;
  b.move_to(1, 1);
  b.line_to(7, 1);
  b.line_to(7, 7);
  b.line_to(1, 7);
  Canvas c = fill(b, 8, 8);
  EXPECT_EQ(c.at(3, 3), 255);
  EXPECT_EQ(c.at(0, 0), 0);
  auto path = *[] {
    PathBuilder f;
    f.move_to(0, 2);
    f.line_to(5, 2);
    return std::move(f).finish();
  }();
  EXPECT_EQ(aaa::edge::build_edges(path).size(), 2u);
}

TEST(AaaFill, OppositeVerticalLinesCancel) {
  PathBuilder b;
  b.move_to(3, 1);
  b.line_to(3, 9);
  b.move_to(3, 9);
  b.line_to(3, 1);
  auto path = *std::move(b).finish();
  EXPECT_EQ(aaa::edge::build_edges(path).size(), 2u);
}

TEST(AaaFill, BowTieStaysInRange) {
  PathBuilder b;
  b.move_to(0, 0);
  b.line_to(10, 10);
  b.line_to(10, 0);
  b.line_to(0, 10);
  b.close();
  Canvas c = fill(b, 12, 12);
  EXPECT_GT(c.at(1, 5), 0);
  EXPECT_GT(c.at(8, 5), 0);
  EXPECT_EQ(c.at(5, 1), 0);
  EXPECT_EQ(c.at(11, 5), 0);
}

// The exact area of a convex polygon inside each pixel, by clipping.
double clipped_area(std::vector<Point> poly, double l, double t) {
  auto clip = [](const std::vector<std::pair<double, double>>& in, int axis, double v, bool keep_greater) {
    std::vector<std::pair<double, double>> out;
    for (std::size_t i = 0; i < in.size(); ++i) {
      auto a = in[i], b = in[(i + 1) % in.size()];
      double ca = axis == 0 ? a.first : a.second, cb = axis == 0 ? b.first : b.second;
      bool ina = keep_greater ? ca >= v : ca <= v, inb = keep_greater ? cb >= v : cb <= v;
      if (ina) out.push_back(a);
      if (ina != inb) {
        double s = (v - ca) / (cb - ca);
        out.push_back({a.first + (b.first - a.first) * s, a.second + (b.second - a.second) * s});
      }
    }
    return out;
  };
  std::vector<std::pair<double, double>> p;
  for (Point q : poly) p.push_back({q.x, q.y});
  p = clip(p, 0, l, true);
  if (!p.empty()) p = clip(p, 0, l + 1, false);
  if (!p.empty()) p = clip(p, 1, t, true);
  if (!p.empty()) p = clip(p, 1, t + 1, false);
  double area = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    auto a = p[i], b = p[(i + 1) % p.size()];
    area += a.first * b.second - b.first * a.second;
  }
  return std::fabs(area) / 2;
}

TEST(AaaFill, RandomConvexPolygonsMatchTheirExactAreaClosely) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> coord(0, 24 * 4);
  int worst = 0;
  long total = 0, pixels = 0;
  for (int round = 0; round < 60; ++round) {
    std::vector<Point> pts;
    for (int i = 0; i < 7; ++i) pts.push_back({coord(rng) / 4.0f, coord(rng) / 4.0f});
    // Convex hull, clockwise on screen.
    std::sort(pts.begin(), pts.end(), [](Point a, Point b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::vector<Point> hull;
    auto cross = [](Point o, Point a, Point b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    for (int pass = 0; pass < 2; ++pass) {
      std::size_t base = hull.size();
      for (Point p : pts) {
        while (hull.size() >= base + 2 && cross(hull[hull.size() - 2], hull.back(), p) <= 0) hull.pop_back();
        hull.push_back(p);
      }
      hull.pop_back();
      std::reverse(pts.begin(), pts.end());
    }
    if (hull.size() < 3) continue;
    PathBuilder b;
    b.move_to(hull[0]);
    for (std::size_t i = 1; i < hull.size(); ++i) b.line_to(hull[i]);
    b.close();
    Canvas c = fill(b, 25, 25);
    for (std::uint32_t y = 0; y < 25; ++y) {
      for (std::uint32_t x = 0; x < 25; ++x) {
        int want = static_cast<int>(std::lround(clipped_area(hull, x, y) * 255));
        int err = std::abs(want - int{c.at(x, y)});
        worst = std::max(worst, err);
        total += err;
        ++pixels;
      }
    }
  }
  // The corner triangles are areas of 5-bit truncated extents and slopes come from 2^22
  // reciprocals, so a pixel cut by a steep edge can be off by a few percent; on average the
  // coverage is exact.
  EXPECT_LE(worst, 16);
  EXPECT_LT(static_cast<double>(total) / pixels, 0.2);
}

}  // namespace icon_aaa_test
