#pragma once
// The layout algorithms and what they ask of a tree.
//
// A tree models `LayoutTree`; the algorithms reach it through a table of plain functions made
// once per tree type, so the algorithms themselves compile once, in this library. They recurse
// only through the tree's compute_child_layout, so the caller controls stack depth.
#include <concepts>
#include <cstddef>

#include <flexgrid/cache.hpp>
#include <flexgrid/geometry.hpp>
#include <flexgrid/style.hpp>

namespace flexgrid {

// What the algorithms ask of a tree. `flex_item_style` is the style a flex container's child
// presents as a flex item (usually its style); the engine reads it once per item and layout.
// A tree that also has `grid_detail_slot(node)` gets the detail of every full grid layout
// written into the record it returns (its vectors are reused), or none when it returns null;
// the engine builds none for other trees.
template <class T>
concept LayoutTree = requires(T& t, NodeId n, std::size_t i, const LayoutInput& in,
                              const Layout& l) {
  { t.child_count(n) } -> std::convertible_to<std::size_t>;
  { t.child(n, i) } -> std::convertible_to<NodeId>;
  { t.style(n) } -> std::convertible_to<const Style&>;
  { t.flex_item_style(n) } -> std::convertible_to<const Style&>;
  { t.compute_child_layout(n, in) } -> std::same_as<LayoutOutput>;
  t.set_unrounded_layout(n, l);
};

// A leaf's content size for known sizes and available space, both of the content box.
struct MeasureRef {
  const void* context = nullptr;
  Size<float> (*call)(const void* context, OptSize known, Size<AvailableSpace> available) = nullptr;
  explicit operator bool() const { return call != nullptr; }
  Size<float> operator()(OptSize known, Size<AvailableSpace> available) const {
    return call(context, known, available);
  }
};

namespace detail {
struct TreeOps {
  std::size_t (*child_count)(void*, NodeId);
  NodeId (*child)(void*, NodeId, std::size_t);
  const Style& (*style)(void*, NodeId);
  const Style& (*flex_item_style)(void*, NodeId);
  LayoutOutput (*compute_child_layout)(void*, NodeId, const LayoutInput&);
  void (*set_unrounded_layout)(void*, NodeId, const Layout&);
  GridDetail* (*grid_detail_slot)(void*, NodeId);  // null: the tree takes none
};

template <class T>
constexpr auto grid_detail_op() -> GridDetail* (*)(void*, NodeId) {
  if constexpr (requires(T& t, NodeId n) { { t.grid_detail_slot(n) } -> std::same_as<GridDetail*>; })
    return [](void* t, NodeId n) { return static_cast<T*>(t)->grid_detail_slot(n); };
  else
    return nullptr;
}

template <class T>
inline constexpr TreeOps tree_ops = {
    [](void* t, NodeId n) -> std::size_t { return static_cast<T*>(t)->child_count(n); },
    [](void* t, NodeId n, std::size_t i) -> NodeId { return static_cast<T*>(t)->child(n, i); },
    [](void* t, NodeId n) -> const Style& { return static_cast<T*>(t)->style(n); },
    [](void* t, NodeId n) -> const Style& { return static_cast<T*>(t)->flex_item_style(n); },
    [](void* t, NodeId n, const LayoutInput& in) {
      return static_cast<T*>(t)->compute_child_layout(n, in);
    },
    [](void* t, NodeId n, const Layout& l) { static_cast<T*>(t)->set_unrounded_layout(n, l); },
    grid_detail_op<T>(),
};
}  // namespace detail

// A tree as the algorithms see it.
struct TreeRef {
  void* tree;
  const detail::TreeOps* ops;
  std::size_t child_count(NodeId n) const { return ops->child_count(tree, n); }
  NodeId child(NodeId n, std::size_t i) const { return ops->child(tree, n, i); }
  const Style& style(NodeId n) const { return ops->style(tree, n); }
  const Style& flex_item_style(NodeId n) const { return ops->flex_item_style(tree, n); }
  LayoutOutput compute_child_layout(NodeId n, const LayoutInput& in) const {
    return ops->compute_child_layout(tree, n, in);
  }
  void set_unrounded_layout(NodeId n, const Layout& l) const { ops->set_unrounded_layout(tree, n, l); }
  GridDetail* grid_detail_slot(NodeId n) const {
    return ops->grid_detail_slot ? ops->grid_detail_slot(tree, n) : nullptr;
  }
};

template <LayoutTree T>
TreeRef tree_ref(T& t) {
  return {&t, &detail::tree_ops<T>};
}

// Lays out a node with children as a flex container.
LayoutOutput compute_flexbox_layout(TreeRef tree, NodeId node, const LayoutInput& in);
// Lays out a node with children as a block container.
LayoutOutput compute_block_layout(TreeRef tree, NodeId node, const LayoutInput& in);
// Lays out a node with children as a grid container.
LayoutOutput compute_grid_layout(TreeRef tree, NodeId node, const LayoutInput& in);
// Lays out a node without children; `measure` gives its content size (none: 0 x 0).
LayoutOutput compute_leaf_layout(const LayoutInput& in, const Style& style, MeasureRef measure);
// Zeroes the layouts of a hidden node's children and hides their subtrees.
void compute_hidden_layout(TreeRef tree, NodeId node);
// After a full layout of a container: lays out its absolutely positioned children and the
// candidates its children handed up when it is a containing block, hands them up otherwise.
void compute_out_of_flow_layout(TreeRef tree, NodeId node, const LayoutInput& in,
                                LayoutOutput& out);
// The root entry: lays out the tree from `root` in the given space and sets the root's layout.
void compute_root_layout(TreeRef tree, NodeId root, Size<AvailableSpace> available);

// The standard child-layout call of a tree with a cache per node: a hit is the answer,
// otherwise the algorithm of the node's display runs and its answer is stored.
LayoutOutput compute_cached_layout(TreeRef tree, NodeId node, const LayoutInput& in, Cache* cache,
                                   MeasureRef measure);

template <LayoutTree T>
void compute_root_layout(T& tree, NodeId root, Size<AvailableSpace> available) {
  compute_root_layout(tree_ref(tree), root, available);
}

}  // namespace flexgrid
