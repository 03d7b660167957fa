#include <veda/a11y/text/long_field.hpp>
#include <veda/a11y/tree.hpp>

#include "fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

namespace lf = veda::a11y::text::long_field;
namespace runs = veda::a11y::text::runs;
using namespace a11y_test;

// A multi-line field laid out by paragraph.
el::El area(std::string key, std::string text) {
  el::El f = box(300, 200);
  auto spec = zevo_zovi::Boxed<el::input::InputSpec>::make();
  spec->edit = zevo_zovi::Boxed<dudo_veru::TextEdit>::make(text);
  f.cold.deref_mut().input = std::move(spec);
  auto shown = veda::el::text_spec::fresh();
  shown.make_mut().text = text;
  shown.make_mut().wrap = true;
  shown.make_mut().paragraphs = true;
  f.text = std::move(shown);
  f.role = 5;
  return std::move(f).key(key);
}

std::vector<std::string> author_ids(const std::vector<std::pair<axtree::NodeId, axtree::Node>>& box) {
  std::vector<std::string> out;
  for (std::size_t k = 1; k < box.size(); ++k) out.push_back(box[k].second.author_id.value_or("?"));
  return out;
}

TEST_F(Fixture, TheLineBoxCarriesTheDrawnLinesAndTheCaretsLine) {
  show([](Board&) { return column({area("notes", "alpha\nbeta\ngamma"), box(10, 10).key("plain")}); });
  const std::size_t i = at("notes");
  const auto* n = kit.node("notes");
  const lf::View all{0, 0, n->rect[1], n->rect[3]};
  const auto box = lf::a11y_build_lines_box(kit.core, i, all);
  ASSERT_EQ(box.size(), 4u);
  EXPECT_EQ(box[0].first, id("notes") + veda::a11y::tree::LINE_BOX);
  EXPECT_EQ(box[0].second.class_name, std::string(lf::BOX_CLASS));
  EXPECT_EQ(box[0].second.author_id->substr(box[0].second.author_id->size() - 2), ":0");
  EXPECT_EQ(author_ids(box), (std::vector<std::string>{"0:6", "6:11", "11:16"}));
  EXPECT_EQ(box[0].second.children, (std::vector<axtree::NodeId>{box[1].first, box[2].first, box[3].first}));
  EXPECT_EQ(box[1].second.class_name, std::string(lf::LINE_CLASS));
  EXPECT_EQ(box[1].second.character_lengths.size(), 6u);  // a l p h a and the break

  // Only the first line in the band; the focused caret on the last line joins in order.
  auto& edit = *kit.core.tree.nodes[i].input->edit;
  edit.focused = true;
  edit.set_selection(13, 13);
  const float first_bottom = static_cast<float>(box[1].second.bounds->y1);
  const auto banded = lf::a11y_build_lines_box(kit.core, i, {0, 0, n->rect[1], first_bottom - 1});
  EXPECT_EQ(author_ids(banded), (std::vector<std::string>{"0:6", "11:16"}));
  EXPECT_NE(lf::a11y_lines_box_print(kit.core, i, all), lf::a11y_lines_box_print(kit.core, i, {0, 0, 0, 1}));

  // Not a field: a box and nothing else.
  const auto bare = lf::a11y_build_lines_box(kit.core, at("plain"), all);
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_FALSE(bare[0].second.author_id);
}

TEST(LongField, ACompositionFoldsBackToTheBytesItReplaces) {
  // "abXYZcd" shown for the model "abcdefcd": the composition "XYZ" replaces "cde" (2..5).
  runs::Line line;
  line.start = 0;
  line.end = 7;
  line.width = 70;
  for (int k = 0; k < 7; ++k) {
    line.char_lens.push_back(1);
    line.positions.push_back(10.0f * k);
    line.widths.push_back(10);
  }
  const lf::Composition c{2, 5, 3, 3};
  const runs::Line folded = lf::fold_line_preedit("abcdefcd", line, c);
  EXPECT_EQ(folded.char_lens, (std::vector<std::uint8_t>{1, 1, 3, 1, 1}));
  EXPECT_EQ(folded.positions, (std::vector<float>{0, 10, 20, 50, 60}));
  EXPECT_EQ(folded.widths, (std::vector<float>{10, 10, 30, 10, 10}));

  // Replacing nothing leaves a caret character where the composition's caret is drawn.
  const runs::Line caret = lf::fold_line_preedit("abcd", line, lf::Composition{2, 2, 3, 1});
  EXPECT_EQ(caret.char_lens, (std::vector<std::uint8_t>{1, 1, 0, 1, 1}));
  EXPECT_EQ(caret.positions[2], 30);
}

TEST_F(Fixture, ScrollingPastALongFieldTakesTheLightPathAndMovesItsBox) {
  namespace tree = veda::a11y::tree;
  std::string text;
  for (int k = 0; text.size() < 70000; ++k) text += "line " + std::to_string(k) + "\n";
  show([text](Board&) {
    el::El pane = box(300, 100).key("pane");
    pane.set_scroll(0);
    pane.push_child(area("notes", text));
    return column({std::move(pane)});
  });
  kit.core.scroll.states[kit.node("pane")->id].max_y = 100;
  tree::a11y_activate(kit.core, "Main");
  ASSERT_TRUE(tree::a11y_update(kit.core));
  auto& t = *kit.core.a11y_tree;
  ASSERT_EQ(t.long_fields.size(), 1u);
  const axtree::NodeId lines_box = id("notes") + tree::LINE_BOX;
  ASSERT_TRUE(t.sent.contains(lines_box));
  const auto before = t.sent.at(lines_box).node.children;
  const std::uint32_t generation = t.generation;

  kit.core.scroll.states[kit.node("pane")->id].offset_y = 60;
  const auto u = tree::a11y_update(kit.core);
  ASSERT_TRUE(u);
  EXPECT_EQ(t.generation, generation);  // the light path: no walk moved the generation
  std::vector<axtree::NodeId> sent_ids;
  for (const auto& [i, n] : u->nodes) sent_ids.push_back(i);
  EXPECT_EQ(sent_ids.front(), id("pane"));
  ASSERT_NE(std::find(sent_ids.begin(), sent_ids.end(), lines_box), sent_ids.end());
  // The sent map holds exactly the lines the new box lists.
  const auto after = t.sent.at(lines_box).node.children;
  for (axtree::NodeId line : after) EXPECT_TRUE(t.sent.contains(line)) << line;
  for (axtree::NodeId line : before) {
    if (std::find(after.begin(), after.end(), line) == after.end()) {
      EXPECT_FALSE(t.sent.contains(line)) << line;
    }
  }
  EXPECT_EQ(tree::a11y_update(kit.core), std::nullopt);
}

TEST_F(Fixture, ALongFieldHasItsSelectionOnItselfAndABox) {
  show([](Board&) { return column({field("long", std::string(70000, 'a'), false)}); });
  const auto w = veda::a11y::tree::a11y_walk(kit.core);
  ASSERT_EQ(w.long_fields.size(), 1u);
  const auto all = veda::a11y::tree::a11y_build(kit.core, w, std::vector<std::uint8_t>(w.slots.size(), 1), "Main", false);
  const axtree::NodeId field = id("long");
  const auto it = std::find_if(all.begin(), all.end(), [&](const auto& b) { return b.id == field; });
  ASSERT_NE(it, all.end());
  EXPECT_NE(std::find(it->node.children.begin(), it->node.children.end(), field + veda::a11y::tree::LINE_BOX),
            it->node.children.end());
  ASSERT_TRUE(it->node.text_selection);
  EXPECT_EQ(it->node.text_selection->focus.node, field);
}

}  // namespace
