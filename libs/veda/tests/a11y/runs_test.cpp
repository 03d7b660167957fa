#include <veda/a11y/text/runs.hpp>

#include <dudo_veru/display.hpp>

#include "fixture.hpp"

#include <veda/a11y/tree.hpp>
#include <veda/el/text_spec.hpp>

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
namespace el = veda::el;

TEST_F(Fixture, DrawnLengthFoldsTheCompositionIn) {
  show([](a11y_test::Board&) {
    return a11y_test::column({a11y_test::field("plain", "hello world", false), a11y_test::field("pin", "1234", true)});
  });
  auto& node = kit.core.tree.nodes[at("plain")];
  EXPECT_EQ(runs::a11y_drawn_len(kit.core, at("plain")), 11u);
  // The mask of four characters, whatever the model holds and even when the editor record
  // itself is not secure.
  EXPECT_EQ(runs::a11y_drawn_len(kit.core, at("pin")), 4u * std::string_view(dudo_veru::display::BULLET).size());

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


std::size_t covered(const std::vector<runs::Line>& lines) {
  std::size_t sum = 0;
  for (const auto& l : lines)
    for (auto len : l.char_lens) sum += len;
  return sum;
}

el::El text_in(std::string key, std::string content, float width, std::uint8_t align, bool paragraphs) {
  el::El t = el::text(std::move(content)).key(std::move(key));
  t.text.make_mut().align = align;
  t.text.make_mut().paragraphs = paragraphs;
  t.style.set_width(flexgrid::Dim::length(width));
  return t;
}

TEST_F(Fixture, RunsCoverTheLaidOutText) {
  show([](a11y_test::Board&) {
    return a11y_test::column({text_in("plain", "hello world", 300, 0, false), text_in("flow", "ab\r\ncd", 300, 0, true),
                              text_in("end", "right", 100, 2, false)});
  });
  const auto plain = runs::a11y_lines(kit.core, at("plain"));
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->lines.size(), 1u);
  const auto& line = plain->lines[0];
  EXPECT_EQ(line.end, 11u);
  EXPECT_EQ(covered(plain->lines), 11u);
  EXPECT_EQ(line.x, kit.node("plain")->rect[0]);
  EXPECT_NE(std::find(line.word_starts.begin(), line.word_starts.end(), 6), line.word_starts.end());
  EXPECT_EQ(line.positions[0], 0);
  EXPECT_GT(line.positions[6], line.positions[5]);

  // Two paragraphs: the first run carries the two-byte break.
  const auto flow = runs::a11y_lines(kit.core, at("flow"));
  ASSERT_TRUE(flow);
  ASSERT_EQ(flow->lines.size(), 2u);
  EXPECT_EQ(flow->lines[0].end, 4u);
  EXPECT_EQ(flow->lines[0].char_lens.back(), 2u);
  EXPECT_EQ(flow->lines[1].start, 4u);
  EXPECT_EQ(covered(flow->lines), 6u);
  EXPECT_GT(flow->lines[1].y, flow->lines[0].y);

  // End-aligned text that does not wrap ends at the frame's right edge.
  const auto end = runs::a11y_lines(kit.core, at("end"));
  ASSERT_TRUE(end);
  const auto* n = kit.node("end");
  EXPECT_NEAR(end->lines.back().x + end->lines.back().width, n->rect[2], 1.0 / 32);
  EXPECT_GT(end->lines.back().x, n->rect[0]);
}

TEST_F(Fixture, TextRunRecordsAndTheFieldSelection) {
  show([](a11y_test::Board&) {
    return a11y_test::column({a11y_test::field("name", "Ada Lovelace", false), a11y_test::field("pin", "1234", true)});
  });
  kit.core.tree.nodes[at("name")].input->edit->set_selection(4, 4);
  const auto w = veda::a11y::tree::a11y_walk(kit.core);
  const auto all = veda::a11y::tree::a11y_build(kit.core, w, std::vector<std::uint8_t>(w.slots.size(), 1), "Main", false);
  auto find = [&](axtree::NodeId id) -> const axtree::Node* {
    for (const auto& b : all)
      if (b.id == id) return &b.node;
    return nullptr;
  };
  const axtree::NodeId name = id("name");
  const auto* run = find(name + 1);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->role, axtree::Role::TextRun);
  EXPECT_EQ(run->value, "Ada Lovelace");
  EXPECT_EQ(run->character_lengths.size(), 12u);
  const auto* rec = find(name);
  ASSERT_NE(rec, nullptr);
  EXPECT_NE(std::find(rec->children.begin(), rec->children.end(), name + 1), rec->children.end());
  ASSERT_TRUE(rec->text_selection);
  EXPECT_EQ(rec->text_selection->focus, (axtree::TextPosition{name + 1, 4}));

  // A secure field's runs could only carry the mask, which its layout of the shown text does
  // not cover here: no runs, no value and no selection.
  const auto runs = runs::a11y_lines(kit.core, at("pin"));
  if (runs) {
    for (const auto& l : runs->lines) EXPECT_EQ(runs->text().find("1234"), std::string_view::npos) << l.start;
  }
  for (const auto& b : all) EXPECT_NE(b.node.value.value_or(""), "1234");
  EXPECT_FALSE(find(id("pin"))->text_selection);
}

}  // namespace
