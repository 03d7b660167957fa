#include "builders.hpp"

#include <velloran/layout_tree/retain.hpp>

#include <gtest/gtest.h>

namespace tree_test {
namespace {

// ---- JSON ----

TEST(LayoutTreeJson, WritesTheDocumentedForms) {
  struct Case {
    const char* name;
    LayoutTree tree;
    const char* json;
  };
  const Case cases[] = {
      {"empty", LayoutTree{}, R"({"root":{"Split":{"axis":"horizontal","children":[]}}})"},
      {"automatic pair", T(A(H, {CL(1), CL(2)})),
       R"({"root":{"Split":{"axis":"horizontal","auto_axis":true,"children":[{"weight":1,"node":{"Leaf":1}},{"weight":1,"node":{"Leaf":2}}]}}})"},
      {"leaf root", T(L(18446744073709551615ULL)), R"({"root":{"Leaf":18446744073709551615}})"},
      {"manual nested", T(M(V, {CL(3, 4294967295u), C(7, M(H, {CL(4)}))})),
       R"({"root":{"Split":{"axis":"vertical","children":[{"weight":4294967295,"node":{"Leaf":3}},{"weight":7,"node":{"Split":{"axis":"horizontal","children":[{"weight":1,"node":{"Leaf":4}}]}}}]}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base::json::encode(c.tree), c.json);
    auto back = base::json::decode<LayoutTree>(c.json);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, c.tree);
  }
}

TEST(LayoutTreeJson, ReadsLeniently) {
  // Keys in any order, unknown keys skipped, auto_axis false spelled out.
  auto tree = base::json::decode<LayoutTree>(
      R"({"extra":1,"root":{"Split":{"children":[{"node":{"Leaf":5},"weight":2,"x":null}],"auto_axis":false,"axis":"vertical"}}})");
  ASSERT_TRUE(tree.has_value()) << tree.error();
  EXPECT_EQ(*tree, T(M(V, {CL(5, 2)})));
}

TEST(LayoutTreeJson, RefusesMalformedTrees) {
  const char* bad[] = {
      R"({})",
      R"({"root":{"Leaf":-1}})",
      R"({"root":{"Leaf":"1"}})",
      R"({"root":{"Node":1}})",
      R"({"root":"Leaf"})",
      R"({"root":{"Leaf":1,"Split":{}}})",
      R"({"root":{"Split":{"axis":"diagonal","children":[]}}})",
      R"({"root":{"Split":{"children":[]}}})",
      R"({"root":{"Split":{"axis":"horizontal"}}})",
      R"({"root":{"Split":{"axis":"horizontal","children":[{"weight":4294967296,"node":{"Leaf":1}}]}}})",
      R"({"root":{"Split":{"axis":"horizontal","children":[{"node":{"Leaf":1}}]}}})",
      R"({"root":{"Split":{"axis":"horizontal","children":[{"weight":1}]}}})",
      R"({"root":{"Split":{"axis":"horizontal","axis":"vertical","children":[]}}})",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(base::json::decode<LayoutTree>(text).has_value());
  }
}

// ---- validate ----

TEST(LayoutTreeValidate, ReportsTheFirstFailure) {
  struct Case {
    const char* name;
    const char* json;
    std::vector<velloran::model::Slot> slots;
    const char* error;  // null: valid
  };
  const Case cases[] = {
      {"empty tree, no slots", R"({"root":{"Split":{"axis":"horizontal","children":[]}}})", slots({}), nullptr},
      {"pair", R"({"root":{"Split":{"axis":"horizontal","children":[{"weight":1,"node":{"Leaf":1}},{"weight":3,"node":{"Leaf":2}}]}}})",
       slots({2, 1}), nullptr},
      {"duplicate slot ids", R"({"root":{"Leaf":1}})", slots({1, 1}), "layout slots contain duplicate IDs"},
      {"duplicate leaf", R"({"root":{"Split":{"axis":"horizontal","children":[{"weight":1,"node":{"Leaf":12}},{"weight":1,"node":{"Leaf":12}}]}}})",
       slots({12}), "layout contains duplicate leaf 12"},
      {"zero weight", R"({"root":{"Split":{"axis":"horizontal","children":[{"weight":0,"node":{"Leaf":1}}]}}})", slots({1}),
       "layout contains a zero-weight child"},
      {"zero weight before what it holds",
       R"({"root":{"Split":{"axis":"horizontal","children":[{"weight":0,"node":{"Split":{"axis":"vertical","children":[]}}}]}}})",
       slots({}), "layout contains a zero-weight child"},
      {"empty nested split",
       R"({"root":{"Split":{"axis":"horizontal","children":[{"weight":1,"node":{"Leaf":1}},{"weight":1,"node":{"Split":{"axis":"vertical","children":[]}}}]}}})",
       slots({1}), "layout contains an empty nested split"},
      {"leaf the workspace lacks", R"({"root":{"Leaf":9}})", slots({1}), "layout leaves do not exactly match workspace slots"},
      {"slot without leaf", R"({"root":{"Leaf":1}})", slots({1, 2}), "layout leaves do not exactly match workspace slots"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = base::json::decode<LayoutTree>(c.json);
    ASSERT_TRUE(tree.has_value()) << tree.error();
    auto result = tree->validate(c.slots);
    if (c.error == nullptr) {
      EXPECT_TRUE(result.has_value()) << result.error();
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

// ---- queries ----

TEST(LayoutTreeQueries, CollectAndWeights) {
  Node root = M(H, {CL(1, 3), C(5, A(V, {CL(2, 7), CL(3)})), CL(4)});
  std::vector<SlotId> order;
  collect_slots(root, order);
  EXPECT_EQ(order, (std::vector<SlotId>{1, 2, 3, 4}));
  EXPECT_EQ(leaf_weight(root, 1), 3u);
  EXPECT_EQ(leaf_weight(root, 2), 7u);
  EXPECT_EQ(leaf_weight(root, 9), std::nullopt);
  EXPECT_EQ(leaf_weight(L(1), 1), std::nullopt);
  EXPECT_TRUE(root.contains(3));
  EXPECT_FALSE(root.contains(5));
}

TEST(LayoutTreeQueries, AverageWeight) {
  EXPECT_EQ(average_weight({}), 1u);
  EXPECT_EQ(average_weight({CL(1, 1), CL(2, 2)}), 1u);
  EXPECT_EQ(average_weight({CL(1, 4294967295u), CL(2, 4294967295u)}), 4294967295u);
  EXPECT_EQ(average_weight({CL(1, 300), CL(2, 500)}), 400u);
}

// ---- node edits ----

TEST(LayoutTreeEdits, InsertRelative) {
  struct Case {
    const char* name;
    Node before;
    SlotId target;
    Direction direction;
    bool applied;
    Node after;
  };
  const Case cases[] = {
      {"left of the first child of a horizontal split", A(H, {CL(1), CL(2)}), 1, Direction::Left, true,
       M(H, {CL(9), CL(1), CL(2)})},
      {"right with the average weight", A(H, {CL(1, 2), CL(2, 4)}), 1, Direction::Right, true,
       M(H, {CL(1, 2), CL(9, 3), CL(2, 4)})},
      {"left of a leaf in a vertical split wraps it", A(V, {CL(1), CL(2, 5)}), 2, Direction::Left, true,
       A(V, {CL(1), C(5, M(H, {CL(9), CL(2)}))})},
      {"down below a leaf root", L(1), 1, Direction::Down, true, M(V, {CL(1), CL(9)})},
      {"deep target", M(H, {CL(1), C(2, A(V, {CL(2), CL(3)}))}), 3, Direction::Up, true,
       M(H, {CL(1), C(2, M(V, {CL(2), CL(9), CL(3)}))})},
      {"absent target", A(H, {CL(1), CL(2)}), 7, Direction::Left, false, A(H, {CL(1), CL(2)})},
      {"leaf root of another slot", L(1), 2, Direction::Left, false, L(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node = c.before;
    EXPECT_EQ(insert_relative(node, c.target, L(9), c.direction), c.applied);
    EXPECT_EQ(node, c.after);
  }
}

TEST(LayoutTreeEdits, InsertSiblingAndJoin) {
  Node row = A(H, {CL(1, 1), CL(2, 2)});
  EXPECT_TRUE(insert_sibling(row, 1, 9));
  EXPECT_EQ(row, A(H, {CL(1, 1), CL(9, 1), CL(2, 2)}));

  Node leaf = L(1);
  EXPECT_FALSE(insert_sibling(leaf, 1, 9));
  EXPECT_EQ(leaf, L(1));

  Node nested = M(H, {CL(1), C(3, A(V, {CL(2, 6), CL(3, 2)}))});
  EXPECT_TRUE(insert_sibling(nested, 3, 9));
  EXPECT_EQ(nested, M(H, {CL(1), C(3, A(V, {CL(2, 6), CL(3, 2), CL(9, 4)}))}));

  Node lone = M(H, {CL(1), C(2, M(V, {CL(2, 6)}))});
  EXPECT_TRUE(join_lone_manual_split(lone, 2, 9));
  EXPECT_EQ(lone, M(H, {CL(1), C(2, M(V, {CL(2, 6), CL(9, 6)}))}));

  Node lone_auto = A(H, {CL(1)});
  EXPECT_FALSE(join_lone_manual_split(lone_auto, 1, 9));
  Node two = M(H, {CL(1), CL(2)});
  EXPECT_FALSE(join_lone_manual_split(two, 1, 9));
}

TEST(LayoutTreeEdits, SplitLeafAndPair) {
  Node node = M(H, {CL(1, 3), CL(2, 4)});
  EXPECT_TRUE(split_leaf(node, 2, 9, V));
  EXPECT_EQ(node, M(H, {CL(1, 3), C(4, A(V, {CL(2), CL(9)}))}));
  EXPECT_FALSE(split_leaf(node, 5, 10, V));

  EXPECT_EQ(split_pair(Direction::Left, L(1), L(2)), M(H, {CL(1), CL(2)}));
  EXPECT_EQ(split_pair(Direction::Up, L(1), L(2)), M(V, {CL(1), CL(2)}));
  EXPECT_EQ(split_pair(Direction::Right, L(1), L(2)), M(H, {CL(2), CL(1)}));
  EXPECT_EQ(split_pair(Direction::Down, L(1), L(2)), M(V, {CL(2), CL(1)}));
}

TEST(LayoutTreeEdits, Extract) {
  auto taken = retain::extract(M(H, {CL(1), C(5, A(V, {CL(2), CL(3)}))}), 3);
  EXPECT_EQ(taken.leaf, L(3));
  // The nested split collapses into its sibling, which takes the split's weight.
  EXPECT_EQ(taken.remaining, M(H, {CL(1), CL(2, 5)}));

  taken = retain::extract(A(H, {CL(1), CL(2)}), 1);
  EXPECT_EQ(taken.remaining, L(2));

  taken = retain::extract(A(H, {CL(1), CL(2)}), 7);
  EXPECT_EQ(taken.leaf, std::nullopt);
  EXPECT_EQ(taken.remaining, A(H, {CL(1), CL(2)}));

  taken = retain::extract(L(4), 4);
  EXPECT_EQ(taken.remaining, std::nullopt);
  EXPECT_EQ(taken.leaf, L(4));
}

// ---- tree edits ----

TEST(LayoutTreeEdits, TakeSlot) {
  EXPECT_EQ(T(L(1)).take_slot(1), std::nullopt);
  EXPECT_EQ(T(A(H, {CL(1)})).take_slot(1), std::nullopt);
  EXPECT_EQ(T(A(H, {CL(1), CL(2)})).take_slot(3), std::nullopt);
  LayoutTree tree = T(A(H, {CL(1), CL(2)}));
  auto taken = tree.take_slot(2);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->first, L(1));
  EXPECT_EQ(taken->second, L(2));
  EXPECT_EQ(tree, T(A(H, {CL(1), CL(2)})));  // untouched
}

TEST(LayoutTreeEdits, MoveRelative) {
  struct Case {
    const char* name;
    LayoutTree before;
    SlotId slot;
    SlotId target;
    Direction direction;
    bool applied;
    LayoutTree after;
  };
  const Case cases[] = {
      {"onto itself", T(A(H, {CL(1), CL(2)})), 1, 1, Direction::Left, false, T(A(H, {CL(1), CL(2)}))},
      {"onto an absent slot", T(A(H, {CL(1), CL(2)})), 1, 5, Direction::Left, false, T(A(H, {CL(1), CL(2)}))},
      {"only leaf", T(A(H, {CL(1)})), 1, 1, Direction::Left, false, T(A(H, {CL(1)}))},
      {"below the other of two", T(A(H, {CL(1), CL(2)})), 1, 2, Direction::Down, true, T(M(V, {CL(2), CL(1)}))},
      {"into a row", T(M(H, {CL(1), CL(2), C(2, A(V, {CL(3), CL(4)}))})), 4, 1, Direction::Right, true,
       T(M(H, {CL(1), CL(4, 1), CL(2), CL(3, 2)}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutTree tree = c.before;
    EXPECT_EQ(tree.move_relative(c.slot, c.target, c.direction), c.applied);
    EXPECT_EQ(tree, c.after);
  }
}

TEST(LayoutTreeEdits, SwapAndImplicitSplit) {
  LayoutTree leaf = T(L(1));
  EXPECT_FALSE(leaf.swap(1, 2));
  LayoutTree tree = T(M(H, {CL(1, 3), C(2, A(V, {CL(2), CL(3, 5)}))}));
  EXPECT_FALSE(tree.swap(1, 1));
  EXPECT_FALSE(tree.swap(1, 9));
  EXPECT_TRUE(tree.swap(1, 3));
  EXPECT_EQ(tree, T(M(H, {CL(3, 3), C(2, A(V, {CL(2), CL(1, 5)}))})));

  LayoutTree row = T(A(H, {CL(1), CL(2), CL(3)}));
  EXPECT_TRUE(row.create_implicit_split(2, Direction::Up));
  EXPECT_EQ(row, T(M(V, {CL(2), C(1, A(H, {CL(1), CL(3)}))})));

  LayoutTree lone = T(L(1));
  EXPECT_FALSE(lone.create_implicit_split(1, Direction::Left));
  EXPECT_EQ(lone, T(L(1)));
}

// ---- direction ----

TEST(Direction, ParsesTheFourWordsOnly) {
  struct Case {
    const char* text;
    std::optional<Direction> direction;
    const char* error;
  };
  const Case cases[] = {
      {"left", Direction::Left, nullptr},
      {"down", Direction::Down, nullptr},
      {"up", Direction::Up, nullptr},
      {"right", Direction::Right, nullptr},
      {"Left", std::nullopt, "invalid direction \"Left\""},
      {" up", std::nullopt, "invalid direction \" up\""},
      {"a\"b\n", std::nullopt, "invalid direction \"a\\\"b\\n\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = Direction::from_str(c.text);
    if (c.direction) {
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(*parsed, *c.direction);
      EXPECT_EQ(fmt::format("{}", *parsed), c.text);
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
  EXPECT_EQ(Direction(Direction::Left).code(), 0);
  EXPECT_EQ(Direction(Direction::Right).code(), 3);
}

}  // namespace
}  // namespace tree_test
