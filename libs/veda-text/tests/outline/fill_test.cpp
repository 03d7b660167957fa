#include "outline/record_util.hpp"

#include <rivi_rodu/outline/build.hpp>
#include <rivi_rodu/outline/fill.hpp>
#include <rivi_rodu/outline/store.hpp>

#include <typeset/font.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

namespace build = rivi_rodu::outline::build;
namespace store = rivi_rodu::outline::store;
namespace fill = rivi_rodu::outline::fill;
using rivi_rodu::outline::Command;
using rivi_rodu::outline::extract;
using record_util::polygon;

// A store holding one hand-built record.
struct OutlineFill : testing::Test {
  store::OutlineStore store = store::OutlineStore::make();
  std::uint32_t record = 0;

  void add(const std::vector<Command>& cmds) {
    const auto rec = build::build(cmds, 1, 0);
    ASSERT_TRUE(rec);
    const auto pos = store.push(rec->texels, true);
    ASSERT_TRUE(pos);
    record = *pos;
  }
  std::vector<std::uint8_t> run(fill::Params p, std::uint32_t w, std::uint32_t h) {
    p.record = record;
    if (p.scale == 0) p.scale = 1;
    std::vector<std::uint8_t> out = {42};  // bytes are appended
    fill::fill_mask(store.texels, p, w, h, out);
    EXPECT_EQ(out.size(), 1 + std::size_t{w} * h);
    EXPECT_EQ(out[0], 42);
    out.erase(out.begin());
    return out;
  }
};

TEST_F(OutlineFill, InsideIsFullEdgeThroughTheCentreIsHalfOutsideIsZero) {
  // A 16 × 16 square at scale 1: the right edge x = 16 rises from y 0 to 16.
  add(polygon({{0, 0}, {16, 0}, {16, 16}, {0, 16}}));
  fill::Params p;
  p.pen_x = 0.5f;  // texel 16 is centred on the right edge
  p.pen_y = 20;    // rows 4..19 lie inside, rows 0..3 above the square
  const auto m = run(p, 20, 22);
  for (std::uint32_t j = 0; j < 22; ++j) {
    for (std::uint32_t c = 0; c < 20; ++c) {
      SCOPED_TRACE(testing::Message() << "row " << j << " column " << c);
      const bool in_rows = j >= 5 && j <= 18;   // boxes wholly within y 0..16
      const bool in_cols = c >= 1 && c <= 15;   // boxes wholly within x 0..16
      std::uint8_t want = 0;
      if (j < 4 || j > 19 || c > 16) want = 0;
      else if (in_rows && in_cols) want = 255;
      else if (in_rows && (c == 16 || c == 0)) want = 128;  // 0.5 → 127.5 → 128
      else continue;                                       // corners and half rows: not pinned here
      EXPECT_EQ(m[j * 20 + c], want);
    }
  }
}

TEST_F(OutlineFill, ThreeTexelsAPixelInCoverageModeThree) {
  add(polygon({{0, 0}, {16, 0}, {16, 16}, {0, 16}}));
  fill::Params p;
  p.pen_x = 0.5f;
  p.pen_y = 16;
  p.coverage = 3;
  const auto m = run(p, 60, 16);
  const std::uint8_t* row = &m[8 * 60];
  // Texel c samples x = (c + 0.5 − 0.5) ÷ 3 with a box a pixel wide.
  EXPECT_EQ(row[3], 255);   // x = 1
  EXPECT_EQ(row[46], 255);  // x = 15.33, box to 15.83
  EXPECT_EQ(row[48], 128);  // x = 16, the edge in the middle
  EXPECT_EQ(row[50], 0);    // x = 16.67, box from 16.17
  EXPECT_EQ(row[0], 128);   // x = 0, the left edge
  // The same record in mode 0 puts the edge at texel 16.
  p.coverage = 0;
  EXPECT_EQ(run(p, 20, 16)[8 * 20 + 16], 128);
}

TEST_F(OutlineFill, DilationMovesSidesAndTopButNotTheBottom) {
  add(polygon({{0, 0}, {16, 0}, {16, 16}, {0, 16}}));
  fill::Params p;
  p.pen_x = 2;
  p.pen_y = 18;  // row j is centred at y 17.5 - j, column c at x c - 1.5
  p.dilation = 0.5f;
  const auto m = run(p, 22, 20);
  struct Case {
    std::uint32_t col, row;
    std::uint8_t want;
  };
  const Case cases[] = {
      {10, 0, 0},    // box y 17..18: the top rose to 17
      {10, 1, 255},  // box y 16..17
      {10, 17, 255}, // box y 0..1
      {10, 18, 0},   // box y -1..0: the bottom stays at 0
      {1, 8, 128},   // box x -1..0: the left side moved to -0.5
      {18, 8, 128},  // box x 16..17: the right side moved to 16.5
      {19, 8, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(m[c.row * 22 + c.col], c.want) << c.col << "," << c.row;
}

TEST_F(OutlineFill, RowsNoPieceReachesAreZero) {
  add(polygon({{0, 0}, {8, 0}, {8, 4}, {0, 4}}));
  fill::Params p;
  p.pen_x = 1;
  p.pen_y = 10;  // the glyph covers rows 6..9
  const auto m = run(p, 12, 14);
  for (std::uint32_t j : {0u, 1u, 5u, 10u, 13u}) {
    for (std::uint32_t c = 0; c < 12; ++c) EXPECT_EQ(m[j * 12 + c], 0) << j << "," << c;
  }
  EXPECT_EQ(m[7 * 12 + 4], 255);
}

TEST_F(OutlineFill, PositionsOutsideTheMirrorGiveAZeroMask) {
  add(polygon({{0, 0}, {8, 0}, {8, 8}, {0, 8}}));
  record = 5'000'000;
  fill::Params p;
  p.pen_y = 8;
  EXPECT_EQ(run(p, 8, 8), std::vector<std::uint8_t>(64, 0));
}

TEST_F(OutlineFill, HintedBandRangeReachesPiecesTheHintMovesIntoTheRow) {
  // Eleven elements over 64 units: two bands, y 0..32 and 32..64. The right edge is five lines.
  add(polygon({{0, 0}, {16, 0}, {16, 16}, {16, 32}, {16, 48}, {16, 56}, {16, 64}, {0, 64}, {0, 32}}));
  ASSERT_EQ(store.texels[record][1], 2u);
  // Between −1000 and 1000 the hint lifts every y by one pixel.
  const std::uint32_t hint = store.hint({0, -1000, -1000, -1000, -1000, -999, 1000, 1001, 1, 1, 1});
  ASSERT_NE(hint, 0u);
  fill::Params p;
  p.pen_x = -4;
  p.pen_y = 39.5f;  // row j is centred at y 39 - j
  p.hint = hint;
  const auto m = run(p, 8, 40);
  // Row 6's box spans y 32.5..33.5: its lower half comes from band 0 (lifted to 1..33), which
  // only the widened band range visits; without it the row would read 128.
  for (std::uint32_t c = 0; c < 8; ++c) EXPECT_EQ(m[6 * 8 + c], 255) << c;
  // The lifted bottom edge, now at y 1.
  EXPECT_EQ(m[37 * 8 + 3], 255);
  EXPECT_EQ(m[38 * 8 + 3], 128);
  EXPECT_EQ(m[39 * 8 + 3], 0);
  // Unhinted the bottom edge stays at y 0.
  p.hint = 0;
  const auto plain = run(p, 8, 40);
  EXPECT_EQ(plain[38 * 8 + 3], 255);
  EXPECT_EQ(plain[39 * 8 + 3], 128);
  EXPECT_EQ(plain[6 * 8 + 3], 255);
}

// Non-zero winding of the flattened outline at a point.
int fill_winding(const std::vector<std::array<double, 4>>& edges, double x, double y) {
  int w = 0;
  for (const auto& e : edges) {
    if ((e[1] <= y) != (e[3] <= y)) {
      const double t = (y - e[1]) / (e[3] - e[1]);
      if (e[0] + t * (e[2] - e[0]) > x) w += e[3] > e[1] ? 1 : -1;
    }
  }
  return w;
}

TEST(OutlineFillGlyph, MatchesSupersampledCoverageOfARealGlyph) {
  std::string err;
  const auto blob = typeset::read_font_file(FONT_DEJAVU_SANS, &err);
  ASSERT_TRUE(blob) << err;
  const auto face = typeset::Face::load(*blob, 0, &err);
  ASSERT_TRUE(face);
  const auto gid = *face->glyph(U'g');
  const auto raw = face->outline(gid, {}, typeset::Hinting::None);
  const auto rec = extract(*face, {}, static_cast<std::uint16_t>(gid), 0, 0, 0);
  ASSERT_TRUE(raw && rec);
  auto st = store::OutlineStore::make();
  const auto pos = st.push(rec->texels, true);
  ASSERT_TRUE(pos);
  const double s = 24.0 / 2048;  // 24 px
  // Flatten the font's own outline finely (it is quadratic).
  std::vector<std::array<double, 4>> edges;
  std::size_t k = 0;
  double cx = 0, cy = 0, sx = 0, sy = 0;
  const auto& pt = raw->points;
  for (auto v : raw->verbs) {
    using V = typeset::Outline::Verb;
    if (v == V::Move) {
      cx = sx = pt[k] * s, cy = sy = pt[k + 1] * s, k += 2;
    } else if (v == V::Line) {
      edges.push_back({cx, cy, pt[k] * s, pt[k + 1] * s});
      cx = pt[k] * s, cy = pt[k + 1] * s, k += 2;
    } else if (v == V::Quad) {
      const double qx = pt[k] * s, qy = pt[k + 1] * s, ex = pt[k + 2] * s, ey = pt[k + 3] * s;
      double px = cx, py = cy;
      for (int i = 1; i <= 16; ++i) {
        const double t = i / 16.0, u = 1 - t;
        const double nx = u * u * cx + 2 * u * t * qx + t * t * ex, ny = u * u * cy + 2 * u * t * qy + t * t * ey;
        edges.push_back({px, py, nx, ny});
        px = nx, py = ny;
      }
      cx = ex, cy = ey, k += 4;
    } else if (v == V::Close) {
      edges.push_back({cx, cy, sx, sy});
      cx = sx, cy = sy;
    } else {
      FAIL() << "cubic in a TrueType glyph";
    }
  }
  fill::Params p;
  p.record = *pos;
  p.scale = static_cast<float>(s);
  p.pen_x = 1.25f;
  p.pen_y = 19.5f;
  const std::uint32_t w = 16, h = 26;
  std::vector<std::uint8_t> m;
  fill::fill_mask(st.texels, p, w, h, m);
  int worst = 0;
  for (std::uint32_t j = 0; j < h; ++j) {
    for (std::uint32_t c = 0; c < w; ++c) {
      int in = 0;
      for (int sy2 = 0; sy2 < 16; ++sy2) {
        for (int sx2 = 0; sx2 < 16; ++sx2) {
          const double x = c + (sx2 + 0.5) / 16 - p.pen_x, y = p.pen_y - (j + (sy2 + 0.5) / 16);
          in += fill_winding(edges, x, y) != 0 ? 1 : 0;
        }
      }
      worst = std::max(worst, std::abs(in * 255 / 256 - m[j * w + c]));
    }
  }
  EXPECT_LE(worst, 10);  // the sampling itself is off by up to 8
}

}  // namespace
