#pragma once
// Short constructors for trees in tests, and readable failure output.
#include <velloran/layout_tree/layout_tree.hpp>

#include <base/json.hpp>

#include <initializer_list>
#include <ostream>
#include <vector>

namespace velloran::layout_tree {

inline void PrintTo(const Node& node, std::ostream* os) { *os << base::json::encode(node); }
inline void PrintTo(const LayoutTree& tree, std::ostream* os) { *os << base::json::encode(tree); }

}  // namespace velloran::layout_tree

namespace tree_test {

using namespace velloran::layout_tree;
using velloran::geometry::Axis;
using velloran::geometry::Rect;
using velloran::navigation::Direction;

constexpr Axis H = Axis::Horizontal;
constexpr Axis V = Axis::Vertical;

inline Child C(std::uint32_t weight, Node node) { return Child{weight, std::move(node)}; }
inline Node L(SlotId slot) { return Node::leaf(slot); }
inline Child CL(SlotId slot, std::uint32_t weight = 1) { return Child{weight, Node::leaf(slot)}; }
// A manual split.
inline Node M(Axis axis, std::vector<Child> children) { return Node::split(axis, false, std::move(children)); }
// An automatic split.
inline Node A(Axis axis, std::vector<Child> children) { return Node::split(axis, true, std::move(children)); }
inline LayoutTree T(Node root) { return LayoutTree{std::move(root)}; }

inline std::vector<velloran::model::Slot> slots(std::initializer_list<SlotId> ids) {
  std::vector<velloran::model::Slot> out;
  for (SlotId id : ids) out.push_back(velloran::model::Slot{id, velloran::model::Bound{}});
  return out;
}

inline std::vector<std::uint32_t> weights(const Node& node) {
  std::vector<std::uint32_t> out;
  for (const Child& child : node.as_split()->children) out.push_back(child.weight);
  return out;
}

inline Placement placed(const LayoutTree& tree, const Rect& area) {
  Placement out;
  place(tree.root, area, out);
  return out;
}

}  // namespace tree_test
