#include <velloran/layout_tree/layout_tree.hpp>

#include <base/arith.hpp>

namespace velloran::layout_tree {

std::vector<Rect> partition_children(const std::vector<Child>& children, Axis axis, const Rect& rect) {
  std::uint64_t total = 0;
  for (const Child& child : children) total += child.weight;
  std::vector<Rect> out;
  if (total == 0) return out;
  out.reserve(children.size());

  const std::int32_t extent = extent_along(rect, axis);
  std::uint64_t running = 0;
  std::int32_t previous = 0;
  for (std::size_t i = 0; i < children.size(); ++i) {
    running += children[i].weight;
    std::int32_t end = extent;
    if (i + 1 < children.size()) {
      // Weights from a saved file can be large enough that running × extent overflows 64 bits.
      __int128 product = static_cast<__int128>(running) * extent;
      end = static_cast<std::int32_t>(product / static_cast<__int128>(total));
    }
    std::int32_t length = base::wrapping_sub(end, previous);
    if (axis == Axis::Horizontal) {
      out.push_back(Rect{base::wrapping_add(rect.x, previous), rect.y, length, rect.height});
    } else {
      out.push_back(Rect{rect.x, base::wrapping_add(rect.y, previous), rect.width, length});
    }
    previous = end;
  }
  return out;
}

void place(const Node& node, const Rect& rect, Placement& out) {
  if (const Leaf* leaf = node.as_leaf()) {
    out.emplace_back(leaf->slot, rect);
    return;
  }
  const Split& split = *node.as_split();
  std::vector<Rect> rects = partition_children(split.children, split.axis, rect);
  for (std::size_t i = 0; i < rects.size(); ++i) place(split.children[i].node, rects[i], out);
}

std::optional<Rect> tile_frame(const Node& node, SlotId slot, const Rect& rect) {
  if (const Leaf* leaf = node.as_leaf()) {
    if (leaf->slot == slot) return rect;
    return std::nullopt;
  }
  const Split& split = *node.as_split();
  std::vector<Rect> rects = partition_children(split.children, split.axis, rect);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    if (auto found = tile_frame(split.children[i].node, slot, rects[i])) return found;
  }
  return std::nullopt;
}

std::optional<SplitAt> LayoutTree::split_at_mut(const Rect& area, std::span<const std::size_t> path) {
  Node* node = &root;
  Rect rect = area;
  for (std::size_t index : path) {
    Split* split = node->as_split();
    if (split == nullptr) return std::nullopt;
    std::vector<Rect> rects = partition_children(split->children, split->axis, rect);
    if (index >= rects.size()) return std::nullopt;
    node = &split->children[index].node;
    rect = rects[index];
  }
  Split* split = node->as_split();
  if (split == nullptr) return std::nullopt;
  return SplitAt{split, rect};
}

}  // namespace velloran::layout_tree
