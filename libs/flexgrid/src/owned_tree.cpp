#include <flexgrid/owned_tree.hpp>

namespace flexgrid {

OwnedTree::OwnedTree() = default;
OwnedTree::~OwnedTree() = default;
OwnedTree::OwnedTree(OwnedTree&&) noexcept = default;
OwnedTree& OwnedTree::operator=(OwnedTree&&) noexcept = default;

void OwnedTree::reserve(std::size_t n) { nodes_.reserve(n); }

NodeId OwnedTree::add(Style style, std::vector<NodeId> children) {
  NodeId id = nodes_.size();
  for (NodeId c : children) {
    nodes_[c].parent = id;
    nodes_[c].has_parent = true;
  }
  Node n;
  n.style = std::move(style);
  n.children = std::move(children);
  nodes_.push_back(std::move(n));
  return id;
}

NodeId OwnedTree::add_leaf(Style style, Measure measure) {
  NodeId id = add(std::move(style));
  nodes_[id].measure = std::move(measure);
  return id;
}

void OwnedTree::mark_dirty(NodeId n) {
  for (;;) {
    nodes_[n].cache.clear();
    if (!nodes_[n].has_parent) return;
    n = nodes_[n].parent;
  }
}

void OwnedTree::set_style(NodeId n, Style style) {
  nodes_[n].style = std::move(style);
  mark_dirty(n);
}

void OwnedTree::set_measure(NodeId n, Measure measure) {
  nodes_[n].measure = std::move(measure);
  mark_dirty(n);
}

Style& OwnedTree::style_mut(NodeId n) { return nodes_[n].style; }

void OwnedTree::clear_caches() {
  for (Node& n : nodes_) n.cache.clear();
}

GridDetail* OwnedTree::grid_detail_slot(NodeId n) {
  Node& node = nodes_[n];
  if (!node.grid) node.grid = std::make_unique<GridDetail>();
  node.has_grid = true;
  return node.grid.get();
}

LayoutOutput OwnedTree::compute_child_layout(NodeId n, const LayoutInput& in) {
  ++counters.calls;
  Node& node = nodes_[n];
  if (caching_ && in.run_mode != RunMode::PerformHiddenLayout)
    if (auto hit = node.cache.get(in)) {
      ++counters.hits;
      return std::move(*hit);
    }
  // A full or hidden layout replaces the detail; a grid layout hands a new one.
  if (in.run_mode != RunMode::ComputeSize) node.has_grid = false;
  MeasureRef measure;
  if (node.measure)
    measure = {&node.measure, [](const void* c, OptSize k, Size<AvailableSpace> a) {
                 return (*static_cast<const Measure*>(c))(k, a);
               }};
  return compute_cached_layout(tree_ref(*this), n, in, caching_ ? &node.cache : nullptr, measure);
}

void OwnedTree::compute(NodeId root, Size<AvailableSpace> available) {
  compute_root_layout(*this, root, available);
}

}  // namespace flexgrid
