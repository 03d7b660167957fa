#include "commit/node_rig.hpp"

#include <veda/el/anchor.hpp>
#include <veda/el/sticky.hpp>
#include <veda/el/visual.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/motion/unseen_presence.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using veda::runtime::Node;
using veda::runtime::NodeId;
using veda::runtime::commit::memo_reuse::ReuseSpan;
using veda::testing_rig::node_at;
namespace unseen = veda::runtime::motion::unseen_presence;

// Two trees and the last frame's tables, walked in a 200 × 200 viewport.
struct UnseenRig {
  std::vector<Node> old_nodes;
  std::vector<Node> new_nodes;
  std::vector<std::uint8_t> drew;
  std::vector<ReuseSpan> spans;
  veda::runtime::NodeIndex index;
  std::vector<float> scroll_shift;
  std::vector<float> stick_shift;
  std::vector<veda::runtime::scroll::StickyFrame> sticky;
  bool positioned = false;

  std::vector<std::uint8_t> run() {
    index.rebuild(new_nodes);
    unseen::UnseenInput in;
    in.old_nodes = old_nodes;
    in.new_nodes = new_nodes;
    in.drew = drew;
    in.spans = spans;
    in.index = &index;
    in.viewport = {200, 200};
    in.positioned = positioned;
    in.scroll_shift = scroll_shift;
    in.stick_shift = stick_shift;
    in.sticky = sticky;
    std::vector<std::size_t> old_index;
    std::vector<std::uint8_t> out;
    unseen::unseen_before_and_after(in, old_index, out);
    return out;
  }
};

Node unseen_root() { return node_at(1, std::nullopt, {0, 0, 200, 200}); }

Node unseen_scroller(NodeId id, std::size_t parent) {
  Node n = node_at(id, parent, {0, 0, 200, 100});
  n.cold.deref_mut().rare.scroll_mode = 0;
  return n;
}

TEST(Unseen, ANewNodeUnderATransparentParent) {
  struct Case {
    float parent_opacity;
    std::vector<std::uint8_t> expected;
  };
  const Case cases[] = {
      {0.001f, {0, 1, 1}},
      {0.5f, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parent_opacity);
    UnseenRig rig;
    rig.old_nodes = {unseen_root()};
    Node parent = node_at(2, 0, {0, 0, 50, 50});
    parent.visual.opacity = c.parent_opacity;
    rig.new_nodes = {unseen_root(), parent, node_at(3, 1, {0, 0, 20, 20})};
    EXPECT_EQ(rig.run(), c.expected);
  }
}

TEST(Unseen, ANodeScrolledOutOfItsScrollerUnlessItsShadowReachesIn) {
  struct Case {
    const char* name;
    float shadow_dy;
    bool inset;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {"no shadow", 0, false, 1},
      {"a shadow reaching into the viewport", -160, false, 0},
      {"a shadow short of it", -100, false, 1},
      {"an inset shadow", -160, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnseenRig rig;
    rig.old_nodes = {unseen_root(), unseen_scroller(2, 0)};
    Node row = node_at(3, 1, {0, 250, 200, 270});
    if (c.shadow_dy != 0) {
      veda::el::visuals::Shadow shadow;
      shadow.y = c.shadow_dy;
      shadow.inset = c.inset;
      row.visual.cold.deref_mut().shadows.push_back(shadow);
    }
    rig.new_nodes = {unseen_root(), unseen_scroller(2, 0), row};
    const auto flags = rig.run();
    ASSERT_EQ(flags.size(), 3u);
    EXPECT_EQ(flags[2], c.expected);
    EXPECT_EQ(flags[1], 0);  // the scroller itself was there and is visible
  }
}

TEST(Unseen, TheScrollShiftOfTheLastFrameMovesTheClip) {
  // The content column was drawn 200 points up: a new row at y 250 now shows in the scroller.
  UnseenRig rig;
  rig.positioned = true;
  Node column = node_at(3, 1, {0, 0, 200, 400});
  rig.old_nodes = {unseen_root(), unseen_scroller(2, 0), column};
  rig.scroll_shift = {0, 0, -200};
  rig.new_nodes = {unseen_root(), unseen_scroller(2, 0), column, node_at(4, 2, {0, 250, 200, 270})};
  EXPECT_EQ(rig.run(), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  rig.scroll_shift = {0, 0, 0};
  EXPECT_EQ(rig.run(), (std::vector<std::uint8_t>{0, 0, 0, 1}));
}

TEST(Unseen, VisibilityReachesAncestorsAndAnchorsUseTheViewport) {
  UnseenRig rig;
  rig.old_nodes = {unseen_root()};
  // A box outside the viewport whose child overflows into it; a clipping box whose anchored
  // child is judged against the viewport, while a plain child is clipped away.
  Node parent = node_at(2, 0, {300, 0, 350, 50});
  Node overflow = node_at(3, 1, {100, 0, 350, 50});
  Node clipper = unseen_scroller(4, 0);
  clipper.rect = {0, 150, 200, 180};
  Node anchored = node_at(5, 3, {10, 10, 40, 40});
  anchored.cold.deref_mut().rare.anchor = veda::el::anchor::Anchor{};
  Node hidden = node_at(6, 3, {10, 10, 40, 40});
  rig.new_nodes = {unseen_root(), parent, overflow, clipper, anchored, hidden};
  EXPECT_EQ(rig.run(), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 1}));
}

TEST(Unseen, AnOldNodeThatDrewNothingIsUnseenOnlyWhileItStaysHidden) {
  struct Case {
    const char* name;
    std::uint8_t drew;
    float opacity;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {"drew nothing, still hidden", 0, 0, 1},
      {"drew nothing, shown now", 0, 1, 0},
      {"drew, hidden now", 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnseenRig rig;
    Node old_child = node_at(2, 0);
    old_child.visual.opacity = 0;
    rig.old_nodes = {unseen_root(), old_child};
    rig.drew = {1, c.drew};
    Node child = node_at(2, 0);
    child.visual.opacity = c.opacity;
    rig.new_nodes = {unseen_root(), child, node_at(3, 0)};
    const auto flags = rig.run();
    ASSERT_EQ(flags.size(), 3u);
    EXPECT_EQ(flags[1], c.expected);
  }
}

TEST(Unseen, TheWalkIsSkippedWhenNoNodeCanBeUnseen) {
  struct Case {
    const char* name;
    std::size_t old_count;
    std::size_t new_count;
    std::vector<std::uint8_t> drew;
    std::vector<ReuseSpan> spans;
    bool walks;
  };
  const Case cases[] = {
      {"first commit", 0, 3, {}, {}, false},
      {"no smaller and every node drew", 3, 3, {1, 1, 1}, {}, false},
      {"no smaller, drew flags not computed", 3, 2, {}, {}, false},
      {"a hidden node mounted again", 3, 3, {1, 0, 1}, {}, true},
      {"a hidden node inside a reused span", 3, 3, {1, 0, 1}, {{1, 1, 1, true, false}}, false},
      {"a hidden node that left", 3, 1, {1, 0, 0}, {}, false},
      {"a larger tree", 2, 3, {1, 1}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnseenRig rig;
    for (NodeId id = 1; id <= c.old_count; ++id)
      rig.old_nodes.push_back(node_at(id, id == 1 ? std::nullopt : std::optional<std::size_t>(0)));
    for (NodeId id = 1; id <= c.new_count; ++id) {
      // Every new node is hidden, so a walk would flag some.
      rig.new_nodes.push_back(node_at(id, id == 1 ? std::nullopt : std::optional<std::size_t>(0)));
      rig.new_nodes.back().visual.opacity = 0;
    }
    rig.drew = c.drew;
    rig.spans = c.spans;
    EXPECT_EQ(!rig.run().empty(), c.walks);
  }
}

TEST(Unseen, CrossedStickyBoundsSkipTheStickyShift) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float lower;
    float upper;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {"ordered: pinned into view", 0, 80, 0},
      {"crossed", 80, 0, 1},
      {"not a number", nan, 80, 1},
      {"unbounded", -inf, inf, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnseenRig rig;
    rig.positioned = true;
    Node header = node_at(3, 1, {0, 300, 200, 320});
    header.cold.deref_mut().rare.sticky = zevo_zovi::Boxed<veda::el::sticky::Sticky>::make(veda::el::sticky::Sticky{0});
    rig.old_nodes = {unseen_root(), unseen_scroller(2, 0), header};
    rig.drew = {1, 1, 0};
    rig.stick_shift = {0, 0, -300};
    rig.sticky = {{}, {0, c.lower, c.upper, 0, 0}, {}};  // the header's containing block
    rig.new_nodes = {unseen_root(), unseen_scroller(2, 0), header};
    const auto flags = rig.run();
    ASSERT_EQ(flags.size(), 3u);
    EXPECT_EQ(flags[2], c.expected);
  }
}

TEST(DrewNothing, TransparentOrUndrawnSubtrees) {
  using Record = veda::runtime::paint::state::PaintRecord;
  std::vector<Node> nodes = {unseen_root(), node_at(2, 0), node_at(3, 1), node_at(4, 0)};
  auto record = [](bool drawn, float opacity) {
    Record r;
    r.drawn = drawn;
    r.opacity = opacity;
    return r;
  };
  // The root and node 2 drew nothing themselves; node 3 drew inside 2; node 4 drew faintly.
  const std::vector<Record> records = {record(false, 1), record(false, 1), record(true, 1), record(true, 0.001f)};
  std::vector<std::uint8_t> out;
  unseen::drew_nothing(nodes, records, out);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 0, 0, 1}));
  unseen::drew_nothing(nodes, std::span<const Record>(records).first(3), out);
  EXPECT_TRUE(out.empty());  // records of another tree

  veda::runtime::RuntimeCore core(true, nullptr, 200, 200, 2);
  core.tree.nodes = nodes;
  core.paint.records = records;
  EXPECT_TRUE(core.drew_nothing().empty());  // painting has not drawn this tree yet
  core.tree.rows_drawn = 1;
  EXPECT_EQ(core.drew_nothing(), (std::vector<std::uint8_t>{0, 0, 0, 1}));
}

}  // namespace
