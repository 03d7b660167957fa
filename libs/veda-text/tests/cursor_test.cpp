#include <rivi_rodu/layout/cursor.hpp>
#include <rivi_rodu/text_system.hpp>
#include <typeset/layout.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using rivi_rodu::SharedLayout;
using rivi_rodu::layout::cursor::Cursor;
using rivi_rodu::layout::cursor::PILL_BOX;
namespace cursor = rivi_rodu::layout::cursor;

// Size 10 in the fixed face: 5 pixels per grapheme, lines 12.5 high.
struct Geometry : testing::Test {
  rivi_rodu::TextSystem ts = rivi_rodu::TextSystem::fixed_metrics();
  rivi_rodu::layout::span::PillChip chip;

  SharedLayout lay(std::string_view text, float width = 1000, bool with_chip = false) {
    rivi_rodu::layout::shape::Request r;
    r.text = text;
    r.style.size = 10;
    r.wrap = 1;
    r.width = width;
    if (with_chip) r.pills = std::span(&chip, 1);
    return ts.layout_keyed(r);
  }
  static const typeset::PlacedBox* box(const typeset::Layout& l, std::uint64_t id) {
    for (const typeset::Line& line : l.lines()) {
      for (const typeset::PlacedBox& b : line.boxes) {
        if (b.id == id) return &b;
      }
    }
    return nullptr;
  }
};

TEST_F(Geometry, CaretsAtLineBoundariesFollowTheAffinity) {
  const SharedLayout soft = lay("aaaa bbbb", 30);
  ASSERT_EQ(soft->lines().size(), 2u);
  const SharedLayout hard = lay("aaaa\nbbbb");
  ASSERT_EQ(hard->lines().size(), 2u);
  struct Case {
    const char* name;
    const typeset::Layout* layout;
    Cursor cursor;
    double left, top;
  };
  const Case cases[] = {
      {"soft wrap, downstream: start of the next line", soft.get(), {5, false}, 0, 12.5},
      {"soft wrap, upstream: end of the previous line", soft.get(), {5, true}, 25, 0},
      {"hard break, downstream", hard.get(), {5, false}, 0, 12.5},
      {"hard break, upstream still starts the next line", hard.get(), {5, true}, 0, 12.5},
      {"inside a line", soft.get(), {2, false}, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const typeset::Rect r = cursor::cursor_geometry(c.cursor, *c.layout, 2);
    EXPECT_DOUBLE_EQ(r.x0, c.left);
    EXPECT_DOUBLE_EQ(r.x1, c.left + 2);
    EXPECT_DOUBLE_EQ(r.y0, c.top);
    EXPECT_DOUBLE_EQ(r.y1, c.top + 12.5);
  }
}

TEST_F(Geometry, CaretsAtAChipSitOnItsOuterEdges) {
  chip.range = {2, 4};
  const SharedLayout l = lay("abcdef", 1000, true);
  const typeset::PlacedBox* open = box(*l, PILL_BOX);
  const typeset::PlacedBox* close = box(*l, PILL_BOX | 1);
  ASSERT_TRUE(open && close);
  ASSERT_GT(open->width, 0);
  EXPECT_DOUBLE_EQ(cursor::cursor_geometry({2, false}, *l, 1).x0, open->x);
  EXPECT_DOUBLE_EQ(cursor::cursor_geometry({4, true}, *l, 1).x0, close->x + close->width);
  EXPECT_DOUBLE_EQ(cursor::cursor_geometry({4, true}, *l, 1).x1, close->x + close->width + 1);
  // A click on a box answers the chip's edge with the box's side.
  EXPECT_EQ(cursor::cursor_from_point(*l, open->x + open->width / 2, 5), (Cursor{2, false}));
  EXPECT_EQ(cursor::cursor_from_point(*l, close->x + close->width / 2, 5), (Cursor{4, true}));
}

TEST_F(Geometry, PointsInLayoutsWithBoxes) {
  chip.range = {5, 6};
  const SharedLayout l = lay("ab\ncdef", 1000, true);  // the chip makes the full walk apply
  ASSERT_EQ(l->lines().size(), 2u);
  struct Case {
    const char* name;
    float x, y;
    Cursor want;
  };
  const Case cases[] = {
      {"left half of a cluster: before it", 1, 5, {0, false}},
      {"right half of a cluster: after it, upstream", 4, 5, {1, true}},
      {"past a hard-broken line: before the line feed", 200, 5, {2, false}},
      {"left of the first line, above it", -5, -5, {0, false}},
      {"below and right of everything: the end", 500, 100, {7, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cursor::cursor_from_point(*l, c.x, c.y), c.want);
  }
}

TEST_F(Geometry, PointsBesideLinesInLayoutsWithBoxes) {
  chip.range = {7, 8};
  const SharedLayout soft = lay("aaaa bbbb", 30, true);
  ASSERT_EQ(soft->lines().size(), 2u);
  EXPECT_EQ(cursor::cursor_from_point(*soft, 200, 5), (Cursor{5, true}));  // right of a soft wrap: its end
  // A quote's inset moves the line start, so the full walk applies without boxes too.
  const rivi_rodu::block::Block quote{3, 0};
  rivi_rodu::layout::shape::Request r;
  r.text = "\xD7\x90\xD7\x91\xD7\x92";
  r.style.size = 10;
  r.wrap = 1;
  r.width = 1000;
  r.blocks = std::span(&quote, 1);
  const SharedLayout rtl = ts.layout_keyed(r);
  ASSERT_TRUE(rtl->is_rtl());
  ASSERT_GT(rtl->lines()[0].metrics.x_offset, 0);
  EXPECT_EQ(cursor::cursor_from_point(*rtl, -5, 5), (Cursor{6, true}));  // left of a right-to-left line: its end
}

TEST_F(Geometry, LineEdgesAndMovingBetweenLines) {
  const SharedLayout l = lay("aaaa\nbbbb\ncccc");
  EXPECT_EQ(cursor::line_edge(*l, 7, false), 5u);
  EXPECT_EQ(cursor::line_edge(*l, 7, true), 9u);  // before the line feed
  EXPECT_EQ(cursor::line_edge(*l, 12, true), 14u);

  EXPECT_EQ(cursor::move_line(*l, 12, true, false, 0), std::nullopt);  // down from the last line
  const auto up = cursor::move_line(*l, 2, false, true, 17.0f);
  ASSERT_TRUE(up);
  EXPECT_EQ(*up, (std::pair<std::uint32_t, float>{0, 17.0f}));  // up from the first line
  const auto down = cursor::move_line(*l, 2, true, false, 0);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->first, 7u);
  EXPECT_FLOAT_EQ(down->second, 10.0f);
  const auto kept = cursor::move_line(*l, 7, true, true, 3.0f);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->first, 11u);
  EXPECT_EQ(cursor::move_line(*lay(""), 0, true, false, 0), std::nullopt);
}

TEST_F(Geometry, RangeBoxesCoverLinesAndLineFeeds) {
  const SharedLayout l = lay("ab\ncd");
  const auto whole = cursor::range_boxes(*l, 3, 5, false);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].second, 1u);
  EXPECT_DOUBLE_EQ(whole[0].first.x0, 0);
  EXPECT_DOUBLE_EQ(whole[0].first.x1, 10);
  // A covered line feed adds a quarter of its run's ascent plus descent (8 + 2).
  const auto tail = cursor::range_boxes(*l, 1, 3, false);
  ASSERT_EQ(tail.size(), 1u);
  EXPECT_DOUBLE_EQ(tail[0].first.x0, 5);
  EXPECT_DOUBLE_EQ(tail[0].first.x1, 12.5);
  EXPECT_TRUE(cursor::range_boxes(*l, 3, 3, false).empty());
}

}  // namespace
