#pragma once
// Node questions that the windowing and remount passes of virtual rows share.
#include <veda/el/rare.hpp>
#include <veda/runtime/types.hpp>

#include <cstddef>
#include <vector>

namespace veda::runtime::commit::virtual_rows_nodes {

// Whether the node is a viewport its virtual rows are windowed against.
inline bool is_viewport(const types::Node& n) {
  return n.cold.present() && n.cold->rare.scroll_mode && *n.cold->rare.scroll_mode != 2;
}

// The end of node i's subtree in pre-order.
inline std::size_t subtree_end(const std::vector<types::Node>& nodes, std::size_t i) {
  std::size_t j = i + 1;
  while (j < nodes.size() && nodes[j].parent && *nodes[j].parent >= i) ++j;
  return j;
}

}  // namespace veda::runtime::commit::virtual_rows_nodes
