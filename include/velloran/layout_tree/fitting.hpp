#pragma once
// Comparing trees by structure, so work on a fitted copy can be carried back.
#include <velloran/layout_tree/layout_tree.hpp>

namespace velloran::layout_tree::fitting {

// Same slots, axes and child counts throughout; weights and auto_axis are not compared.
bool same_shape(const Node& a, const Node& b);

}  // namespace velloran::layout_tree::fitting
