#pragma once
// A tree that owns its nodes: a style, a cache and an optional measure function per node.
// Tests, tools and benchmarks lay out through it; the framework has its own tree.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <flexgrid/compute.hpp>

namespace flexgrid {

class OwnedTree {
 public:
  // Content size of a leaf from known sizes and available space of its content box.
  using Measure = std::function<Size<float>(OptSize known, Size<AvailableSpace> available)>;

  struct Counters {
    std::uint64_t calls = 0;  // child-layout calls
    std::uint64_t hits = 0;   // answered by a cache
  };

  OwnedTree();
  ~OwnedTree();
  OwnedTree(OwnedTree&&) noexcept;
  OwnedTree& operator=(OwnedTree&&) noexcept;

  NodeId add(Style style, std::vector<NodeId> children = {});
  NodeId add_leaf(Style style, Measure measure);
  void reserve(std::size_t n);
  // Changes empty the node's cache and its ancestors'.
  void set_style(NodeId n, Style style);
  void set_measure(NodeId n, Measure measure);
  void mark_dirty(NodeId n);
  Style& style_mut(NodeId n);  // no cache emptying: call mark_dirty

  // Lays the tree out from `root`.
  void compute(NodeId root, Size<AvailableSpace> available);
  const Layout& layout(NodeId n) const { return nodes_[n].layout; }
  std::size_t size() const { return nodes_.size(); }
  const std::vector<NodeId>& children(NodeId n) const { return nodes_[n].children; }
  // Off: every request is computed afresh.
  void set_caching(bool on) { caching_ = on; }
  void clear_caches();
  Counters counters;

  // The tree the algorithms see.
  std::size_t child_count(NodeId n) const { return nodes_[n].children.size(); }
  NodeId child(NodeId n, std::size_t i) const { return nodes_[n].children[i]; }
  const Style& style(NodeId n) const { return nodes_[n].style; }
  const Style& flex_item_style(NodeId n) const { return nodes_[n].style; }
  LayoutOutput compute_child_layout(NodeId n, const LayoutInput& in);
  void set_unrounded_layout(NodeId n, const Layout& l) { nodes_[n].layout = l; }
  GridDetail* grid_detail_slot(NodeId n);
  // The detail of the node's last full layout as a grid, if it was one.
  const GridDetail* grid_detail(NodeId n) const { return nodes_[n].has_grid ? nodes_[n].grid.get() : nullptr; }
  Cache& cache(NodeId n) { return nodes_[n].cache; }

 private:
  struct Node {
    Style style;
    Cache cache;
    Measure measure;
    std::vector<NodeId> children;
    NodeId parent = 0;
    bool has_parent = false;
    Layout layout;
    std::unique_ptr<GridDetail> grid;  // kept for its buffers when stale
    bool has_grid = false;
  };
  std::vector<Node> nodes_;
  bool caching_ = true;
};

}  // namespace flexgrid
