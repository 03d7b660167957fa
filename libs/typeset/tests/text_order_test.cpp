#include <typeset/layout.hpp>
#include <typeset/segment.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

typeset::Layout order_layout(const std::string& text, std::optional<typeset::Direction> base = std::nullopt) {
  typeset::RangedBuilder b(text, 1);
  b.push_default(typeset::prop::FontSize{10});
  b.set_base_direction(base);
  typeset::Layout l = b.build();
  l.break_all_lines(std::nullopt);
  return l;
}

// The start bytes of the line's clusters in visual order.
std::vector<std::uint32_t> order_visual(const typeset::Layout& l, std::size_t line = 0) {
  std::vector<std::uint32_t> out;
  for (const typeset::LineItem& item : l.lines()[line].items) {
    if (item.kind != typeset::LineItem::Kind::Run) continue;
    for (std::uint32_t c : l.lines()[line].runs[item.index].clusters) out.push_back(l.clusters()[c].text.start);
  }
  return out;
}

TEST(RunClusters, WalksItsRangeInVisualOrderAndComparesAsTheList) {
  struct Case {
    const char* name;
    typeset::RunClusters run;
    std::vector<std::uint32_t> visual;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"empty reversed", {7, 0, true}, {}},
      {"forward", {3, 3, false}, {3, 4, 5}},
      {"reversed", {3, 3, true}, {5, 4, 3}},
      {"one reversed", {0, 1, true}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint32_t> walked;
    for (std::uint32_t ci : c.run) walked.push_back(ci);
    EXPECT_EQ(walked, c.visual);
    ASSERT_EQ(c.run.size(), c.visual.size());
    for (std::uint32_t i = 0; i < c.run.size(); ++i) EXPECT_EQ(c.run[i], c.visual[i]);
    for (const Case& d : cases) EXPECT_EQ(c.run == d.run, c.visual == d.visual) << d.name;
  }
}

TEST(Graphemes, OneClusterAndOneGlyphPerExtendedCluster) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::uint32_t> starts;
  };
  const Case cases[] = {
      {"ascii", "abc", {0, 1, 2}},
      {"combining acute", "e\xCC\x81x", {0, 3}},
      {"two combining marks", "a\xCC\x88\xCC\x81", {0}},
      {"family emoji with ZWJ", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7!", {0, 18}},
      {"flag", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", {0}},
      {"skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", {0}},
      {"hangul syllable from jamo", "\xE1\x84\x80\xE1\x85\xA1", {0}},
      {"crlf", "\r\nz", {0, 2}},
      {"cr before crlf", "\r\r\n", {0, 1}},
      {"mark after a control", "\x01\xCC\x81", {0, 1}},
      {"mark after a newline", "\n\xCC\x81", {0, 1}},
      {"mark on a space", " \xCC\x81", {0}},
      {"devanagari spacing vowel", "\xE0\xA4\x95\xE0\xA4\xBF", {0}},
      {"thai sara am", "\xE0\xB8\x81\xE0\xB8\xB3\xE0\xB8\x81", {0, 6}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(typeset::grapheme_starts(c.text), c.starts);
    const typeset::Layout l = order_layout(c.text);
    ASSERT_EQ(l.clusters().size(), c.starts.size());
    EXPECT_EQ(l.glyphs().size(), c.starts.size());
    for (const typeset::Cluster& cl : l.clusters()) {
      EXPECT_EQ(cl.glyph_count, 1u);
      if (!cl.is_line_break()) {
        EXPECT_EQ(cl.advance, 5.0f);
      }
    }
  }
}

TEST(Graphemes, ClustersKnowLineBreaksAndSpaces) {
  struct Case {
    const char* name;
    std::string text;
    bool line_break, space_like;
  };
  const Case cases[] = {
      {"line feed", "\n", true, false},
      {"crlf", "\r\n", true, false},
      {"vertical tab", "\x0B", true, false},
      {"form feed", "\x0C", true, false},
      {"next line", "\xC2\x85", true, false},
      {"line separator", "\xE2\x80\xA8", true, false},
      {"paragraph separator", "\xE2\x80\xA9", true, false},
      {"space", " ", false, true},
      {"no-break space", "\xC2\xA0", false, true},
      {"ideographic space", "\xE3\x80\x80", false, true},
      {"space with a mark", " \xCC\x81", false, true},
      {"tab", "\t", false, false},
      {"letter", "a", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const typeset::Layout l = order_layout(c.text + "x");
    ASSERT_EQ(l.clusters().size(), 2u);
    EXPECT_EQ(l.clusters()[0].is_line_break(), c.line_break);
    EXPECT_EQ(l.clusters()[0].is_space_like(), c.space_like);
    EXPECT_FALSE(l.clusters()[1].is_line_break() || l.clusters()[1].is_space_like());
  }
}

TEST(Direction, FirstStrongCharacterDecides) {
  using D = typeset::Direction;
  struct Case {
    const char* name;
    std::string text;
    std::optional<D> first;
  };
  const Case cases[] = {
      {"latin", "abc", D::LeftToRight},
      {"hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", D::RightToLeft},
      {"arabic (AL)", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", D::RightToLeft},
      {"digits then hebrew", "123 \xD7\x90", D::RightToLeft},
      {"latin then hebrew", "a \xD7\x90", D::LeftToRight},
      {"digits only", "123 !", std::nullopt},
      // Inside an isolate nothing counts.
      {"isolated latin", "\xE2\x81\xA7" "abc" "\xE2\x81\xA9 \xD7\x90", D::RightToLeft},
      // A paragraph separator ends the search.
      {"separator first", "\n\xD7\x90", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(typeset::first_strong(c.text), c.first);
  }
}

TEST(Direction, RightToLeftReversesVisualOrderOnlyForRorAL) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<typeset::Direction> base;
    bool rtl;
  };
  const Case cases[] = {
      {"hebrew", "\xD7\x90\xD7\x91\xD7\x92", std::nullopt, true},
      {"arabic", "\xD8\xB3\xD9\x84\xD8\xA7", std::nullopt, true},
      {"digits before hebrew", "12\xD7\x90", std::nullopt, true},
      {"latin", "abc", std::nullopt, false},
      {"digits", "123", std::nullopt, false},
      {"latin before hebrew", "a\xD7\x90\xD7\x91", std::nullopt, false},
      {"given right to left", "abc", typeset::Direction::RightToLeft, true},
      {"given left to right", "\xD7\x90\xD7\x91", typeset::Direction::LeftToRight, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const typeset::Layout l = order_layout(c.text, c.base);
    EXPECT_EQ(l.is_rtl(), c.rtl);
    std::vector<std::uint32_t> logical;
    for (const typeset::Cluster& cl : l.clusters()) logical.push_back(cl.text.start);
    std::vector<std::uint32_t> expected = logical;
    if (c.rtl) std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(order_visual(l), expected);
    // Visual order means ascending x.
    const std::vector<std::uint32_t> visual = order_visual(l);
    for (std::size_t i = 1; i < visual.size(); ++i) {
      EXPECT_LT(l.clusters()[*l.cluster_at(visual[i - 1])].x, l.clusters()[*l.cluster_at(visual[i])].x);
    }
  }
}

TEST(Direction, EachParagraphFindsItsOwn) {
  const typeset::Layout l = order_layout("ab\n\xD7\x90\xD7\x91");
  ASSERT_EQ(l.lines().size(), 2u);
  EXPECT_EQ(l.lines()[0].direction, typeset::Direction::LeftToRight);
  EXPECT_EQ(l.lines()[1].direction, typeset::Direction::RightToLeft);
  EXPECT_EQ(order_visual(l, 1), (std::vector<std::uint32_t>{5, 3}));
}

TEST(Direction, RightToLeftStartIsTheRightEdge) {
  typeset::Layout l = order_layout("\xD7\x90\xD7\x91");
  l.align(40, typeset::Alignment::Start);
  EXPECT_FLOAT_EQ(l.lines()[0].metrics.offset, 30);
  EXPECT_FLOAT_EQ(l.clusters()[0].x, 35);  // the first letter sits rightmost
  l.align(40, typeset::Alignment::End);
  EXPECT_FLOAT_EQ(l.lines()[0].metrics.offset, 0);
}

TEST(Cursor, HitAndCaret) {
  const std::string text = "ab\ncd";
  const typeset::Layout l = order_layout(text);
  struct Case {
    float x, y;
    typeset::Hit hit;
  };
  const Case cases[] = {
      {-5, 2, {0, false}}, {2, 2, {0, false}},  {3, 2, {1, true}},  {9, 2, {2, true}},
      {40, 2, {2, false}},  // past the end of a hard-broken line: before the line feed
      {1, 14, {3, false}}, {40, 14, {5, true}}, {1, 400, {3, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(l.hit(c.x, c.y), c.hit);
  }
  EXPECT_EQ(l.caret(1, false, 1), (typeset::Rect{5, 0, 6, 12.5}));
  EXPECT_EQ(l.caret(2, true, 1), (typeset::Rect{10, 0, 11, 12.5}));
  EXPECT_EQ(l.caret(3, false, 1), (typeset::Rect{0, 12.5, 1, 25}));
  EXPECT_EQ(l.caret(5, false, 1), (typeset::Rect{10, 12.5, 11, 25}));

  const typeset::Layout rtl = order_layout("\xD7\x90\xD7\x91");
  EXPECT_EQ(rtl.hit(1, 2), (typeset::Hit{4, true}));   // left half of the last letter
  EXPECT_EQ(rtl.hit(9, 2), (typeset::Hit{0, false}));  // right half of the first
  EXPECT_EQ(rtl.caret(0, false, 0).x0, 10);
}

}  // namespace
