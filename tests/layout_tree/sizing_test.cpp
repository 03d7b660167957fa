#include "builders.hpp"

#include <velloran/layout_tree/sizing.hpp>

#include <gtest/gtest.h>

namespace tree_test {
namespace {

using namespace velloran::layout_tree::sizing;

constexpr std::int32_t FLOOR = 50;

TEST(Sizing, MinimumExtent) {
  MinimumSizes mins{{1, {300, 100}}, {2, {20, 400}}};
  Node root = M(H, {CL(1), C(1, A(V, {CL(2), CL(3)}))});
  EXPECT_EQ(minimum_extent(root, H, &mins, FLOOR), 300 + 50);
  EXPECT_EQ(minimum_extent(root, V, &mins, FLOOR), 400 + 50);
  EXPECT_EQ(minimum_extent(root, H, nullptr, FLOOR), 100);
  EXPECT_EQ(minimum_extent(LayoutTree{}.root, H, &mins, FLOOR), 0);
  // Sums of hostile minimums saturate instead of wrapping.
  MinimumSizes huge{{1, {2147483647, 0}}, {2, {2147483647, 0}}};
  EXPECT_EQ(minimum_extent(A(H, {CL(1), CL(2)}), H, &huge, FLOOR), 2147483647);
}

TEST(Sizing, Searches) {
  // Root H [1, V[2, H[3]]]: the lone split around 3 is passed over.
  Node root = M(H, {CL(1), C(1, A(V, {CL(2), C(1, M(H, {CL(3)}))}))});
  EXPECT_EQ(sizing_parent(root, 1, {}), (SizingParent{{}, 0, 2}));
  EXPECT_EQ(sizing_parent(root, 3, {}), (SizingParent{{1}, 1, 2}));
  EXPECT_EQ(sizing_parent(root, 9, {}), std::nullopt);
  EXPECT_EQ(sizing_parent(L(1), 1, {}), std::nullopt);
  EXPECT_EQ(nearest_split_on(root, 3, H, {}), (std::pair<Path, std::size_t>{{}, 1}));
  EXPECT_EQ(nearest_split_on(root, 3, V, {}), (std::pair<Path, std::size_t>{{1}, 1}));
  EXPECT_EQ(nearest_split_on(A(H, {CL(1)}), 1, H, {}), std::nullopt);
}

struct Drag {
  const char* name;
  LayoutTree tree;
  SlotId slot;
  Rect requested;
  bool changed;
  std::vector<std::uint32_t> root_weights;
};

TEST(Sizing, ResizeWithinMovesTheDraggedBoundary) {
  const Rect area{0, 0, 900, 600};
  const LayoutTree row = T(A(H, {CL(1), CL(2), CL(3)}));
  const Drag cases[] = {
      {"right edge 100 right", row, 2, {300, 0, 400, 600}, true, {300, 400, 200}},
      {"right edge 400 right stops at the floor", row, 2, {300, 0, 700, 600}, true, {300, 550, 50}},
      {"left edge 100 left", row, 2, {200, 0, 400, 600}, true, {200, 400, 300}},
      {"within 2 points", row, 2, {302, 2, 298, 598}, false, {1, 1, 1}},
      {"absent slot", row, 7, {0, 0, 10, 10}, false, {1, 1, 1}},
      {"outer edge of the first tile", row, 1, {-100, 0, 400, 600}, false, {1, 1, 1}},
  };
  for (const Drag& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutTree tree = c.tree;
    EXPECT_EQ(tree.resize_within(c.slot, c.requested, area, nullptr, FLOOR), c.changed);
    EXPECT_EQ(weights(tree.root), c.root_weights);
  }
}

TEST(Sizing, ResizeWithinBothAxesAndMinimums) {
  const Rect area{0, 0, 1000, 800};
  // H [1, V [2, 3]]: dragging 2's left edge and bottom edge moves both splits.
  LayoutTree tree = T(M(H, {CL(1), C(1, A(V, {CL(2), CL(3)}))}));
  EXPECT_TRUE(tree.resize_within(2, Rect{400, 0, 600, 500}, area, nullptr, FLOOR));
  EXPECT_EQ(weights(tree.root), (std::vector<std::uint32_t>{400, 600}));
  EXPECT_EQ(weights(tree.root.as_split()->children[1].node), (std::vector<std::uint32_t>{500, 300}));

  // A minimum width on 1 holds the boundary back.
  MinimumSizes mins{{1, {450, 0}}};
  LayoutTree held = T(M(H, {CL(1), CL(2)}));
  EXPECT_TRUE(held.resize_within(2, Rect{300, 0, 700, 800}, area, &mins, FLOOR));
  EXPECT_EQ(weights(held.root), (std::vector<std::uint32_t>{450, 550}));

  // Minimums that do not fit the pair's space skip the axis.
  MinimumSizes wide{{1, {600, 0}}, {2, {600, 0}}};
  LayoutTree stuck = T(M(H, {CL(1), CL(2)}));
  EXPECT_FALSE(stuck.resize_within(2, Rect{300, 0, 700, 800}, area, &wide, FLOOR));
  EXPECT_EQ(weights(stuck.root), (std::vector<std::uint32_t>{1, 1}));
}

TEST(Sizing, ResizeByWithin) {
  const Rect area{0, 0, 900, 600};
  struct Case {
    const char* name;
    LayoutTree tree;
    SlotId slot;
    bool grow;
    std::int32_t amount;
    bool changed;
    std::vector<std::uint32_t> root_weights;
  };
  const Case cases[] = {
      {"grow against the next", T(A(H, {CL(1), CL(2), CL(3)})), 1, true, 100, true, {400, 200, 300}},
      {"last takes from the previous", T(A(H, {CL(1), CL(2), CL(3)})), 3, true, 100, true, {300, 200, 400}},
      {"shrink to the floor", T(A(H, {CL(1), CL(2)})), 1, false, 1000, true, {50, 850}},
      {"already at the floor", T(A(H, {CL(1, 50), CL(2, 850)})), 1, false, 10, false, {50, 850}},
      {"only tile", T(A(H, {CL(1)})), 1, true, 100, false, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutTree tree = c.tree;
    EXPECT_EQ(tree.resize_by_within(c.slot, c.grow, c.amount, area, nullptr, FLOOR), c.changed);
    EXPECT_EQ(weights(tree.root), c.root_weights);
  }
  LayoutTree leaf = T(L(1));
  EXPECT_FALSE(leaf.resize_by_within(1, true, 10, area, nullptr, FLOOR));
}

TEST(Sizing, ResizeToWithin) {
  const Rect area{0, 0, 900, 600};
  struct Case {
    const char* name;
    LayoutTree tree;
    SlotId slot;
    Axis axis;
    std::int32_t size;
    const MinimumSizes* mins;
    bool changed;
    std::vector<std::uint32_t> root_weights;
  };
  static const MinimumSizes mins{{2, {200, 0}}};
  const Case cases[] = {
      {"grow, others shrink by their room", T(A(H, {CL(1), CL(2), CL(3)})), 1, H, 500, nullptr, true,
       {500, 200, 200}},
      {"grow, minimum holds", T(A(H, {CL(1), CL(2), CL(3)})), 1, H, 600, &mins, true, {600, 214, 86}},
      {"shrink, others grow by size", T(A(H, {CL(1, 200), CL(2, 400), CL(3, 300)})), 2, H, 100, nullptr, true,
       {320, 100, 480}},
      {"one point gives the floor", T(A(H, {CL(1), CL(2), CL(3)})), 3, H, 1, nullptr, true, {425, 425, 50}},
      {"current size", T(A(H, {CL(1), CL(2), CL(3)})), 2, H, 300, nullptr, false, {1, 1, 1}},
      {"no split on the axis", T(A(H, {CL(1), CL(2), CL(3)})), 2, V, 300, nullptr, false, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutTree tree = c.tree;
    EXPECT_EQ(tree.resize_to_within(c.slot, c.axis, c.size, area, c.mins, FLOOR), c.changed);
    EXPECT_EQ(weights(tree.root), c.root_weights);
  }
}

TEST(Sizing, BalanceWithin) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> weights;
    std::int32_t width;
    MinimumSizes mins;
    bool changed;
    std::vector<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"held by a minimum", {1, 2, 3, 4}, 1000, {{3, {400, 0}}}, true, {200, 200, 400, 200}},
      {"odd points to the first", {1, 1, 1, 1, 9}, 1003, {}, true, {201, 201, 201, 200, 200}},
      {"already balanced", {1, 1}, 1000, {}, false, {1, 1}},
      {"minimums exceed the extent", {1, 3}, 1000, {{1, {600, 0}}, {2, {600, 0}}}, false, {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Child> children;
    for (std::size_t i = 0; i < c.weights.size(); ++i) children.push_back(CL(i + 1, c.weights[i]));
    LayoutTree tree = T(A(H, std::move(children)));
    EXPECT_EQ(tree.balance_within(1, Rect{0, 0, c.width, 500}, &c.mins, FLOOR), c.changed);
    EXPECT_EQ(weights(tree.root), c.expected);
  }
}

TEST(Sizing, ParseResizeTo) {
  struct Case {
    const char* kind;
    const char* value;
    std::optional<std::pair<Axis, std::int32_t>> parsed;
    const char* error;
  };
  const Case cases[] = {
      {"width", "800", std::pair{H, 800}, nullptr},
      {"height", "+800", std::pair{V, 800}, nullptr},
      {"width", "1", std::pair{H, 1}, nullptr},
      {"width", "16384", std::pair{H, 16384}, nullptr},
      {"width", "0", std::nullopt, "resize width takes a size from 1 to 16384 points, got \"0\""},
      {"height", "16385", std::nullopt, "resize height takes a size from 1 to 16384 points, got \"16385\""},
      {"width", "-5", std::nullopt, "resize width takes a size from 1 to 16384 points, got \"-5\""},
      {"width", " 80", std::nullopt, "resize width takes a size from 1 to 16384 points, got \" 80\""},
      {"width", "+-8", std::nullopt, "resize width takes a size from 1 to 16384 points, got \"+-8\""},
      {"width", "", std::nullopt, "resize width takes a size from 1 to 16384 points, got \"\""},
      {"width", "99999999999", std::nullopt,
       "resize width takes a size from 1 to 16384 points, got \"99999999999\""},
      {"Width", "800", std::nullopt, "expected width or height, got \"Width\""},
      {"w\"d", "800", std::nullopt, "expected width or height, got \"w\\\"d\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.value);
    auto result = parse_resize_to(c.kind, c.value);
    if (c.parsed) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(*result, *c.parsed);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace tree_test
