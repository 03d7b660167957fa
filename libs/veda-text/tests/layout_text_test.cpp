#include <rivi_rodu/layout/cursor.hpp>
#include <rivi_rodu/layout/hash.hpp>
#include <rivi_rodu/measure.hpp>
#include <rivi_rodu/text_system.hpp>

#include <gtest/gtest.h>

#include <string>

#include "layout_rig.hpp"

namespace {

using rivi_rodu::paragraphs::LayoutInput;
using rivi_rodu::paragraphs::TextLayout;

using LayoutText = FixedLayoutRig;

TEST_F(LayoutText, WholeOrParagraphs) {
  struct Case {
    const char* text;
    bool allow;
    bool force;
    bool whole;
    std::size_t paragraphs;
  };
  const Case cases[] = {
      {"one line", true, false, true, 0},
      {"one\nline", true, false, false, 2},
      {"one\nline", false, false, true, 0},
      {"one line", true, true, false, 1},
      {"", true, true, false, 1},
      {"a\n\nb", true, false, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LayoutInput in = input(c.text);
    in.allow_paragraphs = c.allow;
    in.force_paragraphs = c.force;
    const TextLayout t = lay(in);
    EXPECT_EQ(t.is_whole(), c.whole);
    if (!c.whole) {
      EXPECT_EQ(t.paragraphs()->paragraphs.size(), c.paragraphs);
    }
  }
}

TEST_F(LayoutText, ParagraphsStackWithFixedMetrics) {
  const std::string text = "ab\r\n\ncdef";
  const TextLayout t = lay(input(text));
  const rivi_rodu::paragraphs::ParagraphLayout& p = *t.paragraphs();
  ASSERT_EQ(p.paragraphs.size(), 3u);
  struct Case {
    std::size_t start, end;
    float top, height, width;
  };
  const Case cases[] = {{0, 2, 0, 16.25f, 13}, {4, 4, 16.25f, 16.25f, 0}, {5, 9, 32.5f, 16.25f, 26}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p.paragraphs[i].start, cases[i].start);
    EXPECT_EQ(p.paragraphs[i].end, cases[i].end);
    EXPECT_FLOAT_EQ(p.paragraphs[i].top, std::round(cases[i].top));
    EXPECT_FLOAT_EQ(p.paragraphs[i].height, cases[i].height);
    EXPECT_FLOAT_EQ(p.paragraphs[i].width, cases[i].width);
  }
  EXPECT_FLOAT_EQ(p.height, 48.75f);
  EXPECT_FLOAT_EQ(p.width, 26);
  EXPECT_FLOAT_EQ(p.ascent, 10.4f);
  EXPECT_FLOAT_EQ(p.descent, 2.6f);
  EXPECT_FLOAT_EQ(p.newline_width, 3.25f);
  EXPECT_FLOAT_EQ(p.blank_baseline, 10 + std::floor((16.25f - 13) / 2));
  EXPECT_TRUE(p.keyed.has_value());
}

TEST_F(LayoutText, WrappedLinesAndPhase) {
  // Lines of 16.25 put the second paragraph at 32.5: its two lines are broken at phase 0.5.
  const TextLayout t = lay(input("aa bb\ncc dd"), true, 20);
  const auto& ps = t.paragraphs()->paragraphs;
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(ps[0].layout->lines().size(), 2u);
  EXPECT_FLOAT_EQ(ps[1].top, 32);
  EXPECT_FLOAT_EQ(ps[1].y_phase, 0.5f);
  EXPECT_FLOAT_EQ(ps[1].layout->lines()[0].top(), 0.5f);
  EXPECT_FLOAT_EQ(ps[1].height, 32.5f);
}

TEST_F(LayoutText, CacheAndReuse) {
  const std::string before = "first\nsecond\nthird";
  const TextLayout a = lay(input(before));
  const TextLayout again = lay(input(before));
  EXPECT_EQ(a.paragraphs(), again.paragraphs());  // the same shared flow from the cache

  const std::string after = "first\nsecXond\nthird";
  const TextLayout b = lay(input(after), false, 1000, &a);
  const auto& old = a.paragraphs()->paragraphs;
  const auto& now = b.paragraphs()->paragraphs;
  ASSERT_EQ(now.size(), 3u);
  EXPECT_EQ(now[0].layout, old[0].layout);
  EXPECT_NE(now[1].layout, old[1].layout);
  EXPECT_EQ(now[2].layout, old[2].layout);
  EXPECT_EQ(now[2].start, old[2].start + 1);

  // Another width re-breaks every paragraph into new layouts with new ids.
  const TextLayout c = lay(input(after), true, 500, &b);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NE(c.paragraphs()->paragraphs[i].layout, now[i].layout);
    EXPECT_NE(ts.layout_id(c.paragraphs()->paragraphs[i].layout), ts.layout_id(now[i].layout));
  }
}

TEST_F(LayoutText, DirectionsAndInsets) {
  LayoutInput in = input("123\n456");
  in.direction = 2;
  in.rtl = true;
  const TextLayout t = lay(in);
  EXPECT_EQ(t.paragraphs()->paragraphs[0].flow, rivi_rodu::direction::Flow::RightToLeft);
  EXPECT_TRUE(t.paragraphs()->paragraphs[1].layout->is_rtl());

  LayoutInput per = input("abc\n\xD7\x90\xD7\x91\n12");
  per.direction = 2;
  const TextLayout u = lay(per);
  const auto& ps = u.paragraphs()->paragraphs;
  EXPECT_EQ(ps[0].flow, rivi_rodu::direction::Flow::LeftToRight);
  EXPECT_EQ(ps[1].flow, rivi_rodu::direction::Flow::RightToLeft);
  EXPECT_EQ(ps[2].flow, rivi_rodu::direction::Flow::RightToLeft);  // digits inherit

  const rivi_rodu::block::Block blocks[] = {{1, 7}, {3, 0}, {4, 0}};
  LayoutInput b = input("item\nquote\ncode");
  b.blocks = blocks;
  const TextLayout v = lay(b);
  const auto& bs = v.paragraphs()->paragraphs;
  EXPECT_FLOAT_EQ(bs[0].inset_start, 19 * 4);  // unit max(round(13 × 1.45), 18), level capped at 3
  EXPECT_FLOAT_EQ(bs[1].inset_start, 14);
  EXPECT_FLOAT_EQ(bs[2].inset_start, 10);
  EXPECT_FLOAT_EQ(bs[2].inset_end, 10);
  EXPECT_FLOAT_EQ(bs[0].layout->lines()[0].left(), 76);
  EXPECT_FALSE(v.paragraphs()->keyed.has_value());
}

TEST_F(LayoutText, FlowQueries) {
  const std::string text = "ab\ncd";
  const TextLayout t = lay(input(text));
  const rivi_rodu::paragraphs::TextFlow f = t.flow();
  EXPECT_EQ(f.piece_at(2).index, 0u);  // a paragraph's end belongs to it
  EXPECT_EQ(f.piece_at(3).index, 1u);
  // The right half of c: after it, upstream, with the cluster's start as the anchor.
  EXPECT_EQ(f.hit(5, 20), (rivi_rodu::paragraphs::FlowHit{4, 3, true}));
  EXPECT_EQ(f.hit(1, 20), (rivi_rodu::paragraphs::FlowHit{3, std::nullopt, false}));
  const typeset::Rect caret = f.caret(3, false, 1);
  EXPECT_FLOAT_EQ(caret.x0, 0);
  EXPECT_FLOAT_EQ(caret.y0, 16);
  EXPECT_EQ(f.line_edge(4, true), 5u);
  EXPECT_EQ(f.move_line(4, false, false, 0), (std::optional<std::pair<std::size_t, float>>({1, 6.5f})));
  EXPECT_EQ(f.move_line(4, true, false, 0), std::nullopt);
  EXPECT_EQ(f.extent(), (std::optional<std::pair<float, float>>({0, 13})));

  // Across the break: the first line's box widens by the newline width.
  const auto boxes = f.range_boxes(1, 4, false);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_FLOAT_EQ(boxes[0].first.x0, 6.5f);
  EXPECT_FLOAT_EQ(boxes[0].first.x1, 13 + 3.25f);
  EXPECT_FLOAT_EQ(boxes[1].first.x1, 6.5f);
  // Ending at a paragraph's end gives no break box.
  EXPECT_EQ(f.range_boxes(0, 2, false).size(), 1u);

  // Inline boxes hug the text: baseline − ascent to baseline + descent.
  const auto inline_boxes = f.inline_range_boxes(0, 5);
  ASSERT_EQ(inline_boxes.size(), 2u);
  const float baseline = t.paragraphs()->paragraphs[1].layout->lines()[0].metrics.baseline + 16;
  EXPECT_FLOAT_EQ(inline_boxes[1].y0, baseline - 10.4f);
  EXPECT_FLOAT_EQ(inline_boxes[1].y1, baseline + 2.6f);

  const rivi_rodu::paragraphs::Piece::Strike strikes[] = {{1, 4, std::nullopt}, {0, 1, std::nullopt}};
  EXPECT_EQ(f.piece_at(4).strikes(strikes), (std::vector<rivi_rodu::paragraphs::Piece::Strike>{{0, 1, std::nullopt}}));

  const auto lines = f.block_lines(10);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].line_end);
}

TEST_F(LayoutText, PillsAndPieces) {
  const std::string text = "a\nxPILLy";
  rivi_rodu::layout::span::PillChip chip;
  chip.range = {3, 7};
  LayoutInput in = input(text);
  in.pills = std::span(&chip, 1);
  const TextLayout t = lay(in);
  const rivi_rodu::paragraphs::TextFlow f = t.flow();
  rivi_rodu::paragraphs::Pieces it = f.pieces();
  std::vector<std::size_t> starts;
  while (const auto piece = it.next()) starts.push_back(piece->start);
  EXPECT_EQ(starts, (std::vector<std::size_t>{0, 2}));
  rivi_rodu::paragraphs::Pieces band = f.pieces_in(17, 18);
  EXPECT_EQ(band.next()->index, 1u);
  EXPECT_EQ(band.next(), std::nullopt);

  const rivi_rodu::paragraphs::Piece p = f.piece_at(4);
  ASSERT_EQ(p.pill_ranges.size(), 1u);
  EXPECT_EQ(p.shaped(7) - p.shaped(3), 4u + 6u);
  EXPECT_EQ(p.content(2), 3u);  // inside the opening mark: the pill's start
  EXPECT_EQ(p.content(p.shaped(5)), 5u);
  EXPECT_EQ(p.content(p.shaped(8)), 8u);
  // The chip's text sits between its two boxes in the shaped paragraph.
  const auto& boxes = p.layout->inline_boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].id, rivi_rodu::layout::cursor::PILL_BOX);
  EXPECT_EQ(boxes[1].id, rivi_rodu::layout::cursor::PILL_BOX | 1);
  EXPECT_EQ(boxes[0].index, 4u);
  EXPECT_EQ(boxes[1].index, 8u);
  EXPECT_FALSE(t.paragraphs()->keyed.has_value());
}

TEST_F(LayoutText, SpecHeightAndLag) {
  rivi_rodu::layout::span::LayoutStyle s;
  s.size = 16;
  const TextLayout t = ts.layout_text(input("x"), false, false, 0, nullptr, 2, 100);
  // One line of size 13 at scale 2 is 32.5 high; a size-16 style asks for at least 40.
  EXPECT_FLOAT_EQ(t.flow().spec_height(s, 2, false), 40);
  EXPECT_FLOAT_EQ(t.flow().spec_height(style, 2, true), 32.5f);
  EXPECT_FLOAT_EQ(t.flow().spec_height(style, 1, false), 33);

  const TextLayout empty = lay(input(""));
  EXPECT_FLOAT_EQ(empty.flow().stream_height_lag(100, 1), std::round(0.52f * 16.25f * 64) / 64);
}

TEST_F(LayoutText, KeysIgnoreColourAndWidthWhereTheyShould) {
  using namespace rivi_rodu::layout;
  span::Span colour;
  colour.range = {0, 3};
  colour.color = span::Rgba{1, 0, 0, 1};
  span::Span bold = colour;
  bold.weight = 700;
  const std::uint64_t plain = hash::shape_key("abc", {}, style, false, {}, 1);
  EXPECT_EQ(hash::shape_key("abc", std::span(&colour, 1), style, false, {}, 1), plain);
  EXPECT_NE(hash::shape_key("abc", std::span(&bold, 1), style, false, {}, 1), plain);
  EXPECT_NE(hash::shape_key("abc", {}, style, true, {}, 1), plain);
  const rivi_rodu::block::Block zero[] = {{0, 0}, {0, 3}};
  EXPECT_EQ(hash::break_key(plain, 0, 0, std::nullopt, 10), plain);
  EXPECT_EQ(hash::break_key(plain, 1, 0, zero, 10), hash::break_key(plain, 1, 0, std::nullopt, 10));
  EXPECT_EQ(hash::break_key(plain, 0, 1, std::nullopt, 10), hash::break_key(plain, 0, 1, std::nullopt, 20));
  EXPECT_NE(hash::break_key(plain, 1, 0, std::nullopt, 10), hash::break_key(plain, 1, 0, std::nullopt, 20));
}

TEST_F(LayoutText, KeyedLayoutsComeFromTheCache) {
  rivi_rodu::layout::shape::Request r;
  r.text = "hello world";
  r.style = style;
  r.wrap = 1;
  r.width = 40;
  const rivi_rodu::SharedLayout a = ts.layout_keyed(r);
  EXPECT_EQ(ts.layout_keyed(r), a);
  EXPECT_EQ(a->lines().size(), 2u);
  r.width = 100;
  const rivi_rodu::SharedLayout b = ts.layout_keyed(r);  // re-broken, not reshaped
  EXPECT_EQ(b->lines().size(), 1u);
  r.cache_mode = 2;
  r.text = "uncached";
  const std::size_t before = ts.layouts.size();
  ts.layout_keyed(r);
  EXPECT_EQ(ts.layouts.size(), before);
}

TEST_F(LayoutText, RunLayoutsAndMeasure) {
  const rivi_rodu::layout::run::Run run = rivi_rodu::layout::run::Run::make("e\xCC\x81xy");
  const auto rl = ts.run_layout(run, style, 1);
  EXPECT_EQ(ts.run_layout(run, style, 1), rl);
  ASSERT_EQ(rl->graphemes.size(), 4u);
  EXPECT_EQ(rl->x(0), 0.0f);
  EXPECT_EQ(rl->x(1), std::nullopt);  // inside the first grapheme
  EXPECT_EQ(rl->x(3), 6.5f);
  EXPECT_EQ(rl->advance(4, 2), 3.25f);
  EXPECT_EQ(rl->x(5), std::nullopt);  // the end entry
  EXPECT_EQ(rl->graphemes.back().x, 19.5f);
  EXPECT_EQ(rl->glyphs.size(), 3u);

  const auto empty = ts.run_layout(rivi_rodu::layout::run::Run::make(""), style, 1);
  EXPECT_EQ(empty->graphemes.size(), 1u);
  EXPECT_EQ(empty->x(0), std::nullopt);

  // Outside a lending the measurer sets text in the built-in faces; trailing spaces count.
  EXPECT_GT(rivi_rodu::measure::advance("abc  ", style), rivi_rodu::measure::advance("abc", style));
}

TEST(TextSystemConstruction, ThreeWays) {
  const rivi_rodu::TextSystem e = rivi_rodu::TextSystem::empty();
  EXPECT_FALSE(e.atlas.has_base_page());
  EXPECT_EQ(e.commit, 0u);
  const std::uint8_t face[] = {1, 2, 3};
  const rivi_rodu::TextSystem::FaceData faces[] = {face};
  const rivi_rodu::TextSystem w = rivi_rodu::TextSystem::for_window(faces, {"Inter", "Mono"});
  EXPECT_TRUE(w.atlas.has_base_page());
  EXPECT_EQ(w.families, (rivi_rodu::Families{"Inter", "Mono"}));
  EXPECT_EQ(w.slots, w.families);
  EXPECT_EQ(w.fallbacks.faces.size(), 1u);
  EXPECT_EQ(w.atlas.outlines.texels.size(), 1024u);
}

}  // namespace
