#include <veda/runtime/anchor.hpp>
#include <veda/runtime/scroll/tables.hpp>

#include <gtest/gtest.h>

namespace {

namespace anchor = veda::runtime::anchor;
using veda::el::anchor::Anchor;
using veda::runtime::Node;

Anchor an_anchor(std::uint8_t side, std::uint8_t align, float gap = 0, bool snap = false) {
  Anchor a;
  a.key = "target";
  a.side = side;
  a.align = align;
  a.gap = gap;
  a.byte_b = snap ? 1 : 0;
  return a;
}

TEST(AnchorPosition, PlacesFlipsAndClamps) {
  struct Case {
    const char* name;
    Anchor anchor;
    std::array<float, 4> target;  // left, top, right, bottom
    float w, h;
    std::array<float, 2> at;
  };
  // Bounds 400 x 300 with the 8-point margin.
  const Case cases[] = {
      {"below with room", an_anchor(1, 0, 4), {100, 50, 160, 70}, 80, 100, {100, 74}},
      {"below near the bottom flips above", an_anchor(1, 0, 4), {100, 250, 160, 270}, 80, 100, {100, 146}},
      {"below with room on neither side stays", an_anchor(1, 0, 4), {100, 100, 160, 120}, 80, 250, {100, 124}},
      {"above near the top flips below", an_anchor(0, 0), {100, 20, 160, 40}, 80, 50, {100, 40}},
      {"right near the edge flips left", an_anchor(3, 0, 2), {330, 100, 390, 120}, 100, 30, {228, 100}},
      {"start-aligned near the right edge becomes end-aligned", an_anchor(1, 0), {340, 50, 390, 70}, 120, 40,
       {270, 70}},
      {"centred near the right edge is only clamped", an_anchor(1, 1), {340, 50, 390, 70}, 120, 40, {272, 70}},
      {"end-aligned near the left edge becomes start-aligned", an_anchor(1, 2), {20, 50, 40, 70}, 120, 40, {20, 70}},
      {"a snapped x of 10.5 becomes 11", an_anchor(1, 1, 0, true), {0.5f, 10, 100.5f, 20}, 80, 10, {11, 20}},
      {"positions never go below the margin", an_anchor(1, 0), {0, 0, 4, 4}, 50, 50, {8, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto at = anchor::anchor_position(c.anchor, c.target, c.w, c.h, 400, 300);
    EXPECT_FLOAT_EQ(at[0], c.at[0]);
    EXPECT_FLOAT_EQ(at[1], c.at[1]);
  }
}

// root ─┬ container (zoom z) ── target (zoom t)
//       └ pop-over anchored to the target
std::vector<Node> an_tree(float container_zoom, float target_zoom) {
  std::vector<Node> nodes(4);
  nodes[0].rect = {0, 0, 400, 300};
  nodes[1].parent = 0;
  nodes[1].zoom = container_zoom;
  nodes[1].rect = {100, 100, 200, 200};
  nodes[2].parent = 1;
  nodes[2].key = "target";
  nodes[2].zoom = target_zoom;
  nodes[2].rect = {120, 120, 140, 140};
  nodes[3].parent = 0;
  nodes[3].cold.deref_mut().rare.anchor = an_anchor(1, 0);
  return nodes;
}

TEST(InheritedZoom, ComesFromTheTargetsAncestors) {
  struct Case {
    const char* name;
    float container, target;
    bool exempt;
    float zoom;
  };
  const Case cases[] = {
      {"container zoomed", 2, 1, false, 2},
      {"only the target zoomed", 1, 2, false, 1},
      {"exempt", 2, 1, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto nodes = an_tree(c.container, c.target);
    nodes[3].cold.deref_mut().rare.anchor->byte_a = c.exempt ? 1 : 0;
    EXPECT_EQ(anchor::inherited_zoom(nodes, 3), c.zoom);
  }
  // A node with its own zoom, or an unresolved anchor, inherits none.
  auto own = an_tree(2, 1);
  own[3].zoom = 1.5f;
  EXPECT_EQ(anchor::inherited_zoom(own, 3), 1.0f);
  auto lost = an_tree(2, 1);
  lost[2].key = "elsewhere";
  EXPECT_EQ(anchor::inherited_zoom(lost, 3), 1.0f);
}

TEST(ZoomedRect, ComposesAncestorZoomsAboutTheirPivots) {
  veda::runtime::scroll::ScrollTables tables;
  struct Case {
    const char* name;
    float zoom;
    std::array<float, 4> rect;
  };
  // The target sits in the container, whose centre (150, 150) is the pivot.
  const Case cases[] = {
      {"zoom 2", 2, {90, 90, 130, 130}},
      {"zoom 1.000005 counts as none", 1.000005f, {120, 120, 140, 140}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto nodes = an_tree(c.zoom, 1);
    const auto r = anchor::zoomed_rect(nodes, 2, tables, nodes[2].rect, {400, 300});
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(r[k], c.rect[k]) << k;
  }
}

TEST(AnchoredInheritedAt, ZoomsAboutThePivotFacingTheTarget) {
  // A 100 x 50 menu below a target at (100, 100, 160, 120), laid out at (0, 0), in 400 x 300.
  const Anchor below = an_anchor(1, 0, 4);
  const std::array<float, 4> target{100, 100, 160, 120};
  const auto plain = anchor::anchored_inh_at(below, target, 0, {0, 0, 100, 50}, std::nullopt, 1, {400, 300});
  EXPECT_EQ(plain, (anchor::InheritedTransform{.offset = {100, 124}}));
  // Zoom 2: placed at (100, 128) with size 200 x 100; the pivot is its top-left, facing the
  // target, so the offset is the pivot less the drawn origin.
  const auto zoomed =
      anchor::anchored_inh_at(below, target, 0, {0, 0, 100, 50}, std::array<float, 2>{10, 20}, 2, {400, 300});
  EXPECT_EQ(zoomed.offset, (std::array<float, 2>{90, 108}));
  EXPECT_EQ(zoomed.pivot, (std::array<float, 2>{100, 128}));
  EXPECT_EQ(zoomed.pivot_again, zoomed.pivot);
  EXPECT_EQ(zoomed.scale, 2);
  EXPECT_EQ(zoomed.second_pivot, zoomed.pivot);
  EXPECT_EQ(zoomed.second_scale, 2);
  // Under a parent that already zooms, the second block stays neutral.
  const auto nested = anchor::anchored_inh_at(below, target, 1, {0, 0, 100, 50}, std::nullopt, 2, {400, 300});
  EXPECT_EQ(nested.flag, 1);
  EXPECT_EQ(nested.second_scale, 1);
  EXPECT_EQ(nested.second_pivot, (std::array<float, 2>{}));
}

}  // namespace
