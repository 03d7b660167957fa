#pragma once
// A workspace's tiling: a tree of weighted splits whose leaves are its slots. The tree
// holds no geometry; rectangles are derived from it on demand.
#include <velloran/direction.hpp>
#include <velloran/geometry.hpp>
#include <velloran/model.hpp>

#include <base/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace velloran::layout_tree {

using geometry::Axis;
using geometry::Rect;
using model::SlotId;
using navigation::Direction;

struct Child;

struct Leaf {
  SlotId slot = 0;
  bool operator==(const Leaf&) const = default;
};

struct Split {
  Axis axis = Axis::Horizontal;
  // Made by the system when a window arrived: the axis follows the tile's shape.
  bool auto_axis = false;
  std::vector<Child> children;

  bool operator==(const Split&) const;
};

struct Node {
  std::variant<Leaf, Split> value;

  static Node leaf(SlotId slot);
  static Node split(Axis axis, bool auto_axis, std::vector<Child> children);

  bool is_leaf() const { return std::holds_alternative<Leaf>(value); }
  bool is_split() const { return std::holds_alternative<Split>(value); }
  // Whether this is the leaf of `slot`.
  bool is_leaf_of(SlotId slot) const;
  const Leaf* as_leaf() const { return std::get_if<Leaf>(&value); }
  const Split* as_split() const { return std::get_if<Split>(&value); }
  Split* as_split() { return std::get_if<Split>(&value); }

  // The node is the slot's leaf or holds it somewhere below.
  bool contains(SlotId slot) const;
  bool operator==(const Node&) const = default;
};

struct Child {
  std::uint32_t weight = 1;
  Node node;
  bool operator==(const Child&) const = default;
};

// Bodies that need `Child` complete.
inline Node Node::leaf(SlotId slot) { return Node{Leaf{slot}}; }

inline bool Split::operator==(const Split& o) const {
  return axis == o.axis && auto_axis == o.auto_axis && children == o.children;
}

// (slot, tile) per leaf, in tree order.
using Placement = std::vector<std::pair<SlotId, Rect>>;
// Child indices from the root down to a split.
using Path = std::vector<std::size_t>;
// Observed minimum (width, height) of slots' windows.
using MinimumSizes = std::unordered_map<SlotId, std::pair<std::int32_t, std::int32_t>>;

struct SplitAt {
  Split* split = nullptr;
  Rect rect;
};

struct LayoutTree {
  // The empty tree: a horizontal manual root split without children.
  Node root = Node::split(Axis::Horizontal, false, {});

  bool operator==(const LayoutTree&) const = default;

  // The first failure among the tree's invariants against the workspace's slots.
  std::expected<void, std::string> validate(std::span<const model::Slot> slots) const;

  // Exchanges two slots' tiles; false when either is missing or the root is a leaf.
  bool swap(SlotId a, SlotId b);
  // The root without the slot and the slot's leaf; nothing when absent or the only leaf.
  std::optional<std::pair<Node, Node>> take_slot(SlotId slot) const;
  // Moves the slot's leaf beside the target on the direction's side.
  bool move_relative(SlotId slot, SlotId target, Direction direction);
  // Gives the slot the whole side of the workspace in the direction.
  bool create_implicit_split(SlotId slot, Direction direction);

  // The split at the end of the path with its rectangle in the area.
  std::optional<SplitAt> split_at_mut(const Rect& area, std::span<const std::size_t> path);

  // Moves split boundaries so the slot's tile takes the requested frame.
  bool resize_within(SlotId slot, const Rect& requested, const Rect& area, const MinimumSizes* minimums,
                     std::int32_t floor);
  // Grows or shrinks the slot's tile against its neighbour.
  bool resize_by_within(SlotId slot, bool grow, std::int32_t amount, const Rect& area, const MinimumSizes* minimums,
                        std::int32_t floor);
  // Sets the slot's tile extent along the axis, the siblings giving or taking the rest.
  bool resize_to_within(SlotId slot, Axis axis, std::int32_t size, const Rect& area, const MinimumSizes* minimums,
                        std::int32_t floor);
  // Equal sizes for the children of the slot's sizing parent, minimums permitting.
  bool balance_within(SlotId slot, const Rect& area, const MinimumSizes* minimums, std::int32_t floor);

  // Brings the leaves in line with the shown slots; false when they already matched.
  bool sync_shown(Axis root_axis, std::span<const model::Slot> slots, std::optional<SlotId> insertion, bool columns,
                  const Rect& area, const LayoutTree* reference);

  // A copy refitted to the minimum sizes; nothing when the map is empty or nothing changes.
  std::optional<LayoutTree> fitted(const Rect& area, const MinimumSizes& minimums) const;
};

// Queries. Search order: depth first, a split before its children, children in order.
void collect_slots(const Node& node, std::vector<SlotId>& out);
// The weight of the child entry holding the slot's leaf.
std::optional<std::uint32_t> leaf_weight(const Node& node, SlotId slot);
// Sum of the children's weights over their count, truncated; 1 when that is 0.
std::uint32_t average_weight(const std::vector<Child>& children);

// Node edits; each returns whether it applied, and on false changed nothing.
bool split_leaf(Node& node, SlotId target, SlotId new_slot, Axis axis);
Node split_pair(Direction direction, Node moving, Node existing);
bool insert_relative(Node& node, SlotId target, Node inserted, Direction direction);
bool insert_sibling(Node& node, SlotId target, SlotId new_slot);
bool join_lone_manual_split(Node& node, SlotId target, SlotId new_slot);
void swap_slots(Node& node, SlotId a, SlotId b);

// Placement.
// One rectangle per child along the axis; none when the weights sum to 0.
std::vector<Rect> partition_children(const std::vector<Child>& children, Axis axis, const Rect& rect);
void place(const Node& node, const Rect& rect, Placement& out);
std::optional<Rect> tile_frame(const Node& node, SlotId slot, const Rect& rect);

// The extent of a rectangle along an axis.
constexpr std::int32_t extent_along(const Rect& rect, Axis axis) {
  return axis == Axis::Horizontal ? rect.width : rect.height;
}
constexpr Axis other_axis(Axis axis) { return axis == Axis::Horizontal ? Axis::Vertical : Axis::Horizontal; }

base::json::Json write_json(const Node& v);
void read_json(const base::json::Json& j, Node& out);
base::json::Json write_json(const Child& v);
void read_json(const base::json::Json& j, Child& out);
base::json::Json write_json(const LayoutTree& v);
void read_json(const base::json::Json& j, LayoutTree& out);

}  // namespace velloran::layout_tree
