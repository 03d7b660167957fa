// The lists a paint leaves for input: what takes the pointer, where help shows and where
// gestures start, in paint order; and the tooltip that resting on help brings up.
#include <veda/el/el.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/input/help_step.hpp>
#include <veda/testkit/kit.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hit_lists_tests {

using veda::el::El;
using veda::testkit::Harness;

struct Panel {
  int presses = 0;
};

El at(float x, float y, float w, float h) {
  El e;
  e.style.set_width(flexgrid::Dim::length(w));
  e.style.set_height(flexgrid::Dim::length(h));
  e.style.set_absolute_inset({flexgrid::Dim::length(x), flexgrid::Dim::automatic(), flexgrid::Dim::length(y),
                              flexgrid::Dim::automatic()});
  e.visual.background = {0.3f, 0.3f, 0.3f, 1};
  return e;
}

// A button, a label with help, an invisible button and a plain box, top to bottom; then a
// button painted over the label's right half.
El panel_view(Panel&, veda::runtime::cx::CxCore&) {
  El root;
  El go = at(0, 0, 80, 30).key("go");
  go.set_on_press_tx<Panel>([](Panel& p, veda::el::Tx&) { ++p.presses; });
  root.push_child(std::move(go));
  El tip = at(0, 40, 80, 30).key("tip");
  tip.set_help("Copy\x1f" "Ctrl\x1f" "C");
  root.push_child(std::move(tip));
  El ghost = at(0, 80, 80, 30).key("ghost");
  ghost.visual.opacity = 0;
  ghost.set_on_press_tx<Panel>([](Panel& p, veda::el::Tx&) { ++p.presses; });
  root.push_child(std::move(ghost));
  root.push_child(at(0, 120, 80, 30).key("plain"));
  El cover = at(40, 40, 40, 30).key("cover");
  cover.set_on_press_tx<Panel>([](Panel&, veda::el::Tx&) {});
  root.push_child(std::move(cover));
  return root;
}

veda::runtime::driver::RuntimeHooks<Panel> panel_hooks() {
  veda::runtime::driver::RuntimeHooks<Panel> h;
  h.view = &panel_view;
  return h;
}

struct PanelKit {
  PanelKit() : kit(Panel{}, panel_hooks(), 300, 200) {
    kit.paint_hits = true;
    kit.step();
  }
  std::vector<std::string> keys(const std::vector<veda::runtime::input::hit::Hit>& hits) const {
    std::vector<std::string> out;
    for (const auto& h : hits) {
      const auto i = kit.core.tree.index.get(h.node);
      out.push_back(i && kit.core.tree.nodes[*i].key ? *kit.core.tree.nodes[*i].key : "?");
    }
    return out;
  }
  Harness<Panel> kit;
};

TEST(HitLists, PaintRecordsWhatTakesInputAndWhereHelpShowsInPaintOrder) {
  PanelKit p;
  const auto& hit = p.kit.core.hit;
  // The invisible button and the plain box take no pointer; the cover is painted last.
  EXPECT_EQ(p.keys(hit.targets), (std::vector<std::string>{"go", "cover"}));
  EXPECT_EQ(p.keys(hit.gesture_starts), (std::vector<std::string>{"go", "cover"}));
  ASSERT_EQ(hit.help_targets.size(), 1u);
  const auto& help = hit.help_targets[0];
  EXPECT_EQ(help.node, p.kit.node("tip")->id);
  EXPECT_EQ(help.mark, 1u) << "one target was painted before the label";
  EXPECT_EQ(help.box, (std::array<float, 4>{0, 40, 80, 70}));
  EXPECT_TRUE(p.kit.core.top_target(10, 10)) << "the button is found under the pointer";
}

TEST(HitLists, HelpUnderThePointerIsVisibleUnlessSomethingPaintedLaterCoversIt) {
  PanelKit p;
  struct Case {
    float x, y;
    bool found, visible;
  };
  const Case cases[] = {
      {10, 50, true, true},    // the label's uncovered half
      {60, 50, true, false},   // under the cover
      {10, 10, false, false},  // the button has no help
      {10, 150, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    const auto at = p.kit.core.help_under(c.x, c.y);
    ASSERT_EQ(at.has_value(), c.found);
    if (at) {
      EXPECT_EQ(at->visible, c.visible);
    }
  }
}

TEST(HitLists, RestingOnHelpShowsItsTooltipAfterTheDelayAndAKeyHidesIt) {
  PanelKit p;
  auto& kit = p.kit;
  const std::size_t plain = kit.core.instances.size();
  kit.pointer_move(10, 50);
  kit.step();
  EXPECT_EQ(kit.core.pointer.help.tag(), 2) << "pending";
  kit.advance(0.6);
  kit.step();
  EXPECT_EQ(kit.core.pointer.help.tag(), 3) << "shown";
  EXPECT_GT(kit.core.instances.size(), plain) << "the bubble is drawn";
  kit.key(dudo_veru::keys::KeyEvent{dudo_veru::keys::Key{dudo_veru::keys::Key::Escape{}}, {}});
  kit.step();
  EXPECT_EQ(kit.core.pointer.help.tag(), 4) << "suppressed while the pointer stays";
  EXPECT_EQ(kit.core.instances.size(), plain);
  // Over the covered half no tooltip starts.
  kit.pointer_move(60, 50);
  kit.step();
  kit.advance(0.6);
  kit.step();
  EXPECT_NE(kit.core.pointer.help.tag(), 3);
}

}  // namespace hit_lists_tests

namespace hit_lists_tests {

struct Row {};

// A hovered row's action shows only on hover: at rest it is transparent but still reachable,
// only inside the row. One that never shows is not reachable at all.
El row_view(Row&, veda::runtime::cx::CxCore&) {
  El root;
  El row = at(0, 0, 200, 40).key("row").hover({0, 0, 0, 0.1f});
  El action = at(150, 10, 70, 20).key("action").group_opacity(0, 1);
  action.set_on_press_tx<Row>([](Row&, veda::el::Tx&) {});
  row.push_child(std::move(action));
  El never = at(10, 10, 20, 20).key("never").group_opacity(0, 0);
  never.set_on_press_tx<Row>([](Row&, veda::el::Tx&) {});
  row.push_child(std::move(never));
  root.push_child(std::move(row));
  return root;
}

TEST(HitLists, HoverOnlyContentIsReachableInsideItsGroupsBox) {
  veda::runtime::driver::RuntimeHooks<Row> hooks;
  hooks.view = &row_view;
  Harness<Row> kit(Row{}, std::move(hooks), 300, 200);
  kit.paint_hits = true;
  kit.step();
  const auto& core = kit.core;
  std::vector<std::pair<std::string, std::array<float, 4>>> got;
  for (const auto& h : core.hit.targets) {
    const auto i = core.tree.index.get(h.node);
    got.emplace_back(i && core.tree.nodes[*i].key ? *core.tree.nodes[*i].key : "?", h.box);
  }
  const std::vector<std::pair<std::string, std::array<float, 4>>> want{{"row", {0, 0, 200, 40}},
                                                                        {"action", {150, 10, 200, 30}}};
  EXPECT_EQ(got, want);
}

}  // namespace hit_lists_tests
