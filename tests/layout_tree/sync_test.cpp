#include "builders.hpp"

#include <velloran/layout_tree/fitting.hpp>
#include <velloran/layout_tree/sizing.hpp>

#include <gtest/gtest.h>

namespace tree_test {
namespace {

const Rect WIDE{0, 0, 1200, 800};
const Rect TALL{0, 0, 800, 1200};
const Rect NONE{0, 0, 0, 0};

struct Step {
  std::vector<velloran::model::Slot> slots;
  std::optional<SlotId> insertion;
  bool changed;
  LayoutTree after;
};

void run(LayoutTree tree, bool columns, const Rect& area, const std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    const Step& s = steps[i];
    Axis root_axis = tree.root.is_split() ? tree.root.as_split()->axis : H;
    EXPECT_EQ(tree.sync_shown(root_axis, s.slots, s.insertion, columns, area, nullptr), s.changed);
    EXPECT_EQ(tree, s.after);
    EXPECT_TRUE(tree.validate(s.slots).has_value());
  }
}

TEST(SyncShown, DwindleHalvesTheInsertionTile) {
  run(LayoutTree{}, false, WIDE,
      {
          {slots({1}), std::nullopt, true, T(A(H, {CL(1)}))},
          {slots({1, 2}), 1, true, T(A(H, {CL(1), CL(2)}))},
          {slots({1, 2, 3}), 2, true, T(A(H, {CL(1), C(1, A(V, {CL(2), CL(3)}))}))},
          // Same set in another order: untouched.
          {slots({3, 1, 2}), 2, false, T(A(H, {CL(1), C(1, A(V, {CL(2), CL(3)}))}))},
          // Several at once each halve the previous newcomer.
          {slots({1, 2, 3, 4, 5}), 1, true,
           T(A(H, {C(1, A(V, {CL(1), C(1, A(H, {CL(4), CL(5)}))})), C(1, A(V, {CL(2), CL(3)}))}))},
      });
  run(LayoutTree{}, false, TALL, {{slots({1}), std::nullopt, true, T(A(V, {CL(1)}))}});
}

TEST(SyncShown, DwindleWithoutTargetUsesTheLastTile) {
  run(T(A(H, {CL(1), CL(2)})), false, WIDE,
      {{slots({1, 2, 3}), 9, true, T(A(H, {CL(1), C(1, A(V, {CL(2), CL(3)}))}))}});
}

TEST(SyncShown, ColumnsAppendOrFollowTheInsertionPoint) {
  run(LayoutTree{}, true, WIDE, {{slots({1, 2, 3}), std::nullopt, true, T(M(H, {CL(1), CL(2), CL(3)}))}});
  run(T(M(H, {CL(1, 1), CL(2, 2), CL(3, 3)})), true, WIDE,
      {{slots({1, 2, 3, 4, 5}), 2, true, T(M(H, {CL(1, 1), CL(2, 2), CL(4, 2), CL(5, 2), CL(3, 3)}))}});
  // A leaf root becomes a manual split of the root axis.
  run(T(L(1)), true, WIDE, {{slots({1, 2}), 7, true, T(M(H, {CL(1), CL(2)}))}});
}

TEST(SyncShown, RemovalReorientsAutomaticSplits) {
  // The lone leaf of an automatic root takes the area's axis.
  run(T(A(V, {CL(1), CL(2)})), false, WIDE, {{slots({1}), std::nullopt, true, T(A(H, {CL(1)}))}});
  // A manual root keeps its axis.
  run(T(M(V, {CL(1), CL(2)})), false, WIDE, {{slots({1}), std::nullopt, true, T(M(V, {CL(1)}))}});
  // Once 3 leaves, the split around 1 and 2 spans the wide area and turns horizontal.
  run(T(A(V, {C(1, A(V, {CL(1), CL(2)})), CL(3)})), false, WIDE,
      {{slots({1, 2}), std::nullopt, true, T(A(H, {CL(1), CL(2)}))}});
  // Everything gone: an empty root with the old axis and flag.
  run(T(A(V, {CL(1), CL(2)})), false, WIDE, {{slots({}), std::nullopt, true, T(A(V, {}))}});
  // A leaf root that goes leaves the empty manual root of the root axis.
  run(T(L(1)), false, WIDE, {{slots({}), std::nullopt, true, T(M(H, {}))}});
}

TEST(SyncShown, ManualSplitKeepsItsLoneLeafInDwindle) {
  const LayoutTree start = T(A(H, {CL(1), C(1, M(V, {CL(2, 3), CL(3)}))}));
  run(start, false, WIDE,
      {
          {slots({1, 2}), std::nullopt, true, T(A(H, {CL(1), C(1, M(V, {CL(2, 3)}))}))},
          {slots({1, 2, 4}), 2, true, T(A(H, {CL(1), C(1, M(V, {CL(2, 3), CL(4, 3)}))}))},
      });
  // Columns, or no area to reorient in: the split gives way to its leaf.
  run(start, true, WIDE, {{slots({1, 2}), std::nullopt, true, T(A(H, {CL(1), CL(2)}))}});
  run(start, false, NONE, {{slots({1, 2}), std::nullopt, true, T(A(H, {CL(1), CL(2)}))}});
}

TEST(SyncShown, ReferenceMeasuresTheFirstNewTile) {
  const LayoutTree tree = T(A(H, {CL(1), CL(2)}));
  // In the reference 2 is wide, so the newcomer goes beside it.
  const LayoutTree reference = T(A(H, {CL(1, 1), CL(2, 5)}));
  LayoutTree with = tree;
  EXPECT_TRUE(with.sync_shown(H, slots({1, 2, 3}), 2, false, WIDE, &reference));
  EXPECT_EQ(with, T(A(H, {CL(1), C(1, A(H, {CL(2), CL(3)}))})));
  LayoutTree without = tree;
  EXPECT_TRUE(without.sync_shown(H, slots({1, 2, 3}), 2, false, WIDE, nullptr));
  EXPECT_EQ(without, T(A(H, {CL(1), C(1, A(V, {CL(2), CL(3)}))})));
  // When a slot leaves, the reference no longer describes the tree and is ignored.
  const LayoutTree three = T(A(H, {CL(1), CL(2), CL(4)}));
  const LayoutTree ref3 = T(A(H, {CL(1, 1), CL(2, 10), CL(4, 1)}));
  LayoutTree leaving = three;
  EXPECT_TRUE(leaving.sync_shown(H, slots({1, 2, 3}), 2, false, WIDE, &ref3));
  EXPECT_EQ(leaving, T(A(H, {CL(1), C(1, A(V, {CL(2), CL(3)}))})));
}

TEST(SyncShown, RepeatedIdsAreInsertedOnce) {
  for (bool columns : {false, true}) {
    SCOPED_TRACE(columns ? "columns" : "dwindle");
    LayoutTree tree;
    const auto list = slots({1, 2, 2, 1, 3});
    EXPECT_TRUE(tree.sync_shown(H, list, std::nullopt, columns, WIDE, nullptr));
    std::vector<SlotId> present;
    collect_slots(tree.root, present);
    EXPECT_EQ(present.size(), 3u);
    EXPECT_TRUE(tree.validate(slots({1, 2, 3})).has_value());
  }
}

// ---- fitting ----

TEST(Fitted, StacksTheRootPairThatOverflows) {
  const Rect area{0, 0, 1000, 800};
  struct Case {
    const char* name;
    LayoutTree tree;
    MinimumSizes mins;
    std::optional<LayoutTree> expected;
  };
  const std::uint32_t MAX = 4294967295u;
  const SlotId FAR = 1'000'000'000'000;
  const Case cases[] = {
      {"empty map", T(A(H, {CL(1), CL(2)})), {}, std::nullopt},
      {"two tiles", T(A(H, {CL(1), CL(2)})), {{1, {300, 200}}, {2, {800, 300}}}, T(M(V, {CL(1), CL(2)}))},
      {"last pair of three", T(A(H, {CL(1), CL(2), CL(3)})), {{1, {300, 100}}, {2, {300, 100}}, {3, {500, 100}}},
       T(A(H, {CL(1), C(2, M(V, {CL(2), CL(3)}))}))},
      {"stacked weight saturates", T(A(H, {CL(1, MAX), CL(2, MAX), CL(3, MAX)})),
       {{1, {300, 100}}, {2, {300, 100}}, {3, {500, 100}}}, T(A(H, {CL(1, MAX), C(MAX, M(V, {CL(2), CL(3)}))}))},
      {"too tall to stack: refit instead", T(A(H, {CL(1), CL(2)})), {{1, {300, 500}}, {2, {800, 500}}},
       std::nullopt},
      {"short by 2 points", T(A(H, {CL(1), CL(2)})), {{1, {502, 0}}}, std::nullopt},
      {"short by 3 points", T(A(H, {CL(1), CL(2)})), {{1, {503, 0}}}, T(A(H, {CL(1, 503), CL(2, 497)}))},
      {"nested split refitted", T(A(V, {CL(1), C(1, A(H, {CL(2), CL(3)}))})), {{2, {700, 0}}},
       T(A(V, {CL(1), C(1, A(H, {CL(2, 700), CL(3, 300)}))}))},
      // Minimums are read by slot: the first and last of a close range, slots far apart, and
      // slots of other trees must all be read right.
      {"lowest and highest slot", T(A(H, {CL(5), CL(9)})), {{5, {0, 0}}, {9, {700, 0}}},
       T(A(H, {CL(5, 300), CL(9, 700)}))},
      {"slots far apart", T(A(V, {CL(1), C(1, A(H, {CL(2), CL(FAR)}))})), {{2, {700, 0}}, {FAR, {0, 0}}},
       T(A(V, {CL(1), C(1, A(H, {CL(2, 700), CL(FAR, 300)}))}))},
      {"slots outside the tree", T(A(V, {CL(1), C(1, A(H, {CL(2), CL(3)}))})),
       {{0, {900, 900}}, {2, {700, 0}}, {4, {900, 900}}, {FAR, {900, 900}}},
       T(A(V, {CL(1), C(1, A(H, {CL(2, 700), CL(3, 300)}))}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fitted = c.tree.fitted(area, c.mins);
    EXPECT_EQ(fitted, c.expected);
  }
}

TEST(Fitted, FitNodeGivesShortChildrenTheirRequirement) {
  Node node = A(H, {CL(1), CL(2)});
  MinimumSizes mins{{1, {700, 0}}};
  EXPECT_TRUE(sizing::fit_node(node, Rect{0, 0, 1000, 500}, mins));
  EXPECT_EQ(weights(node), (std::vector<std::uint32_t>{700, 300}));
  // Too little space overall: the weights stay.
  Node tight = A(H, {CL(1), CL(2)});
  MinimumSizes wide{{1, {700, 0}}, {2, {400, 0}}};
  EXPECT_FALSE(sizing::fit_node(tight, Rect{0, 0, 1000, 500}, wide));
  EXPECT_EQ(weights(tight), (std::vector<std::uint32_t>{1, 1}));
  // Proportional takes from the children with slack.
  Node three = A(H, {CL(1), CL(2), CL(3)});
  MinimumSizes one{{1, {500, 0}}, {2, {100, 0}}};
  EXPECT_TRUE(sizing::fit_node(three, Rect{0, 0, 900, 500}, one));
  EXPECT_EQ(weights(three), (std::vector<std::uint32_t>{500, 211, 189}));
}

TEST(Fitted, RequiredExtentFloor) {
  MinimumSizes empty;
  MinimumSizes mins{{1, {20, 90}}};
  EXPECT_EQ(sizing::required_extent(L(1), H, empty), 50);
  EXPECT_EQ(sizing::required_extent(L(1), H, mins), 50);
  EXPECT_EQ(sizing::required_extent(L(1), V, mins), 90);
  EXPECT_EQ(sizing::required_extent(A(H, {CL(1), CL(2)}), H, mins), 100);
  EXPECT_EQ(sizing::required_extent(A(H, {CL(1), CL(2)}), V, mins), 90);
  EXPECT_EQ(sizing::required_extent(M(H, {}), V, mins), 0);
}

TEST(Fitted, SameShape) {
  const Rect area{0, 0, 1000, 800};
  LayoutTree tree = T(A(V, {CL(1), C(1, A(H, {CL(2), CL(3)}))}));
  auto refit = tree.fitted(area, {{2, {700, 0}}});
  ASSERT_TRUE(refit.has_value());
  EXPECT_TRUE(fitting::same_shape(tree.root, refit->root));
  LayoutTree pair = T(A(H, {CL(1), CL(2)}));
  auto stacked = pair.fitted(area, {{1, {300, 200}}, {2, {800, 300}}});
  ASSERT_TRUE(stacked.has_value());
  EXPECT_FALSE(fitting::same_shape(pair.root, stacked->root));
  EXPECT_FALSE(fitting::same_shape(L(1), L(2)));
  EXPECT_FALSE(fitting::same_shape(L(1), A(H, {CL(1)})));
  EXPECT_TRUE(fitting::same_shape(A(H, {CL(1, 5)}), M(H, {CL(1, 9)})));
}

}  // namespace
}  // namespace tree_test
