#pragma once
// Absolute positioning against a given containing block, shared with grid (a grid area is the
// containing block of an absolutely positioned child placed on grid lines).
#include <flexgrid/compute.hpp>

namespace flexgrid::absolute {

// Lays out `node` in the containing block at `origin` of `size` (in its parent's border box);
// `static_position` is used on an axis whose insets are both auto.
void lay_out(TreeRef tree, NodeId node, Point origin, Size<float> size, Point static_position);

// Whether a grid container places this absolutely positioned child itself.
bool placed_by_grid(const Style& container, const Style& child);

}  // namespace flexgrid::absolute
