#pragma once
// A layout tree from fuzz bytes, solved, changed in one node and solved again: the incremental
// solve, a fresh solve of the changed tree and a solve without caches give the same bits, and
// every box is finite. Heights stay off percentages (a measure entry ignores the parent height).
#include <flexgrid/owned_tree.hpp>

#include "random_tree.hpp"
#include "support/fuzz_check.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <string>
#include <string_view>

namespace flexgrid_fuzz {

using namespace flexgrid;

struct Change {
  NodeId node = 0;
  Style style;
};

// The tree, the space it is solved in and the change, all from the same bytes every time.
struct Built {
  OwnedTree tree;
  NodeId root = 0;
  Size<AvailableSpace> space;
  Change change;
};

inline Built build(std::string_view data) {
  Built b;
  flexgrid::testing::RandomTrees gen(data, false);
  gen.bad_values = gen.pick(4) == 0;
  gen.percent_heights = false;
  int budget = 40;
  b.root = gen.build(b.tree, 4, budget);
  b.space = gen.space();
  b.change.node = static_cast<NodeId>(gen.pick(static_cast<int>(b.tree.size())));
  b.change.style = gen.style(b.tree.child_count(b.change.node) == 0);
  return b;
}

inline std::array<std::uint32_t, 20> bits(const Layout& l) {
  static_assert(sizeof(Layout) == 20 * sizeof(float));
  return std::bit_cast<std::array<std::uint32_t, 20>>(l);
}

inline bool finite(const Layout& l) {
  for (std::uint32_t b : bits(l))
    if (!std::isfinite(std::bit_cast<float>(b))) return false;
  return l.size.width >= 0 && l.size.height >= 0;
}

inline test_support::FuzzResult check(std::string_view data) {
  using test_support::fuzz_broken;
  Built cached = build(data);
  Built uncached = build(data);
  uncached.tree.set_caching(false);
  cached.tree.compute(cached.root, cached.space);
  uncached.tree.compute(uncached.root, uncached.space);
  const std::size_t n = cached.tree.size();
  for (NodeId i = 0; i < n; ++i) {
    if (!finite(cached.tree.layout(i))) return fuzz_broken("box " + std::to_string(i) + " is not finite");
    if (bits(cached.tree.layout(i)) != bits(uncached.tree.layout(i)))
      return fuzz_broken("box " + std::to_string(i) + " differs without caches");
  }
  Built fresh = build(data);
  for (Built* b : {&cached, &uncached, &fresh}) {
    b->tree.set_style(b->change.node, b->change.style);
    b->tree.compute(b->root, b->space);
  }
  for (NodeId i = 0; i < n; ++i) {
    if (!finite(cached.tree.layout(i))) return fuzz_broken("box " + std::to_string(i) + " is not finite after the change");
    if (bits(cached.tree.layout(i)) != bits(fresh.tree.layout(i)))
      return fuzz_broken("box " + std::to_string(i) + " differs between the incremental and a fresh solve");
    if (bits(uncached.tree.layout(i)) != bits(fresh.tree.layout(i)))
      return fuzz_broken("box " + std::to_string(i) + " differs without caches after the change");
  }
  return true;
}

}  // namespace flexgrid_fuzz
