#include <path_geometry/path_builder.hpp>
#include <path_geometry/path_geometry.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace path_builder_test {

using namespace path_geometry;
using V = PathVerb;

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(PathBuilder, TooFewVerbsFinishToNothing) {
  EXPECT_FALSE(PathBuilder().finish());
  PathBuilder b;
  b.move_to(1, 1);
  EXPECT_FALSE(std::move(b).finish());
}

TEST(PathBuilder, ConsecutiveMovesCollapse) {
  PathBuilder b;
  b.move_to(1, 1);
  b.move_to(2, 3);
  b.line_to(4, 4);
  EXPECT_EQ(b.verbs, (std::vector{V::Move, V::Line}));
  EXPECT_EQ(b.points[0], (Point{2, 3}));
}

TEST(PathBuilder, CloseIsNeverFirstNorDoubled) {
  PathBuilder empty;
  empty.close();
  EXPECT_TRUE(empty.verbs.empty());
  EXPECT_TRUE(empty.move_pending);

  PathBuilder b;
  b.move_to(0, 0);
  b.line_to(1, 0);
  b.close();
  b.close();
  EXPECT_EQ(b.verbs, (std::vector{V::Move, V::Line, V::Close}));
}

TEST(PathBuilder, DrawingAfterCloseRestartsAtTheContourStart) {
  PathBuilder b;
  b.move_to(1, 2);
  b.line_to(5, 2);
  b.close();
  b.line_to(7, 7);
  EXPECT_EQ(b.verbs, (std::vector{V::Move, V::Line, V::Close, V::Move, V::Line}));
  EXPECT_EQ(b.points[2], (Point{1, 2}));

  PathBuilder fresh;
  fresh.line_to(3, 4);
  EXPECT_EQ(fresh.verbs, (std::vector{V::Move, V::Line}));
  EXPECT_EQ(fresh.points[0], (Point{0, 0}));
}

TEST(PathBuilder, ConicWeightsThatAreNotArcs) {
  struct Case {
    float weight;
    bool keep;
    std::vector<V> verbs;
    std::size_t weights;
  };
  const Case cases[] = {
      {0, false, {V::Move, V::Line}, 0},        {-1, false, {V::Move, V::Line}, 0},
      {NaN, false, {V::Move, V::Line}, 0},      {INF, false, {V::Move, V::Line, V::Line}, 0},
      {1, false, {V::Move, V::Quad}, 0},        {0.5f, true, {V::Move, V::Conic}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weight);
    PathBuilder b;
    b.keep_conics = c.keep;
    b.move_to(0, 0);
    b.conic_to(5, 5, 10, 0, c.weight);
    EXPECT_EQ(b.verbs, c.verbs);
    EXPECT_EQ(b.weights.size(), c.weights);
    if (c.weight == INF) {
      EXPECT_EQ(b.points[1], (Point{5, 5}));
    }
    EXPECT_EQ(b.points.back(), (Point{10, 0}));
  }
}

TEST(PathBuilder, QuarterCircleFlattensByRadius) {
  struct Case {
    float r;
    std::size_t quads;
  };
  for (Case c : {Case{10, 2}, Case{1, 1}}) {
    SCOPED_TRACE(c.r);
    PathBuilder b;
    b.move_to(c.r, 0);
    b.conic_to(c.r, c.r, 0, c.r, SCALAR_ROOT_2_OVER_2);
    EXPECT_EQ(b.verbs.size(), 1 + c.quads);
    for (std::size_t i = 1; i < b.verbs.size(); ++i) EXPECT_EQ(b.verbs[i], V::Quad);
    EXPECT_EQ(b.points.back(), (Point{0, c.r}));
  }
}

TEST(PathBuilder, OvalStartsRightAndRunsClockwise) {
  PathBuilder b;
  b.keep_conics = true;
  b.push_oval(*Rect::from_ltrb(0, 0, 10, 20));
  EXPECT_EQ(b.verbs, (std::vector{V::Move, V::Conic, V::Conic, V::Conic, V::Conic, V::Close}));
  ASSERT_EQ(b.points.size(), 9u);
  EXPECT_EQ(b.points[0], (Point{10, 10}));
  EXPECT_EQ(b.points[2], (Point{5, 20}));
  EXPECT_EQ(b.points[4], (Point{0, 10}));
  EXPECT_EQ(b.points[6], (Point{5, 0}));
  EXPECT_EQ(b.weights, std::vector<float>(4, 0.70710677f));
}

TEST(PathBuilder, ReversePathToWalksTheLastContourBackwards) {
  PathBuilder other;
  other.move_to(9, 9);
  other.line_to(8, 8);
  other.move_to(0, 0);
  other.line_to(1, 0);
  other.quad_to(2, 0, 2, 1);
  other.cubic_to(2, 2, 1, 3, 0, 3);
  PathBuilder b;
  b.move_to(0, 3);
  b.reverse_path_to(other);
  EXPECT_EQ(b.verbs, (std::vector{V::Move, V::Cubic, V::Quad, V::Line}));
  EXPECT_EQ(b.points, (std::vector<Point>{{0, 3}, {1, 3}, {2, 2}, {2, 1}, {2, 0}, {1, 0}, {0, 0}}));
}

TEST(PathBuilder, PushPathBuilderMovesANonZeroContourStart) {
  PathBuilder a;
  a.move_to(0, 0);
  a.line_to(1, 1);
  a.move_to(5, 5);
  a.line_to(6, 6);
  ASSERT_EQ(a.contour_start, 2u);
  PathBuilder other;
  other.move_to(7, 7);
  other.line_to(8, 8);
  a.push_path_builder(other);
  EXPECT_EQ(a.contour_start, 4u);
  EXPECT_EQ(a.verbs.size(), 6u);
}

TEST(Path, BoundsAndTransform) {
  PathBuilder b;
  b.move_to(1, 2);
  b.quad_to(5, -3, 4, 4);
  auto path = std::move(b).finish();
  ASSERT_TRUE(path);
  EXPECT_EQ(path->bounds, (Rect{1, -3, 5, 4}));

  auto moved = std::move(*path).transform(Transform{2, 0, 0, 2, 1, 1});
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->bounds, (Rect{3, -5, 11, 9}));

  PathBuilder far;
  far.move_to(1e10f, 1e10f);
  far.line_to(1e10f + 1e5f, 1e10f);
  EXPECT_FALSE(std::move(*std::move(far).finish()).transform(Transform::from_scale(1e30f, 1e30f)));
}

TEST(PathSegmentsIter, AutoCloseAddsTheClosingLine) {
  PathBuilder b;
  b.move_to(0, 0);
  b.line_to(4, 0);
  b.line_to(0, 3);
  b.close();
  auto path = *std::move(b).finish();
  auto it = path.segments();
  it.set_auto_close(true);
  std::vector<V> verbs;
  std::vector<Point> ends;
  while (auto s = it.next()) {
    verbs.push_back(s->verb);
    ends.push_back(s->p[0]);
  }
  EXPECT_EQ(verbs, (std::vector{V::Move, V::Line, V::Line, V::Line, V::Close}));
  EXPECT_EQ(ends[3], (Point{0, 0}));
}

TEST(PathSegmentsIter, ValidTangentSkipsSegmentsThatStayPut) {
  PathBuilder b;
  b.move_to(0, 0);
  b.line_to(0, 0);
  b.line_to(0, 0);
  b.quad_to(0, 0, 0, 0);
  b.line_to(3, 0);
  auto path = *std::move(b).finish();
  auto it = path.segments();
  it.next();
  it.next();
  EXPECT_TRUE(it.has_valid_tangent());

  PathBuilder c;
  c.move_to(0, 0);
  c.line_to(0, 0);
  c.move_to(3, 3);
  c.line_to(4, 4);
  auto stop = *std::move(c).finish();
  auto it2 = stop.segments();
  it2.next();
  it2.next();
  EXPECT_FALSE(it2.has_valid_tangent());
}

TEST(Rect, Limits) {
  EXPECT_TRUE(Rect::from_ltrb(0, 0, 3.4e38f, 1));
  EXPECT_FALSE(Rect::from_ltrb(-3.4e38f, 0, 3.4e38f, 1));
  EXPECT_FALSE(Rect::from_ltrb(1, 0, 0, 1));
  EXPECT_FALSE(Rect::from_ltrb(0, 0, INF, 1));

  std::vector<Point> pts = {{1, 1}, {2, 2}, {INF, 0}};
  EXPECT_FALSE(Rect::from_points(pts));
  std::vector<Point> nan_later = {{1, 1}, {2, 2}, {NaN, 3}};
  EXPECT_FALSE(Rect::from_points(nan_later));
  std::vector<Point> odd = {{3, 1}, {-2, 5}, {0, 0}};
  EXPECT_EQ(*Rect::from_points(odd), (Rect{-2, 0, 3, 5}));
  EXPECT_FALSE(Rect::from_points({}));
}

TEST(Transform, Concat) {
  Transform a{2, 0, 0, 3, 1, 1};
  Transform b{1, 0, 0, 1, 5, 7};
  EXPECT_EQ(concat(a, b), (Transform{2, 0, 0, 3, 11, 22}));
  EXPECT_EQ(concat(Transform::identity(), b), b);
  EXPECT_EQ(a.post_translate(1, 2), (Transform{2, 0, 0, 3, 2, 3}));

  Transform rot{0, -1, 1, 0, 0, 0};
  EXPECT_EQ(concat(rot, rot), (Transform{-1, 0, 0, -1, 0, 0}));
  Point p{1, 2};
  concat(rot, a).map_points(std::span<Point>(&p, 1));
  EXPECT_EQ(p, (Point{-7, 3}));
}

TEST(Geometry, ConicToQuadsRefusals) {
  struct Case {
    float tolerance;
    Point start;
    bool answers;
  };
  const Case cases[] = {
      {-1, {0, 0}, false}, {INF, {0, 0}, false}, {NaN, {0, 0}, false},
      {0.25f, {1e30f, 1e30f}, false}, {-0.0f, {0, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tolerance);
    EXPECT_EQ(AutoConicToQuads::compute(c.start, {10, 10}, {0, 10}, 0.5f, c.tolerance).has_value(), c.answers);
  }
  auto fine = AutoConicToQuads::compute({10, 0}, {10, 10}, {0, 10}, SCALAR_ROOT_2_OVER_2, -0.0f);
  EXPECT_EQ(fine->len, 16);
}

TEST(Geometry, SubdividedMonotonicConicStaysMonotonic) {
  auto q = AutoConicToQuads::compute({0, 0}, {50, 1}, {100, 100}, 3.0f, 0.001f);
  ASSERT_TRUE(q);
  for (std::size_t i = 1; i < 2u * q->len + 1; ++i) EXPECT_GE(q->points[i].y, q->points[i - 1].y) << i;
}

TEST(Geometry, UnitQuadRoots) {
  struct Case {
    float a, b, c;
    std::vector<float> roots;
  };
  const Case cases[] = {
      {1, -1, 0.25f, {0.5f}},
      {0, 2, -1, {0.5f}},
      {1, 0, -4, {}},
      {1, -1, 0.1875f, {0.25f, 0.75f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c);
    std::array<float, 3> r{};
    std::size_t n = find_unit_quad_roots(c.a, c.b, c.c, r);
    EXPECT_EQ(std::vector<float>(r.begin(), r.begin() + n), c.roots);
  }
}

TEST(Geometry, CubicCusp) {
  std::array<Point, 4> cusp = {Point{0, 0}, {10, 10}, {0, 10}, {10, 0}};
  auto t = find_cubic_cusp(cusp);
  ASSERT_TRUE(t);
  EXPECT_NEAR(*t, 0.5f, 1e-6);
  Point at = eval_cubic_pos_at(cusp, *t);
  EXPECT_NEAR(at.x, 5, 1e-5);
  EXPECT_NEAR(at.y, 7.5f, 1e-5);
  std::array<Point, 4> smooth = {Point{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  EXPECT_FALSE(find_cubic_cusp(smooth));
}

TEST(Geometry, UnitArcs) {
  std::array<Conic, 5> out;
  EXPECT_FALSE(Conic::build_unit_arc({1, 0}, {1, 0}, ArcDirection::Clockwise, Transform(), out));
  auto quarter = Conic::build_unit_arc({1, 0}, {0, 1}, ArcDirection::Clockwise, Transform(), out);
  ASSERT_TRUE(quarter);
  ASSERT_EQ(quarter->size(), 1u);
  EXPECT_EQ((*quarter)[0].points[1], (Point{1, 1}));
  EXPECT_EQ((*quarter)[0].points[2], (Point{0, 1}));
  auto half = Conic::build_unit_arc({0, -1}, {0, 1}, ArcDirection::Clockwise, Transform{10, 0, 0, 10, 5, 5}, out);
  ASSERT_TRUE(half);
  EXPECT_EQ(half->size(), 2u);
  EXPECT_EQ(half->back().points[2], (Point{5, 15}));
  auto ccw = Conic::build_unit_arc({1, 0}, {0, -1}, ArcDirection::CounterClockwise, Transform(), out);
  ASSERT_TRUE(ccw);
  EXPECT_EQ(ccw->size(), 1u);
  EXPECT_EQ((*ccw)[0].points[2], (Point{0, -1}));
}

TEST(Geometry, SetLength) {
  Point p{3, 4};
  EXPECT_TRUE(p.set_length(10));
  EXPECT_EQ(p, (Point{6, 8}));
  Point z{0, 0};
  EXPECT_FALSE(z.set_length(1));
  Point inf{INF, 1};
  EXPECT_FALSE(inf.set_length(1));
  EXPECT_EQ(inf, (Point{0, 0}));
}

}  // namespace path_builder_test
