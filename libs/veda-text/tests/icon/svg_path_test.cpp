#include <rivi_rodu/icon/convex.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace icon_svg_path_test {

using namespace rivi_rodu::icon::convex;
using rivi_rodu::icon::convex::Direction;
using K = El::Kind;

std::vector<K> kinds(const Elements& els) {
  std::vector<K> out;
  for (const El& e : els) out.push_back(e.kind);
  return out;
}

TEST(SvgPath, CommandsAndImplicitRepeats) {
  struct Case {
    std::string d;
    std::vector<El> els;
  };
  const Case cases[] = {
      {"M10 10L20 20", {El::move({10, 10}), El::line({20, 20})}},
      {"M10 10 20 20 30 30", {El::move({10, 10}), El::line({20, 20}), El::line({30, 30})}},
      {"m1 1 2 2", {El::move({1, 1}), El::line({3, 3})}},
      {"L10 10", {}},
      {"M0 0 L5", {El::move({0, 0})}},
      {"M0 0h10v10h-10z l5 5",
       {El::move({0, 0}), El::line({10, 0}), El::line({10, 10}), El::line({0, 10}), El::close(),
        El::line({5, 5})}},
      {"M0-1.5.5", {El::move({0, -1.5f})}},
      {"M0 0 1e", {El::move({0, 0})}},
      {"M1e2 0", {El::move({100, 0})}},
      {"M1e39 0", {}},
      {"M0 0Q5 5 10 0T20 0", {El::move({0, 0}), El::quad({5, 5}, {10, 0}), El::quad({15, -5}, {20, 0})}},
      {"M0 0L1 1T5 5", {El::move({0, 0}), El::line({1, 1}), El::quad({1, 1}, {5, 5})}},
      {"M0 0C1 2 3 4 5 6S9 9 10 10",
       {El::move({0, 0}), El::cubic({1, 2}, {3, 4}, {5, 6}), El::cubic({7, 8}, {9, 9}, {10, 10})}},
      {"M0 0A0 5 0 0 1 10 0", {El::move({0, 0}), El::line({10, 0})}},
      {"M0 0A5 5 0 0 1 0 0", {El::move({0, 0})}},
      {"  \t\n", {}},
      {"M0 0 \v L1 1", {El::move({0, 0})}},
      {"M0,0,L1,1", {El::move({0, 0}), El::line({1, 1})}},
      {"M0 0,,,1 1", {El::move({0, 0})}},
      {"M0,0 1,1", {El::move({0, 0}), El::line({1, 1})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    EXPECT_EQ(parse(c.d), c.els);
  }
}

TEST(SvgPath, ArcsBecomeConicsOfAtMost120Degrees) {
  Elements half = parse("M0 0A10 10 0 1 0 20 0");
  ASSERT_GE(half.size(), 3u);
  float turned = 0;
  for (std::size_t i = 1; i < half.size(); ++i) {
    ASSERT_EQ(half[i].kind, K::Conic);
    // w = cos(δ/2) for δ ≤ 120°.
    EXPECT_GE(half[i].w, 0.5f - 1e-6f);
    turned += 2 * std::acos(half[i].w);
  }
  EXPECT_NEAR(turned, 3.14159265f, 1e-4);
  EXPECT_EQ(half.back().p[1], (Point{20, 0}));
}

TEST(SvgPath, QuarterCircleOnWholeNumbersIsExact) {
  Elements q = parse("M10 0A10 10 0 0 1 0 10");
  ASSERT_EQ(kinds(q), (std::vector{K::Move, K::Conic}));
  EXPECT_EQ(q[1].p[0], (Point{10, 10}));
  EXPECT_EQ(q[1].p[1], (Point{0, 10}));
  EXPECT_NEAR(q[1].w, 0.70710677f, 1e-6);
}

TEST(SvgPath, ArcFlagsWrittenTogether) {
  // Large arc, sweep 0: three quarters of the circle in three conics; the small arc is one.
  Elements large = parse("M0 0a10 10 0 1010 10");
  EXPECT_EQ(kinds(large), (std::vector{K::Move, K::Conic, K::Conic, K::Conic}));
  EXPECT_EQ(large.back().p[1], (Point{10, 10}));
  EXPECT_EQ(parse("M0 0a10 10 0 0010 10").size(), 2u);
}

Elements polygon(std::vector<Point> pts, bool close = true) {
  Elements els{El::move(pts[0])};
  for (std::size_t i = 1; i < pts.size(); ++i) els.push_back(El::line(pts[i]));
  if (close) els.push_back(El::close());
  return els;
}

TEST(ConvexDirection, ConvexityAndWinding) {
  struct Case {
    const char* name;
    Elements els;
    Direction dir;
  };
  const Case cases[] = {
      {"clockwise triangle", polygon({{0, 0}, {1, 0}, {0, 1}}), {true, 1}},
      {"counter-clockwise triangle", polygon({{0, 0}, {0, 1}, {1, 0}}), {true, -1}},
      {"square traced twice",
       polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 1}}),
       {false, 0}},
      {"there and back", polygon({{0, 0}, {1, 0}, {0, 0}}, false), {true, 0}},
      {"empty", {}, {true, 0}},
      {"concave arrow", polygon({{0, 0}, {4, 0}, {2, 1}, {4, 4}, {0, 4}}), {false, 0}},
      {"two contours",
       [] {
         Elements e = polygon({{0, 0}, {1, 0}, {0, 1}});
         Elements f = polygon({{5, 5}, {6, 5}, {5, 6}});
         e.insert(e.end(), f.begin(), f.end());
         return e;
       }(),
       {false, 0}},
      {"trailing move", [] {
         Elements e = polygon({{0, 0}, {1, 0}, {0, 1}});
         e.push_back(El::move({0, 0}));
         return e;
       }(),
       {true, 1}},
      {"circle of conics", parse("M10 0A10 10 0 0 1 0 10A10 10 0 0 1 -10 0A10 10 0 0 1 0 -10A10 10 0 0 1 10 0z"),
       {true, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Direction d = direction(c.els);
    EXPECT_EQ(d.convex, c.dir.convex);
    if (c.dir.convex) {
      EXPECT_EQ(d.winding, c.dir.winding);
    }
  }
}

TEST(ConicQuads, QuarterCircleEndsLieOnTheCircle) {
  auto pts = conic_quads({10, 0}, {10, 10}, {0, 10}, 0.70710677f);
  ASSERT_EQ(pts.size() % 2, 0u);
  ASSERT_GE(pts.size(), 4u);
  for (std::size_t i = 1; i < pts.size(); i += 2) {
    EXPECT_NEAR(std::hypot(pts[i].x, pts[i].y), 10, 0.25);
  }
  EXPECT_EQ(pts.back(), (Point{0, 10}));
  EXPECT_EQ(conic_quads({0, 0}, {1e30f, 1e30f}, {1, 0}, 0.5f), (std::vector<Point>{{1e30f, 1e30f}, {1, 0}}));
}

}  // namespace icon_svg_path_test
