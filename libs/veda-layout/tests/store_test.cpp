#include <veda_layout/store.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using flexgrid::LayoutOutput;
using veda_layout::LayoutStore;
using veda_layout::RetainedSlot;
using veda_layout::style::CompactStyle;

// One node of a tree synced children first: its id, its children (positions in the list),
// and its measure key.
struct LsNode {
  std::uint64_t id;
  std::vector<int> children;
  std::optional<std::uint64_t> measure;
  float width = 0;
};

// Syncs node i and its subtree the way flatten does, returning whether it came back dirty.
bool ls_sync(LayoutStore& s, const std::vector<LsNode>& tree, int i, std::vector<bool>& dirty) {
  const std::size_t start = s.build_stack.size();
  bool child_dirty = false;
  for (int c : tree[i].children) child_dirty = ls_sync(s, tree, c, dirty) || child_dirty;
  CompactStyle st;
  st.width = tree[i].width;
  auto r = s.sync_node(tree[i].id, static_cast<std::uint32_t>(i), std::move(st), tree[i].measure, false, start,
                       child_dirty);
  s.build_stack.push_back(r.slot);
  dirty[static_cast<std::size_t>(i)] = r.dirty;
  return r.dirty;
}

std::vector<bool> ls_pass(LayoutStore& s, const std::vector<LsNode>& tree) {
  std::vector<bool> dirty(tree.size());
  s.begin_pass();
  ls_sync(s, tree, 0, dirty);
  s.finish_flatten();
  return dirty;
}

flexgrid::LayoutInput ls_request() {
  flexgrid::LayoutInput in;
  in.run_mode = flexgrid::RunMode::ComputeSize;
  return in;
}

// Puts an entry in every mapped slot's cache.
void ls_fill(LayoutStore& s) {
  for (auto& [id, slot] : s.key_map) s.slots[slot].cache.store(ls_request(), LayoutOutput::of_size({1, 1}));
}

//   1 ─┬ 2 ── 4 (text)
//      └ 3
const std::vector<LsNode> LS_TREE = {{1, {1, 2}, std::nullopt}, {2, {3}, std::nullopt}, {3, {}, std::nullopt},
                                     {4, {}, 0xABC}};

TEST(LayoutStore, NewStoreHasRoom) {
  LayoutStore s;
  EXPECT_GE(s.slots.capacity(), 32u);
  EXPECT_GE(s.node_index.capacity(), 32u);
  EXPECT_GE(s.children.capacity(), 32u);
  EXPECT_GE(s.build_stack.capacity(), 64u);
  EXPECT_TRUE(s.slots.empty());
  EXPECT_TRUE(s.key_map.empty());
}

TEST(LayoutStore, SameTreeTwiceIsClean) {
  LayoutStore s;
  for (bool d : ls_pass(s, LS_TREE)) EXPECT_TRUE(d);
  EXPECT_EQ(s.slots.size(), 4u);
  EXPECT_EQ(s.touched.size(), 4u);
  ls_fill(s);
  for (bool d : ls_pass(s, LS_TREE)) EXPECT_FALSE(d);
  for (const auto& slot : s.slots) EXPECT_FALSE(slot.cache.is_empty());
  EXPECT_EQ(s.touched.size(), 4u);  // nothing added twice
  EXPECT_EQ(s.live, 4u);
  // The children runs name the children's slots.
  const auto& root = s.slots[*s.slot_of(1)];
  ASSERT_EQ(root.child_count(), 2u);
  EXPECT_EQ(s.children[root.first_child], *s.slot_of(2));
  EXPECT_EQ(s.children[root.first_child + 1], *s.slot_of(3));
}

TEST(LayoutStore, ChangesDirtyTheNodeAndItsAncestors) {
  struct Case {
    const char* name;
    void (*change)(std::vector<LsNode>&);
    std::vector<bool> dirty;  // per node, in tree order
  };
  const Case cases[] = {
      {"measure key of the text", [](std::vector<LsNode>& t) { t[3].measure = 0xDEF; }, {true, true, false, true}},
      {"style of a leaf", [](std::vector<LsNode>& t) { t[2].width = 5; }, {true, false, true, false}},
      {"children reordered", [](std::vector<LsNode>& t) { t[0].children = {2, 1}; }, {true, false, false, false}},
      {"measure function gone", [](std::vector<LsNode>& t) { t[3].measure.reset(); }, {true, true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutStore s;
    ls_pass(s, LS_TREE);
    ls_fill(s);
    std::vector<LsNode> tree = LS_TREE;
    c.change(tree);
    const std::vector<bool> dirty = ls_pass(s, tree);
    EXPECT_EQ(dirty, c.dirty);
    for (std::size_t i = 0; i < tree.size(); ++i)
      EXPECT_EQ(s.slots[*s.slot_of(tree[i].id)].cache.is_empty(), c.dirty[i]) << i;
  }
}

TEST(LayoutStore, ConcealedTextIsMeasuredAtEverySync) {
  LayoutStore s;
  for (int pass = 0; pass < 2; ++pass) {
    s.begin_pass();
    auto r = s.sync_node(9, 0, CompactStyle(), 0, true, 0, false);
    EXPECT_TRUE(r.dirty);
    s.build_stack.push_back(r.slot);
    s.finish_flatten();
  }
}

TEST(LayoutStore, AGoneNodeFreesItsSlotForTheNext) {
  LayoutStore s;
  ls_pass(s, LS_TREE);
  const std::uint32_t gone = *s.slot_of(3);
  // Node 3 leaves: its slot stays mapped during the pass, then is freed.
  std::vector<LsNode> tree = {{1, {1}, std::nullopt}, {2, {2}, std::nullopt}, {4, {}, 0xABC}};
  s.begin_pass();
  std::vector<bool> dirty(3);
  ls_sync(s, tree, 0, dirty);
  EXPECT_TRUE(s.slot_of(3));
  s.finish_flatten();
  EXPECT_FALSE(s.slot_of(3));
  EXPECT_EQ(s.free_list, std::vector<std::uint32_t>{gone});
  EXPECT_EQ(s.live, 3u);
  // A new node takes it.
  tree[0].children = {1, 3};
  tree.push_back({5, {}, std::nullopt});
  ls_pass(s, tree);
  EXPECT_EQ(s.slot_of(5), gone);
  EXPECT_TRUE(s.free_list.empty());
  EXPECT_EQ(s.slots.size(), 4u);
}

TEST(LayoutStore, ResultAccessors) {
  LayoutStore s;
  s.begin_pass();
  const std::uint32_t slot = s.sync_node(1, 0, CompactStyle(), std::nullopt, false, 0, false).slot;
  flexgrid::Layout l;
  l.padding = {1, 2, 3, 4};
  l.location = {5, 6};
  l.size = {7, 8};
  s.slot_mut(slot).set_layout(l);
  EXPECT_EQ(s.padding(slot), l.padding);
  EXPECT_EQ(s.location(slot), l.location);
  EXPECT_EQ(s.size(slot), l.size);
}

// A result is noted as moved only when it differs bit for bit, each time it does, until the
// commit's compaction; a store that would note more than it has slots notes that all moved.
TEST(LayoutStore, OnlyAChangedResultIsNotedAsMoved) {
  struct Case {
    const char* name;
    std::vector<std::array<float, 8>> writes;  // to slot 0, in order
    std::size_t noted;
  };
  const std::array<float, 8> box{0, 0, 0, 0, 1, 2, 30, 40};
  std::array<float, 8> wider = box, negative_zero = box;
  wider[6] = 31;
  negative_zero[4] = -0.0f;
  negative_zero[0] = -0.0f;
  const Case cases[] = {
      {"the same box", {box}, 0},
      {"a wider box", {wider}, 1},
      {"a zero's sign", {negative_zero}, 1},
      {"there and back", {wider, box}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutStore s;
    s.begin_pass();
    const std::uint32_t slot = s.sync_node(1, 0, CompactStyle(), std::nullopt, false, 0, false).slot;
    for (std::uint64_t id = 2; id < 5; ++id) s.sync_node(id, 0, CompactStyle(), std::nullopt, false, 0, false);
    s.build_stack.clear();
    s.slots[slot].result = box;
    for (const auto& w : c.writes) s.set_result(slot, w);
    EXPECT_EQ(s.slots[slot].result, c.writes.back());
    EXPECT_EQ(s.moved.size(), c.noted);
    for (std::uint32_t m : s.moved) EXPECT_EQ(m, slot);
    std::uint32_t root = slot;
    s.compact_with_root(root, [](std::uint32_t, std::uint32_t) {});
    EXPECT_TRUE(s.moved.empty());
  }
  LayoutStore s;
  s.begin_pass();
  const std::uint32_t slot = s.sync_node(1, 0, CompactStyle(), std::nullopt, false, 0, false).slot;
  for (std::size_t i = 0; i <= s.slots.size(); ++i) s.set_result(slot, {0, 0, 0, 0, 0, 0, static_cast<float>(i + 1), 1});
  EXPECT_TRUE(s.moved_all);
  EXPECT_TRUE(s.moved.empty());
  std::uint32_t root = slot;
  s.compact_with_root(root, [](std::uint32_t, std::uint32_t) {});
  EXPECT_FALSE(s.moved_all);
}

// A store whose slot array has the given capacity and `keys` live slots.
LayoutStore ls_sized(std::size_t capacity, std::size_t keys) {
  LayoutStore s = LayoutStore::with_capacity(capacity);
  s.begin_pass();
  for (std::size_t i = 0; i < keys; ++i) {
    auto r = s.sync_node(100 + i, static_cast<std::uint32_t>(i), CompactStyle(), std::nullopt, false, 0, false);
    s.build_stack.clear();
    (void)r;
  }
  s.finish_flatten();
  return s;
}

TEST(LayoutStore, CompactionOnlyWhenFourTimesTheKeys) {
  struct Case {
    std::size_t capacity, keys;
    bool compacts;
    std::size_t after;  // the capacity after compaction
  };
  const Case cases[] = {{100, 20, true, 40}, {60, 20, false, 60}, {64, 2, false, 64}, {65, 2, true, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    LayoutStore s = ls_sized(c.capacity, c.keys);
    ASSERT_EQ(s.slots.capacity(), c.capacity);
    for (auto& [id, slot] : s.key_map) s.slots[slot].cache.store(ls_request(), LayoutOutput::of_size({1, 1}));
    std::vector<std::uint32_t> handles(c.keys, 0xFFFFFFFF);
    std::uint32_t root = *s.slot_of(100);
    s.compact_with_root(root, [&](std::uint32_t node, std::uint32_t slot) { handles.at(node) = slot; });
    EXPECT_TRUE(s.touched.empty());
    for (const auto& slot : s.slots) EXPECT_EQ(slot.child_word & RetainedSlot::TOUCHED, 0u);
    EXPECT_EQ(s.slots.capacity(), c.after);
    EXPECT_EQ(root, *s.slot_of(100));
    for (std::size_t i = 0; i < c.keys; ++i) {
      const std::uint32_t slot = *s.slot_of(100 + i);
      EXPECT_EQ(s.node_index[slot], i);
      EXPECT_EQ(s.slots[slot].cache.is_empty(), c.compacts);
      if (c.compacts) {
        EXPECT_EQ(handles[i], slot);
      }
    }
    if (c.compacts) {
      EXPECT_TRUE(s.free_list.empty());
    }
  }
}

TEST(LayoutStore, CompactionRenumbersChildrenRuns) {
  LayoutStore s = LayoutStore::with_capacity(200);
  // Many nodes come and go, leaving the live tree scattered over a large slot array.
  std::vector<LsNode> wide = {{1, {}, std::nullopt}};
  for (int i = 0; i < 120; ++i) {
    wide[0].children.push_back(i + 1);
    wide.push_back({static_cast<std::uint64_t>(1000 + i), {}, std::nullopt});
  }
  ls_pass(s, wide);
  ls_pass(s, LS_TREE);
  std::uint32_t root = *s.slot_of(1);
  std::vector<std::uint32_t> handles(4);
  s.compact_with_root(root, [&](std::uint32_t node, std::uint32_t slot) { handles.at(node) = slot; });
  ASSERT_EQ(s.slots.size(), 4u);
  EXPECT_EQ(root, *s.slot_of(1));
  for (std::size_t i = 0; i < LS_TREE.size(); ++i) EXPECT_EQ(handles[i], *s.slot_of(LS_TREE[i].id));
  // The next pass compares children runs in the new numbering: nothing changed.
  for (bool d : ls_pass(s, LS_TREE)) EXPECT_FALSE(d);
}

TEST(LayoutStore, ReuseSlotKeepsChildrenAndCache) {
  LayoutStore s;
  ls_pass(s, LS_TREE);
  ls_fill(s);
  // The next pass keeps node 2's subtree whole instead of syncing it.
  s.begin_pass();
  const std::uint32_t two = *s.slot_of(2), four = *s.slot_of(4);
  s.reuse_slot(four, 2);
  s.reuse_slot(two, 1);
  const std::size_t start = 0;
  s.build_stack = {two};
  auto three = s.sync_node(3, 3, CompactStyle(), std::nullopt, false, 1, false);
  s.build_stack.push_back(three.slot);
  auto root = s.sync_node(1, 0, CompactStyle(), std::nullopt, false, start, false);
  s.finish_flatten();
  EXPECT_FALSE(root.dirty);
  EXPECT_EQ(s.reached, 4u);
  EXPECT_EQ(s.live, 4u);
  const auto& kept = s.slots[two];
  ASSERT_EQ(kept.child_count(), 1u);
  EXPECT_EQ(s.children[kept.first_child], four);
  EXPECT_EQ(s.node_index[two], 1u);
  EXPECT_FALSE(kept.cache.is_empty());
}

TEST(LayoutStore, RekeyMovesSlotsAndFreesTheStaleOwner) {
  LayoutStore s;
  ls_pass(s, LS_TREE);
  ls_fill(s);
  const std::uint32_t two = *s.slot_of(2), four = *s.slot_of(4), three = *s.slot_of(3);
  // Node 2's subtree moves to ids 3 and 8; id 3 belonged to another slot, which goes stale.
  s.begin_pass();
  const veda_layout::store::Rekey batch[] = {{2, 3, two}, {4, 8, four}};
  s.rekey_and_reuse_batch(batch, 1);
  EXPECT_FALSE(s.slot_of(2));
  EXPECT_FALSE(s.slot_of(4));
  EXPECT_EQ(s.slot_of(3), two);
  EXPECT_EQ(s.slot_of(8), four);
  EXPECT_EQ(s.free_list, std::vector<std::uint32_t>{three});
  EXPECT_EQ(s.live, 3u);
  EXPECT_TRUE(s.slots[three].cache.is_empty());
  EXPECT_EQ(s.node_index[two], 1u);
  EXPECT_EQ(s.node_index[four], 2u);
  EXPECT_FALSE(s.slots[two].cache.is_empty());
  ASSERT_EQ(s.slots[two].child_count(), 1u);
  EXPECT_EQ(s.children[s.slots[two].first_child], four);
}

TEST(LayoutStore, ASlotHintCountsOnlyWhenTheSlotHoldsTheId) {
  // A store after one pass, then node 2 moved to the new id 7 and node 3 gone.
  const auto prepared = [] {
    LayoutStore s;
    ls_pass(s, LS_TREE);
    const std::uint32_t two = *s.slot_of(2), four = *s.slot_of(4);
    s.begin_pass();
    const veda_layout::store::Rekey batch[] = {{2, 7, two}, {4, 4, four}};
    s.rekey_and_reuse_batch(batch, 1);
    s.sync_node(1, 0, CompactStyle(), std::nullopt, false, 0, false);
    s.finish_flatten();
    return s;
  };
  const LayoutStore shape = prepared();
  const std::uint32_t seven = *shape.slot_of(7), four = *shape.slot_of(4);
  const std::uint32_t freed = shape.free_list.at(0);
  struct Case {
    const char* name;
    std::uint64_t id;
    std::uint32_t hint;
    std::optional<std::uint32_t> kept;  // the slot the id keeps; none: a new node
  };
  const Case cases[] = {
      {"its own slot", 4, four, four},
      {"another id's slot", 4, seven, four},
      {"out of range", 4, 999, four},
      {"no hint", 7, LayoutStore::UNREACHED, seven},
      {"the slot of a moved id", 2, seven, std::nullopt},
      {"a freed slot", 3, freed, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutStore s = prepared();
    const std::size_t keys = s.key_map.size();
    s.begin_pass();
    const auto r = s.sync_node(c.id, 0, CompactStyle(), std::nullopt, false, 0, false, c.hint);
    if (c.kept) {
      EXPECT_EQ(r.slot, *c.kept);
      EXPECT_EQ(s.key_map.size(), keys);
    } else {
      EXPECT_TRUE(r.dirty);
      EXPECT_EQ(s.key_map.size(), keys + 1);
      EXPECT_EQ(s.slot_of(c.id), r.slot);
    }
  }
}

TEST(LayoutStore, MarkAllDirtyKeepsRequestModes) {
  LayoutStore s;
  ls_pass(s, LS_TREE);
  flexgrid::LayoutInput in = ls_request();
  in.sizing_mode = flexgrid::SizingMode::ContentSize;
  for (auto& [id, slot] : s.key_map) s.slots[slot].cache.store(in, LayoutOutput::of_size({1, 1}));
  const std::uint8_t mode = s.slots[0].cache.mode();
  s.mark_all_dirty();
  for (const auto& slot : s.slots) {
    EXPECT_TRUE(slot.cache.is_empty());
    EXPECT_EQ(slot.cache.mode(), mode);
  }
}

TEST(LayoutStoreDeathTest, SlotOutOfRangeStops) {
  LayoutStore s;
  EXPECT_DEATH((void)s.slot(5), "out of range");
  EXPECT_DEATH(s.reuse_slot(5, 0), "out of range");
  const veda_layout::store::Rekey bad[] = {{1, 2, 7}};
  EXPECT_DEATH(s.rekey_and_reuse_batch(bad, 0), "out of range");
}

}  // namespace
