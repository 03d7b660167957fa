#pragma once
// An element's vector shape as records: one triangle record per triangle of every fill, one
// segment record per segment of every stroke, in the shape's order.
#include <veda/render/instance.hpp>

#include <array>
#include <vector>

namespace zevo_zovi::shape {
struct Shape;
}

namespace veda::runtime::paint::shape {

// Shape coordinates p land at p × scale + origin, in device pixels; strokes widen by
// `stroke_scale`. `fade` holds fade widths as pack_fade takes them.
void push_shape(std::vector<render::instance::Instance>& instances, const zevo_zovi::shape::Shape& shape,
                std::array<float, 2> origin, std::array<float, 2> scale, float stroke_scale, float opacity,
                bool srgb, const std::array<float, 4>& clip, const std::array<float, 4>& fade);

}  // namespace veda::runtime::paint::shape
