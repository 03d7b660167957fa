// The full build of a runtime's view: memo reuse over the commit's memo cache, the undo of a
// build that is thrown away, text measured by the window's own text system, and the content
// height that measures without disturbing the retained tree.
#include "flatten_rig.hpp"
#include <veda/el/text_spec.hpp>

#include <veda/el/text_spec.hpp>
#include <veda/el/el.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/commit/measurement.hpp>
#include <veda/runtime/commit/state.hpp>
#include <veda/host/runtime.hpp>

#include <rivi_rodu/text_system.hpp>
#include <zevo_zovi/tok.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using veda::el::El;
using veda::runtime::Node;
using veda::runtime::RuntimeCore;
namespace commit = veda::runtime::commit;

// A column: a wrapping label, then a memoised card whose record stays the same between views.
struct Board {
  El card = veda::testing_rig::memo_el(5, El().key("card"), {El().key("face"), El().key("back")});
  std::string label = "aaaa bbbb cccc";
  bool with_card = true;
};

El board_view(Board& app, veda::runtime::cx::CxCore&) {
  El root;
  veda_layout::style::modify_cold(root.style,
                                  [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  zevo_zovi::tok::TextStyle style;
  style.size = 10;  // fixed face: 5 points a grapheme, lines of 12.5 points
  root.push_child(veda::el::text(app.label).font(style).wrap().key("label"));
  if (app.with_card) root.push_child(app.card);
  return root;
}

struct IdPath {
  veda::runtime::NodeId id;
  std::string path;
  std::uint8_t moved;
  bool operator==(const IdPath&) const = default;
};
std::vector<IdPath> id_paths(const std::vector<Node>& nodes) {
  std::vector<IdPath> out;
  for (const Node& n : nodes) out.push_back({n.id, n.path, n.moved});
  return out;
}

class FullBuild : public testing::Test {
 protected:
  veda::runtime::Runtime<Board> rt{
      RuntimeCore(true, veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::fixed_metrics())),
                  60, 100, 2),
      Board{}, {}, {}, {}};
  RuntimeCore& core = rt.core;

  void SetUp() override {
    rt.hooks.view = &board_view;
    core.host.title_bar.chrome = 2;  // no window frame around the view
    core.host.width = 60;
    core.host.height = 100;
    core.host.scale = 2;
  }
  void commit_once() {
    auto driver = rt.driver();
    const veda::el::Tx tx;
    core.commit_tree(driver, tx);
  }
  commit::Measured measure() {
    auto driver = rt.driver();
    const veda::el::Tx tx;
    return core.measure_pass(driver, tx, true);
  }
};

TEST_F(FullBuild, SplicesTheMemoisedRunAndADiscardGivesTheTreeBack) {
  commit_once();
  ASSERT_EQ(core.commit.memo.flattened.count(5), 1u);
  const auto before = id_paths(core.tree.nodes);
  ASSERT_EQ(before.size(), 5u);  // root, label, card, face, back
  const std::uint64_t generation = core.commit.memo.generation;

  const void* label_text = core.tree.nodes[1].text.get();
  ASSERT_NE(label_text, nullptr);
  commit::Measured m = measure();
  EXPECT_EQ(core.commit.memo.generation, generation + 1);
  // The card's three nodes moved over from the committed tree, kept paths and all; the label,
  // proved unchanged, was kept whole before it.
  ASSERT_EQ(m.spans.size(), 2u);
  EXPECT_EQ(m.spans[0], (commit::memo_reuse::ReuseSpan{1, 1, 1, true, true, true}));
  EXPECT_EQ(m.spans[1], (commit::memo_reuse::ReuseSpan{2, 2, 3, true, true}));
  ASSERT_TRUE(m.pending.has_value());
  EXPECT_TRUE(std::any_of(m.pending->begin(), m.pending->end(), [](const auto& p) { return p.tag == 5; }));
  EXPECT_FALSE(m.matches.empty());  // the root took its old path string
  EXPECT_EQ(veda::testing_rig::ids_of(m.nodes), veda::testing_rig::ids_of(core.tree.nodes));
  for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(core.tree.nodes[i].moved, 1) << i;
  // The cache is back in the commit state with its runs and its path buffer.
  EXPECT_EQ(core.commit.memo.flattened.count(5), 1u);
  EXPECT_GE(core.commit.memo.path_buffer.capacity(), 128u);

  core.commit.discard_measured(core.tree.nodes, core.tree.spare, std::move(m));
  EXPECT_EQ(id_paths(core.tree.nodes), before);
  // The label, kept at its place in the measured buffer, came back whole with its text.
  EXPECT_EQ(core.tree.nodes[1].text.get(), label_text);
  EXPECT_EQ(core.tree.nodes[1].text->text, "aaaa bbbb cccc");

  // Applied, the run is stored again at its place.
  commit_once();
  EXPECT_EQ(id_paths(core.tree.nodes), before);
  ASSERT_EQ(core.commit.memo.flattened.count(5), 1u);
  EXPECT_EQ(core.commit.memo.flattened.at(5).first, 2u);
  EXPECT_EQ(core.commit.memo.flattened.at(5).count, 3u);
}

TEST_F(FullBuild, TextIsMeasuredWithTheWindowsTextSystem) {
  commit_once();
  // 70 points of text wrap at the 60-point column into "aaaa bbbb" and "cccc".
  const Node& label = core.tree.nodes.at(1);
  ASSERT_TRUE(label.text);
  EXPECT_FLOAT_EQ(label.local[2], 60);
  EXPECT_FLOAT_EQ(label.local[3], 25);
  EXPECT_TRUE(label.text_layout);
}

TEST_F(FullBuild, ContentHeightSolvesTheViewAndKeepsTheRetainedState) {
  rt.app.with_card = false;
  commit_once();
  core.commit.kept = true;
  const auto before = id_paths(core.tree.nodes);
  const std::size_t slots = core.commit.layout.key_map.size();
  auto driver = rt.driver();

  // Two wrapped lines, whatever the viewport's own height.
  EXPECT_FLOAT_EQ(core.content_height(driver), 25);
  rt.app.label = "aaaa bbbb cccc dddd eeee";  // three lines
  EXPECT_FLOAT_EQ(core.content_height(driver), 37.5f);

  EXPECT_EQ(id_paths(core.tree.nodes), before);
  EXPECT_EQ(core.commit.layout.key_map.size(), slots);
  EXPECT_TRUE(core.commit.kept);
  // No layout was handed to the thrown-away tree.
  for (const Node& n : core.tree.nodes) EXPECT_TRUE(!n.text || n.text_layout) << n.path;
  // The kept store still answers for the committed tree.
  for (const Node& n : core.tree.nodes) EXPECT_EQ(core.commit.layout.slot_of(n.id), n.layout) << n.path;
}

}  // namespace
