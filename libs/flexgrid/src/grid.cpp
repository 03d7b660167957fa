#include "sizing.hpp"
namespace flexgrid {
LayoutOutput compute_grid_layout(TreeRef tree, NodeId node, const LayoutInput& in) {
  return compute_block_layout(tree, node, in);
}
}
