#pragma once
// Records that keep their place in the drawing order without covering pixels in the uber
// shader: effect slots and backdrop-blur records.
#include <veda/el/visuals.hpp>
#include <veda/render/instance.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace veda::runtime::paint::slots {

// Where an effect slot lies.
struct SlotGeometry {
  std::array<float, 4> rect{};  // x, y, width, height
  std::array<float, 4> radii{};
  std::array<float, 4> clip = render::instance::UNBOUNDED;
  std::array<std::uint32_t, 4> fade{};
};

// Appends the slot, wrapped in a layer below full opacity; answers (wrapped, slot index).
std::pair<bool, std::size_t> push_effect(std::vector<render::instance::Instance>& instances,
                                         const el::visuals::Effect& effect, std::uint32_t tag,
                                         const SlotGeometry& geometry, float scale, float opacity);

// The element's shape for a backdrop blur, in device pixels.
struct BlurShape {
  std::array<float, 4> rect{};  // x, y, width, height
  std::array<float, 4> radii{};
  bool continuous = false;
};
struct BlurClip {
  std::array<float, 4> clip = render::instance::UNBOUNDED;
  std::array<float, 4> fade{};         // widths
  std::array<float, 4> fade_origin = render::instance::UNBOUNDED;
};
struct RoundedClip {
  std::array<float, 4> rect{};  // min x, min y, max x, max y
  std::array<float, 4> radii{};
};

// Appends one kind-13 record; answers the blur region's corner radius (negative: continuous).
float push_backdrop_blur(std::vector<render::instance::Instance>& instances, const BlurShape& shape,
                         const BlurClip& clip, const std::optional<RoundedClip>& rounded, float radius, float scale,
                         float opacity);

}  // namespace veda::runtime::paint::slots
