#include <velloran/layout_tree/layout_tree.hpp>
#include <velloran/layout_tree/retain.hpp>

namespace velloran::layout_tree {

using retain::axis_of_shape;
using retain::SlotSet;

namespace {

struct Inputs {
  Axis root_axis;
  Rect area;
  bool columns;
  bool reorient;
  const LayoutTree* reference;  // null unless usable
};

// Leaves of slots no longer shown go; splits left with one child collapse or keep their lone leaf.
void filter_root(Node& root, const SlotSet& wanted, const Inputs& in) {
  if (const Leaf* leaf = root.as_leaf()) {
    if (!wanted.contains(leaf->slot)) root = Node::split(in.root_axis, false, {});
    return;
  }
  Split& split = *root.as_split();
  const Axis axis = split.axis;
  const bool auto_axis = split.auto_axis;
  const std::size_t before = split.children.size();
  std::vector<Child> kept = retain::retain_children(std::move(split.children), wanted, in.area, axis, in.reorient);

  if (kept.empty()) {
    root = Node::split(axis, auto_axis, {});
  } else if (kept.size() == 1 && kept[0].node.is_split()) {
    Node only = std::move(kept[0].node);
    if (before > 1 && in.reorient) {
      Split& inner = *only.as_split();
      if (inner.auto_axis) inner.axis = axis_of_shape(in.area);
      retain::reorient_children(inner.children, in.area, inner.axis);
    }
    root = std::move(only);
  } else if (kept.size() == 1) {
    Axis lone_axis = (before > 1 && in.reorient && auto_axis) ? axis_of_shape(in.area) : axis;
    root = Node::split(lone_axis, auto_axis, std::move(kept));
  } else {
    if (kept.size() < before && in.reorient) retain::reorient_children(kept, in.area, axis);
    root = Node::split(axis, auto_axis, std::move(kept));
  }
}

// A root split whose only child is a split hands the root to that child.
void collapse_root(Node& root) {
  while (true) {
    Split* split = root.as_split();
    if (split == nullptr || split->children.size() != 1 || !split->children[0].node.is_split()) return;
    Node child = std::move(split->children[0].node);
    root = std::move(child);
  }
}

// Columns: right after the target in its row, else at the end of the root.
void insert_column(Node& root, SlotId slot, std::optional<SlotId>& target, const Inputs& in) {
  if (target && insert_sibling(root, *target, slot)) {
    target = slot;
    return;
  }
  if (const Leaf* leaf = root.as_leaf()) {
    SlotId old = leaf->slot;
    root = Node::split(in.root_axis, false, {Child{1, Node::leaf(old)}, Child{1, Node::leaf(slot)}});
    return;
  }
  Split& split = *root.as_split();
  std::uint32_t weight = average_weight(split.children);
  split.children.push_back(Child{weight, Node::leaf(slot)});
}

// The tile the new slot halves: measured in the reference when usable, else in the tree, else the area.
Rect measure_tile(const Node& root, SlotId target, bool first, const Inputs& in) {
  if (first && in.reference != nullptr) {
    if (auto tile = tile_frame(in.reference->root, target, in.area)) return *tile;
  }
  if (auto tile = tile_frame(root, target, in.area)) return *tile;
  return in.area;
}

// Dwindle: halve the target's tile along its longer side.
void insert_dwindle(Node& root, SlotId slot, std::optional<SlotId> target, bool first, const Inputs& in) {
  if (!target || !root.contains(*target)) {
    std::vector<SlotId> present;
    collect_slots(root, present);
    if (present.empty()) {
      root = Node::split(axis_of_shape(in.area), true, {Child{1, Node::leaf(slot)}});
      return;
    }
    target = present.back();
  }
  if (join_lone_manual_split(root, *target, slot)) return;
  Rect tile = measure_tile(root, *target, first, in);
  split_leaf(root, *target, slot, axis_of_shape(tile));
  collapse_root(root);
}

}  // namespace

bool LayoutTree::sync_shown(Axis root_axis, std::span<const model::Slot> slots, std::optional<SlotId> insertion,
                            bool columns, const Rect& area, const LayoutTree* reference) {
  SlotSet wanted;
  for (const model::Slot& slot : slots) wanted.insert(slot.id);
  std::vector<SlotId> present_list;
  collect_slots(root, present_list);
  SlotSet present(present_list.begin(), present_list.end());

  if (present == wanted && wanted.size() == slots.size()) return false;

  bool nothing_leaves = true;
  for (SlotId id : present_list) nothing_leaves = nothing_leaves && wanted.contains(id);

  Inputs in{root_axis, area, columns, area.width > 0 && area.height > 0 && !columns,
            nothing_leaves ? reference : nullptr};

  filter_root(root, wanted, in);
  collapse_root(root);

  // A repeated id in the list is inserted once.
  SlotSet placed = present;
  std::optional<SlotId> column_target = insertion;
  std::optional<SlotId> previous_new;
  bool first = true;
  for (const model::Slot& slot : slots) {
    if (!placed.insert(slot.id).second) continue;
    if (columns) {
      insert_column(root, slot.id, column_target, in);
    } else {
      insert_dwindle(root, slot.id, first ? insertion : previous_new, first, in);
    }
    previous_new = slot.id;
    first = false;
  }
  return true;
}

}  // namespace velloran::layout_tree
