#include <rivi_rodu/icon/area.hpp>
#include <rivi_rodu/icon/fill.hpp>
#include <rivi_rodu/icon/hair.hpp>
#include <rivi_rodu/icon/paint.hpp>
#include <rivi_rodu/icon/raster.hpp>
#include <rivi_rodu/icon/tess.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace icon_convex_painters_test {

using namespace rivi_rodu::icon;
using convex::Elements;
using convex::Point;

constexpr std::uint32_t N = 16;
const IconTransform IDENTITY{1, 0, 0, 1, 0, 0};

std::vector<std::uint8_t> draw_mesh(const convex::tess::Mesh& m, std::uint32_t n = N) {
  std::vector<std::uint8_t> out(std::size_t{n} * n);
  convex::raster::fill_triangles(m, {0, 0}, n, out);
  return out;
}

std::vector<std::uint8_t> draw_edges(const convex::fill::EdgeMesh& m, std::uint32_t n = N) {
  std::vector<std::uint8_t> out(std::size_t{n} * n);
  convex::raster::fill_quad_edges(m, {0, 0}, n, out);
  return out;
}

std::vector<std::uint8_t> draw_hair(const Elements& els, const IconTransform& ts, float width,
                                    std::uint32_t n = N) {
  std::vector<std::uint8_t> out(std::size_t{n} * n);
  convex::hair::render(convex::hair::gather(els, ts), convex::hair::coverage_of_width(width), {0, 0}, n, out);
  return out;
}

// The stroker and scan converter the convex painters must agree with: a second subpath far
// outside the square makes the outline non-convex, which keeps the convex filler out.
std::vector<std::uint8_t> general(const ElementShape& shape, const std::optional<IconStroke>& stroke,
                                  const IconTransform& ts, std::uint32_t n = N) {
  Elements els = area::elements(shape);
  for (const convex::El& e : convex::parse("M-40 -40h1v1z")) els.push_back(e);
  std::vector<std::uint8_t> out(std::size_t{n} * n);
  area::render_aaa({ElementShape::Path{els}}, stroke, false, ts, n, out, 0, 0);
  return out;
}

int max_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  int d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(int{a[i]} - int{b[i]}));
  return d;
}

double area_ratio(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double sa = 0, sb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    sa += a[i];
    sb += b[i];
  }
  return sa / sb;
}

// The mesh painters ramp each edge over one pixel instead of measuring area, so single edge
// pixels may differ by a quarter of full coverage or more (a bevel sits up to a quarter
// pixel further out); the covered area must agree closely.
void expect_close_to_general(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want,
                             int most, double area) {
  EXPECT_LE(max_difference(got, want), most);
  EXPECT_NEAR(area_ratio(got, want), 1.0, area);
}

double covered_area(const std::vector<std::uint8_t>& img) {
  double s = 0;
  for (auto v : img) s += v;
  return s / 255;
}

std::vector<std::uint8_t> row(const std::vector<std::uint8_t>& img, int y, int x0, int x1, std::uint32_t n = N) {
  return {img.begin() + y * n + x0, img.begin() + y * n + x1};
}

using Row = std::vector<std::uint8_t>;

// --- stroke tessellation ---

TEST(ConvexTess, StrokeEdgesRampOverOnePixelCentredOnTheEdge) {
  struct Case {
    const char* d;
    float width;
    Row want;  // row 8, pixels 0..4
  };
  const Case cases[] = {
      {"M2 2H14V14H2Z", 2, {0, 255, 255, 0, 0}},        // the stroke covers 1..3 exactly
      {"M2.5 2.5H13.5V13.5H2.5Z", 2, {0, 128, 255, 128, 0}},  // half-covered pixels on both sides
      {"M2.5 2.5H13.5V13.5H2.5Z", 3, {0, 255, 255, 255, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.d);
    Elements els = convex::parse(k.d);
    auto mesh = convex::tess::stroke(els, IDENTITY, LineJoin::Miter, k.width, 4);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(row(draw_mesh(*mesh), 8, 0, 5), k.want);
  }
}

TEST(ConvexTess, RepeatedAndNearPointsChangeNothing) {
  Elements plain = convex::parse("M2 2H14V14H2Z");
  auto want = convex::tess::stroke(plain, IDENTITY, LineJoin::Miter, 2, 4);
  ASSERT_TRUE(want);
  // The outline starts at the first segment's end, so a path begun mid-edge loses its start
  // point to the wrap-around cleaning.
  for (const char* d : {"M2 2H14V14H2V2Z", "M8 2H14V14H2V2Z", "M2 2H14L14.02 2.02L14 14H2Z", "M2 2H8H14V14H2Z",
                        "M2 2L8 2.03L14 2V14H2Z"}) {
    SCOPED_TRACE(d);
    Elements els = convex::parse(d);
    auto got = convex::tess::stroke(els, IDENTITY, LineJoin::Miter, 2, 4);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->pts.size(), want->pts.size());
    EXPECT_EQ(draw_mesh(*got), draw_mesh(*want));
  }
  // 0.2 px off the line is more than the collinear allowance: the point stays.
  Elements bent = convex::parse("M2 2L8 2.2L14 2V14H2Z");
  EXPECT_GT(convex::tess::stroke(bent, IDENTITY, LineJoin::Miter, 2, 4)->pts.size(), want->pts.size());
}

TEST(ConvexTess, OneSegmentIsABandWithoutCaps) {
  Elements seg = convex::parse("M3 8H13");
  auto mesh = convex::tess::stroke(seg, IDENTITY, LineJoin::Miter, 2, 4);
  ASSERT_TRUE(mesh);
  // Two outline points, a stroke ring of four and its mitred ramp ring of twelve; no inset
  // rings, so every coverage is 0 or 1.
  EXPECT_EQ(mesh->pts.size(), 2u + 4u + 12u);
  EXPECT_TRUE(std::all_of(mesh->coverage.begin(), mesh->coverage.end(), [](float c) { return c == 0 || c == 1; }));
  auto img = draw_mesh(*mesh);
  EXPECT_EQ(img[7 * N + 8], 255);
  EXPECT_EQ(img[8 * N + 8], 255);
  EXPECT_EQ(img[9 * N + 8], 0);
  // No cap: only the one-pixel ramp past each end.
  EXPECT_EQ(img[8 * N + 1], 0);
  EXPECT_EQ(img[8 * N + 2], 128);
  EXPECT_EQ(img[8 * N + 13], 128);
  EXPECT_EQ(img[8 * N + 14], 0);

  EXPECT_FALSE(convex::tess::stroke(convex::parse("M3 8L3.01 8Z"), IDENTITY, LineJoin::Miter, 2, 4));
}

TEST(ConvexTess, SharpCornersMiterWithinTheLimitElseBevel) {
  Elements square = convex::parse("M4 4H12V12H4Z");
  auto miter = draw_mesh(*convex::tess::stroke(square, IDENTITY, LineJoin::Miter, 4, 4));
  auto bevel = draw_mesh(*convex::tess::stroke(square, IDENTITY, LineJoin::Bevel, 4, 4));
  EXPECT_EQ(miter[2 * N + 2], 255);  // the square's outer corner
  EXPECT_LT(bevel[2 * N + 2], 128);
  EXPECT_EQ(miter[8 * N + 2], bevel[8 * N + 2]);
  // A needle's tip needs a miter over four times the outset: both joins bevel it.
  Elements needle = convex::parse("M2 6L14 7L2 8Z");
  auto a = draw_mesh(*convex::tess::stroke(needle, IDENTITY, LineJoin::Miter, 2, 4));
  auto b = draw_mesh(*convex::tess::stroke(needle, IDENTITY, LineJoin::Bevel, 2, 4));
  EXPECT_EQ(row(a, 7, 12, 16), row(b, 7, 12, 16));
}

TEST(ConvexTess, CoveragesRunFromOneOnTheOutlineToZeroOutside) {
  Elements circle = area::elements({ElementShape::Ellipse{8, 8, 5, 5}});
  auto mesh = convex::tess::stroke(circle, IDENTITY, LineJoin::Miter, 2.5f, 4);
  ASSERT_TRUE(mesh);
  EXPECT_TRUE(std::all_of(mesh->coverage.begin(), mesh->coverage.end(), [](float c) { return c >= 0 && c <= 1; }));
  EXPECT_EQ(*std::min_element(mesh->coverage.begin(), mesh->coverage.end()), 0);
  EXPECT_EQ(*std::max_element(mesh->coverage.begin(), mesh->coverage.end()), 1);
  for (std::uint32_t i : mesh->indices) ASSERT_LT(i, mesh->pts.size());
}

TEST(ConvexTess, FlatteningBudget) {
  struct Case {
    Point p0, p1, p2;
    std::uint32_t want;
  };
  const Case cases[] = {
      {{0, 0}, {5, 0.39f}, {10, 0}, 1},      // h ≤ 1
      {{0, 0}, {5, 5}, {10, 0}, 4},          // h = 156.25
      {{0, 0}, {5e6f, 5e6f}, {1e7f, 0}, 1024},  // capped
      {{0, 0}, {NAN, 0}, {10, 0}, 1},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(convex::geom::quadratic_budget(k.p0, k.p1, k.p2), k.want);
  }
  std::vector<Point> pts;
  convex::geom::quadratic_points(pts, 1, {0, 0}, {5, 0.39f}, {10, 0});
  EXPECT_EQ(pts, (std::vector<Point>{{10, 0}}));
  pts.clear();
  convex::geom::cubic_points(pts, 1024, {0, 0}, {0, 10}, {10, 10}, {10, 0});
  EXPECT_LE(pts.size(), 1024u);
  EXPECT_EQ(pts.back(), (Point{10, 0}));
}

// --- convex fill ---

TEST(ConvexFill, SquareMeshAndEdgeRamp) {
  Elements sq = convex::parse("M2.5 2.5H13.5V13.5H2.5Z");
  auto mesh = convex::fill::fill(sq, IDENTITY, convex::direction(sq).winding);
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->verts.size(), 4u * (4 + 5));
  EXPECT_EQ(mesh->indices.size(), 3u * 4 * (2 + 3));  // wedges, edge bands, fan
  auto img = draw_edges(*mesh);
  EXPECT_EQ(row(img, 8, 0, 5), (Row{0, 0, 128, 255, 255}));
  EXPECT_EQ(img[8 * N + 8], 255);
}

TEST(ConvexFill, NoMeshForAnOutlineOnOneLine) {
  for (const char* d : {"M2 2L14 2.05L8 2Z", "M2 2Z", ""}) {
    SCOPED_TRACE(d);
    Elements els = convex::parse(d);
    EXPECT_FALSE(convex::fill::fill(els, IDENTITY, 1));
  }
}

TEST(ConvexFill, SegmentKindsAndFanTriangles) {
  struct Case {
    const char* d;
    std::size_t verts, triangles;
  };
  const Case cases[] = {
      {"M2 2H14L8 14Z", 3 * 9, 3 * 5},
      {"M2 2Q8 2.03 14 2L8 14Z", 3 * 9, 3 * 5},  // a control on the chord is a line
      {"M2 2Q8 -4 14 2L8 14Z", 9 + 10 + 9, 5 + 6 + 5},
      {"M2 8Q8 -4 14 8Z", 10 + 9, 2 + 3 + 2 + 2},  // two segments: no fan triangles
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.d);
    Elements els = convex::parse(k.d);
    auto mesh = convex::fill::fill(els, IDENTITY, convex::direction(els).winding);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->verts.size(), k.verts);
    EXPECT_EQ(mesh->indices.size(), 3 * k.triangles);
  }
}

TEST(ConvexFill, CubicsSplitAtInflectionsAndBecomeQuadratics) {
  using C = convex::fill::Cubic;
  EXPECT_EQ(convex::fill::chop_at_inflections(C{Point{0, 0}, {5, 10}, {5, -10}, {10, 0}}).size(), 2u);
  EXPECT_EQ(convex::fill::chop_at_inflections(C{Point{0, 0}, {0, 10}, {10, 10}, {10, 0}}).size(), 1u);

  std::vector<convex::fill::Quad> quads;
  convex::fill::noninflect_to_quads(C{Point{0, 0}, {3, 0.5f}, {7, 0.5f}, {10, 0}}, 1, quads);
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(quads[0][1], (Point{5, 0.5f}));
  quads.clear();
  convex::fill::noninflect_to_quads(C{Point{0, 0}, {-2, 0.5f}, {7, 0.5f}, {10, 0}}, 1, quads);
  EXPECT_EQ(quads.size(), 2u);  // a control beyond the start
  quads.clear();
  convex::fill::noninflect_to_quads(C{Point{0, 0}, {0, 10}, {10, 10}, {10, 0}}, 1, quads);
  EXPECT_GT(quads.size(), 1u);
  EXPECT_EQ(quads.front()[0], (Point{0, 0}));
  EXPECT_EQ(quads.back()[2], (Point{10, 0}));
}

TEST(ConvexFill, MirroredTransformMirrorsTheCoverage) {
  Elements blob = convex::parse("M3 3C9 1 13 5 13 9Q12 14 6 13L3 8Z");
  ASSERT_TRUE(convex::direction(blob).convex);
  const int w = convex::direction(blob).winding;
  auto plain = draw_edges(*convex::fill::fill(blob, IDENTITY, w));
  auto mirrored = draw_edges(*convex::fill::fill(blob, {-1, 0, 0, 1, 16, 0}, w));
  for (std::uint32_t y = 0; y < N; ++y) {
    for (std::uint32_t x = 0; x < N; ++x) {
      ASSERT_LE(std::abs(mirrored[y * N + x] - plain[y * N + (N - 1 - x)]), 1) << x << "," << y;
    }
  }
}

TEST(ConvexFill, CurvesMatchTheGeneralPath) {
  struct Case {
    ElementShape shape;
    IconTransform ts;
    double exact;  // the true area, when known
  };
  static const Elements blob = convex::parse("M3 3C9 1 13 5 13 9Q12 14 6 13L3 8Z");
  const Case cases[] = {
      {{ElementShape::Ellipse{8, 8, 6, 4}}, IDENTITY, M_PI * 24},
      {{ElementShape::Ellipse{8, 8, 6.3f, 6.3f}}, {0.8f, 0.6f, -0.6f, 0.8f, 6.4f, -3.2f}, M_PI * 6.3 * 6.3},
      {{ElementShape::Path{blob}}, IDENTITY, 0},
      {{ElementShape::Path{blob}}, {0.5f, 0, 0, 0.5f, 4, 4}, 0},
  };
  for (const Case& k : cases) {
    Elements els = area::elements(k.shape);
    auto d = convex::direction(els);
    ASSERT_TRUE(d.convex);
    auto convex_img = draw_edges(*convex::fill::fill(els, k.ts, d.winding));
    expect_close_to_general(convex_img, general(k.shape, std::nullopt, k.ts), 80, 0.06);
    if (k.exact > 0) {
      EXPECT_NEAR(covered_area(convex_img) / k.exact, 1.0, 0.02);
    }
  }
}

// --- hairlines ---

TEST(Hairline, CoverageFollowsWidthAndLength) {
  struct Case {
    const char* d;
    float width;
    int x, y;
    std::uint8_t want;
  };
  const Case cases[] = {
      {"M2 8.5H14", 0.5f, 8, 8, 128},
      {"M2 8.5H14", 1.0039f, 8, 8, 255},
      {"M2 8.5H14", 1, 8, 7, 0},           // one pixel off the line
      {"M8.375 8.5H8.625", 1, 8, 8, 64},   // a quarter-pixel line peaks at a quarter
      {"M8 8.5H8", 1, 8, 8, 0},            // zero length
      {"M2 8.5H14M2 8.5H14", 0.5f, 8, 8, 192},  // overlapping patches: c + (1 − c)·c
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.d);
    Elements els = convex::parse(k.d);
    auto img = draw_hair(els, IDENTITY, k.width);
    EXPECT_EQ(img[k.y * N + k.x], k.want);
  }
  auto none = draw_hair(convex::parse("M8 8.5H8"), IDENTITY, 1);
  EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](auto v) { return v == 0; }));
}

TEST(Hairline, GatherClosesOnlyWhatIsClosed) {
  struct Case {
    const char* d;
    std::size_t lines, quads, conics;
  };
  const Case cases[] = {
      {"M0 0H10M0 5H10", 2, 0, 0},           // an open subpath stays open
      {"M0 0H10V10Z", 3, 0, 0},              // the close adds the missing side
      {"M0 0H10V10H0V0Z", 4, 0, 0},          // already back at the start
      {"M0 0Q10 0.1 12 0", 2, 0, 0},         // a control on the chord: two lines
      {"M0 0Q0.1 0.1 12 0", 2, 0, 0},        // a control near the start
      {"M0 0Q1 0 12 12", 0, 1, 0},
      {"M0 0Q6 12 12 0", 0, 2, 0},
      {"M0 10Q0 0 12 10", 0, 2, 0},          // split at its greatest curvature
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.d);
    Elements els = convex::parse(k.d);
    auto g = convex::hair::gather(els, IDENTITY);
    EXPECT_EQ(g.lines.size(), k.lines);
    EXPECT_EQ(g.quads.size(), k.quads);
    EXPECT_EQ(g.conics.size(), k.conics);
  }
  // Pieces of a radius-12 circle bulge more than 0.25 px from their chords; a radius-6 one's
  // do not, and become lines.
  Elements circle = area::elements({ElementShape::Ellipse{8, 8, 6, 6}});
  EXPECT_TRUE(convex::hair::gather(circle, IDENTITY).conics.empty());
  auto g = convex::hair::gather(circle, {2, 0, 0, 2, 0, 0});
  EXPECT_TRUE(g.lines.empty());
  EXPECT_GE(g.conics.size(), 4u);
  EXPECT_LE(g.conics.size(), 16u);
}

TEST(Hairline, CurvesLieOnTheirPath) {
  // A one-pixel circle of radius 6: full strength on the circle, nothing two pixels away.
  Elements circle = area::elements({ElementShape::Ellipse{8, 8, 6, 6}});
  auto img = draw_hair(circle, IDENTITY, 1);
  EXPECT_GE(img[8 * N + 2], 120);  // centre (2.5, 8.5) is half a pixel off the circle
  EXPECT_EQ(img[8 * N + 8], 0);
  EXPECT_EQ(img[8 * N + 0], 0);
  auto quad = draw_hair(convex::parse("M2 12Q8 0 14 12"), IDENTITY, 1);
  EXPECT_GE(quad[6 * N + 7] + quad[6 * N + 8], 200);  // the top at (8, 6)
  EXPECT_EQ(quad[12 * N + 8], 0);
}

TEST(Hairline, BloatQuadNeedsDistinctPoints) {
  EXPECT_FALSE(convex::hair::bloat_quad({3, 3}, {3, 3}, {3, 3}));
  auto p = convex::hair::bloat_quad({0, 0}, {5, 5}, {10, 0});
  ASSERT_TRUE(p);
  for (Point q : *p) EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
}

// --- shape painting picks the painters ---

TEST(PaintShapePainters, StrokesMatchTheGeneralPath) {
  struct Case {
    const char* name;
    ElementShape shape;
    IconStroke stroke;
    IconTransform ts;
  };
  static const Elements tri = convex::parse("M3 12L8 3L13 12Z");
  const Case cases[] = {
      {"rotated rect", {ElementShape::Rect{0, 4, 4, 12, 12}}, {1.5f, 4, LineCap::Butt, LineJoin::Miter},
       {0.8f, 0.6f, -0.6f, 0.8f, 6.4f, -3.2f}},
      {"circle", {ElementShape::Ellipse{8, 8, 5, 5}}, {1.5f, 4, LineCap::Butt, LineJoin::Miter}, IDENTITY},
      {"triangle bevel", {ElementShape::Path{tri}}, {2, 4, LineCap::Butt, LineJoin::Bevel}, IDENTITY},
      {"thin circle", {ElementShape::Ellipse{8, 8, 5, 5}}, {1, 4, LineCap::Butt, LineJoin::Round}, IDENTITY},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<std::uint8_t> scratch(N * N), target(N * N);
    paint_shape(k.shape, k.ts, N, k.stroke, false, scratch, target, 0, 0, 1);
    expect_close_to_general(target, general(k.shape, k.stroke, k.ts), 80, 0.08);
  }
}

}  // namespace icon_convex_painters_test
