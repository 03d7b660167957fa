#pragma once
// The picture of a drag that brings none of its own: the window's current frame under the
// dragged element.
#include <veda/el/drag_out.hpp>

#include <gpu/records.hpp>

#include <array>
#include <cstdint>
#include <optional>

namespace gpu {
class Device;
class Queue;
}  // namespace gpu
namespace veda::render {
class Gpu;
class Renderer;
}  // namespace veda::render

namespace veda::drag_out {

// Draws the frame the renderer last prepared, over `clear`, into a texture of the surface's
// size and format, and gives the part under `rect` (x, y, width, height in points, `scale`
// pixels a point), clipped to the surface, as a straight-alpha PNG placed where it was taken.
// None for a format other than 8-bit RGBA or BGRA, a rectangle outside the surface, or a read
// that failed. Blocks until the GPU finished the copy.
std::optional<DragImage> snapshot(gpu::Device& device, gpu::Queue& queue, render::Renderer& renderer,
                                  gpu::TextureFormat format, std::uint32_t width, std::uint32_t height,
                                  gpu::Color clear, std::array<float, 4> rect, float scale);

// The picture a window or overlay drags for `start`: none when the item brings its own or
// there is no usable GPU, else the snapshot of the visible part of the dragged element from
// the surface `config` describes, over the runtime's clear colour.
std::optional<DragImage> picture_for(const DragOutStart& start, const render::Gpu* gpu, render::Renderer* renderer,
                                     const gpu::SurfaceConfiguration& config, std::array<float, 4> clear, float scale);

}  // namespace veda::drag_out
