#include <veda/a11y/text/runs.hpp>

#include <dudo_veru/display.hpp>

#include "fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace runs = veda::a11y::text::runs;

TEST(Runs, LongClustersAreCutOnCharacterBoundaries) {
  // 300 bytes of one cluster: "e" then 149 two-byte combining marks and one byte more.
  std::string cluster = "e";
  while (cluster.size() < 299) cluster += "\xCC\x81";
  cluster += "x";
  ASSERT_EQ(cluster.size(), 300u);
  runs::Line line;
  runs::push_span_chunks(cluster, 0, cluster.size(), line, 10, 7);
  ASSERT_EQ(line.char_lens.size(), 2u);
  EXPECT_EQ(line.char_lens[0], 255u);  // "e" and 127 marks end exactly at 255
  EXPECT_EQ(line.char_lens[0] + line.char_lens[1], 300u);
  EXPECT_EQ(line.positions, (std::vector<float>{10, 17}));
  EXPECT_EQ(line.widths, (std::vector<float>{7, 0}));
  // Starting one byte later the cut would split a mark: it stops one byte short.
  runs::Line shifted;
  runs::push_span_chunks(cluster, 1, cluster.size(), shifted, 0, 7);
  EXPECT_EQ(shifted.char_lens[0], 254u);
  EXPECT_EQ(shifted.char_lens[0] + shifted.char_lens[1], 299u);
}

TEST(Runs, PositionFindsTheRunAndCharacter) {
  // "ab\r\n" then "cd": two runs covering six bytes, the first ending with the break.
  runs::Line first;
  first.char_lens = {1, 1, 2};
  first.start = 0;
  first.end = 4;
  runs::Line second;
  second.char_lens = {1, 1};
  second.start = 4;
  second.end = 6;
  const std::vector<runs::Line> lines{first, second};
  struct Case {
    std::size_t offset;
    std::pair<std::size_t, std::size_t> want;
  };
  const Case cases[] = {{0, {0, 0}}, {2, {0, 2}}, {3, {0, 2}}, {4, {1, 0}}, {5, {1, 1}}, {6, {1, 2}}, {99, {1, 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(runs::position(lines, c.offset), c.want);
  }
  EXPECT_EQ(runs::position({}, 0), std::nullopt);
}

using a11y_test::Fixture;

TEST_F(Fixture, DrawnLengthFoldsTheCompositionIn) {
  show([](a11y_test::Board&) {
    return a11y_test::column({a11y_test::field("plain", "hello world", false), a11y_test::field("pin", "1234", true)});
  });
  auto& node = kit.core.tree.nodes[at("plain")];
  EXPECT_EQ(runs::a11y_drawn_len(kit.core, at("plain")), 11u);
  // The masked display, whatever the model holds.
  EXPECT_EQ(runs::a11y_drawn_len(kit.core, at("pin")), kit.node("pin")->input->edit->masked_display().view().size());

  auto& edit = *node.input->edit;
  edit.composition.emplace();
  edit.composition->text.assign("\xE3\x81\x8B");  // three bytes of preedit
  struct Case {
    std::size_t anchor, focus, want;
  };
  const Case cases[] = {{5, 5, 14}, {0, 5, 9}, {11, 6, 9}};  // a caret, a selection, a reversed one
  for (const Case& c : cases) {
    SCOPED_TRACE(c.anchor);
    edit.set_selection(c.anchor, c.focus);
    EXPECT_EQ(runs::a11y_drawn_len(kit.core, at("plain")), c.want);
    EXPECT_EQ(runs::a11y_drawn_len(kit.core, at("plain")), edit.display().text.view().size());
  }
}

}  // namespace
