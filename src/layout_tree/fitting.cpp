#include <velloran/layout_tree/fitting.hpp>
#include <velloran/layout_tree/sizing.hpp>

#include <limits>

namespace velloran::layout_tree {

namespace {

using sizing::FitScratch;

// The adjacent pair of root children, searched from the end, that stacked across the root
// makes up the overflow. `required` is the root's requirement table.
std::optional<std::size_t> pair_to_stack(const Split& root, const std::vector<sizing::Required>& required,
                                         const Rect& area) {
  const std::size_t n = root.children.size();
  if (n < 2) return std::nullopt;
  const Axis along_axis = root.axis;
  const Axis across_axis = other_axis(root.axis);
  std::int64_t along_sum = 0;
  std::int64_t widest = std::numeric_limits<std::int64_t>::min();
  for (std::size_t i = 0, at = 1; i < n; ++i, at += required[at].nodes) {
    along_sum += required[at].along(along_axis);
    widest = std::max<std::int64_t>(widest, required[at].along(across_axis));
  }
  const std::int64_t overflow = along_sum - extent_along(area, along_axis);
  const std::int64_t cross = extent_along(area, across_axis);
  if (overflow <= 0 || widest > cross) return std::nullopt;
  // Each child's place in the table, to read pairs from the end.
  std::vector<std::size_t> at(n);
  for (std::size_t i = 0, a = 1; i < n; ++i, a += required[a].nodes) at[i] = a;
  for (std::size_t k = n - 1; k >= 1; --k) {
    const sizing::Required& first = required[at[k - 1]];
    const sizing::Required& second = required[at[k]];
    const std::int64_t along = std::min(first.along(along_axis), second.along(along_axis));
    const std::int64_t across = std::int64_t{first.along(across_axis)} + second.along(across_axis);
    if (along >= overflow && across <= cross) return k;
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

}  // namespace

std::optional<LayoutTree> LayoutTree::fitted(const Rect& area, const MinimumSizes& minimums) const {
  if (minimums.empty()) return std::nullopt;
  // Refits run every cycle on every shown workspace: the buffers stay between them.
  thread_local FitScratch scratch;
  scratch.fill(root, minimums);
  const Split* split = root.as_split();
  std::optional<std::size_t> stack = split ? pair_to_stack(*split, scratch.required, area) : std::nullopt;
  if (stack) {
    // The shape changes: work on a copy.
    LayoutTree copy = *this;
    stack_pair(copy.root, *stack);
    scratch.fill(copy.root, minimums);
    scratch.fit(area);
    scratch.apply(copy.root);
    if (copy.root == root) return std::nullopt;
    return copy;
  }
  // Most refits change nothing: the tree is built, from the table, only when a weight moves.
  scratch.fit(area);
  if (!scratch.moved) return std::nullopt;
  LayoutTree copy;
  copy.root = scratch.copy();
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
