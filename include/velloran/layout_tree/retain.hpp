#pragma once
// Cutting a tree down to a set of wanted slots, and taking one slot out.
#include <velloran/layout_tree/layout_tree.hpp>

#include <optional>
#include <unordered_set>
#include <vector>

namespace velloran::layout_tree::retain {

using SlotSet = std::unordered_set<SlotId>;

// Vertical when taller than wide, else horizontal.
constexpr Axis axis_of_shape(const Rect& rect) { return rect.height > rect.width ? Axis::Vertical : Axis::Horizontal; }

// The node without its unwanted leaves; nothing when no wanted leaf is left.
std::optional<Node> retain_node(Node node, const SlotSet& wanted, const Rect& rect, bool reorient);
// The children that keep a wanted leaf, each cut down, in order, weights unchanged.
std::vector<Child> retain_children(std::vector<Child> children, const SlotSet& wanted, const Rect& rect, Axis axis,
                                   bool reorient);
// Re-derives the axes of the automatic splits below from their tiles' shapes.
void reorient_children(std::vector<Child>& children, const Rect& rect, Axis axis);

struct Extracted {
  std::optional<Node> remaining;
  std::optional<Node> leaf;
};
// Takes the slot's leaf out; a split left with one child is replaced by that child.
Extracted extract(Node node, SlotId slot);

}  // namespace velloran::layout_tree::retain
