#include <velloran/layout_tree/layout_tree.hpp>
#include <velloran/layout_tree/retain.hpp>

#include <fmt/format.h>

#include <unordered_set>

namespace velloran::layout_tree {

Node Node::split(Axis axis, bool auto_axis, std::vector<Child> children) {
  return Node{Split{axis, auto_axis, std::move(children)}};
}

bool Node::is_leaf_of(SlotId slot) const {
  const Leaf* leaf = as_leaf();
  return leaf != nullptr && leaf->slot == slot;
}

bool Node::contains(SlotId slot) const {
  if (const Leaf* leaf = as_leaf()) return leaf->slot == slot;
  for (const Child& child : as_split()->children) {
    if (child.node.contains(slot)) return true;
  }
  return false;
}

void collect_slots(const Node& node, std::vector<SlotId>& out) {
  if (const Leaf* leaf = node.as_leaf()) {
    out.push_back(leaf->slot);
    return;
  }
  for (const Child& child : node.as_split()->children) collect_slots(child.node, out);
}

std::optional<std::uint32_t> leaf_weight(const Node& node, SlotId slot) {
  const Split* split = node.as_split();
  if (split == nullptr) return std::nullopt;
  for (const Child& child : split->children) {
    if (child.node.is_leaf_of(slot)) return child.weight;
    if (auto deeper = leaf_weight(child.node, slot)) return deeper;
  }
  return std::nullopt;
}

std::uint32_t average_weight(const std::vector<Child>& children) {
  if (children.empty()) return 1;
  std::uint64_t sum = 0;
  for (const Child& child : children) sum += child.weight;
  std::uint64_t average = sum / children.size();
  return average == 0 ? 1 : static_cast<std::uint32_t>(average);
}

// ---- node edits ----

bool split_leaf(Node& node, SlotId target, SlotId new_slot, Axis axis) {
  if (node.is_leaf_of(target)) {
    node = Node::split(axis, true, {Child{1, Node::leaf(target)}, Child{1, Node::leaf(new_slot)}});
    return true;
  }
  Split* split = node.as_split();
  if (split == nullptr) return false;
  for (Child& child : split->children) {
    if (split_leaf(child.node, target, new_slot, axis)) return true;
  }
  return false;
}

Node split_pair(Direction direction, Node moving, Node existing) {
  std::vector<Child> children;
  children.reserve(2);
  if (direction.leads()) {
    children.push_back(Child{1, std::move(moving)});
    children.push_back(Child{1, std::move(existing)});
  } else {
    children.push_back(Child{1, std::move(existing)});
    children.push_back(Child{1, std::move(moving)});
  }
  return Node::split(direction.axis(), false, std::move(children));
}

namespace {

// The first child that is the slot's leaf or holds it.
std::optional<std::size_t> child_holding(const Split& split, SlotId slot) {
  for (std::size_t i = 0; i < split.children.size(); ++i) {
    if (split.children[i].node.contains(slot)) return i;
  }
  return std::nullopt;
}

}  // namespace

bool insert_relative(Node& node, SlotId target, Node inserted, Direction direction) {
  if (node.is_leaf()) {
    if (!node.is_leaf_of(target)) return false;
    node = split_pair(direction, std::move(inserted), std::move(node));
    return true;
  }
  Split& split = *node.as_split();
  auto found = child_holding(split, target);
  if (!found) return false;
  std::size_t i = *found;
  if (split.axis == direction.axis() && split.children[i].node.is_leaf_of(target)) {
    std::uint32_t weight = average_weight(split.children);
    std::size_t at = direction.leads() ? i : i + 1;
    split.children.insert(split.children.begin() + static_cast<std::ptrdiff_t>(at), Child{weight, std::move(inserted)});
    split.auto_axis = false;
    return true;
  }
  return insert_relative(split.children[i].node, target, std::move(inserted), direction);
}

bool insert_sibling(Node& node, SlotId target, SlotId new_slot) {
  Split* split = node.as_split();
  if (split == nullptr) return false;
  for (std::size_t i = 0; i < split->children.size(); ++i) {
    if (split->children[i].node.is_leaf_of(target)) {
      std::uint32_t weight = average_weight(split->children);
      split->children.insert(split->children.begin() + static_cast<std::ptrdiff_t>(i + 1),
                             Child{weight, Node::leaf(new_slot)});
      return true;
    }
  }
  for (Child& child : split->children) {
    if (insert_sibling(child.node, target, new_slot)) return true;
  }
  return false;
}

bool join_lone_manual_split(Node& node, SlotId target, SlotId new_slot) {
  Split* split = node.as_split();
  if (split == nullptr) return false;
  if (!split->auto_axis && split->children.size() == 1 && split->children[0].node.is_leaf_of(target)) {
    std::uint32_t weight = split->children[0].weight;
    split->children.push_back(Child{weight, Node::leaf(new_slot)});
    return true;
  }
  for (Child& child : split->children) {
    if (join_lone_manual_split(child.node, target, new_slot)) return true;
  }
  return false;
}

void swap_slots(Node& node, SlotId a, SlotId b) {
  if (auto* leaf = std::get_if<Leaf>(&node.value)) {
    if (leaf->slot == a) {
      leaf->slot = b;
    } else if (leaf->slot == b) {
      leaf->slot = a;
    }
    return;
  }
  for (Child& child : node.as_split()->children) swap_slots(child.node, a, b);
}

// ---- tree edits ----

bool LayoutTree::swap(SlotId a, SlotId b) {
  if (a == b || root.is_leaf()) return false;
  if (!root.contains(a) || !root.contains(b)) return false;
  swap_slots(root, a, b);
  return true;
}

std::optional<std::pair<Node, Node>> LayoutTree::take_slot(SlotId slot) const {
  retain::Extracted taken = retain::extract(root, slot);
  if (!taken.leaf || !taken.remaining) return std::nullopt;
  return std::pair<Node, Node>{std::move(*taken.remaining), std::move(*taken.leaf)};
}

bool LayoutTree::move_relative(SlotId slot, SlotId target, Direction direction) {
  if (slot == target || !root.contains(target)) return false;
  auto taken = take_slot(slot);
  if (!taken) return false;
  auto& [remaining, leaf] = *taken;
  if (!insert_relative(remaining, target, std::move(leaf), direction)) return false;
  root = std::move(remaining);
  return true;
}

bool LayoutTree::create_implicit_split(SlotId slot, Direction direction) {
  auto taken = take_slot(slot);
  if (!taken) return false;
  auto& [remaining, leaf] = *taken;
  root = split_pair(direction, std::move(leaf), std::move(remaining));
  return true;
}

// ---- validation ----

namespace {

std::expected<void, std::string> walk_leaves(const Node& node, bool is_root, std::unordered_set<SlotId>& seen) {
  if (const Leaf* leaf = node.as_leaf()) {
    if (!seen.insert(leaf->slot).second) return std::unexpected(fmt::format("layout contains duplicate leaf {}", leaf->slot));
    return {};
  }
  const Split& split = *node.as_split();
  if (split.children.empty() && !is_root) return std::unexpected(std::string("layout contains an empty nested split"));
  for (const Child& child : split.children) {
    if (child.weight == 0) return std::unexpected(std::string("layout contains a zero-weight child"));
    if (auto walked = walk_leaves(child.node, false, seen); !walked) return walked;
  }
  return {};
}

}  // namespace

std::expected<void, std::string> LayoutTree::validate(std::span<const model::Slot> slots) const {
  std::unordered_set<SlotId> ids;
  for (const model::Slot& slot : slots) ids.insert(slot.id);
  if (ids.size() < slots.size()) return std::unexpected(std::string("layout slots contain duplicate IDs"));

  std::unordered_set<SlotId> seen;
  if (auto walked = walk_leaves(root, true, seen); !walked) return walked;

  bool exact = seen.size() == ids.size();
  for (SlotId id : ids) {
    if (!exact) break;
    exact = seen.contains(id);
  }
  if (!exact) return std::unexpected(std::string("layout leaves do not exactly match workspace slots"));
  return {};
}

}  // namespace velloran::layout_tree
