#include <typeset/layout.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

typeset::Layout break_layout(const std::string& text, std::optional<float> max, float size = 10,
                             typeset::OverflowWrap wrap = typeset::OverflowWrap::Normal) {
  typeset::RangedBuilder b(text, 1);
  b.push_default(typeset::prop::FontSize{size});
  b.push_default(typeset::prop::OverflowWrapProp{wrap});
  typeset::Layout l = b.build();
  l.break_all_lines(max);
  return l;
}

std::vector<std::string> break_line_texts(const typeset::Layout& l, const std::string& text) {
  std::vector<std::string> out;
  for (const typeset::Line& line : l.lines()) out.push_back(text.substr(line.text.start, line.text.end - line.text.start));
  return out;
}

TEST(Breaking, WrappedParagraphLineBoxes) {
  // Size 10: every cluster is 5 wide, lines 12.5 tall with the baseline 9.25 below the top.
  const std::string text = "the quick brown fox";
  const typeset::Layout l = break_layout(text, 50);
  ASSERT_EQ(break_line_texts(l, text), (std::vector<std::string>{"the quick ", "brown fox"}));
  struct Case {
    float top, bottom, baseline, advance, trailing;
    typeset::BreakReason reason;
  };
  const Case cases[] = {
      {0, 12.5f, 9.25f, 50, 5, typeset::BreakReason::Regular},
      {12.5f, 25, 21.75f, 45, 0, typeset::BreakReason::None},
  };
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const typeset::Line& line = l.lines()[i];
    EXPECT_FLOAT_EQ(line.top(), cases[i].top);
    EXPECT_FLOAT_EQ(line.bottom(), cases[i].bottom);
    EXPECT_FLOAT_EQ(line.metrics.baseline, cases[i].baseline);
    EXPECT_FLOAT_EQ(line.content_top(), cases[i].baseline - 8);
    EXPECT_FLOAT_EQ(line.content_bottom(), cases[i].baseline + 2);
    EXPECT_FLOAT_EQ(line.metrics.advance, cases[i].advance);
    EXPECT_FLOAT_EQ(line.metrics.trailing_whitespace, cases[i].trailing);
    EXPECT_EQ(line.break_reason, cases[i].reason);
  }
  EXPECT_FLOAT_EQ(l.width(), 45);
  EXPECT_FLOAT_EQ(l.full_width(), 50);
  EXPECT_FLOAT_EQ(l.height(), 25);
}

TEST(Breaking, TrailingSpacesCountUnlessTheLineWrapped) {
  // Size 10: every cluster is 5 wide. Spaces that pad a text are part of its width; where a
  // line wraps they hang past its end, and a last line counts them only up to its room.
  struct Case {
    const char* text;
    std::optional<float> max;
    float width, full_width;
  };
  const Case cases[] = {
      {"ab   ", std::nullopt, 25, 25},
      {"   ", std::nullopt, 15, 15},
      {"ab   \ncd", std::nullopt, 25, 25},
      {"aa     bb", 10, 10, 35},
      {"aa bb   ", 20, 20, 25},
      {"aa bb ", 40, 30, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const typeset::Layout l = break_layout(c.text, c.max);
    EXPECT_FLOAT_EQ(l.width(), c.width);
    EXPECT_FLOAT_EQ(l.full_width(), c.full_width);
  }
}

TEST(Breaking, GreedyAtLineBreakOpportunities) {
  struct Case {
    const char* text;
    std::optional<float> max;
    typeset::OverflowWrap wrap;
    std::vector<std::string> lines;
  };
  using W = typeset::OverflowWrap;
  const Case cases[] = {
      {"aa bb cc", 24, W::Normal, {"aa ", "bb ", "cc"}},
      {"aa bb cc", 25, W::Normal, {"aa bb ", "cc"}},
      {"aa bb cc", 40, W::Normal, {"aa bb cc"}},
      // Trailing spaces hang past the edge instead of forcing a break.
      {"aa     bb", 10, W::Normal, {"aa     ", "bb"}},
      {"aa bb cc", std::nullopt, W::Normal, {"aa bb cc"}},
      // A hyphen is an opportunity after it (UAX #14 class HY).
      {"well-known", 30, W::Normal, {"well-", "known"}},
      // A word longer than the line overflows unless overflow wrapping allows a break inside.
      {"abcdefgh ij", 20, W::Normal, {"abcdefgh ", "ij"}},
      {"abcdefgh ij", 20, W::Anywhere, {"abcd", "efgh ", "ij"}},
      // Mandatory breaks end lines; a final one leaves an empty line.
      {"a\nb", std::nullopt, W::Normal, {"a\n", "b"}},
      {"a\r\nb", std::nullopt, W::Normal, {"a\r\n", "b"}},
      {"a\n", std::nullopt, W::Normal, {"a\n", ""}},
      {"", std::nullopt, W::Normal, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const typeset::Layout l = break_layout(c.text, c.max, 10, c.wrap);
    EXPECT_EQ(break_line_texts(l, c.text), c.lines);
  }
}

TEST(Breaking, ReasonsAndEmptyLines) {
  const typeset::Layout l = break_layout("abcdefgh\n", 20, 10, typeset::OverflowWrap::BreakWord);
  ASSERT_EQ(l.lines().size(), 3u);
  EXPECT_EQ(l.lines()[0].break_reason, typeset::BreakReason::Emergency);
  EXPECT_EQ(l.lines()[1].break_reason, typeset::BreakReason::Explicit);
  EXPECT_EQ(l.lines()[2].break_reason, typeset::BreakReason::None);
  // The empty last line is one line height tall and sits at the end of the text.
  EXPECT_EQ(l.lines()[2].text, (typeset::Range{9, 9}));
  EXPECT_FLOAT_EQ(l.lines()[2].bottom() - l.lines()[2].top(), 12.5f);
  EXPECT_FLOAT_EQ(l.height(), 37.5f);

  const typeset::Layout empty = break_layout("", std::nullopt, 16);
  ASSERT_EQ(empty.lines().size(), 1u);
  EXPECT_FLOAT_EQ(empty.height(), 20);
}

TEST(Breaking, NoWrapBreaksOnlyAtMandatoryBreaks) {
  typeset::RangedBuilder b("aa bb\ncc dd", 1);
  b.push_default(typeset::prop::FontSize{10});
  b.push_default(typeset::prop::WrapModeProp{typeset::WrapMode::NoWrap});
  typeset::Layout l = b.build();
  l.break_all_lines(10);
  ASSERT_EQ(l.lines().size(), 2u);
  EXPECT_EQ(l.lines()[0].text, (typeset::Range{0, 6}));
}

TEST(Breaking, OneLineAtATimeWithOffsetsAndRooms) {
  const std::string text = "aa bb cc dd";
  typeset::RangedBuilder b(text, 1);
  b.push_default(typeset::prop::FontSize{10});
  typeset::Layout l = b.build();
  typeset::BreakLines br = l.break_lines(3.5f);
  br.set_max_advance(100);
  br.set_line_x(7);
  br.set_line_max_advance(15);
  EXPECT_EQ(br.break_next(), typeset::BreakReason::Regular);
  br.set_line_x(0);
  br.set_line_max_advance(100);
  EXPECT_EQ(br.break_next(), typeset::BreakReason::None);
  EXPECT_EQ(br.break_next(), std::nullopt);
  br.finish();
  ASSERT_EQ(break_line_texts(l, text), (std::vector<std::string>{"aa ", "bb cc dd"}));
  EXPECT_FLOAT_EQ(l.lines()[0].top(), 3.5f);
  EXPECT_FLOAT_EQ(l.lines()[0].left(), 7);
  EXPECT_FLOAT_EQ(l.clusters()[0].x, 7);
}

TEST(Breaking, InlineBoxesTakeRoomAndAllowBreaks) {
  const std::string text = "ab";
  typeset::RangedBuilder b(text, 1);
  b.push_default(typeset::prop::FontSize{10});
  b.push_inline_box({42, 1, 30, 4});
  typeset::Layout l = b.build();
  l.break_all_lines(std::nullopt);
  ASSERT_EQ(l.lines().size(), 1u);
  const typeset::Line& line = l.lines()[0];
  ASSERT_EQ(line.boxes.size(), 1u);
  EXPECT_EQ(line.boxes[0].id, 42u);
  EXPECT_FLOAT_EQ(line.boxes[0].x, 5);
  EXPECT_FLOAT_EQ(l.clusters()[1].x, 35);
  EXPECT_FLOAT_EQ(line.metrics.advance, 40);
  ASSERT_EQ(line.items.size(), 3u);
  EXPECT_EQ(line.items[1].kind, typeset::LineItem::Kind::Box);

  l.break_all_lines(20);
  EXPECT_EQ(l.lines().size(), 3u);  // a | box | b
}

TEST(Breaking, EachClusterIsOnTheLineThatHoldsIt) {
  // Wrapped lines, an empty line between two hard breaks and a final empty line.
  const std::string text = "aa bb cc\n\ndd ee\n";
  const typeset::Layout l = break_layout(text, 30);
  ASSERT_EQ(break_line_texts(l, text), (std::vector<std::string>{"aa bb ", "cc\n", "\n", "dd ee\n", ""}));
  const std::uint32_t cases[][2] = {{0, 0}, {5, 0}, {6, 1}, {8, 1}, {9, 2}, {10, 3}, {15, 3}};
  for (const auto& [byte, line] : cases) {
    SCOPED_TRACE(byte);
    EXPECT_EQ(l.cluster_line(*l.cluster_at(byte)), line);
  }
  // A caret at the text's end sits on the final empty line.
  EXPECT_FLOAT_EQ(l.caret(static_cast<std::uint32_t>(text.size()), false, 1).y0, l.lines().back().top());
}

TEST(Alignment, PlacesLinesInTheContainer) {
  struct Case {
    typeset::Alignment align;
    float first_offset;
  };
  // Lines "aa bb " (25 wide without its space) and "cc" (10) in 40.
  const Case cases[] = {
      {typeset::Alignment::Start, 0}, {typeset::Alignment::End, 15},    {typeset::Alignment::Left, 0},
      {typeset::Alignment::Right, 15}, {typeset::Alignment::Center, 7.5f}, {typeset::Alignment::Justify, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.align));
    typeset::Layout l = break_layout("aa bb cc", 30);
    l.align(40, c.align);
    EXPECT_FLOAT_EQ(l.lines()[0].metrics.offset, c.first_offset);
    if (c.align == typeset::Alignment::Justify) {
      // The inner space takes all 15 of free room; the last line is not justified.
      EXPECT_FLOAT_EQ(l.cluster_width(2), 20);
      EXPECT_FLOAT_EQ(l.clusters()[3].x, 30);
      EXPECT_FLOAT_EQ(l.lines()[1].metrics.offset, 0);
    }
  }
}

}  // namespace
