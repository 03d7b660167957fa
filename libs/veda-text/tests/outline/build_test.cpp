#include "outline/record_util.hpp"

#include <rivi_rodu/outline/build.hpp>
#include <rivi_rodu/outline/outline.hpp>
#include <rivi_rodu/outline/path.hpp>

#include <typeset/font.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

namespace build = rivi_rodu::outline::build;
namespace store = rivi_rodu::outline::store;
namespace path = rivi_rodu::outline::path;
using rivi_rodu::outline::Command;
using rivi_rodu::outline::extract;
using build::Element;
using build::Point;
using build::Segment;
using record_util::polygon;

std::vector<std::uint32_t> build_codes(const std::vector<Element>& els) {
  std::vector<std::uint32_t> out;
  for (const Element& e : els) out.push_back(e.code);
  return out;
}

// A vertical rising line at x from y0 to y1.
Element build_riser(double x, double y0, double y1) {
  return {{{x, y0}, {x, (y0 + y1) / 2}, {x, y1}}, 0x66};
}

TEST(OutlineBuild, ZeroLengthClosingSegmentGivesConnectorsButNoPiece) {
  // Right, up, back diagonally to the start, then a close: the close adds a point segment.
  const build::Contour c = {{{0, 0}, {5, 0}, {10, 0}}, {{10, 0}, {10, 5}, {10, 10}}, {{10, 10}, {5, 5}, {0, 0}},
                            {{0, 0}, {0, 0}, {0, 0}}};
  std::vector<Element> els;
  build::dilation_elements(c, els);
  const std::vector<std::uint32_t> want = {0x161, 0x66, 0x186, 0x88, 0x158, 0x115};
  EXPECT_EQ(build_codes(els), want);
  EXPECT_EQ(els[4].seg.p0, (Point{0, 0}));  // connectors sit at the end of their piece
  EXPECT_EQ(els[4].seg.p2, (Point{0, 0}));

  // The same contour through `build`: the explicit line back to the start, then a close.
  std::vector<Command> cmds = {{Command::MOVE, {0, 0}}, {Command::LINE, {10, 0}}, {Command::LINE, {10, 10}},
                               {Command::LINE, {0, 0}}, {Command::CLOSE, {}}};
  const auto rec = build::build(cmds, 1, 0);
  ASSERT_TRUE(rec);
  const auto bands = record_util::read_bands(rec->texels);
  ASSERT_EQ(bands.size(), 1u);
  std::vector<std::uint32_t> got;
  for (const auto& p : bands[0]) got.push_back(p.code);
  EXPECT_EQ(got, want);  // 6 elements keep contour order
}

TEST(OutlineBuild, LineBeforeAnyMoveAddsNoSegment) {
  EXPECT_FALSE(build::build(std::vector<Command>{{Command::LINE, {5, 5}}, {Command::LINE, {9, 1}}}, 1, 0));
  std::vector<Command> tri = polygon({{0, 0}, {10, 0}, {10, 10}});
  const auto plain = build::build(tri, 1, 0);
  tri.insert(tri.begin(), Command{Command::LINE, {50, 50}});
  const auto led = build::build(tri, 1, 0);
  ASSERT_TRUE(plain && led);
  EXPECT_EQ(led->texels, plain->texels);
  EXPECT_EQ(led->bounds, plain->bounds);
}

TEST(OutlineBuild, ClockwiseContoursAreReversed) {
  const auto ccw = build::build(polygon({{0, 0}, {10, 0}, {10, 20}, {0, 20}}), 1, 0);
  const auto cw = build::build(polygon({{0, 0}, {0, 20}, {10, 20}, {10, 0}}), 1, 0);
  ASSERT_TRUE(ccw && cw);
  // Either way the right edge (x = 10) rises.
  for (const auto* rec : {&*ccw, &*cw}) {
    bool seen = false;
    const auto bands = record_util::read_bands(rec->texels);
    for (const auto& p : bands[0]) {
      if ((p.code & 256) == 0 && p.x0 == 10 && p.x2 == 10) {
        EXPECT_LT(p.y0, p.y2);
        seen = true;
      }
    }
    EXPECT_TRUE(seen);
  }
  EXPECT_EQ(ccw->bounds, (std::array<float, 4>{0, 0, 10, 20}));
}

double build_signed_area(const typeset::Outline& o) {
  // Shoelace over the on-curve points, enough to tell the direction.
  double a = 0;
  for (std::size_t i = 0; i + 3 < o.points.size(); i += 2) {
    a += o.points[i] * o.points[i + 3] - o.points[i + 2] * o.points[i + 1];
  }
  return a;
}

TEST(OutlineBuild, FontsOfBothDirectionsComeOutCounterClockwise) {
  struct Case {
    const char* path;
    bool clockwise;
  };
  const Case cases[] = {{FONT_DEJAVU_SANS, true}, {FONT_INTER_REGULAR, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string err;
    const auto blob = typeset::read_font_file(c.path, &err);
    ASSERT_TRUE(blob) << err;
    const auto face = typeset::Face::load(*blob, 0, &err);
    ASSERT_TRUE(face) << err;
    const auto gid = face->glyph(U'l');
    ASSERT_TRUE(gid);
    const auto raw = face->outline(*gid, {}, typeset::Hinting::None);
    ASSERT_TRUE(raw);
    EXPECT_EQ(build_signed_area(*raw) < 0, c.clockwise);
    const auto rec = extract(*face, {}, static_cast<std::uint16_t>(*gid), 0, 0, 0);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->units_per_em, static_cast<float>(face->metrics().units_per_em));
    // The stem's right side is the rightmost piece; after orientation it rises.
    record_util::Piece best{};
    best.right = -1e30f;
    for (const auto& band : record_util::read_bands(rec->texels)) {
      for (const auto& p : band) {
        if ((p.code & 256) == 0 && p.right > best.right) best = p;
      }
    }
    EXPECT_LT(best.y0, best.y2);
    EXPECT_EQ(best.code & 3, 2u);
  }
}

TEST(OutlineBuild, ExtractSlantsAndRefusesMissingGlyphs) {
  std::string err;
  const auto blob = typeset::read_font_file(FONT_DEJAVU_SANS, &err);
  ASSERT_TRUE(blob) << err;
  const auto face = typeset::Face::load(*blob, 0, &err);
  ASSERT_TRUE(face);
  const auto gid = static_cast<std::uint16_t>(*face->glyph(U'l'));
  const auto upright = extract(*face, {}, gid, 0, 0, 0);
  const auto slanted = extract(*face, {}, gid, 12, 0, 0);
  ASSERT_TRUE(upright && slanted);
  const double top = upright->bounds[3];
  EXPECT_NEAR(slanted->bounds[2] - upright->bounds[2], std::tan(12 * 0.017453292519943295) * top, 1.0);
  EXPECT_EQ(slanted->bounds[3], upright->bounds[3]);
  // Hinted at a size, the record is still in font units.
  // Hinted at a size (natively, or by the automatic hinter through the pen), the record is
  // still in font units, off by less than a pixel.
  for (std::uint32_t mode : {1u, 2u}) {
    SCOPED_TRACE(mode);
    const auto hinted = extract(*face, {}, gid, 0, mode, 12);
    ASSERT_TRUE(hinted);
    EXPECT_NEAR(hinted->bounds[3], top, 2048.0 / 12);
    EXPECT_NEAR(hinted->bounds[2], upright->bounds[2], 2048.0 / 12);
    // No size to hint at: the unhinted outline rather than an infinite scale.
    const auto sizeless = extract(*face, {}, gid, 0, mode, -3);
    ASSERT_TRUE(sizeless);
    EXPECT_EQ(sizeless->texels, upright->texels);
  }
  EXPECT_FALSE(extract(*face, {}, static_cast<std::uint16_t>(face->glyph_count()), 0, 0, 0));
  const auto space = face->glyph(U' ');
  ASSERT_TRUE(space);
  EXPECT_FALSE(extract(*face, {}, static_cast<std::uint16_t>(*space), 0, 0, 0));
}

TEST(OutlineBuild, CubicSplitCounts) {
  struct Case {
    Point p0, p1, p2, p3;
    std::size_t n;
  };
  const Case cases[] = {
      {{0, 0}, {1, 1}, {2, 2}, {3, 3}, 1},                  // collinear, evenly spaced
      {{0, 0}, {0, 100}, {100, 100}, {100, 0}, 5},          // ∛(200·√3/3.6) = 4.58
      {{0, 0}, {0, 1e6}, {1e6, 1e6}, {1e6, 0}, 16},         // capped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    build::Contour out;
    build::cubic_quads(c.p0, c.p1, c.p2, c.p3, out);
    ASSERT_EQ(out.size(), c.n);
    EXPECT_EQ(out.front().p0, c.p0);
    EXPECT_EQ(out.back().p2, c.p3);
    for (std::size_t i = 1; i < out.size(); ++i) EXPECT_EQ(out[i].p0, out[i - 1].p2);
  }
  build::Contour line;
  build::cubic_quads({0, 0}, {1, 1}, {2, 2}, {3, 3}, line);
  EXPECT_EQ(line[0].p1, (Point{1.5, 1.5}));  // the midpoint rule
  // Each quadratic's middle lies within the tolerance of the cubic.
  build::Contour arc;
  build::cubic_quads({0, 0}, {0, 100}, {100, 100}, {100, 0}, arc);
  for (const Segment& q : arc) {
    const double qx = 0.25 * q.p0.x + 0.5 * q.p1.x + 0.25 * q.p2.x, qy = 0.25 * q.p0.y + 0.5 * q.p1.y + 0.25 * q.p2.y;
    double best = 1e9;
    for (int i = 0; i <= 20000; ++i) {
      const double t = i / 20000.0, s = 1 - t;
      const double cx = 3 * s * t * t * 100 + t * t * t * 100, cy = 3 * s * s * t * 100 + 3 * s * t * t * 100;
      best = std::min(best, std::hypot(qx - cx, qy - cy));
    }
    EXPECT_LT(best, 0.1);
  }
}

TEST(OutlineBuild, BandCountFollowsElementCountAndHeight) {
  struct Case {
    int elements;
    double height;
    std::uint32_t bands;
  };
  const Case cases[] = {{10, 10, 1}, {11, 10, 2}, {11, 0, 1}, {21, 10, 3}, {1000, 10, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elements);
    std::vector<Element> els;
    for (int i = 0; i < c.elements; ++i) els.push_back(build_riser(i, 0, c.height));
    const auto t = build::bands(els, 0, c.height);
    EXPECT_EQ(t[0][0], 1u);
    EXPECT_EQ(t[0][1], c.bands);
    const float u = c.bands == 1 ? 0.0f : static_cast<float>(c.bands / c.height);
    EXPECT_EQ(record_util::as_float(t[0][3]), u);
    // Every riser spans the height, so it is listed in every band.
    EXPECT_EQ(t.size(), 1 + c.bands + 2u * c.bands * c.elements);
  }
}

TEST(OutlineBuild, BandListingAndTableLayout) {
  std::vector<Element> els;
  for (int i = 0; i < 10; ++i) els.push_back(build_riser(i, 0, 2));  // band 0
  els.push_back(build_riser(20, 0, 10));                             // both bands
  els.push_back({{{30, 8}, {30, 8}, {30, 8}}, 0x161});               // a connector, band 1 only
  const auto t = build::bands(els, 0, 10);
  ASSERT_EQ(t[0][1], 2u);
  EXPECT_EQ(t[1][0], 3u);
  EXPECT_EQ(t[1][1], 11u);
  EXPECT_EQ(t[2][0], 3u + 22u);
  EXPECT_EQ(t[2][1], 2u);
  EXPECT_EQ(t.size(), 3u + 26u);
  const auto b = record_util::read_bands(t);
  EXPECT_EQ(b[0][0].right, 20.0f);  // sorted, 11 pieces
  EXPECT_EQ(b[1][1].code, 0x161u);
  EXPECT_EQ(b[1][1].y1, 8.0f);
}

TEST(OutlineBuild, SmallBandsKeepContourOrderLargerOnesSortByRightEdge) {
  struct Case {
    std::vector<double> xs;
    std::vector<double> want;
  };
  const Case cases[] = {
      {{1, 3, 2, 5}, {1, 3, 2, 5}},
      {{1, 3, 2, 5, 4}, {5, 4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xs.size());
    std::vector<Element> els;
    for (double x : c.xs) els.push_back(build_riser(x, 0, 10));
    const auto b = record_util::read_bands(build::bands(els, 0, 10));
    ASSERT_EQ(b[0].size(), c.want.size());
    for (std::size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(b[0][i].x0, c.want[i]);
  }
  // Equal right edges keep their listed order.
  std::vector<Element> eq;
  for (double y : {1.0, 2.0, 3.0, 4.0, 5.0}) eq.push_back(build_riser(7, y, 10));
  const auto b = record_util::read_bands(build::bands(eq, 0, 10));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(b[0][i].y0, i + 1.0f);
}

TEST(OutlinePaths, OutlinesThenHandoverThenMasks) {
  path::Paths paths;
  using path::RasterPath;
  EXPECT_EQ(paths.step(7, true).path, RasterPath::Outlines);
  EXPECT_EQ(paths.step(9, false).path, RasterPath::Masks);
  paths.begin_frame();
  const auto first = paths.step(7, false);
  EXPECT_EQ(first.path, RasterPath::Handover);
  EXPECT_TRUE(first.handover);
  const auto again = paths.step(7, false);
  EXPECT_EQ(again.path, RasterPath::Handover);
  EXPECT_FALSE(again.handover);
  EXPECT_EQ(paths.step(7, true).path, RasterPath::Handover);  // settled for this frame
  paths.begin_frame();
  const auto third = paths.step(7, false);
  EXPECT_EQ(third.path, RasterPath::Masks);
  EXPECT_FALSE(third.handover);
  EXPECT_TRUE(paths.current.empty());
  EXPECT_FALSE(paths.current.contains(9));
  paths.begin_frame();
  EXPECT_EQ(paths.step(7, true).path, RasterPath::Outlines);
}

}  // namespace
