#include <typeset/face.hpp>
#include <typeset/layout.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

typeset::Layout face_layout(const std::string& text, float size, float scale, typeset::LineHeight lh = {}) {
  typeset::RangedBuilder b(text, scale);
  b.push_default(typeset::prop::FontSize{size});
  b.push_default(typeset::prop::LineHeightProp{lh});
  typeset::Layout l = b.build();
  l.break_all_lines(std::nullopt);
  return l;
}

TEST(FixedFace, Numbers) {
  using typeset::Whitespace;
  namespace fixed = typeset::fixed;
  EXPECT_EQ(fixed::advance(Whitespace::None, 13), 6.5f);
  EXPECT_EQ(fixed::advance(Whitespace::Space, 13), 6.5f);
  EXPECT_EQ(fixed::advance(Whitespace::Tab, 13), 26.0f);
  EXPECT_EQ(fixed::advance(Whitespace::Newline, 13), 0.0f);

  struct Case {
    typeset::LineHeight height;
    float size;
    float expected;
  };
  const Case cases[] = {
      {typeset::LineHeight::absolute(20), 13, 20},
      {typeset::LineHeight::absolute(0), 13, 16.25f},
      {typeset::LineHeight::absolute(-3), 16, 20},
      {typeset::LineHeight::relative(1.5f), 10, 15},
      {typeset::LineHeight::relative(0), 10, 12.5f},
      {typeset::LineHeight{}, 16, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_FLOAT_EQ(fixed::line_height(c.height, c.size), c.expected);
  }
}

TEST(FixedFace, ClusterAdvancesAndLineMetricsAtScale) {
  struct Case {
    float size;
    float scale;
    float advance, tab, ascent, descent, line_height;
  };
  const Case cases[] = {
      {13, 1, 6.5f, 26, 10.4f, 2.6f, 16.25f},
      {13, 2, 13, 52, 20.8f, 5.2f, 32.5f},
      {10, 1.5f, 7.5f, 30, 12, 3, 18.75f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " at " << c.scale);
    const typeset::Layout l = face_layout("a\tb", c.size, c.scale);
    ASSERT_EQ(l.clusters().size(), 3u);
    EXPECT_EQ(l.clusters()[0].advance, c.advance);
    EXPECT_EQ(l.clusters()[1].advance, c.tab);
    EXPECT_EQ(l.clusters()[1].whitespace, typeset::Whitespace::Tab);
    ASSERT_EQ(l.lines().size(), 1u);
    const typeset::LineMetrics& m = l.lines()[0].metrics;
    EXPECT_FLOAT_EQ(m.ascent, c.ascent);
    EXPECT_FLOAT_EQ(m.descent, c.descent);
    EXPECT_FLOAT_EQ(m.line_height, c.line_height);
    EXPECT_FLOAT_EQ(l.height(), c.line_height);
    EXPECT_FLOAT_EQ(l.width(), 2 * c.advance + c.tab);
    ASSERT_EQ(l.lines()[0].runs.size(), 1u);
    EXPECT_FLOAT_EQ(l.lines()[0].runs[0].font_size, c.size * c.scale);
  }
}

TEST(FixedFace, PositionsSitOnSixtyFourths) {
  // 0.3 × 7 = 2.1 is not on the grid; each advance and the baseline are rounded to it.
  const typeset::Layout l = face_layout("abc", 7, 0.6f);
  for (const typeset::Cluster& c : l.clusters()) {
    EXPECT_EQ(c.advance * 64, std::round(c.advance * 64));
    EXPECT_EQ(c.x * 64, std::round(c.x * 64));
  }
  EXPECT_EQ(l.lines()[0].metrics.baseline * 64, std::round(l.lines()[0].metrics.baseline * 64));
  EXPECT_FLOAT_EQ(l.clusters()[0].advance, std::round(2.1 * 64) / 64);
}

TEST(FixedFace, SpacingJoinsTheAdvance) {
  typeset::RangedBuilder b("a b", 2);
  b.push_default(typeset::prop::FontSize{10});
  b.push_default(typeset::prop::LetterSpacing{1});
  b.push_default(typeset::prop::WordSpacing{3});
  typeset::Layout l = b.build();
  l.break_all_lines(std::nullopt);
  EXPECT_EQ(l.clusters()[0].effective_advance(), 12.0f);  // 10 + 2 × 1
  EXPECT_EQ(l.clusters()[1].effective_advance(), 18.0f);  // 10 + 2 × (1 + 3)
  EXPECT_EQ(l.glyphs().size(), 3u);
  EXPECT_EQ(l.glyphs()[1].advance, 18.0f);
}

TEST(FixedFace, RangedStylesOverrideInPushOrder) {
  typeset::RangedBuilder b("abcdef", 1);
  b.push_default(typeset::prop::FontSize{10});
  b.push(typeset::prop::FontSize{20}, {1, 4});
  b.push(typeset::prop::FontSize{30}, {3, 5});
  b.push(typeset::prop::Brush{7}, {0, 2});
  typeset::Layout l = b.build();
  l.break_all_lines(std::nullopt);
  const float expected[] = {5, 10, 10, 15, 15, 5};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(l.clusters()[i].advance, expected[i]) << i;
  EXPECT_EQ(l.styles()[l.clusters()[0].style].brush, 7u);
  EXPECT_EQ(l.styles()[l.clusters()[2].style].brush, 0u);
  // Runs split where the style changes; the line takes the tallest.
  EXPECT_EQ(l.lines()[0].runs.size(), 5u);
  EXPECT_FLOAT_EQ(l.lines()[0].metrics.line_height, 37.5f);
}

}  // namespace
