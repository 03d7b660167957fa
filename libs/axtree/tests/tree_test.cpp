#include <axtree/tree.hpp>

#include "deadline.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using axtree::Node;
using axtree::NodeId;
using axtree::Role;
using axtree::TreeUpdate;

Node node(Role role, std::vector<NodeId> children = {}, std::string label = "") {
  Node n;
  n.role = role;
  n.children = std::move(children);
  if (!label.empty()) n.label = std::move(label);
  return n;
}

TreeUpdate initial() {
  // 1 ─ 10 ─ 11, 12 ─ 121
  //   └ 20
  TreeUpdate u;
  u.tree = axtree::TreeDescription{1, "Test", "1"};
  u.nodes = {{1, node(Role::Window, {10, 20})},
             {10, node(Role::Group, {11, 12})},
             {11, node(Role::Button, {}, "ok")},
             {12, node(Role::Group, {121})},
             {121, node(Role::Label, {}, "deep")},
             {20, node(Role::Label, {}, "side")}};
  u.focus = 11;
  return u;
}

TEST(Tree, InitNeedsDescriptionAndRoot) {
  axtree::Tree t;
  TreeUpdate none = initial();
  none.tree.reset();
  EXPECT_FALSE(t.init(none));
  TreeUpdate rootless = initial();
  rootless.tree->root = 99;
  EXPECT_FALSE(t.init(rootless));
  EXPECT_TRUE(t.empty());
  ASSERT_TRUE(t.init(initial()));
  EXPECT_EQ(t.root(), 1u);
  EXPECT_EQ(t.focus(), 11u);
  EXPECT_EQ(t.parent(121), 12u);
  ASSERT_NE(t.node(20), nullptr);
  EXPECT_EQ(*t.node(20)->label, "side");
}

TEST(Tree, UpdatesReportOnlyRealChangesAndDropUnlistedSubtrees) {
  axtree::Tree t;
  ASSERT_TRUE(t.init(initial()));
  TreeUpdate same;
  same.nodes = {{11, node(Role::Button, {}, "ok")}};
  same.focus = 11;
  EXPECT_EQ(t.apply(same), axtree::Changes{});

  // 10 stops listing 12: 12 and 121 leave; 11 is relabelled; 30 arrives under the root.
  TreeUpdate u;
  u.nodes = {{10, node(Role::Group, {11})},
             {11, node(Role::Button, {}, "fine")},
             {1, node(Role::Window, {10, 20, 30})},
             {30, node(Role::Label, {}, "new")}};
  u.focus = 30;
  const auto c = t.apply(u);
  auto removed = c.removed;
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<NodeId>{12, 121}));
  EXPECT_EQ(c.added, (std::vector<NodeId>{30}));
  EXPECT_EQ(c.updated, (std::vector<NodeId>{10, 11, 1}));
  EXPECT_EQ(c.old_focus, NodeId{11});
  EXPECT_EQ(t.node(121), nullptr);
  EXPECT_EQ(t.parent(30), 1u);
  EXPECT_EQ(t.size(), 5u);
}

TEST(Tree, ChildMovedToAnotherParentStays) {
  axtree::Tree t;
  ASSERT_TRUE(t.init(initial()));
  TreeUpdate u;
  u.nodes = {{12, node(Role::Group, {})}, {20, node(Role::Group, {121})}};
  u.focus = 11;
  const auto c = t.apply(u);
  EXPECT_TRUE(c.removed.empty());
  EXPECT_EQ(t.parent(121), 20u);
  ASSERT_NE(t.node(121), nullptr);
}

TEST(Tree, ToRootComposesTransformsFromTheNodeUp) {
  axtree::Tree t;
  TreeUpdate u = initial();
  u.nodes[0].second.transform = axtree::Affine{{2, 0, 0, 2, 0, 0}};
  u.nodes[1].second.transform = axtree::Affine{{1, 0, 0, 1, 0, -120}};
  ASSERT_TRUE(t.init(u));
  const auto p = t.to_root(11).apply({10, 130});
  EXPECT_DOUBLE_EQ(p.x, 20);
  EXPECT_DOUBLE_EQ(p.y, 20);
}

using axtree_test::Deadline;

// Every node's way up ends, and the way down from the root meets each node once.
void expect_a_tree(const axtree::Tree& t, const std::vector<NodeId>& ids) {
  for (NodeId id : ids) (void)t.to_root(id);
  std::vector<NodeId> stack{t.root()}, seen;
  while (!stack.empty() && seen.size() <= t.size()) {
    const NodeId id = stack.back();
    stack.pop_back();
    seen.push_back(id);
    if (const auto* n = t.node(id))
      for (NodeId c : n->children)
        if (t.owns(id, c)) stack.push_back(c);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a node met twice";
}

TEST(Tree, ListingsThatWouldMakeACycleAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::pair<NodeId, Node>> nodes;
    std::vector<std::pair<NodeId, NodeId>> parents;  // (node, its parent after the update)
  };
  const Case cases[] = {
      {"a node listing itself", {{12, node(Role::Group, {121, 12})}}, {{12, 10}, {121, 12}}},
      {"a node listing its ancestor keeps the ancestor where it was",
       {{12, node(Role::Group, {121, 10})}}, {{10, 1}, {12, 10}, {121, 12}}},
      {"two nodes listing each other, both sent",
       {{10, node(Role::Group, {11, 12})}, {12, node(Role::Group, {121, 10})}}, {{10, 1}, {12, 10}}},
      {"a cycle of new nodes away from the root",
       {{30, node(Role::Group, {31})}, {31, node(Role::Group, {30})}}, {{30, 31}, {31, 0}}},
      {"the root listed as a child", {{20, node(Role::Group, {1})}}, {{1, 0}, {20, 1}}},
      {"a child listed by two parents belongs to the last", {{20, node(Role::Group, {121})}}, {{121, 20}}},
      {"a swap of parent and child in one update",
       {{1, node(Role::Window, {12, 20})}, {12, node(Role::Group, {121, 10})}, {10, node(Role::Group, {11})}},
       {{12, 1}, {10, 12}, {11, 10}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Deadline deadline;
    axtree::Tree t;
    ASSERT_TRUE(t.init(initial()));
    TreeUpdate u;
    u.nodes = c.nodes;
    u.focus = 11;
    t.apply(u);
    for (const auto& [id, parent] : c.parents) EXPECT_EQ(t.parent(id), parent) << id;
    expect_a_tree(t, {1, 10, 11, 12, 121, 20, 30, 31});
  }
}

}  // namespace
