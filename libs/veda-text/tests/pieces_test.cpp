#include <rivi_rodu/layout/cursor.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <typeset/layout.hpp>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "layout_rig.hpp"

namespace {

using rivi_rodu::TextRange;
using rivi_rodu::layout::span::PillChip;
using rivi_rodu::layout::span::Span;
using rivi_rodu::paragraphs::Piece;

Span piece_span(std::uint32_t start, std::uint32_t end) {
  Span s;
  s.range = {start, end};
  s.italic = true;
  return s;
}

PillChip piece_chip(std::uint32_t start, std::uint32_t end) {
  PillChip c;
  c.range = {start, end};
  return c;
}

std::vector<TextRange> span_ranges(std::span<const Span> spans) {
  std::vector<TextRange> out;
  for (const Span& s : spans) out.push_back(s.range);
  return out;
}

// A paragraph at 10..30 of its flow with pills at 4..8 and 12..14 (relative), so shaped
// positions move by 3 inside a pill and by 6 past one.
struct PieceOfFlow : testing::Test {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges{{4, 8}, {12, 14}};
  Piece piece;
  PieceOfFlow() {
    piece.start = 10;
    piece.end = 30;
    piece.pill_ranges = ranges;
  }
};

TEST_F(PieceOfFlow, SpansAreClippedAndMovedPastThePills) {
  struct Case {
    const char* name;
    std::vector<Span> spans;
    std::vector<TextRange> shaped;
  };
  const Case cases[] = {
      {"before and after the paragraph", {piece_span(0, 10), piece_span(30, 40)}, {}},
      {"across the start, up to a pill's start", {piece_span(0, 14)}, {{0, 4}}},
      {"covering a pill covers its marks", {piece_span(14, 18)}, {{4, 14}}},
      {"inside a pill", {piece_span(15, 17)}, {{8, 10}}},
      {"past both pills, across the end", {piece_span(25, 99)}, {{27, 32}}},
      {"an unsorted list", {piece_span(25, 26), piece_span(0, 11)}, {{27, 28}, {0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = piece.spans(c.spans);
    EXPECT_EQ(span_ranges(got.view()), c.shaped);
    EXPECT_FALSE(got.is_borrowed && !c.shaped.empty());
  }
}

TEST_F(PieceOfFlow, ASortedListIsNarrowedToTheSameSpans) {
  // Twelve sorted spans of two bytes each over 0..24, then two that begin past the piece.
  std::vector<Span> spans;
  for (std::uint32_t i = 0; i < 12; ++i) spans.push_back(piece_span(2 * i, 2 * i + 2));
  spans.push_back(piece_span(30, 31));
  spans.push_back(piece_span(31, 40));
  piece.spans_sorted = true;
  const auto narrowed = piece.spans(spans);
  piece.spans_sorted = false;
  const auto scanned = piece.spans(spans);
  EXPECT_EQ(span_ranges(narrowed.view()), span_ranges(scanned.view()));
  // 10..24 in steps of two, the pills' marks inside the steps that cover them.
  EXPECT_EQ(span_ranges(narrowed.view()),
            (std::vector<TextRange>{{0, 2}, {2, 4}, {4, 9}, {9, 14}, {14, 16}, {16, 18}, {18, 26}}));
}

TEST(PieceSpans, BorrowedWhenNothingMoves) {
  const std::vector<Span> spans{piece_span(0, 2), piece_span(2, 5), piece_span(6, 9), piece_span(9, 12)};
  struct Case {
    const char* name;
    std::size_t start, end;
    bool whole;
    bool borrowed;
    std::size_t first, count;  // of the borrowed stretch
  };
  const Case cases[] = {
      {"the whole layout's piece", 0, 0, true, true, 0, 4},
      {"a first paragraph holding its spans", 0, 5, false, true, 0, 2},
      {"an empty paragraph finds none", 5, 5, false, true, 0, 0},
      {"a span cut by the paragraph's end", 0, 4, false, false, 0, 0},
      {"a later paragraph moves its spans", 6, 12, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Piece p;
    p.whole = c.whole;
    if (!c.whole) {
      p.start = c.start;
      p.end = c.end;
    }
    const auto got = p.spans(spans);
    EXPECT_EQ(got.is_borrowed, c.borrowed);
    if (c.borrowed) {
      EXPECT_EQ(got.view().size(), c.count);
      if (c.count > 0) {
        EXPECT_EQ(got.view().data(), spans.data() + c.first);
      }
    }
  }
}

TEST(PieceSpans, SpansInClipsAnyRangeLazily) {
  const std::vector<Span> spans{piece_span(0, 4), piece_span(3, 9), piece_span(8, 12)};
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> pills{{1, 3}};
  rivi_rodu::paragraphs::SpansIn it = rivi_rodu::paragraphs::spans_in(spans, 4, 8, pills, true);
  const auto first = it.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(it.source(), &spans[1]);
  // 4..8 clipped to 0..4, then moved by the pill at 1..3.
  EXPECT_EQ(first->range, (TextRange{0, 10}));
  EXPECT_EQ(it.next(), std::nullopt);
}

TEST_F(PieceOfFlow, ChipsKeepOnlyThePillsThisParagraphWasShapedWith) {
  const std::vector<PillChip> chips{
      piece_chip(2, 5),    // in an earlier paragraph
      piece_chip(14, 18),  // the first pill
      piece_chip(15, 16),  // overlaps it: shaping dropped it
      piece_chip(20, 20),  // empty
      piece_chip(22, 24),  // the second pill
      piece_chip(28, 33),  // straddles the end
  };
  const auto got = piece.pills(chips);
  ASSERT_FALSE(got.is_borrowed);
  std::vector<TextRange> ranges;
  for (const PillChip& c : got.view()) ranges.push_back(c.range);
  // Between each pill's marks: 4..8 after one mark, 12..14 after three.
  EXPECT_EQ(ranges, (std::vector<TextRange>{{7, 11}, {21, 23}}));

  Piece whole;
  whole.whole = true;
  EXPECT_EQ(whole.pills(chips).view().data(), chips.data());
  Piece plain;
  plain.end = 40;
  EXPECT_TRUE(plain.pills(chips).view().empty());
}

using PieceChips = FixedLayoutRig;

TEST_F(PieceChips, ChipRangesMatchTheBoxesOfTheShapedParagraph) {
  const std::string text = "ab\nxPILLyCHIPz";
  std::vector<PillChip> chips{piece_chip(4, 8), piece_chip(9, 13)};
  rivi_rodu::paragraphs::LayoutInput in = input(text);
  in.pills = chips;
  const rivi_rodu::paragraphs::TextLayout t = lay(in);
  const Piece p = t.flow().piece_at(5);
  ASSERT_EQ(p.index, 1u);
  const auto got = p.pills(chips);
  ASSERT_EQ(got.view().size(), 2u);
  const auto& boxes = p.layout->inline_boxes();
  ASSERT_EQ(boxes.size(), 4u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got.view()[i].range.start, boxes[2 * i].index);
    EXPECT_EQ(got.view()[i].range.end, boxes[2 * i + 1].index);
  }
  EXPECT_TRUE(t.flow().piece_at(0).pills(chips).view().empty());
}

}  // namespace
