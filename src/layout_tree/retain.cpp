#include <velloran/layout_tree/retain.hpp>

namespace velloran::layout_tree::retain {

std::vector<Child> retain_children(std::vector<Child> children, const SlotSet& wanted, const Rect& rect, Axis axis,
                                   bool reorient) {
  std::vector<Rect> rects;
  if (reorient) rects = partition_children(children, axis, rect);
  std::vector<Child> kept;
  kept.reserve(children.size());
  for (std::size_t i = 0; i < children.size(); ++i) {
    const Rect& child_rect = rects.empty() ? rect : rects[i];
    if (auto node = retain_node(std::move(children[i].node), wanted, child_rect, reorient)) {
      kept.push_back(Child{children[i].weight, std::move(*node)});
    }
  }
  return kept;
}

std::optional<Node> retain_node(Node node, const SlotSet& wanted, const Rect& rect, bool reorient) {
  if (const Leaf* leaf = node.as_leaf()) {
    if (wanted.contains(leaf->slot)) return node;
    return std::nullopt;
  }
  Split& split = *node.as_split();
  const Axis axis = split.axis;
  const bool auto_axis = split.auto_axis;
  const std::size_t before = split.children.size();
  std::vector<Child> kept = retain_children(std::move(split.children), wanted, rect, axis, reorient);

  if (kept.empty()) return std::nullopt;
  if (kept.size() >= 2) {
    if (kept.size() < before && reorient) reorient_children(kept, rect, axis);
    return Node::split(axis, auto_axis, std::move(kept));
  }
  if (!reorient) return std::move(kept[0].node);
  if (!auto_axis && kept[0].node.is_leaf()) {
    // A manual split keeps its lone leaf, so the next window placed there joins it.
    return Node::split(axis, false, std::move(kept));
  }
  Node only = std::move(kept[0].node);
  if (before > 1) {
    if (Split* inner = only.as_split()) {
      if (inner->auto_axis) inner->axis = axis_of_shape(rect);
      reorient_children(inner->children, rect, inner->axis);
    }
  }
  return only;
}

void reorient_children(std::vector<Child>& children, const Rect& rect, Axis axis) {
  std::vector<Rect> rects = partition_children(children, axis, rect);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    Split* split = children[i].node.as_split();
    if (split == nullptr) continue;
    if (split->auto_axis) split->axis = axis_of_shape(rects[i]);
    reorient_children(split->children, rects[i], split->axis);
  }
}

Extracted extract(Node node, SlotId slot) {
  if (const Leaf* leaf = node.as_leaf()) {
    if (leaf->slot == slot) return Extracted{std::nullopt, std::move(node)};
    return Extracted{std::move(node), std::nullopt};
  }
  Split& split = *node.as_split();
  for (std::size_t i = 0; i < split.children.size(); ++i) {
    // Only a child holding the slot can yield its leaf; the others stay as they are.
    if (!split.children[i].node.contains(slot)) continue;
    Extracted inner = extract(std::move(split.children[i].node), slot);
    if (inner.remaining) {
      split.children[i].node = std::move(*inner.remaining);
    } else {
      split.children.erase(split.children.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (split.children.empty()) return Extracted{std::nullopt, std::move(inner.leaf)};
    if (split.children.size() == 1) {
      Node only = std::move(split.children[0].node);
      return Extracted{std::move(only), std::move(inner.leaf)};
    }
    return Extracted{std::move(node), std::move(inner.leaf)};
  }
  return Extracted{std::move(node), std::nullopt};
}

}  // namespace velloran::layout_tree::retain
