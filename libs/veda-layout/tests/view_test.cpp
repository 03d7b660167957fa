#include <veda_layout/stack.hpp>
#include <veda_layout/view.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace {

using flexgrid::AvailableSpace;
using flexgrid::Dim;
using veda_layout::LayoutStore;
using veda_layout::LayoutStoreView;
using veda_layout::style::CompactStyle;

// A tree given as nodes in pre-order with their parents, synced children first the way flatten
// does it.
struct VwNode {
  std::optional<std::size_t> parent;
  CompactStyle style;
  std::optional<std::uint64_t> measure;
};

std::vector<std::uint32_t> vw_sync(LayoutStore& s, const std::vector<VwNode>& nodes) {
  std::vector<std::uint32_t> slots(nodes.size());
  s.begin_pass();
  // Children first: walk the pre-order list backwards, keeping each parent's children in order.
  std::vector<std::vector<std::size_t>> kids(nodes.size());
  for (std::size_t i = 1; i < nodes.size(); ++i) kids[*nodes[i].parent].push_back(i);
  auto visit = [&](auto& self, std::size_t i) -> bool {
    const std::size_t start = s.build_stack.size();
    bool child_dirty = false;
    for (std::size_t c : kids[i]) child_dirty = self(self, c) || child_dirty;
    auto r = s.sync_node(100 + i, static_cast<std::uint32_t>(i), nodes[i].style, nodes[i].measure, false, start,
                         child_dirty);
    s.build_stack.push_back(r.slot);
    slots[i] = r.slot;
    return r.dirty;
  };
  visit(visit, 0);
  s.finish_flatten();
  return slots;
}

flexgrid::Size<AvailableSpace> vw_space(float w, float h) {
  return {AvailableSpace::definite(w), AvailableSpace::definite(h)};
}

CompactStyle vw_sized(float w, float h) {
  CompactStyle s;
  s.set_width(Dim::length(w));
  s.set_height(Dim::length(h));
  return s;
}

TEST(LayoutStoreView, SnappingColumnRoundsChildHeights) {
  struct Case {
    const char* name;
    std::uint8_t flow;  // direction and wrap bits of the container
    bool snap;
    float height;  // the child's laid-out height
  };
  const Case cases[] = {
      {"single-line column with snapping", 1, true, 21.0f},
      {"the same child in a row", 0, true, 20.5f},
      {"a wrapping column", 1 | (1 << 2), true, 20.5f},
      {"a column without snapping", 1, false, 20.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompactStyle column = vw_sized(100, 100);
    column.flow = c.flow;
    column.set_snap_children(c.snap);
    CompactStyle child = vw_sized(10, 20.5f);
    child.flex_shrink = 0;
    // A grandchild of the snapping container is never rounded.
    CompactStyle inner;
    inner.flow = 1;
    CompactStyle grandchild = vw_sized(5, 7.5f);
    grandchild.flex_shrink = 0;
    LayoutStore s;
    const auto slots = vw_sync(s, {{std::nullopt, column, std::nullopt},
                                   {0, child, std::nullopt},
                                   {0, inner, std::nullopt},
                                   {2, grandchild, std::nullopt}});
    LayoutStoreView view(s, 1, nullptr);
    view.compute_root(slots[0], vw_space(100, 100));
    EXPECT_EQ(s.size(slots[1]).height, c.height);
    EXPECT_EQ(s.size(slots[3]).height, 7.5f);
    EXPECT_FALSE(view.snap);
  }
}

TEST(LayoutStoreView, DisplayNoneSubtreeIsZeroedWithEmptyCaches) {
  CompactStyle none;
  none.box = 4;
  const std::vector<VwNode> tree = {{std::nullopt, vw_sized(200, 200), std::nullopt},
                                    {0, vw_sized(50, 50), std::nullopt},
                                    {1, vw_sized(20, 20), 1},
                                    {0, vw_sized(30, 30), std::nullopt}};
  LayoutStore s;
  auto slots = vw_sync(s, tree);
  {
    LayoutStoreView view(s, 1, nullptr);
    view.compute_root(slots[0], vw_space(200, 200));
  }
  ASSERT_EQ(s.size(slots[2]).width, 20.0f);
  ASSERT_FALSE(s.slots[slots[2]].cache.is_empty());
  // Node 1 is hidden: its subtree had results and caches, and keeps neither.
  std::vector<VwNode> hidden = tree;
  hidden[1].style = none;
  slots = vw_sync(s, hidden);
  LayoutStoreView view(s, 1, nullptr);
  view.compute_root(slots[0], vw_space(200, 200));
  for (std::size_t i : {1u, 2u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s.slots[slots[i]].result, (std::array<float, 8>{}));
    EXPECT_TRUE(s.slots[slots[i]].cache.is_empty());
  }
  EXPECT_EQ(s.size(slots[3]).width, 30.0f);
}

TEST(LayoutStoreView, LeavesMeasureThroughTheCallback) {
  // A childless container measures 0 x 0 but keeps its own padding; a measured leaf answers
  // through the callback with its node index.
  CompactStyle padded;
  padded.set_padding_all(Dim::length(6));
  CompactStyle row;
  row.flow = 0;
  std::vector<std::uint32_t> asked;
  LayoutStore s;
  const auto slots = vw_sync(s, {{std::nullopt, vw_sized(300, 100), std::nullopt},
                                 {0, padded, std::nullopt},
                                 {0, CompactStyle(), 7}});
  LayoutStoreView view(s, 2, [&](std::uint32_t node, flexgrid::OptSize, flexgrid::Size<AvailableSpace>) {
    asked.push_back(node);
    return flexgrid::Size<float>{40, 10};
  });
  view.compute_root(slots[0], vw_space(300, 100));
  EXPECT_EQ(s.size(slots[1]).width, 12.0f);
  EXPECT_EQ(s.size(slots[1]).height, 100.0f);  // stretched in the row
  EXPECT_EQ(s.size(slots[2]).width, 40.0f);
  ASSERT_FALSE(asked.empty());
  for (std::uint32_t n : asked) EXPECT_EQ(n, 2u);
  // A second solve of the unchanged store answers from the caches.
  const std::size_t first = view.computed;
  LayoutStoreView again(s, 2, [&](std::uint32_t, flexgrid::OptSize, flexgrid::Size<AvailableSpace>) {
    ADD_FAILURE() << "measured again";
    return flexgrid::Size<float>{};
  });
  again.compute_root(slots[0], vw_space(300, 100));
  EXPECT_GT(first, 0u);
  EXPECT_EQ(again.computed, 0u);
}

// A row 400 wide of 40 columns of four measured leaves, in pre-order; node ids follow the
// positions, so the same board synced again keeps its slots. Only the row has children
// enough to record its steps.
struct VwBoard {
  std::vector<VwNode> nodes;
  std::vector<flexgrid::Size<float>> sizes;  // per node; read for the leaves

  VwBoard() {
    CompactStyle root = vw_sized(400, 300);
    root.flow = 0;
    nodes.push_back({std::nullopt, root, std::nullopt});
    sizes.push_back({});
    for (std::size_t c = 0; c < 40; ++c) {
      CompactStyle column;
      column.flow = 1;
      nodes.push_back({0, column, std::nullopt});
      sizes.push_back({});
      const std::size_t at = nodes.size() - 1;
      for (std::size_t l = 0; l < 4; ++l) {
        nodes.push_back({at, CompactStyle(), 1});
        sizes.push_back({2.0f + static_cast<float>(l), 10});
      }
    }
  }
  std::size_t column(std::size_t c) const { return 1 + 5 * c; }
  std::size_t leaf(std::size_t c, std::size_t l) const { return column(c) + 1 + l; }
};

struct VwSolved {
  std::vector<std::array<float, 8>> boxes;  // per node
  std::size_t replayed = 0;
  std::size_t untouched = 0;
  std::vector<std::uint32_t> moved;  // the store's moved slots, sorted, once each
};

VwSolved vw_solve(LayoutStore& s, const std::vector<std::uint32_t>& slots, const VwBoard& b, float width) {
  LayoutStoreView view(s, 1, [&](std::uint32_t node, flexgrid::OptSize known, flexgrid::Size<AvailableSpace>) {
    return flexgrid::Size<float>{known.width.value_or(b.sizes[node].width),
                                 known.height.value_or(b.sizes[node].height)};
  });
  view.compute_root(slots[0], vw_space(width, 300));
  VwSolved out;
  for (std::uint32_t slot : slots) out.boxes.push_back(s.slot(slot).result);
  out.replayed = view.replayed;
  out.untouched = view.untouched;
  out.moved = s.moved;
  std::sort(out.moved.begin(), out.moved.end());
  out.moved.erase(std::unique(out.moved.begin(), out.moved.end()), out.moved.end());
  return out;
}

// A flex container whose own style, children and request stand asks its children again instead
// of running the algorithm, and takes its old answer when theirs are the same; a child whose
// cache did not change since is not asked at all. Whatever the change, the boxes are those a
// fresh store solves, and the store names exactly the slots whose boxes moved.
TEST(LayoutStoreView, AContainerWhoseDescendantChangedReplaysOnlyWhenItsChildrenAnswerAlike) {
  struct Case {
    const char* name;
    void (*change)(VwBoard&);
    float width;
    bool replays;
  };
  const Case cases[] = {
      {"a leaf measured again at its old size", [](VwBoard& b) { b.nodes[b.leaf(0, 0)].measure = 2; }, 400, true},
      {"a leaf grows", [](VwBoard& b) {
         b.nodes[b.leaf(0, 0)].measure = 2;
         b.sizes[b.leaf(0, 0)] = {90, 30};
       }, 400, false},
      // The column's own answers stay; only the row's algorithm reads its grow factor.
      {"a column takes the row's free room", [](VwBoard& b) {
         b.nodes[b.column(1)].style.set_grow(1);
         b.nodes[b.leaf(0, 0)].measure = 2;
       }, 400, false},
      // The leaf would answer the old request as before, but its column asks another one; the
      // column's size stands, so the row replays.
      {"a leaf aligns to its column's end", [](VwBoard& b) {
         b.nodes[b.leaf(2, 1)].style.align_self = flexgrid::item_align::END;
         b.nodes[b.leaf(2, 3)].measure = 2;
       }, 400, true},
      {"the room narrows", [](VwBoard& b) { b.nodes[b.leaf(0, 0)].measure = 2; }, 300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VwBoard before;
    LayoutStore kept;
    const auto kept_slots = vw_sync(kept, before.nodes);
    const VwSolved first = vw_solve(kept, kept_slots, before, 400);
    // The commit ends: the boxes are placed.
    std::uint32_t root = kept_slots[0];
    kept.compact_with_root(root, [](std::uint32_t, std::uint32_t) {});
    ASSERT_TRUE(kept.moved.empty());
    VwBoard after;
    c.change(after);
    const auto slots = vw_sync(kept, after.nodes);
    const VwSolved again = vw_solve(kept, slots, after, c.width);
    LayoutStore fresh;
    const VwSolved whole = vw_solve(fresh, vw_sync(fresh, after.nodes), after, c.width);
    EXPECT_EQ(whole.replayed, 0u);
    EXPECT_EQ(again.replayed > 0, c.replays) << again.replayed;
    // Of the forty columns only the changed one is asked again.
    if (c.replays) {
      EXPECT_GT(again.untouched, 0u);
    }
    ASSERT_EQ(again.boxes.size(), whole.boxes.size());
    std::vector<std::uint32_t> moved;
    for (std::size_t i = 0; i < whole.boxes.size(); ++i) {
      EXPECT_EQ(again.boxes[i], whole.boxes[i]) << "node " << i;
      if (again.boxes[i] != first.boxes[i]) moved.push_back(slots[i]);
    }
    std::sort(moved.begin(), moved.end());
    EXPECT_EQ(again.moved, moved);
  }
}

// A container of few children records its steps only once it is laid out again after a change
// below it, and replays from the next change on; its untouched siblings record nothing.
TEST(LayoutStoreView, ASmallContainerReplaysOnceAChangeBelowItCameBack) {
  VwBoard board;
  LayoutStore kept;
  std::uint32_t root = 0;
  std::vector<std::size_t> replayed;
  for (std::uint64_t key = 1; key <= 3; ++key) {
    board.nodes[board.leaf(0, 0)].measure = key;  // measured again, at its old size
    const auto slots = vw_sync(kept, board.nodes);
    const VwSolved solved = vw_solve(kept, slots, board, 400);
    replayed.push_back(solved.replayed);
    LayoutStore fresh;
    const VwSolved whole = vw_solve(fresh, vw_sync(fresh, board.nodes), board, 400);
    ASSERT_EQ(solved.boxes.size(), whole.boxes.size());
    for (std::size_t i = 0; i < whole.boxes.size(); ++i) EXPECT_EQ(solved.boxes[i], whole.boxes[i]) << "node " << i;
    EXPECT_FALSE(kept.replays.contains(slots[board.column(1)]));
    root = slots[0];
    kept.compact_with_root(root, [](std::uint32_t, std::uint32_t) {});
  }
  // The row replays from the second solve on; its first column joins it from the third, once
  // for each request the row makes of it.
  ASSERT_EQ(replayed.size(), 3u);
  EXPECT_EQ(replayed[0], 0u);
  EXPECT_EQ(replayed[1], 1u);
  EXPECT_GT(replayed[2], 1u);
}

// The shape of a settings pane: a scroll area 100 high holding a column of five 50-high rows,
// each a row with a measured label. The column takes its height from the rows, whatever the
// room, and the area scrolls.
TEST(LayoutStoreView, ScrollAreaColumnTakesItsHeightFromItsRows) {
  struct Case {
    const char* name;
    flexgrid::Display display;
    flexgrid::FlexDirection direction;
    std::uint8_t align_items;
  };
  const Case cases[] = {
      {"block area", flexgrid::Display::Block, flexgrid::FlexDirection::Row, 0},
      {"row area, items at the start", flexgrid::Display::Flex, flexgrid::FlexDirection::Row,
       flexgrid::item_align::FLEX_START},
      {"column area", flexgrid::Display::Flex, flexgrid::FlexDirection::Column, 0},
      {"grid area", flexgrid::Display::Grid, flexgrid::FlexDirection::Row, flexgrid::item_align::START},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flexgrid::Style area;
    area.display = c.display;
    area.flex_direction = c.direction;
    area.align_items = {c.align_items, 0};
    area.width = Dim::length(300);
    area.height = Dim::length(100);
    area.overflow_x = flexgrid::Overflow::Hidden;
    area.overflow_y = flexgrid::Overflow::Scroll;
    CompactStyle column;
    column.flow = 1;
    CompactStyle row;
    row.set_height(Dim::length(50));
    std::vector<VwNode> tree = {{std::nullopt, veda_layout::style::from_style(area), std::nullopt},
                                {0, column, std::nullopt}};
    for (std::size_t i = 0; i < 5; ++i) {
      tree.push_back({1, row, std::nullopt});
      tree.push_back({tree.size() - 1, CompactStyle(), 10 + i});
    }
    LayoutStore s;
    const auto slots = vw_sync(s, tree);
    LayoutStoreView view(s, 1, [](std::uint32_t, flexgrid::OptSize known, flexgrid::Size<AvailableSpace>) {
      return flexgrid::Size<float>{known.width.value_or(80), known.height.value_or(16)};
    });
    view.compute_root(slots[0], vw_space(800, 600));
    EXPECT_EQ(s.size(slots[0]).height, 100.0f);
    EXPECT_EQ(s.size(slots[1]).height, 250.0f);
    for (std::size_t i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(s.size(slots[2 + 2 * i]).height, 50.0f);
      EXPECT_EQ(s.slots[slots[2 + 2 * i]].location().y, 50.0f * static_cast<float>(i));
    }
  }
}

TEST(LayoutStoreView, DeepTreeSolvesThroughStackGrowth) {
  // A chain this deep would overflow the thread's stack without growth.
  constexpr std::size_t DEPTH = 50'000;
  LayoutStore s = LayoutStore::with_capacity(DEPTH);
  s.begin_pass();
  std::uint32_t leaf = 0;
  for (std::size_t d = DEPTH; d-- > 0;) {
    CompactStyle st;
    st.flow = 1;
    if (d + 1 == DEPTH) st = vw_sized(3, 4);
    const std::size_t start = d + 1 == DEPTH ? 0 : s.build_stack.size() - 1;
    auto r = s.sync_node(d + 1, static_cast<std::uint32_t>(d), std::move(st), std::nullopt, false, start, false);
    s.build_stack.push_back(r.slot);
    if (d + 1 == DEPTH) leaf = r.slot;
  }
  const std::uint32_t root = s.build_stack.back();
  s.finish_flatten();
  const std::size_t before = veda_layout::stack::segments_used();
  LayoutStoreView view(s, 1, nullptr);
  view.compute_root(root, {AvailableSpace::definite(100), AvailableSpace::max_content()});
  EXPECT_GT(veda_layout::stack::segments_used(), before);
  EXPECT_EQ(s.size(leaf).height, 4.0f);
  EXPECT_EQ(s.size(root).height, 4.0f);
}

TEST(StackGrowth, RunsInPlaceWithRoomAndOnASegmentWithout) {
  const std::size_t before = veda_layout::stack::segments_used();
  int ran = 0;
  veda_layout::stack::maybe_grow(1024, veda_layout::stack::SEGMENT, [&] { ++ran; });
  EXPECT_EQ(veda_layout::stack::segments_used(), before);
  // A red zone larger than any stack forces a segment; the work sees the segment's room.
  std::optional<std::size_t> inside;
  veda_layout::stack::maybe_grow(std::size_t{1} << 40, veda_layout::stack::SEGMENT, [&] {
    ++ran;
    inside = veda_layout::stack::remaining();
  });
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(veda_layout::stack::segments_used(), before + 1);
  ASSERT_TRUE(inside);
  EXPECT_LT(*inside, veda_layout::stack::SEGMENT);
  EXPECT_GT(*inside, veda_layout::stack::SEGMENT / 2);
}

}  // namespace
