#pragma once
// Box shadows: hard rings and offsets, blurred records with an optional hole, and large
// blurred shadows split into bands.
#include <veda/el/visuals.hpp>
#include <veda/render/instance.hpp>
#include <zevo_zovi/color.hpp>

#include <array>
#include <vector>

namespace veda::runtime::paint::shadow {

// One element's box as its shadows see it, built once per node.
struct ShadowBox {
  bool hole = false;
  float hole_radius = 0;           // signed: negative for continuous corners
  std::array<float, 4> box{};      // x, y, width, height in device pixels
  std::array<float, 4> radii{};    // magnitudes
  std::array<float, 4> signed_radii{};
  float position_factor = 1;       // device pixels per point for offsets and spread
  float blur_factor = 1;
  float opacity = 1;
  std::array<float, 4> clip = render::instance::UNBOUNDED;
  std::array<float, 4> fade{};     // fade widths as pack_fade takes them
  bool srgb = false;
  bool bands = false;
};

// Appends nothing, one record, or four bands for one shadow entry drawn in `color`.
void push_shadow(std::vector<render::instance::Instance>& instances, const el::visuals::Shadow& shadow,
                 zevo_zovi::Color color, const ShadowBox& box);

}  // namespace veda::runtime::paint::shadow
