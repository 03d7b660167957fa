#include "builders.hpp"

#include <gtest/gtest.h>

namespace tree_test {
namespace {

TEST(PartitionChildren, RoundsBoundariesDownAndTheLastAbsorbs) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> weights;
    Axis axis;
    Rect rect;
    std::vector<Rect> expected;
  };
  const Case cases[] = {
      {"thirds", {1, 1, 1}, H, {10, 5, 100, 50}, {{10, 5, 33, 50}, {43, 5, 33, 50}, {76, 5, 34, 50}}},
      {"one and two over 101", {1, 2}, V, {0, 0, 40, 101}, {{0, 0, 40, 33}, {0, 33, 40, 68}}},
      {"tiny and huge", {1, 4294967295u}, H, {0, 0, 1000, 10}, {{0, 0, 0, 10}, {0, 0, 1000, 10}}},
      // Products beyond 64 bits: every weight at its maximum over a huge extent.
      {"maximal weights",
       {4294967295u, 4294967295u, 4294967295u},
       H,
       {0, 0, 2147483647, 1},
       {{0, 0, 715827882, 1}, {715827882, 0, 715827882, 1}, {1431655764, 0, 715827883, 1}}},
      {"zero weights", {0, 0}, H, {0, 0, 100, 100}, {}},
      {"none", {}, H, {0, 0, 100, 100}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Child> children;
    for (std::size_t i = 0; i < c.weights.size(); ++i) children.push_back(CL(i + 1, c.weights[i]));
    EXPECT_EQ(partition_children(children, c.axis, c.rect), c.expected);
  }
}

TEST(Place, TilesInTreeOrder) {
  const Rect area{0, 0, 1000, 800};
  EXPECT_EQ(placed(T(L(1)), area), (Placement{{1, area}}));
  EXPECT_TRUE(placed(LayoutTree{}, area).empty());
  LayoutTree tree = T(M(H, {CL(1), C(1, A(V, {CL(2), CL(3)}))}));
  EXPECT_EQ(placed(tree, area),
            (Placement{{1, {0, 0, 500, 800}}, {2, {500, 0, 500, 400}}, {3, {500, 400, 500, 400}}}));
  EXPECT_EQ(tile_frame(tree.root, 3, area), (Rect{500, 400, 500, 400}));
  EXPECT_EQ(tile_frame(tree.root, 4, area), std::nullopt);
  // Nothing below a split whose weights sum to 0 is placed or found.
  LayoutTree zero = T(M(H, {CL(1), C(0, A(V, {CL(2)}))}));
  EXPECT_EQ(placed(zero, area), (Placement{{1, {0, 0, 1000, 800}}, {2, {1000, 0, 0, 800}}}));
  LayoutTree hidden = T(M(H, {C(0, L(1))}));
  EXPECT_TRUE(placed(hidden, area).empty());
  EXPECT_EQ(tile_frame(hidden.root, 1, area), std::nullopt);
}

TEST(SplitAtMut, FollowsThePath) {
  const Rect area{0, 0, 1000, 800};
  LayoutTree tree = T(M(H, {CL(1), C(1, A(V, {CL(2), CL(3)}))}));
  auto root = tree.split_at_mut(area, {});
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->split, tree.root.as_split());
  EXPECT_EQ(root->rect, area);
  const std::size_t right_path[] = {1};
  auto right = tree.split_at_mut(area, right_path);
  ASSERT_TRUE(right.has_value());
  EXPECT_EQ(right->rect, (Rect{500, 0, 500, 800}));
  EXPECT_EQ(right->split->axis, V);
  const std::size_t leaf_path[] = {0};
  EXPECT_FALSE(tree.split_at_mut(area, leaf_path).has_value());
  const std::size_t outside[] = {2};
  EXPECT_FALSE(tree.split_at_mut(area, outside).has_value());
  const std::size_t through_leaf[] = {0, 0};
  EXPECT_FALSE(tree.split_at_mut(area, through_leaf).has_value());
}

}  // namespace
}  // namespace tree_test
