#include "fixture.hpp"

#include <veda/el/grid.hpp>
#include <veda/el/visual.hpp>

#include <algorithm>

namespace {

using axtree::NodeId;
using axtree::Role;
namespace tree = veda::a11y::tree;
using namespace a11y_test;

// The children the walk hangs under the slot of `parent`.
std::vector<NodeId> children_of(const tree::WalkResult& w, NodeId parent) {
  std::vector<NodeId> out;
  for (std::size_t s = 0; s < w.slots.size(); ++s)
    if (w.slots[s].id == parent)
      for (const auto& [p, child] : w.links)
        if (p == s) out.push_back(child);
  return out;
}

const tree::Built* built(const std::vector<tree::Built>& all, NodeId id) {
  const auto it = std::find_if(all.begin(), all.end(), [&](const tree::Built& b) { return b.id == id; });
  return it == all.end() ? nullptr : &*it;
}

std::vector<tree::Built> build_all(const veda::runtime::RuntimeCore& core, const tree::WalkResult& w) {
  return tree::a11y_build(core, w, std::vector<std::uint8_t>(w.slots.size(), 1), "Main", false);
}

TEST_F(Fixture, ChildrenThatRepeatTheButtonsNameFoldIntoIt) {
  show([](Board&) {
    el::El save = button("save", "Save");
    save.push_child(el::text("Save"));
    save.push_child(box(10, 10).label("Unsaved changes").key("dot"));
    el::El plain = box(100, 40);  // a group without name or key: transparent
    plain.push_child(button("other", "Other"));
    return column({std::move(save), std::move(plain)});
  });
  const auto w = tree::a11y_walk(kit.core);
  EXPECT_EQ(children_of(w, id("save")), (std::vector<NodeId>{id("dot")}));
  const auto root_children = children_of(w, tree::ROOT);
  EXPECT_EQ(root_children, (std::vector<NodeId>{id("save"), id("other")}));
  const auto all = build_all(kit.core, w);
  ASSERT_NE(built(all, tree::ROOT), nullptr);
  EXPECT_EQ(built(all, tree::ROOT)->node.children,
            (std::vector<NodeId>{id("save"), id("other"), tree::ANNOUNCEMENT}));
  EXPECT_EQ(built(all, tree::ROOT)->node.label, "Main");
  EXPECT_EQ(built(all, tree::ROOT)->node.transform, (axtree::Affine{{2, 0, 0, 2, 0, 0}}));
  EXPECT_EQ(w.focus, tree::ROOT);  // nothing has focus
}

TEST_F(Fixture, PositionInSetGivesTheListItsSize) {
  show([](Board&) {
    el::El list = box(200, 100).key("list").a11y_role("list");
    list.push_child(box(200, 20).key("third").a11y_role("listitem").position_in_set(3, 10).label("Third"));
    return column({std::move(list)});
  });
  const auto w = tree::a11y_walk(kit.core);
  const auto all = build_all(kit.core, w);
  ASSERT_NE(built(all, id("list")), nullptr);
  EXPECT_EQ(built(all, id("list"))->node.size_of_set, 10u);
  EXPECT_EQ(built(all, id("third"))->node.position_in_set, 2u);
}

TEST_F(Fixture, GridRowsBeyondTheBoxAreNotExposed) {
  show([](Board&) {
    el::grid::Grid g;
    for (int r = 0; r < 40; ++r) {
      el::grid::GridRow row;
      row.text = "row " + std::to_string(r);
      g.rows.push_back(std::move(row));
    }
    g.columns = 10;
    g.cell_width = 8;
    g.row_height = 10;
    g.wraps.assign(40, 0);
    g.wraps[0] = 1;
    el::El term = box(80, 250).key("term").a11y_role("terminal");
    term.visual.cold.deref_mut().grid = std::make_shared<const el::grid::Grid>(std::move(g));
    return column({std::move(term)});
  });
  const auto w = tree::a11y_walk(kit.core);
  const auto all = build_all(kit.core, w);
  const auto* term = built(all, id("term"));
  ASSERT_NE(term, nullptr);
  EXPECT_EQ(term->node.role, Role::Terminal);
  ASSERT_EQ(term->node.children.size(), 25u);
  const auto* first = built(all, id("term") + 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->node.value, "row 0     ");  // wrapped: padded to the ten columns
  EXPECT_EQ(built(all, id("term") + 2)->node.value, "row 1\n");
  EXPECT_EQ(built(all, id("term") + 25)->node.value, "row 24");  // the last exposed row
  EXPECT_EQ(first->node.word_starts, (std::vector<std::uint8_t>{0, 4}));
  EXPECT_EQ(first->node.character_positions[4], 32.0f);
}

struct Updates : Fixture {
  std::optional<axtree::TreeUpdate> next() { return tree::a11y_update(kit.core); }
  static std::vector<NodeId> ids(const axtree::TreeUpdate& u) {
    std::vector<NodeId> out;
    for (const auto& [i, n] : u.nodes) out.push_back(i);
    return out;
  }
};

TEST_F(Updates, NothingBeforeActivationEverythingOnceThenOnlyChanges) {
  show([](Board& b) {
    el::El panel = box(300, 100).key("panel");
    panel.push_child(button("save", b.label));
    return column({std::move(panel), button("quit", "Quit")});
  });
  EXPECT_EQ(next(), std::nullopt);
  tree::a11y_activate(kit.core, "Main");
  auto first = next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->tree, (axtree::TreeDescription{1, "Veda", "0.0.1"}));
  EXPECT_EQ(ids(*first), (std::vector<NodeId>{tree::ROOT, tree::ANNOUNCEMENT, id("panel"), id("save"), id("quit")}));
  EXPECT_EQ(first->focus, tree::ROOT);
  EXPECT_EQ(next(), std::nullopt);  // nothing changed

  kit.app().label = "Saved";
  kit.core.commit.rebuild = true;
  kit.step();
  auto second = next();
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->tree);
  // The changed button and its recorded ancestor; the root and the quit button stay.
  EXPECT_EQ(ids(*second), (std::vector<NodeId>{id("panel"), id("save")}));
  EXPECT_EQ(second->nodes[1].second.label, "Saved");
}

TEST_F(Updates, RemovedElementsLeaveTheSentMapAndTheirParentIsResent) {
  show([](Board& b) {
    el::El panel = box(300, 100).key("panel");
    panel.push_child(button("quit", "Quit"));  // first, so it stays where it is
    if (b.label == "Save") panel.push_child(button("save", "Save"));
    return column({std::move(panel)});
  });
  tree::a11y_activate(kit.core, "Main");
  ASSERT_TRUE(next());
  const NodeId save = id("save");
  EXPECT_TRUE(kit.core.a11y_tree->sent.contains(save));
  kit.app().label = "gone";
  kit.core.commit.rebuild = true;
  kit.step();
  kit.step();
  const auto u = next();
  ASSERT_TRUE(u);
  EXPECT_EQ(ids(*u), (std::vector<NodeId>{id("panel")}));
  EXPECT_EQ(u->nodes[0].second.children, (std::vector<NodeId>{id("quit")}));
  EXPECT_FALSE(kit.core.a11y_tree->sent.contains(save));
}

TEST_F(Updates, ScrollingTakesTheLightPath) {
  show([](Board&) {
    el::El area = box(200, 100).key("area");
    area.set_scroll(0);
    area.push_child(button("inside", "Inside"));
    return column({std::move(area)});
  });
  auto& state = kit.core.scroll.states[kit.node("area")->id];
  state.max_y = 300;
  tree::a11y_activate(kit.core, "Main");
  ASSERT_TRUE(next());
  kit.core.scroll.states[kit.node("area")->id].offset_y = 40;
  const auto u = next();
  ASSERT_TRUE(u);
  EXPECT_EQ(ids(*u), (std::vector<NodeId>{id("area")}));
  EXPECT_EQ(u->nodes[0].second.scroll_y, 40);
  EXPECT_EQ(u->nodes[0].second.children, (std::vector<NodeId>{id("inside")}));
  EXPECT_EQ(next(), std::nullopt);
}

TEST_F(Updates, AnAnnouncementRightBeforeActivationWaitsAFrame) {
  show([](Board&) { return column({button("save", "Save")}); });
  kit.core.a11y_announcement = {"Saved", false, 1, kit.core.clock - 0.2};
  tree::a11y_activate(kit.core, "Main");
  auto first = next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->nodes[1].first, tree::ANNOUNCEMENT);
  EXPECT_EQ(first->nodes[1].second.label, std::nullopt);
  const auto second = next();
  ASSERT_TRUE(second);
  ASSERT_EQ(second->nodes.size(), 2u);
  EXPECT_EQ(second->nodes[1].second.label, "Saved");  // an odd counter adds nothing
  kit.core.a11y_announcement.counter = 2;
  const auto third = next();
  ASSERT_TRUE(third);
  EXPECT_EQ(third->nodes[1].second.label, "Saved\u200B");
}

}  // namespace
