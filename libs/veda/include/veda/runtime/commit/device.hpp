#pragma once
// Thin borders and small discs snapped to whole device pixels at flatten time, so that they
// do not blur between pixels.
#include <veda_layout/style.hpp>

#include <array>

namespace veda::el::visual {
struct Visual;
}

namespace veda::runtime::commit::device {

// One border width in points snapped to whole device pixels (at least one for a non-zero
// width); zero, infinite and NaN widths stay.
float snap_border_width(float width, float scale);
// Sets the element's borders (its per-side widths, else its single width) snapped to device
// pixels; a style without borders or cold part is left alone.
void border(veda_layout::style::CompactStyle& style, const el::visual::Visual& visual, float scale);
// Sizes and places a disc of outer diameter d[0], placed by d[1] and d[2], in whole device
// pixels.
void disc(veda_layout::style::CompactStyle& style, const std::array<float, 3>& spec, float scale);

}  // namespace veda::runtime::commit::device
