#include <rivi_rodu/raster/smoothing.hpp>

#include <platform/user_defaults.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "raster_fonts.hpp"

namespace raster_smoothing_test {

using namespace rivi_rodu::raster::macos::smoothing;
using rivi_rodu::raster::macos::smoothing_allowed;
using rivi_rodu::raster::macos::smoothing_allowed_by_user;

Cmds square_path(double x0, double y0, double x1, double y1, bool counter_clockwise) {
  if (counter_clockwise)
    return {{Cmd::Move, {x0, y0}}, {Cmd::Line, {x1, y0}}, {Cmd::Line, {x1, y1}}, {Cmd::Line, {x0, y1}}, {Cmd::Close, {}}};
  return {{Cmd::Move, {x0, y0}}, {Cmd::Line, {x0, y1}}, {Cmd::Line, {x1, y1}}, {Cmd::Line, {x1, y0}}, {Cmd::Close, {}}};
}

struct Bounds {
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
};

Bounds bounds_of(const Cmds& cmds) {
  Bounds b;
  for (const Cmd& c : cmds) {
    const int n = c.kind == Cmd::Quad ? 2 : c.kind == Cmd::Cubic ? 3 : c.kind == Cmd::Close ? 0 : 1;
    for (int i = 0; i < n; ++i) {
      b.x0 = std::min(b.x0, c.p[2 * i]);
      b.x1 = std::max(b.x1, c.p[2 * i]);
      b.y0 = std::min(b.y0, c.p[2 * i + 1]);
      b.y1 = std::max(b.y1, c.p[2 * i + 1]);
    }
  }
  return b;
}

typeset::Outline to_path(const Cmds& cmds) {
  typeset::Outline o;
  for (const Cmd& c : cmds) {
    o.verbs.push_back(static_cast<typeset::Outline::Verb>(c.kind));
    const int n = c.kind == Cmd::Quad ? 4 : c.kind == Cmd::Cubic ? 6 : c.kind == Cmd::Close ? 0 : 2;
    for (int i = 0; i < n; ++i) o.points.push_back(static_cast<float>(c.p[i]));
  }
  return o;
}

// The pipeline's dilation step: clockwise outlines are turned round first.
Cmds dilate_like_rasterizer(Cmds cmds, double d) {
  if (signed_area(cmds) < 0) cmds = normalize::flush(cmds);
  Dilator dil(static_cast<float>(d), static_cast<float>(d));
  for (const Cmd& c : cmds) dil.feed(c);
  return dil.finish();
}

TEST(SmoothingDilation, BottomStaysTopRisesTwiceSidesOnce) {
  struct Case {
    double d;
    bool ccw;
  };
  const Case cases[] = {{0.25, true}, {0.25, false}, {0.5, true}, {0.5, false}, {1.0, true}, {1.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "d " << c.d << (c.ccw ? " counter-clockwise" : " clockwise"));
    const Cmds grown = dilate_like_rasterizer(square_path(2, 1, 6, 5, c.ccw), c.d);
    const Bounds b = bounds_of(grown);
    EXPECT_DOUBLE_EQ(b.y0, 1);
    EXPECT_DOUBLE_EQ(b.y1, 5 + 2 * c.d);
    EXPECT_DOUBLE_EQ(b.x0, 2 - c.d);
    EXPECT_DOUBLE_EQ(b.x1, 6 + c.d);
    // Filled, the grown square covers its whole box: the connectors leave no gaps.
    std::optional<rivi_rodu::raster::mask::Mask> m = rivi_rodu::raster::mask::fill(to_path(grown));
    ASSERT_TRUE(m);
    const std::uint32_t mid = m->height / 2;
    EXPECT_EQ(m->bytes[mid * m->width + m->width / 2], 255);
    EXPECT_EQ(m->top - static_cast<std::int32_t>(m->height), 1);  // the bottom row is unchanged
  }
}

TEST(SmoothingDilation, HolesShrink) {
  // An outer square with a clockwise hole: the hole's edges move inward.
  Cmds cmds = square_path(0, 0, 10, 10, true);
  const Cmds hole = square_path(3, 3, 7, 7, false);
  cmds.insert(cmds.end(), hole.begin(), hole.end());
  const Cmds grown = dilate_like_rasterizer(cmds, 1.0);
  std::optional<rivi_rodu::raster::mask::Mask> m = rivi_rodu::raster::mask::fill(to_path(grown));
  ASSERT_TRUE(m);
  // The hole was rows 3..7 and columns 3..7; dilated it spans columns 4..6 and rows 5..7 (y up).
  const auto at = [&](int x, int y) { return m->bytes[static_cast<std::size_t>(m->top - 1 - y) * m->width + (x - m->left)]; };
  EXPECT_EQ(at(3, 5), 255);  // left of the hole, now ink
  EXPECT_EQ(at(5, 3), 255);  // below it: the hole's bottom rose by 2
  EXPECT_EQ(at(5, 6), 0);    // still a hole
}

TEST(SmoothingOutline, SignedAreaAndReversal) {
  const Cmds ccw = square_path(0, 0, 2, 3, true);
  EXPECT_DOUBLE_EQ(signed_area(ccw), 6);
  EXPECT_DOUBLE_EQ(signed_area(square_path(0, 0, 2, 3, false)), -6);
  const Cmds reversed = normalize::flush(ccw);
  EXPECT_DOUBLE_EQ(signed_area(reversed), -6);
  // A quarter disc by one cubic: its exact area, not a polygon's.
  const double k = 0.5522847498307936;
  const Cmds quarter = {{Cmd::Move, {0, 0}}, {Cmd::Line, {1, 0}}, {Cmd::Cubic, {1, k, k, 1, 0, 1}}, {Cmd::Close, {}}};
  EXPECT_NEAR(signed_area(quarter), 3.14159265358979 / 4, 1e-3);
  const Cmds back = normalize::flush(quarter);
  EXPECT_NEAR(signed_area(back), -signed_area(quarter), 1e-12);
  // Control points swap, and a lone move vanishes.
  const Cmds one = {{Cmd::Move, {9, 9}}, {Cmd::Move, {0, 0}}, {Cmd::Cubic, {1, 2, 3, 4, 5, 6}}};
  const Cmds expect = {{Cmd::Move, {5, 6}}, {Cmd::Cubic, {3, 4, 1, 2, 0, 0}}, {Cmd::Close, {}}};
  EXPECT_EQ(normalize::flush(one), expect);
}

TEST(SmoothingFlatten, SecondDifferenceThresholds) {
  struct Case {
    const char* what;
    Cmd curve;
    bool one_line;
  };
  const Case cases[] = {
      {"quad 0.75", {Cmd::Quad, {1, -0.375, 2, 0}}, true},
      {"quad 0.8125", {Cmd::Quad, {1, -0.40625, 2, 0}}, false},
      {"quad in x 0.75", {Cmd::Quad, {-0.375, 1, 0, 2}}, true},
      {"cubic 0.25", {Cmd::Cubic, {1, 0, 2, 0.25, 3, 0.75}}, true},
      {"cubic 0.28125", {Cmd::Cubic, {1, 0, 2, 0.28125, 3, 0.84375}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Cmds out = flatten::flatten({{Cmd::Move, {0, 0}}, c.curve});
    ASSERT_GE(out.size(), 2u);
    if (c.one_line) {
      ASSERT_EQ(out.size(), 2u);
      EXPECT_EQ(out[1].kind, Cmd::Line);
    } else {
      EXPECT_GT(out.size(), 2u);
    }
    for (std::size_t i = 1; i < out.size(); ++i) EXPECT_EQ(out[i].kind, Cmd::Line);
    const auto& last = out.back().p;
    const double ex = c.curve.kind == Cmd::Quad ? c.curve.p[2] : c.curve.p[4];
    EXPECT_DOUBLE_EQ(last[0], ex);
  }
}

TEST(SmoothingFlatten, LargeCurveStopsAtDepthLimit) {
  // A curve over millions of pixels ends after at most 2^23 lines rather than recursing on.
  const Cmds out = flatten::flatten({{Cmd::Move, {0, 0}}, {Cmd::Quad, {1e7, 1e7, 2e7, 0}}});
  EXPECT_LE(out.size(), (std::size_t{1} << 23) + 1);
  EXPECT_DOUBLE_EQ(out.back().p[0], 2e7);
}

TEST(SmoothingMonotone, RootsAndParts) {
  struct Case {
    const char* what;
    double p[4];
    std::vector<double> roots;
  };
  const Case cases[] = {
      {"one turn", {0, 1, 1, 0}, {0.5}},
      {"double root counted once", {0, 1, 0, 1}, {0.5}},
      {"monotone", {0, 1, 2, 3}, {}},
      {"two turns", {0, 3, -3, 0}, {0.21132486540518713, 0.7886751345948129}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> r = roots(c.p[0], c.p[1], c.p[2], c.p[3]);
    ASSERT_EQ(r.size(), c.roots.size());
    for (std::size_t i = 0; i < r.size(); ++i) EXPECT_NEAR(r[i], c.roots[i], 1e-12);
  }
  // x turns once, y is monotone: two parts, each monotone in both.
  const auto parts = monotonic_parts({0, 0}, {1, 1, 1, 2, 0, 3});
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_NEAR(parts[0][4], 0.75, 1e-12);
  EXPECT_DOUBLE_EQ(parts[1][4], 0);
  EXPECT_DOUBLE_EQ(parts[1][5], 3);
}

TEST(SmoothingInks, LevelsFromColours) {
  struct Case {
    float r, g, b;
    std::uint8_t level;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {{1, 1, 1, 4}, {0, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 2}, {0.125f, 0.125f, 0.125f, 1},
                        {2, 2, 2, 4}, {-1, -1, -1, 0}, {nan, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r << " " << c.g << " " << c.b);
    EXPECT_EQ(ink_level(c.r, c.g, c.b), c.level);
  }
  Smoothing s;
  EXPECT_EQ(s.level(0), 0);  // empty
  rivi_rodu::layout::span::Span white, plain;
  white.color = rivi_rodu::layout::span::Rgba{1, 1, 1, 0.1f};  // alpha plays no part
  s.set_inks(0.5f, 0.5f, 0.5f, std::vector{white, plain});
  EXPECT_EQ(s.levels, (std::vector<std::uint8_t>{2, 4, 2}));
  EXPECT_EQ(s.level(1), 4);
  EXPECT_EQ(s.level(2), 2);
  EXPECT_EQ(s.level(9), 2);  // past the spans: the text colour
}

platform::defaults::Value pref_integer(std::int64_t v) { return {platform::defaults::Value::Kind::Integer, v, {}}; }
platform::defaults::Value pref_text(const char* s) { return {platform::defaults::Value::Kind::String, 0, s}; }

TEST(SmoothingUserSetting, AppleFontSmoothingValues) {
  using Kind = platform::defaults::Value::Kind;
  struct Case {
    const char* what;
    platform::defaults::Value value;
    bool allowed;
  };
  const Case cases[] = {
      {"no value", {}, true},
      {"number 0", pref_integer(0), false},
      {"number 2", pref_integer(2), true},
      {"number -1", pref_integer(-1), true},
      {"unreadable number", {Kind::BadNumber, 0, {}}, true},
      {"string 0 in spaces", pref_text("  0 \t"), false},
      {"string -0", pref_text("-0"), false},
      {"string +000", pref_text("+000"), false},
      {"string 2", pref_text("2"), true},
      {"letters", pref_text("off"), true},
      {"empty", pref_text(""), true},
      {"lone plus", pref_text("+"), true},
      {"inner space", pref_text("0 0"), true},
      {"overflow", pref_text("99999999999999999999"), true},
      {"long zero", pref_text("000000000000000000000000"), false},
      {"other kind", {Kind::Other, 0, {}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(smoothing_allowed(c.value), c.allowed);
  }
}

class FakeDefaults : public platform::defaults::UserDefaults {
 public:
  std::optional<bool> boolean(std::string_view) override { return std::nullopt; }
  platform::defaults::Value value(std::string_view key) override {
    ++reads[std::string(key)];
    return current;
  }
  platform::defaults::Value current;
  std::map<std::string, int> reads;
};

TEST(SmoothingUserSetting, ReadOnceForTheProcess) {
  FakeDefaults defaults;
  defaults.current = pref_integer(0);
  EXPECT_FALSE(smoothing_allowed_by_user(defaults));
  defaults.current = pref_integer(1);
  EXPECT_FALSE(smoothing_allowed_by_user(defaults));
  EXPECT_EQ(defaults.reads["AppleFontSmoothing"], 1);
}

struct FakeAtlas : MaskSink {
  std::optional<rivi_rodu::atlas::AtlasGlyph> put(std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> mask,
                                                  std::int32_t left, std::int32_t top) override {
    ++puts;
    EXPECT_EQ(mask.size(), std::size_t{w} * h);
    if (full) return std::nullopt;
    return rivi_rodu::atlas::AtlasGlyph{1, 1, w, h, left, top, 0, 0};
  }
  bool full = false;
  int puts = 0;
};

class SmoothingGlyphs : public testing::Test {
 protected:
  Request request(const typeset::Face& face, char32_t ch, float ppem) {
    Request r;
    r.face = &face;
    r.font_id = face.blob().id();
    r.glyph = static_cast<std::uint16_t>(face.glyph(ch).value_or(0));
    r.ppem = ppem;
    return r;
  }
  typeset::Face dejavu = raster_test::face_at(FONT_DEJAVU_SANS);
  typeset::Face post2 = raster_test::fixture("PostV2Std.ttf");
  Smoothing s;
};

TEST_F(SmoothingGlyphs, PlacedBlankAndNoRoom) {
  FakeAtlas atlas;
  Rasterized r = s.rasterize(atlas, request(dejavu, U'a', 14));
  ASSERT_EQ(r.kind, Rasterized::Kind::Placed);
  EXPECT_GT(r.slot.w, 4u);
  EXPECT_GT(r.slot.top, 5);
  EXPECT_EQ(s.rasterize(atlas, request(dejavu, U' ', 14)).kind, Rasterized::Kind::Blank);
  EXPECT_EQ(atlas.puts, 1);  // a blank never reaches the atlas
  atlas.full = true;
  EXPECT_EQ(s.rasterize(atlas, request(dejavu, U'a', 14)).kind, Rasterized::Kind::NoRoom);
}

TEST_F(SmoothingGlyphs, SubpixelMoves) {
  s.hinting = 0;
  Request r = request(dejavu, U'l', 20);
  const auto base = s.mask(r);
  ASSERT_TRUE(base);
  r.fx = 0.5f;
  const auto right = s.mask(r);
  ASSERT_TRUE(right);
  EXPECT_NE(base->bytes, right->bytes);
  // The stem moved half a pixel right: ink shifts to the right columns.
  const auto centroid = [](const rivi_rodu::raster::mask::Mask& m) {
    double sum = 0, wx = 0;
    for (std::uint32_t y = 0; y < m.height; ++y)
      for (std::uint32_t x = 0; x < m.width; ++x) {
        sum += m.bytes[y * m.width + x];
        wx += m.bytes[y * m.width + x] * (m.left + x + 0.5);
      }
    return wx / sum;
  };
  EXPECT_NEAR(centroid(*right) - centroid(*base), 0.5, 0.1);
  r.fx = 0;
  r.fy = 0;
  EXPECT_EQ(s.mask(r)->bytes, base->bytes);
}

TEST_F(SmoothingGlyphs, DilationGrowsClockwiseTrueTypeGlyphs) {
  // DejaVu's outer contours run clockwise; dilation still adds ink instead of eating it.
  Request r = request(dejavu, U'o', 16);
  s.hinting = 0;
  const auto plain = s.mask(r);
  s.dilate = 1;
  r.d = 0.3;
  const auto grown = s.mask(r);
  ASSERT_TRUE(plain && grown);
  const auto ink = [](const rivi_rodu::raster::mask::Mask& m) {
    double sum = 0;
    for (std::uint8_t b : m.bytes) sum += b;
    return sum / 255;
  };
  EXPECT_GT(ink(*grown), ink(*plain) + 5);
  EXPECT_EQ(grown->top - static_cast<std::int32_t>(grown->height), plain->top - static_cast<std::int32_t>(plain->height));
}

TEST_F(SmoothingGlyphs, HintAppliesOnlyAtWholeSizesUnskewed) {
  struct Case {
    float ppem;
    std::uint8_t skew;
    bool hinted;
  };
  const Case cases[] = {{12, 0, true}, {7, 0, true}, {18, 0, true}, {12.5f, 0, false},
                        {6, 0, false}, {19, 0, false}, {12, 12, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ppem " << c.ppem << " skew " << int(c.skew));
    Request r = request(post2, U'o', c.ppem);
    r.skew = c.skew;
    s.hinting = 1;
    const auto hinted = s.outline(r);
    s.hinting = 0;
    const auto plain = s.outline(r);
    ASSERT_TRUE(hinted && plain);
    EXPECT_EQ(*hinted != *plain, c.hinted);
  }
}

}  // namespace raster_smoothing_test
