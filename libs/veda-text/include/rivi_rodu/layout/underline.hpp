#pragma once
// Snapping an underline to pixels.
#include <utility>

namespace typeset {
struct Line;
}

namespace rivi_rodu::layout::underline {

// The left and right edge of an underline from `from` to `to` on a line at `origin`: the
// right edge stays fractional where it reaches the end of the line's ink.
std::pair<float, float> underline_edges(const typeset::Line& line, float origin, float from, float to);

}  // namespace rivi_rodu::layout::underline
