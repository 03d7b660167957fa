#include <rivi_rodu/raster/hint.hpp>
#include <rivi_rodu/raster/smoothing.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "raster_fonts.hpp"

namespace raster_hint_test {

using namespace rivi_rodu::raster::macos::smoothing::hint;

// A `post` table header of the given version, then whatever follows.
std::vector<std::uint8_t> post_bytes(std::uint8_t major, std::vector<std::uint16_t> indices, std::vector<std::string> names,
                                     std::size_t cut = 0) {
  std::vector<std::uint8_t> t(32, 0);
  t[1] = major;
  if (major != 2) return t;
  t.push_back(static_cast<std::uint8_t>(indices.size() >> 8));
  t.push_back(static_cast<std::uint8_t>(indices.size()));
  for (std::uint16_t i : indices) {
    t.push_back(static_cast<std::uint8_t>(i >> 8));
    t.push_back(static_cast<std::uint8_t>(i));
  }
  for (const std::string& n : names) {
    t.push_back(static_cast<std::uint8_t>(n.size()));
    t.insert(t.end(), n.begin(), n.end());
  }
  t.resize(t.size() - cut);
  return t;
}

TEST(HintPostGlyph, Versions) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> table;
    std::optional<std::uint32_t> glyph;
  };
  std::vector<std::uint8_t> v3 = post_bytes(3, {}, {});
  std::vector<std::uint8_t> odd = post_bytes(1, {}, {});
  odd[0] = 1;
  const Case cases[] = {
      {"1.0 takes the standard order", post_bytes(1, {}, {}), 82},
      {"2.0 by standard index", post_bytes(2, {0, 59, 82}, {}), 2},
      {"2.0 first occurrence", post_bytes(2, {0, 82, 82}, {}), 1},
      // The strings run past the end, but the index is found before they are read.
      {"2.0 index before broken strings", post_bytes(2, {0, 82, 258}, {"abcdef"}, 3), 1},
      {"2.0 by custom name", post_bytes(2, {0, 259, 258}, {"X", "o"}), 1},
      {"2.0 name without index", post_bytes(2, {0, 258}, {"X", "o"}), std::nullopt},
      {"2.0 string past the end", post_bytes(2, {0, 258}, {"X", "oooo"}, 2), std::nullopt},
      {"2.0 indices past the end", post_bytes(2, {0, 1, 2}, {}, 3), std::nullopt},
      {"2.0 too short for a count", std::vector<std::uint8_t>{0, 2, 0, 0, 0, 0}, std::nullopt},
      {"3.0", v3, std::nullopt},
      {"first byte not 0", odd, std::nullopt},
      {"under 4 bytes", std::vector<std::uint8_t>{0, 1, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(post_glyph(c.table, 82, "o"), c.glyph);
  }
}

TEST(HintMetricsOfFaces, NamedGlyphTops) {
  struct Case {
    const char* file;
    bool present;
  };
  const Case cases[] = {{"PostV1.ttf", true}, {"PostV2Std.ttf", true}, {"PostV2Named.ttf", true},
                        {"PostV3.ttf", false}, {"EmptyO.ttf", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const typeset::Face face = raster_test::fixture(c.file);
    std::optional<HintMetrics> m = truetype_metrics(face, {});
    ASSERT_EQ(m.has_value(), c.present);
    if (!m) continue;
    EXPECT_EQ(*m, (HintMetrics{1000, 520, 700, 900, 0}));
  }
  // CFF outlines: no glyf table, no metrics.
  EXPECT_FALSE(truetype_metrics(raster_test::face_at(FONT_INTER_REGULAR), {}));
  std::optional<HintMetrics> dejavu = truetype_metrics(raster_test::face_at(FONT_DEJAVU_SANS), {});
  ASSERT_TRUE(dejavu);
  EXPECT_EQ(dejavu->units_per_em, 2048);
  EXPECT_GT(dejavu->cap_top, dejavu->o_top);
  EXPECT_GE(dejavu->y_max, dejavu->cap_top);
}

const HintMetrics FIXTURE{1000, 520, 700, 900, 0};

TEST(HintAutohint, SizesThatAreHinted) {
  struct Case {
    double ppem;
    bool hinted;
  };
  const Case cases[] = {{7, true}, {12, true}, {18, true}, {6, false}, {19, false}, {12.5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ppem);
    std::optional<Hint> h = autohint(FIXTURE, c.ppem, 0);
    EXPECT_EQ(h.has_value(), c.hinted);
    if (!h) continue;
    // The x-height lands on a whole pixel, and the map takes the zones to their targets.
    EXPECT_EQ((*h)[3], std::round((*h)[3]));
    EXPECT_DOUBLE_EQ(map(*h, (*h)[2]), (*h)[3]);
    EXPECT_DOUBLE_EQ(map(*h, (*h)[6]), (*h)[7]);
    EXPECT_DOUBLE_EQ(map(*h, (*h)[1] - 0.5), (*h)[1] - 0.5);  // the baseline zone stays
    EXPECT_DOUBLE_EQ(map(*h, -2), -2);
  }
}

TEST(HintAutohint, TargetChoice) {
  // s = ppem ÷ 1000, e = 0.015125 ppem; the candidates are A (with 2e) and B (without).
  struct Case {
    double ppem;
    double xt, ct;  // chosen targets; ct is the cap when it stays
  };
  const Case cases[] = {
      {7, 4, 4.9},   // A = B = (4, 5): A unexamined; s2 too flat, the cap stays
      {12, 6, 8},    // A = (7, 9) costs 0.596, B = (6, 8) 0.535: B
      {18, 10, 13},  // A = (10, 13) costs 0.466, B = (9, 13) 1.227: A
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ppem);
    std::optional<Hint> h = autohint(FIXTURE, c.ppem, 0);
    ASSERT_TRUE(h);
    const double s = c.ppem / 1000, z = 0.5 * 180 * s;
    EXPECT_DOUBLE_EQ((*h)[1], z);
    EXPECT_DOUBLE_EQ((*h)[2], 520 * s);
    EXPECT_DOUBLE_EQ((*h)[3], c.xt);
    EXPECT_DOUBLE_EQ((*h)[6], 700 * s);
    EXPECT_NEAR((*h)[7], c.ct, 1e-12);
    EXPECT_DOUBLE_EQ((*h)[8], (c.xt - z) / (520 * s - z));
  }
}

TEST(HintAutohint, CapLeftInPlaceWhenTheMiddleWouldBeTooFlat) {
  // At 7 px the cap would move from 4.9 to 5 but s2 falls under 0.75: ct = cap, s3 = 1.
  std::optional<Hint> h = autohint(FIXTURE, 7, 0);
  ASSERT_TRUE(h);
  EXPECT_DOUBLE_EQ((*h)[7], (*h)[6]);
  EXPECT_DOUBLE_EQ((*h)[5], (*h)[4]);
  EXPECT_DOUBLE_EQ((*h)[10], 1);
}

TEST(HintAutohint, RefusedShapes) {
  struct Case {
    const char* what;
    HintMetrics m;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"o as tall as X", {1000, 700, 700, 900, 0}},
      {"o over 0.85 of X, s2 under 0.33", {1000, 645, 700, 900, 0}},
      {"cap at the font's top: flat above it", {1000, 520, 700, 700, 0}},
      {"infinite top", {1000, -inf, 700, 900, 0}},
      {"no units", {0, 520, 700, 900, 0}},
      {"not a number", {1000, std::nan(""), 700, 900, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(autohint(c.m, 12, 0));
  }
}

TEST(HintAutohint, DilationIsPartOfTheHint) {
  std::optional<Hint> a = autohint(FIXTURE, 12, 0.1), b = autohint(FIXTURE, 12, 0.2);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_DOUBLE_EQ((*a)[0], -0.1);
  EXPECT_DOUBLE_EQ((*b)[0], -0.2);
}

TEST(HintAutohint, MapPieces) {
  const Hint h{0, 1, 5, 6, 7, 7.5, 9, 9.5, 1.25, 0.75, 2};
  struct Case {
    double y, y2;
  };
  const Case cases[] = {{0.5, 0.5}, {1, 1}, {3, 3.5}, {5, 6}, {6, 6.75}, {8, 8.5}, {9, 9.5}, {10, 11.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    EXPECT_DOUBLE_EQ(map(h, c.y), c.y2);
  }
}

TEST(HintSmoothing, MetricsCachedAndBounded) {
  rivi_rodu::raster::macos::smoothing::Smoothing s;
  const typeset::Face post = raster_test::fixture("PostV2Std.ttf");
  const typeset::Face v3 = raster_test::fixture("PostV3.ttf");
  EXPECT_TRUE(s.hint(post, 1, 0, 0, {}, 12, 0));
  EXPECT_FALSE(s.hint(post, 1, 0, 0, {}, 12.5, 0));
  EXPECT_FALSE(s.hint(v3, 2, 0, 0, {}, 12, 0));
  EXPECT_EQ(s.hint_metrics.size(), 2u);  // the absent metrics are cached too
  for (std::uint64_t id = 3; s.hint_metrics.size() < 256; ++id) s.hint_metrics[{id, 0, 0}] = std::nullopt;
  EXPECT_TRUE(s.hint(post, 1, 0, 0, {}, 12, 0));  // held: no emptying
  EXPECT_EQ(s.hint_metrics.size(), 256u);
  EXPECT_TRUE(s.hint(post, 999, 0, 0, {}, 12, 0));  // new key at 256: emptied first
  EXPECT_EQ(s.hint_metrics.size(), 1u);
  s.hinting = 0;
  EXPECT_FALSE(s.hint(post, 1, 0, 0, {}, 12, 0));
}

}  // namespace raster_hint_test
