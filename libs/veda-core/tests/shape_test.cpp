#include <zevo_zovi/shape.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace zz = zevo_zovi;
using zz::shape::Fill;
using zz::shape::Path;
using zz::shape::Point;
using zz::shape::Shape;
using zz::shape::Stroke;

namespace {

const zz::Color SHAPE_INK{0, 0, 0, 1};

TEST(Shape, BuildersSkipUnusableInput) {
  struct Case {
    const char* name;
    std::function<Shape(Shape)> build;
    std::size_t ops;
  };
  const Case cases[] = {
      {"line without width", [](Shape s) { return std::move(s).line({0, 0}, {1, 1}, false, SHAPE_INK, 0); }, 0},
      {"line of NaN width", [](Shape s) { return std::move(s).line({0, 0}, {1, 1}, false, SHAPE_INK, NAN); }, 0},
      {"stroke of one point", [](Shape s) { return std::move(s).stroke_with({{0, 0}}, false, true, SHAPE_INK, 2); }, 0},
      {"fill of two points", [](Shape s) { return std::move(s).fill({{0, 0}, {1, 1}}, SHAPE_INK); }, 0},
      {"fill_path of a two-point subpath",
       [](Shape s) { return std::move(s).fill_path(Path().move_to({0, 0}).cubic_to({0, 0}, {0, 0}, {0, 0}), SHAPE_INK); }, 0},
      {"line", [](Shape s) { return std::move(s).line({0, 0}, {1, 1}, true, SHAPE_INK, 1); }, 1},
      {"fill", [](Shape s) { return std::move(s).fill({{0, 0}, {1, 0}, {0, 1}}, SHAPE_INK); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.build(Shape{}).ops.size(), c.ops);
  }
}

TEST(Shape, PathsMoveAndFlatten) {
  const Path moved = Path().move_to({1, 1}).move_to({2, 2});
  ASSERT_EQ(moved.subpaths.size(), 1u);
  EXPECT_EQ(moved.subpaths[0].points, (std::vector<Point>{{2, 2}}));
  const Path still = Path().move_to({3, 3}).cubic_to({3, 3}, {3, 3}, {3, 3});
  EXPECT_EQ(still.subpaths[0].points.size(), 2u);  // the move and exactly one point
  const Path far = Path().cubic_to({0, 100000}, {100000, 100000}, {100000, 0});
  EXPECT_EQ(far.subpaths[0].points.size(), 257u);  // (0, 0) and at most 256 points
  const Path curve = Path().move_to({0, 0}).cubic_to({0, 10}, {10, 10}, {10, 0});
  EXPECT_EQ(curve.subpaths[0].points.back(), (Point{10, 0}));
  EXPECT_EQ(Shape().fill_path(curve, SHAPE_INK).ops.size(), 1u);
}

TEST(Shape, TrimmingCutsStrokesAndFadesFills) {
  const Shape bar = Shape().line({0, 0}, {10, 0}, false, SHAPE_INK, 1);
  const Shape mid = bar.trimmed(0.25f, 0.75f);
  ASSERT_EQ(mid.ops.size(), 1u);
  EXPECT_EQ(std::get<Stroke>(mid.ops[0].v).points, (std::vector<Point>{{2.5f, 0}, {7.5f, 0}}));
  EXPECT_EQ(bar.trimmed(0, 1), bar);
  EXPECT_EQ(bar.trimmed(-1, 2), bar);
  EXPECT_TRUE(bar.trimmed(0.5f, 0.5f).ops.empty());

  const Shape square = Shape().stroke_with({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true, false, SHAPE_INK, 1);
  EXPECT_EQ(std::get<Stroke>(square.trimmed(0, 0.5f).ops[0].v).points,
            (std::vector<Point>{{0, 0}, {10, 0}, {10, 10}}));
  const Shape second_half = square.trimmed(0.5f, 1);
  const auto& second = std::get<Stroke>(second_half.ops[0].v);
  EXPECT_EQ(second.points, (std::vector<Point>{{10, 10}, {0, 10}, {0, 0}}));
  EXPECT_FALSE(second.closed);

  const Shape icon = Shape().line({0, 0}, {100, 0}, false, SHAPE_INK, 1).fill({{0, 0}, {1, 0}, {0, 1}}, SHAPE_INK);
  struct Case {
    float end;
    std::optional<float> alpha;  // none: the fill is dropped
  };
  for (const Case c : {Case{0.9f, std::nullopt}, Case{0.96f, 0.5f}, Case{1.0f, 1.0f}}) {
    SCOPED_TRACE(c.end);
    const Shape t = icon.trimmed(0, c.end);
    const Fill* fill = nullptr;
    for (const auto& op : t.ops)
      if (auto* f = std::get_if<Fill>(&op.v)) fill = f;
    if (!c.alpha) {
      EXPECT_EQ(fill, nullptr);
    } else {
      ASSERT_NE(fill, nullptr);
      EXPECT_NEAR(fill->color.a, *c.alpha, 1e-5f);
    }
  }
  const Shape none = Shape().fill({{0, 0}, {1, 0}, {0, 1}}, SHAPE_INK).line({0, 0}, {1, 0}, false, SHAPE_INK, 1).fill(
      {{0, 0}, {1, 0}, {0, 1}}, SHAPE_INK);
  EXPECT_EQ(none.trimmed(0, 0).ops.size(), 1u);  // only the fill before any stroke
  EXPECT_EQ(icon.drawn(NAN), icon);
}

TEST(Shape, OverlapsCountsPieces) {
  EXPECT_FALSE(Shape().line({0, 0}, {1, 0}, false, SHAPE_INK, 1).overlaps());
  EXPECT_FALSE(Shape().fill({{0, 0}, {1, 0}, {0, 1}}, SHAPE_INK).overlaps());
  EXPECT_TRUE(Shape().stroke_with({{0, 0}, {1, 0}, {1, 1}}, false, false, SHAPE_INK, 1).overlaps());
  EXPECT_TRUE(
      Shape().line({0, 0}, {1, 0}, false, SHAPE_INK, 1).fill({{0, 0}, {1, 0}, {0, 1}}, SHAPE_INK).overlaps());
}

double shape_area(const std::vector<Point>& p, const std::vector<zz::shape::Triangle>& tris) {
  double sum = 0;
  for (const auto& t : tris) {
    const Point a = p[t.a], b = p[t.b], c = p[t.c];
    sum += std::abs((b.first - a.first) * (c.second - a.second) - (b.second - a.second) * (c.first - a.first)) / 2;
  }
  return sum;
}

double polygon_area(const std::vector<Point>& p) {
  double sum = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Point a = p[i], b = p[(i + 1) % p.size()];
    sum += a.first * b.second - a.second * b.first;
  }
  return std::abs(sum) / 2;
}

TEST(Shape, TriangulationCoversThePolygon) {
  EXPECT_EQ(zz::shape::triangulate({{0, 0}, {1, 0}, {1, 1}, {0, 1}}).size(), 2u);
  EXPECT_EQ(zz::shape::triangulate({{0, 0}, {2, 0}, {3, 1}, {1, 3}, {-1, 1}}).size(), 3u);
  EXPECT_TRUE(zz::shape::triangulate({{0, 0}, {1, 1}}).empty());

  // An arrow: concave at (2, 1).
  std::vector<Point> arrow{{0, 0}, {4, 0}, {4, 4}, {2, 1}, {0, 4}};
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    std::vector<Point> p = arrow;
    if (reversed) std::reverse(p.begin(), p.end());
    const auto tris = zz::shape::triangulate(p);
    EXPECT_EQ(tris.size(), p.size() - 2);
    EXPECT_NEAR(shape_area(p, tris), polygon_area(p), 1e-9);  // no overlap, no gap
  }
  const auto first = zz::shape::triangulate({{0, 0}, {1, 0}, {1, 1}, {0, 1}}).front();
  EXPECT_EQ(first.edges & 3u, 3u);  // both edges along the outline

  // Every vertex on one line: no ear, the fan fallback ends it.
  const auto fan = zz::shape::triangulate({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
  EXPECT_LE(fan.size(), 3u);
}

}  // namespace
