#include <veda_layout/store.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using flexgrid::LayoutOutput;
using veda_layout::LayoutStore;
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

TEST(LayoutStoreDeathTest, SlotOutOfRangeStops) {
  LayoutStore s;
  EXPECT_DEATH((void)s.slot(5), "out of range");
}

}  // namespace
