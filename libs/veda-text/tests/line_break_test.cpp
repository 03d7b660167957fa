#include <rivi_rodu/layout/cursor.hpp>
#include <rivi_rodu/layout/line_break.hpp>
#include <rivi_rodu/segmenter.hpp>
#include <rivi_rodu/text_system.hpp>

#include <gtest/gtest.h>

#include <limits>

namespace {

using rivi_rodu::block::Block;
using rivi_rodu::layout::line_break::indent;

TEST(LineBreak, IndentOfBlocks) {
  struct Case {
    Block block;
    float size, scale, x, off;
  };
  const Case cases[] = {
      {{0, 2}, 13, 1, 0, 0},
      {{1, 0}, 10, 1, 18, 18},      // the unit is at least 18, not 14.5
      {{2, 1}, 10, 1, 36, 36},
      {{1, 5}, 13, 1, 76, 76},      // level 5 like level 3: 4 units of 19
      {{1, 3}, 13, 1, 76, 76},
      {{1, 0}, 20, 2, 58, 58},      // 2 × 29
      {{3, 0}, 10, 1, 14, 14},
      {{4, 0}, 10, 1, 10, 20},      // an inset on each side
      {{9, 0}, 20, 1, 15, 30},      // above 4 is code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.block.kind) << "/" << int(c.block.level) << " size " << c.size);
    const auto [x, off] = indent(&c.block, c.size, c.scale);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(off, c.off);
  }
}

// Size 10 in the fixed face: 5 px per character; a chip without content gets boxes of 5.
struct Pills : testing::Test {
  rivi_rodu::TextSystem ts = rivi_rodu::TextSystem::fixed_metrics({"A", "B"});
  std::vector<rivi_rodu::layout::span::PillChip> chips;
  rivi_rodu::SharedLayout lay(std::string_view text, std::vector<rivi_rodu::TextRange> ranges, float width,
                              std::uint32_t wrap = 1) {
    chips.assign(ranges.size(), {});
    for (std::size_t i = 0; i < ranges.size(); ++i) chips[i].range = ranges[i];
    rivi_rodu::layout::shape::Request r;
    r.text = text;
    r.style.size = 10;
    r.pills = chips;
    r.wrap = wrap;
    r.width = width;
    return ts.layout_keyed(r);
  }
  static std::vector<std::vector<std::uint64_t>> boxes_by_line(const typeset::Layout& l) {
    std::vector<std::vector<std::uint64_t>> out;
    for (const typeset::Line& line : l.lines()) {
      out.emplace_back();
      for (const typeset::PlacedBox& b : line.boxes) out.back().push_back(b.id & 0xFF);
    }
    return out;
  }
};

TEST_F(Pills, ClosingBoxAloneIsPulledBack) {
  const auto l = lay("abcd efgh", {{5, 9}}, 27);
  EXPECT_EQ(boxes_by_line(*l), (std::vector<std::vector<std::uint64_t>>{{}, {0, 1}}));
  EXPECT_GT(l->lines()[1].metrics.advance, 27);
}

TEST_F(Pills, AbuttingPillsMoveDownTogether) {
  const auto l = lay("aaaa bbcc", {{5, 7}, {7, 9}}, 55);
  EXPECT_EQ(boxes_by_line(*l), (std::vector<std::vector<std::uint64_t>>{{}, {0, 1, 2, 3}}));
}

TEST_F(Pills, RightToLeftPillThatFitsStaysOnItsLine) {
  const auto l = lay("\xD7\x90\xD7\x91\xD7\x92", {{2, 4}}, 1000);
  EXPECT_EQ(boxes_by_line(*l), (std::vector<std::vector<std::uint64_t>>{{0, 1}}));
}

TEST_F(Pills, UnwrappedLinesAreUnboundedButIndented) {
  const Block blocks[] = {{1, 0}, {0, 0}};
  rivi_rodu::layout::shape::Request r;
  r.text = "item\nplain";
  r.style.size = 10;
  r.blocks = blocks;
  const auto l = ts.layout_keyed(r);
  ASSERT_EQ(l->lines().size(), 2u);
  for (const typeset::Line& line : l->lines()) EXPECT_EQ(line.metrics.max_advance, std::numeric_limits<float>::max());
  EXPECT_EQ(l->lines()[0].metrics.x_offset, 18);
  EXPECT_EQ(l->lines()[1].metrics.x_offset, 0);
  const auto plain = ts.layout_keyed([] {
    rivi_rodu::layout::shape::Request p;
    p.text = "no wrap at all";
    return p;
  }());
  EXPECT_EQ(plain->lines().at(0).metrics.max_advance, 3.4028235e38f);
}

TEST(Segmenter, WordEnds) {
  struct Case {
    const char* text;
    std::vector<std::uint32_t> ends;
  };
  const Case cases[] = {
      {"10:30", {2, 3, 5}},
      {"3.14", {4}},
      {"a.b", {1, 2, 3}},
      {"hello world", {5, 6, 11}},
      {"x\xEF\xBC\x8Ey", {1, 4, 5}},  // a wide full stop between letters
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rivi_rodu::segmenter::word_ends(c.text), c.ends);
  }
  const std::string longer = std::string(250, 'a') + " " + std::string(49, 'b');
  EXPECT_EQ(rivi_rodu::segmenter::non_complex_word_starts(longer, 1000), (std::vector<std::uint8_t>{250, 251}));
  EXPECT_EQ(rivi_rodu::segmenter::non_complex_word_starts("hello world", 6), (std::vector<std::uint8_t>{5}));
}

}  // namespace
