#include <rivi_rodu/layout/decorations.hpp>
#include <rivi_rodu/layout/pill_chips.hpp>
#include <rivi_rodu/layout/underline.hpp>
#include <rivi_rodu/text_system.hpp>
#include <typeset/layout.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using rivi_rodu::SharedLayout;
using rivi_rodu::layout::decorations::PaintedDeco;
using rivi_rodu::layout::span::Rgba;
using rivi_rodu::layout::span::Span;
namespace pill_chips = rivi_rodu::layout::pill_chips;

constexpr Rgba DECO_RED{1, 0, 0, 1};
constexpr Rgba DECO_BLUE{0, 0, 1, 1};
constexpr Rgba DECO_GREY{0.5f, 0.5f, 0.5f, 1};

Span deco_span(std::uint32_t a, std::uint32_t b) {
  Span s;
  s.range = {a, b};
  s.decoration = DECO_RED;
  return s;
}

// Size 10 in the fixed face: 5 pixels a grapheme.
struct Decorations : testing::Test {
  rivi_rodu::TextSystem ts = rivi_rodu::TextSystem::fixed_metrics();
  std::vector<rivi_rodu::layout::span::PillChip> chips;

  SharedLayout lay(std::string_view text, std::span<const Span> spans = {}, float width = 1000, float size = 10) {
    rivi_rodu::layout::shape::Request r;
    r.text = text;
    r.spans = spans;
    r.pills = chips;
    r.style.size = size;
    r.wrap = 1;
    r.width = width;
    return ts.layout_keyed(r);
  }
};

TEST(ChipMetrics, SizeProductRoundedBeforeScaling) {
  struct Case {
    float size, scale, pad, inset;
    std::uint32_t icon;
  };
  const Case cases[] = {
      {12, 2, 8.64f, 3, 22},  // round(11.4) = 11, doubled; not round(22.8) = 23
      {5, 1, 3, 1.5f, 5},     // the floors of pad and inset
      {0, 1, 3, 1.5f, 1},     // an icon is never empty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " at " << c.scale);
    const pill_chips::ChipMetrics m = pill_chips::chip_metrics(c.size, c.scale);
    EXPECT_FLOAT_EQ(m.pad, c.pad);
    EXPECT_FLOAT_EQ(m.inset, c.inset);
    EXPECT_EQ(m.icon, c.icon);
  }
}

TEST_F(Decorations, UnderlineEdgesKeepTheInkEndFractional) {
  const SharedLayout l = lay("abc", {}, 1000, 10.1f);  // ink ends at 15.15
  const typeset::Line& line = l->lines()[0];
  EXPECT_EQ(rivi_rodu::layout::underline::underline_edges(line, 0.4f, 0.4f, 15.15f), (std::pair<float, float>{0, 16}));
  EXPECT_EQ(rivi_rodu::layout::underline::underline_edges(line, 0.4f, 0.4f, 10.4f), (std::pair<float, float>{0, 10}));
}

TEST_F(Decorations, StrikesTakeTheirColourAndNeverThinnerThanTheScale) {
  const std::vector<Span> spans = [] {
    Span s;
    s.range = {0, 6};
    s.color = DECO_BLUE;
    return std::vector<Span>{s};
  }();
  const SharedLayout l = lay("abcdef ghi", spans);
  struct Case {
    const char* name;
    rivi_rodu::paragraphs::Piece::Strike strike;
    Rgba want;
  };
  const Case cases[] = {
      {"its own colour", {1, 3, DECO_RED}, DECO_RED},
      {"the colour of a span holding it", {1, 3, std::nullopt}, DECO_BLUE},
      {"the default", {5, 9, std::nullopt}, DECO_GREY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PaintedDeco> out;
    ts.strike_decorations(*l, spans, std::span(&c.strike, 1), DECO_GREY, {100, 50}, 3, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].color, c.want);
    EXPECT_FLOAT_EQ(out[0].x, 100 + 5.0f * c.strike.start);
    EXPECT_FLOAT_EQ(out[0].width, 5.0f * (c.strike.end - c.strike.start));
    EXPECT_GE(out[0].height, 3);
    EXPECT_LT(out[0].y, 50 + l->lines()[0].metrics.baseline);  // above the baseline
    EXPECT_EQ(out[0].last, 0u);
  }
  std::vector<PaintedDeco> out;
  const rivi_rodu::paragraphs::Piece::Strike empty{4, 4, std::nullopt};
  ts.strike_decorations(*l, spans, std::span(&empty, 1), DECO_GREY, {0, 0}, 1, out);
  EXPECT_TRUE(out.empty());
}

TEST_F(Decorations, SpanBoxesMergeAcrossRunsButNotAcrossGaps) {
  Span big = deco_span(3, 6);
  big.size = 12;  // another run, another size
  const std::vector<Span> joined{deco_span(0, 3), big};
  std::vector<PaintedDeco> out;
  ts.decorations_with_rings(*lay("abcdef", joined), joined, {}, {0, 0}, 2, 1, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FLOAT_EQ(out[0].x, 0);
  EXPECT_FLOAT_EQ(out[0].width, 15 + 18);
  EXPECT_EQ(out[0].last, 5u);
  EXPECT_FLOAT_EQ(out[0].radius, 2);

  const std::vector<Span> apart{deco_span(0, 3), deco_span(4, 7)};
  const rivi_rodu::layout::decorations::RingRequest ring{DECO_BLUE, 4, 6, 1.5f};
  out.clear();
  ts.decorations_with_rings(*lay("abc.efg", apart), apart, std::span(&ring, 1), {0, 0}, 0, 2, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FALSE(out[0].ring);
  ASSERT_TRUE(out[1].ring);
  EXPECT_EQ(*out[1].ring, (rivi_rodu::layout::decorations::Ring{DECO_BLUE, 3}));

  Span under;
  under.range = {0, 2};
  under.underline = DECO_BLUE;
  const std::vector<Span> underlined{under};
  out.clear();
  const SharedLayout l = lay("abcd", underlined);
  ts.decorations_with_rings(*l, underlined, {}, {0, 0}, 0, 1, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FLOAT_EQ(out[0].width, 10);
  EXPECT_FLOAT_EQ(out[0].y, std::round(l->lines()[0].metrics.baseline + 2));
  EXPECT_FLOAT_EQ(out[0].height, 1);

  out.clear();
  const std::vector<Span> plain{[] {
    Span s;
    s.range = {0, 2};
    s.weight = 700;
    return s;
  }()};
  ts.decorations_with_rings(*lay("abcd", plain), plain, {}, {0, 0}, 0, 1, out);
  EXPECT_TRUE(out.empty());
}

TEST_F(Decorations, HighlightsOverAWholeLayout) {
  const SharedLayout l = lay("aaaa bbbb", {}, 30);
  ASSERT_EQ(l->lines().size(), 2u);
  const rivi_rodu::paragraphs::TextFlow flow = rivi_rodu::paragraphs::TextFlow::of_whole(l);
  rivi_rodu::layout::span::TextHighlight h;
  h.range = {2, 7};
  h.pad_x = 1;
  struct Case {
    const char* name;
    float alpha;
    bool ring;
    std::size_t boxes;
  };
  const Case cases[] = {
      {"no fill and no ring draws nothing", 0, false, 0},
      {"a ring alone draws the boxes", 0, true, 2},
      {"a fill draws one box a line", 1, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.fill = {1, 1, 0, c.alpha};
    h.ring.reset();
    if (c.ring) h.ring = rivi_rodu::layout::span::TextHighlight::Ring{DECO_RED, 1};
    std::vector<PaintedDeco> out;
    ts.highlight_decorations_flow(flow, std::span(&h, 1), 9, {0, 0}, 2, 0, 1000, out);
    ASSERT_EQ(out.size(), c.boxes);
    if (c.boxes == 0) continue;
    EXPECT_FLOAT_EQ(out[0].x, 10 - 2);  // padded by pad_x × scale
    EXPECT_EQ(out[0].last, 6u);
    EXPECT_LT(out[0].y, out[1].y);
    EXPECT_EQ(out[0].ring.has_value(), c.ring);
  }
}

TEST_F(Decorations, HighlightsOverParagraphsCarryTheBreakAndSkipTheBand) {
  rivi_rodu::paragraphs::LayoutInput in;
  in.text = "ab\ncd\nef";
  in.style.size = 10;
  in.allow_paragraphs = true;
  const rivi_rodu::paragraphs::TextLayout t = ts.layout_text(in, true, false, 0, nullptr, 1, 1000);
  ASSERT_NE(t.paragraphs(), nullptr);
  ASSERT_EQ(t.paragraphs()->paragraphs.size(), 3u);
  rivi_rodu::layout::span::TextHighlight h;
  h.range = {1, 5};
  h.fill = DECO_RED;
  std::vector<PaintedDeco> out;
  ts.highlight_decorations_flow(t.flow(), std::span(&h, 1), in.text.size(), {0, 0}, 1, 0, 1000, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FLOAT_EQ(out[0].x, 5);
  EXPECT_FLOAT_EQ(out[0].width, 5 + 2.5f);  // "b" and the break's tail, a quarter of 8 + 2
  EXPECT_FLOAT_EQ(out[1].x, 0);
  EXPECT_FLOAT_EQ(out[1].width, 10);
  EXPECT_GT(out[1].y, out[0].y);
  // Only paragraphs in the band are drawn.
  out.clear();
  ts.highlight_decorations_flow(t.flow(), std::span(&h, 1), in.text.size(), {0, 0}, 1, 13, 20, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FLOAT_EQ(out[0].width, 10);
}

TEST_F(Decorations, HighlightBoxesOnOneLineMerge) {
  const SharedLayout l = lay("abcdef");
  const std::vector<std::pair<typeset::Rect, std::uint32_t>> boxes{
      {{0, 0, 10, 12.5}, 0}, {{10.6, 0, 20, 12.5}, 0}, {{22, 0, 30, 12.5}, 0}};
  std::vector<PaintedDeco> out;
  rivi_rodu::layout::decorations::push_highlight_boxes(*l, boxes, {0, 6}, {0, 0}, DECO_RED, std::nullopt, 5, 2, 0, 3,
                                                       std::nullopt, out);
  ASSERT_EQ(out.size(), 2u);  // 0.6 apart merge, 2 apart do not
  EXPECT_FLOAT_EQ(out[0].x, -2);
  EXPECT_FLOAT_EQ(out[0].width, 24);
  EXPECT_FLOAT_EQ(out[1].x, 20);
  EXPECT_FLOAT_EQ(out[0].radius, 3);
}

TEST_F(Decorations, ChipsGetABoxALineAndOneIcon) {
  chips.resize(1);
  chips[0].range = {2, 4};
  chips[0].lead = 9;
  chips[0].fill = zevo_zovi::Color{0, 1, 0, 1};
  std::vector<PaintedDeco> boxes;
  std::vector<pill_chips::ChipIcon> icons;
  pill_chips::pill_chips(*lay("abcdef"), chips, {0, 0}, DECO_GREY, 10, 1, boxes, icons);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].color, (Rgba{0, 1, 0, 1}));
  EXPECT_GT(boxes[0].width, 10);  // the chip's text and its padding
  EXPECT_LE(boxes[0].radius, 5);
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].lead, 9u);
  EXPECT_EQ(icons[0].size, 10u);
  EXPECT_GT(icons[0].x, boxes[0].x);

  // Broken over two lines: a box on each, the icon only on the first.
  chips[0].range = {5, 14};
  const SharedLayout broken = lay("aaaa bbbb cccc", {}, 40);
  boxes.clear();
  icons.clear();
  pill_chips::pill_chips(*broken, chips, {0, 0}, DECO_GREY, 10, 1, boxes, icons);
  std::size_t covered = 0;
  for (const typeset::Line& line : broken->lines()) covered += line.text.start < 14 && 5 < line.text.end ? 1 : 0;
  ASSERT_EQ(covered, 2u);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(icons.size(), 1u);
  EXPECT_LT(boxes[0].y, boxes[1].y);
}

TEST_F(Decorations, BareIconsPlaceMeasuredContent) {
  chips.resize(2);
  chips[0].range = {1, 2};
  chips[0].content = zevo_zovi::Rc<rivi_rodu::layout::span::ChipContent>::make();
  chips[0].content.make_mut().width = 7;
  chips[1].range = {3, 4};
  chips[1].content = zevo_zovi::Rc<rivi_rodu::layout::span::ChipContent>::make();
  chips[1].content.make_mut().fixed_box = std::array<float, 3>{6, 4, 2};
  const SharedLayout l = lay("abcde");
  std::vector<pill_chips::BareIcon> out;
  pill_chips::bare_icons(*l, chips, {0, 0}, 2, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].chip, 0u);
  EXPECT_FLOAT_EQ(out[0].width, 14);  // a square of the content's width at the scale
  EXPECT_FLOAT_EQ(out[0].height, 14);
  EXPECT_EQ(out[1].chip, 1u);
  std::vector<PaintedDeco> boxes;
  std::vector<pill_chips::ChipIcon> icons;
  pill_chips::pill_chips(*l, chips, {0, 0}, DECO_GREY, 10, 1, boxes, icons);
  EXPECT_TRUE(boxes.empty());  // chips with content are drawn by their content
}

}  // namespace
