#include <velloran/layout_tree/fitting.hpp>
#include <velloran/layout_tree/sizing.hpp>

#include <limits>

namespace velloran::layout_tree {

using sizing::required_extent;

namespace {

struct RootExtents {
  std::vector<std::int64_t> along;
  std::vector<std::int64_t> across;
};

RootExtents root_extents(const Split& root, const MinimumSizes& minimums) {
  RootExtents e;
  for (const Child& child : root.children) {
    e.along.push_back(required_extent(child.node, root.axis, minimums));
    e.across.push_back(required_extent(child.node, other_axis(root.axis), minimums));
  }
  return e;
}

// The adjacent pair, searched from the end, that stacked across the root makes up the overflow.
std::optional<std::size_t> pair_to_stack(const RootExtents& e, std::int64_t overflow, std::int64_t cross) {
  if (overflow <= 0) return std::nullopt;
  for (std::int64_t across : e.across) {
    if (across > cross) return std::nullopt;
  }
  for (std::size_t k = e.along.size() - 1; k >= 1; --k) {
    if (std::min(e.along[k - 1], e.along[k]) >= overflow && e.across[k - 1] + e.across[k] <= cross) return k;
  }
  return std::nullopt;
}

// Children k - 1 and k become one manual split of the other axis.
void stack_pair(Node& root, std::size_t k) {
  Split& split = *root.as_split();
  const Axis across = other_axis(split.axis);
  Child first = std::move(split.children[k - 1]);
  Child second = std::move(split.children[k]);
  std::uint64_t weight = std::uint64_t{first.weight} + second.weight;
  Node stacked = Node::split(across, false, {Child{1, std::move(first.node)}, Child{1, std::move(second.node)}});
  if (split.children.size() == 2) {
    root = std::move(stacked);
    return;
  }
  auto at = split.children.begin() + static_cast<std::ptrdiff_t>(k - 1);
  at = split.children.erase(at, at + 2);
  split.children.insert(
      at, Child{static_cast<std::uint32_t>(std::min<std::uint64_t>(weight, std::numeric_limits<std::uint32_t>::max())),
                std::move(stacked)});
}

// Tiles that cannot sit side by side in the area are stacked, one pair per call.
void stack_overflowing_pair(Node& root, const Rect& area, const MinimumSizes& minimums) {
  const Split* split = root.as_split();
  if (split == nullptr || split->children.empty()) return;
  RootExtents e = root_extents(*split, minimums);
  std::int64_t along_sum = 0;
  for (std::int64_t v : e.along) along_sum += v;
  const std::int64_t overflow = along_sum - extent_along(area, split->axis);
  const std::int64_t cross = extent_along(area, other_axis(split->axis));
  if (split->children.size() < 2) return;
  if (auto k = pair_to_stack(e, overflow, cross)) stack_pair(root, *k);
}

}  // namespace

std::optional<LayoutTree> LayoutTree::fitted(const Rect& area, const MinimumSizes& minimums) const {
  if (minimums.empty()) return std::nullopt;
  LayoutTree copy = *this;
  stack_overflowing_pair(copy.root, area, minimums);
  sizing::fit_node(copy.root, area, minimums);
  if (copy.root == root) return std::nullopt;
  return copy;
}

namespace fitting {

bool same_shape(const Node& a, const Node& b) {
  const Leaf* la = a.as_leaf();
  const Leaf* lb = b.as_leaf();
  if (la != nullptr || lb != nullptr) return la != nullptr && lb != nullptr && la->slot == lb->slot;
  const Split& sa = *a.as_split();
  const Split& sb = *b.as_split();
  if (sa.axis != sb.axis || sa.children.size() != sb.children.size()) return false;
  for (std::size_t i = 0; i < sa.children.size(); ++i) {
    if (!same_shape(sa.children[i].node, sb.children[i].node)) return false;
  }
  return true;
}

}  // namespace fitting

}  // namespace velloran::layout_tree
