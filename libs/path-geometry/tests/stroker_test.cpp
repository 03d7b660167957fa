#include <path_geometry/path_builder.hpp>
#include <path_geometry/stroker.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <unistd.h>

namespace stroker_test {

using namespace path_geometry;
using V = PathVerb;

Path line(Point a, Point b) {
  PathBuilder pb;
  pb.move_to(a);
  pb.line_to(b);
  return *std::move(pb).finish();
}

StrokeParams params(float width, StrokeCap cap, StrokeJoin join = StrokeJoin::Miter, float limit = 4) {
  return StrokeParams{width, limit, cap, join};
}

std::size_t count(const Path& p, V verb) { return std::count(p.verbs.begin(), p.verbs.end(), verb); }

bool has_point(const Path& p, Point q, float tol = 0) {
  return std::any_of(p.points.begin(), p.points.end(),
                     [&](Point x) { return std::fabs(x.x - q.x) <= tol && std::fabs(x.y - q.y) <= tol; });
}

TEST(Stroker, InvalidWidthsGiveNothing) {
  Path p = line({0, 0}, {10, 0});
  for (float w : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(w);
    EXPECT_FALSE(p.stroke(params(w, StrokeCap::Butt), 1));
  }
}

TEST(Stroker, ButtLineIsARectangle) {
  auto s = line({0, 0}, {10, 0}).stroke(params(2, StrokeCap::Butt), 1);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->verbs, (std::vector{V::Move, V::Line, V::Line, V::Line, V::Line, V::Close}));
  EXPECT_EQ(s->points, (std::vector<Point>{{0, -1}, {10, -1}, {10, 1}, {0, 1}, {0, -1}}));
}

TEST(Stroker, CapsExtendTheEnds) {
  auto square = line({0, 0}, {10, 0}).stroke(params(2, StrokeCap::Square), 1);
  ASSERT_TRUE(square);
  EXPECT_EQ(square->points, (std::vector<Point>{{0, -1}, {11, -1}, {11, 1}, {-1, 1}, {-1, -1}}));

  auto round = line({0, 0}, {10, 0}).stroke(params(2, StrokeCap::Round), 1);
  ASSERT_TRUE(round);
  EXPECT_GT(count(*round, V::Quad), 0u);
  EXPECT_EQ(count(*round, V::Conic), 0u);
  EXPECT_NEAR(round->bounds.left, -1, 1e-5);
  EXPECT_NEAR(round->bounds.right, 11, 1e-5);
  EXPECT_NEAR(round->bounds.top, -1, 1e-5);
}

TEST(Stroker, LoneMoveWithCloseDrawsItsCaps) {
  // A builder never finishes a lone move and close; a path can still hold one.
  Path dot;
  dot.verbs = {V::Move, V::Close};
  dot.points = {{5, 5}};
  dot.bounds = {5, 5, 5, 5};

  EXPECT_FALSE(dot.stroke(params(4, StrokeCap::Butt), 1));

  auto round = dot.stroke(params(4, StrokeCap::Round), 1);
  ASSERT_TRUE(round);
  EXPECT_NEAR(round->bounds.left, 3, 1e-5);
  EXPECT_NEAR(round->bounds.right, 7, 1e-5);
  EXPECT_NEAR(round->bounds.top, 3, 1e-5);
  EXPECT_NEAR(round->bounds.bottom, 7, 1e-5);

  auto square = dot.stroke(params(4, StrokeCap::Square), 1);
  ASSERT_TRUE(square);
  EXPECT_EQ(square->bounds, (Rect{3, 3, 7, 7}));
  EXPECT_EQ(count(*square, V::Quad), 0u);
}

TEST(Stroker, ZeroLengthLineBeforeARealOneIsDropped) {
  PathBuilder pb;
  pb.move_to(0, 0);
  pb.line_to(0, 0);
  pb.line_to(0, 10);
  auto s = std::move(pb).finish()->stroke(params(2, StrokeCap::Square), 1);
  ASSERT_TRUE(s);
  // The start cap lies along the real line: the outline is upright, 2 wide, 12 tall.
  EXPECT_EQ(s->bounds, (Rect{-1, -1, 1, 11}));
}

Path square_contour() {
  PathBuilder pb;
  pb.move_to(0, 0);
  pb.line_to(10, 0);
  pb.line_to(10, 10);
  pb.line_to(0, 10);
  pb.close();
  return *std::move(pb).finish();
}

TEST(Stroker, ClosedSquareJoins) {
  auto miter = square_contour().stroke(params(2, StrokeCap::Butt, StrokeJoin::Miter, 4), 1);
  ASSERT_TRUE(miter);
  EXPECT_EQ(count(*miter, V::Close), 2u);
  EXPECT_EQ(miter->bounds, (Rect{-1, -1, 11, 11}));
  for (Point corner : {Point{-1, -1}, Point{11, -1}, Point{11, 11}, Point{-1, 11}}) {
    EXPECT_TRUE(has_point(*miter, corner)) << corner.x << "," << corner.y;
  }

  auto bevel = square_contour().stroke(params(2, StrokeCap::Butt, StrokeJoin::Miter, 1), 1);
  ASSERT_TRUE(bevel);
  EXPECT_FALSE(has_point(*bevel, {-1, -1}));
  EXPECT_TRUE(has_point(*bevel, {-1, 0}));
  EXPECT_TRUE(has_point(*bevel, {0, -1}));
}

TEST(Stroker, SharpCornerIsCutOrClipped) {
  // Two lines meeting at 10°: the miter would reach 11.5 radii.
  const float a = 10 * 3.14159265f / 180;
  PathBuilder pb;
  pb.move_to(-20, 0);
  pb.line_to(0, 0);
  pb.line_to(-20 * std::cos(a), 20 * std::sin(a));
  Path p = *std::move(pb).finish();
  auto cut = p.stroke(params(2, StrokeCap::Butt, StrokeJoin::Miter, 4), 1);
  auto clip = p.stroke(params(2, StrokeCap::Butt, StrokeJoin::MiterClip, 4), 1);
  ASSERT_TRUE(cut && clip);
  EXPECT_LT(cut->bounds.right, 1.01f);
  // Clipped at 4 radii from the pivot along the bisector, 5° off the x axis.
  EXPECT_NEAR(clip->bounds.right, 4, 0.1);
  EXPECT_GT(clip->points.size(), cut->points.size());
}

TEST(Stroker, CubicCuspGetsACircle) {
  PathBuilder pb;
  pb.move_to(0, 0);
  pb.cubic_to(10, 10, 0, 10, 10, 0);
  auto s = std::move(pb).finish()->stroke(params(2, StrokeCap::Butt), 1);
  ASSERT_TRUE(s);
  // The cusp circle starts at the middle of its right side, centre (5, 7.5), radius 1.
  bool found = false;
  for (std::size_t v = 0, pi = 0; v < s->verbs.size(); ++v) {
    if (s->verbs[v] == V::Move && has_point(*s, {6, 7.5f}, 1e-5f) &&
        std::fabs(s->points[pi].x - 6) < 1e-5f && std::fabs(s->points[pi].y - 7.5f) < 1e-5f) {
      found = true;
    }
    pi += s->verbs[v] == V::Move || s->verbs[v] == V::Line ? 1 : s->verbs[v] == V::Quad ? 2
          : s->verbs[v] == V::Cubic                        ? 3
                                                           : 0;
  }
  EXPECT_TRUE(found);
}

TEST(Stroker, ColinearQuadTurnsBackAtItsTurningPoint) {
  PathBuilder pb;
  pb.move_to(0, 0);
  pb.quad_to(20, 0, 10, 0);
  auto s = std::move(pb).finish()->stroke(params(2, StrokeCap::Butt), 1);
  ASSERT_TRUE(s);
  // Out to 13.33, back to 10, the turn joined round.
  EXPECT_NEAR(s->bounds.right, 13.333333f + 1, 1e-3);
  EXPECT_EQ(count(*s, V::Quad) > 0, true);
}

TEST(Stroker, ResolutionTightensTheFit) {
  PathBuilder pb;
  pb.move_to(0, 0);
  pb.cubic_to(0, 40, 40, 40, 40, 0);
  Path p = *std::move(pb).finish();
  auto coarse = p.stroke(params(6, StrokeCap::Round, StrokeJoin::Round), 1);
  auto fine = p.stroke(params(6, StrokeCap::Round, StrokeJoin::Round), 4);
  ASSERT_TRUE(coarse && fine);
  EXPECT_GT(fine->verbs.size(), coarse->verbs.size());
}

TEST(Stroker, ExtremeWidthNeverAborts) {
  PathBuilder pb;
  pb.move_to(0, 0);
  pb.quad_to(1e-3f, 1e6f, 2e-3f, 0);
  auto s = std::move(pb).finish()->stroke(params(1e7f, StrokeCap::Round, StrokeJoin::Round), 1);
  EXPECT_TRUE(s);
}

TEST(Stroker, ConicsAreOffsetAndFlattened) {
  PathBuilder pb;
  pb.keep_conics = true;
  pb.push_oval(*Rect::from_ltrb(0, 0, 20, 20));
  Path circle = *std::move(pb).finish();
  auto s = circle.stroke(params(2, StrokeCap::Butt, StrokeJoin::Round), 1);
  ASSERT_TRUE(s);
  EXPECT_EQ(count(*s, V::Conic), 0u);
  EXPECT_NEAR(s->bounds.left, -1, 0.05);
  EXPECT_NEAR(s->bounds.right, 21, 0.05);
  // Every offset point lies within a quarter pixel of radius 9 or 11.
  for (std::size_t v = 0, pi = 0; v < s->verbs.size(); ++v) {
    if (s->verbs[v] == V::Close) continue;
    std::size_t n = s->verbs[v] == V::Quad ? 2 : 1;
    Point end = s->points[pi + n - 1];
    float r = std::hypot(end.x - 10, end.y - 10);
    EXPECT_TRUE(std::fabs(r - 9) < 0.25f || std::fabs(r - 11) < 0.25f) << r;
    pi += n;
  }
}

// A thin stroke along a half circle millions of units across: every split keeps missing the
// fit, and both halves of each split would go down to the depth limit. The split budget ends
// it in a bounded outline (the alarm kills a run that does not end).
TEST(Stroker, AHugeThinArcEndsInABoundedOutline) {
  const float top = 12222222.67f, bottom = 18.33f, r = (top - bottom) / 2, mid = (top + bottom) / 2;
  PathBuilder pb;
  pb.move_to(10, top);
  pb.conic_to(10 - r, top, 10 - r, mid, 0.70710677f);
  pb.conic_to(10 - r, bottom, 10, bottom, 0.70710677f);
  const Path arc = *std::move(pb).finish();
  ::alarm(2);
  const auto stroked = arc.stroke(params(1, StrokeCap::Butt), 2);
  ::alarm(0);
  ASSERT_TRUE(stroked);
  EXPECT_LT(stroked->points.size(), 4u * 2 * 4096 * 2);
  EXPECT_TRUE(has_point(*stroked, {10, bottom}, 1));
}

}  // namespace stroker_test
