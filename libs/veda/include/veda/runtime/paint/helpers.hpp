#pragma once
// Small shared routines of paint: glyph zoom, the rectangle-in-rounded-rectangle test and
// the count of what a node draws itself.
#include <veda/render/instance.hpp>

#include <array>
#include <cstdint>

namespace veda::runtime::types {
struct Node;
}

namespace veda::runtime::paint::helpers {

// The instance scaled by k about `pivot` and moved to `origin`.
render::instance::Instance zoom_glyph(const render::instance::Instance& instance, std::array<float, 2> origin,
                                      std::array<float, 2> pivot, float k);
// How many items the node draws itself (border, image, grid, shape, fill, gradient or
// surface, shadows, text).
std::uint32_t own_paints(const types::Node& node);

// One corner of a rounded clip: its point and the directions pointing inwards (±1).
struct Corner {
  float x = 0;
  float y = 0;
  float sx = 1;
  float sy = 1;
};
// Whether `rect` (x0, y0, x1, y1) stays clear of the four rounded corners; a corner point on
// the arc fails (it must lie a pixel inside).
bool inside_rounded(const std::array<float, 4>& rect, const std::array<Corner, 4>& corners,
                    const std::array<float, 4>& radii);

}  // namespace veda::runtime::paint::helpers
