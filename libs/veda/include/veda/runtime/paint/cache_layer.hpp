#pragma once
// Layers whose content the renderer keeps in a texture between frames.
#include <array>
#include <cstdint>

namespace veda::runtime::paint::cache_layer {

struct NodeCache {
  std::uint32_t valid = 0;  // 0 drops the entry
  std::uint64_t content_key = 0;
  // The scale-change state: the flag, the last seen pixel scale and when it last changed.
  std::uint32_t scale_changed = 0;
  float last_pixel_scale = 0;
  double scale_time = 0;
  std::uint64_t hash = 1;  // never 0
  std::array<float, 4> bounds{};  // left, top, right, bottom from the layer origin
  std::uint64_t count = 0;
  std::uint64_t generation = 0;  // the tree's when cached
  float pixel_scale = 0;
  float device_scale = 0;
  bool operator==(const NodeCache&) const = default;
};

}  // namespace veda::runtime::paint::cache_layer
